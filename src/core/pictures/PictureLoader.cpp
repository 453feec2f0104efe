#include "core/pictures/PictureLoader.h"

#include "core/files/FileRead.h"
#include "core/pictures/BmpReader.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Formats other than BMP, through Qt's readers.
QImage ReadWithQt(int fd, const QString& fileName, const TPictureLimits& limits) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0))
        throw TPictureError(fileName, file.errorString());
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    // Nothing above the limit is decoded; the reader's own limit (in MB) follows ours.
    const QSize declared = reader.size();
    if (declared.isValid())
        CheckPictureLimits(fileName, declared.width(), declared.height(), limits);
    reader.setAllocationLimit(
        int(std::clamp<std::int64_t>(limits.MaxPixels * 4 / (1 << 20) + 1, 1, INT32_MAX)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        const QString reason = reader.errorString();
        throw TPictureError(fileName, reason.isEmpty() ? u"the picture could not be decoded"_s : reason);
    }
    if (declared.isValid() && image.size() != declared)
        throw TPictureError(
            fileName, u"the picture decoded as %1 x %2 pixels, its header says %3 x %4"_s.arg(image.width())
                          .arg(image.height())
                          .arg(declared.width())
                          .arg(declared.height()));
    CheckPictureLimits(fileName, image.width(), image.height(), limits);
    // A colour space travels with the image as a label only: converting the pixel format keeps the
    // file's values.
    image.convertTo(QImage::Format_ARGB32);
    if (image.isNull())
        throw TPictureTooLarge(fileName, u"not enough memory to convert the picture"_s);
    return image;
}

} // namespace

QImage LoadPicture(int fd, const QString& fileName, const TPictureLimits& limits) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw TPictureError(fileName, SystemError(errno));
    if (!S_ISREG(st.st_mode))
        throw TPictureError(fileName, u"it is not a regular file"_s);
    const std::int64_t fileSize = st.st_size;

    unsigned char magic[2] = {};
    const std::int64_t got = ReadUpTo(fd, fileName, magic, 2, 0);
    if (got == 0)
        throw TPictureIncomplete(fileName, u"the file is empty"_s);
    if (magic[0] == 'B' && (got == 1 || magic[1] == 'M')) {
        if (got == 1)
            throw TPictureIncomplete(fileName, u"the file ends inside its header (1 byte)"_s);
        return ReadBmp(fd, fileSize, fileName, limits);
    }
    return ReadWithQt(fd, fileName, limits);
}

QImage LoadPicture(const QString& fileName, const TPictureLimits& limits) {
    // Non-blocking: opening a FIFO must not wait for a writer.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw TPictureError(fileName, SystemError(errno));
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closing{fd};
    return LoadPicture(fd, fileName, limits);
}
