// The TIFF reader on any bytes: an opaque picture no larger than the limit, or a reason; never a
// crash, a leak, an over-read, undefined behaviour or a message of libtiff's on the terminal.
#include "FuzzFiles.h"
#include "FuzzPicture.h"
#include "core/pictures/TiffReader.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = WriteFuzzFile(QStringLiteral("p.tif"), data, size);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        __builtin_trap();
    TPictureLimits limits;
    limits.MaxPixels = 1 << 20;
    try {
        CheckDecodedPicture(ReadTiff(fd, std::int64_t(size), path, limits), limits.MaxPixels);
    } catch (const TPictureError&) {
        // refused with a reason
    }
    ::close(fd);
    return 0;
}
