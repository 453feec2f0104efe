// The BMP reader on any bytes: a picture of the size its header gives, or a reason; never a crash,
// an over-read or undefined behaviour. The pixel limit keeps each picture small.
#include "FuzzFiles.h"
#include "core/pictures/BmpReader.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = WriteFuzzFile(QStringLiteral("p.bmp"), data, size);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        __builtin_trap();
    TPictureLimits limits;
    limits.MaxPixels = 1 << 20;
    try {
        const QImage picture = ReadBmp(fd, std::int64_t(size), path, limits);
        if (picture.isNull() || picture.format() != QImage::Format_ARGB32 ||
            std::int64_t(picture.width()) * picture.height() > limits.MaxPixels)
            __builtin_trap();
    } catch (const TPictureError&) {
        // refused with a reason
    }
    ::close(fd);
    return 0;
}
