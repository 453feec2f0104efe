// A picture's settings file (any bytes) read as the queue reads it, and the number parsing on every
// line of it: a number written by the program reads back the same (a fraction to its 15 digits).
#include "FuzzFiles.h"
#include "core/engine/QueueScan.h"
#include "core/files/NumText.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteFuzzFile(QStringLiteral("p.bmp.ini"), data, size);
    const TPictureSettings settings = ReadPictureSettings(FuzzFolder().path(), QStringLiteral("p.bmp"));
    (void)settings.Printable();

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qint32 whole = StrToIntDefault(line, 0);
        if (StrToIntDefault(QString::number(whole), -1) != whole)
            __builtin_trap();
        const double number = StrToFloatComma(line, 0.0);
        if (std::isfinite(number) &&
            std::fabs(StrToFloatComma(FloatToStrComma(number), 1.5) - number) > std::fabs(number) * 1e-14)
            __builtin_trap();
    }
    return 0;
}
