// The JPEG reader on any bytes: an opaque picture no larger than the limit, or a reason; never a
// crash, a leak, an over-read or undefined behaviour. Odd-sized inputs ask for a small picture, so
// that DCT scaling is taken too; inputs whose size leaves 2 or 3 over 4 are decoded upright with a
// conversion of their pixels, so that the bands go through the second thread (turned and converted),
// also when the file breaks off among them.
#include "FuzzFiles.h"
#include "FuzzPicture.h"
#include "core/pictures/JpegReader.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = WriteFuzzFile(QStringLiteral("p.jpg"), data, size);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        __builtin_trap();
    TPictureLimits limits;
    limits.MaxPixels = 1 << 20;
    const bool upright = size % 4 >= 2;
    const TPixelConversionChoice invert = [](const QByteArray&) -> TPixelConversion {
        return [](QRgb* pixels, qsizetype count) {
            for (qsizetype i = 0; i < count; ++i)
                pixels[i] ^= 0x00FFFFFFu;
        };
    };
    try {
        CheckDecodedPicture(ReadJpeg(fd, path, limits, size % 2 == 1 ? QSize(3, 2) : QSize(), upright,
                                     upright ? invert : TPixelConversionChoice()),
                            limits.MaxPixels);
    } catch (const TPictureError&) {
        // refused with a reason
    }
    ::close(fd);
    return 0;
}
