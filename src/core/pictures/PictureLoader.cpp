/*
 * Opens picture files, tells their format from the first bytes and sends each to its reader. BMP,
 * JPEG, PNG and TIFF have readers of their own; anything else goes through Qt's QImageReader.
 * DecodePicture returns the picture as stored. DecodeUpright asks the JPEG reader to decode
 * upright, then turns whatever orientation is left, so its result always carries Orientation 1.
 * The overloads that take a name open the file through WithFile, which closes the descriptor when
 * decoding returns or throws.
 */
#include "core/pictures/PictureLoader.h"

#include "core/files/FileRead.h"
#include "core/pictures/BmpProfile.h"
#include "core/pictures/BmpReader.h"
#include "core/pictures/CountText.h"
#include "core/pictures/JpegReader.h"
#include "core/pictures/Orientation.h"
#include "core/pictures/PngReader.h"
#include "core/pictures/TiffReader.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The text of an errno value, in the locale's 8-bit encoding.
QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Formats other than ours, through Qt's readers.
TDecodedPicture ReadWithQt(int fd, const QString& fileName, const TPictureLimits& limits) {
    QFile file;
    // DontCloseHandle leaves the descriptor to whoever opened it. seek(0) starts the reader at the
    // first byte.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0))
        throw TPictureError(fileName, file.errorString());
    QImageReader reader(&file);
    // Qt must not apply the orientation: the pixels come back as stored.
    reader.setAutoTransform(false);
    // Nothing above the limit is decoded; the reader's own limit (in MB) follows ours.
    const QSize declared = reader.size();
    if (declared.isValid())
        CheckPictureLimits(fileName, declared.width(), declared.height(), limits);
    // The limit is in MB at 4 bytes per pixel, plus one. At the default: 1 000 000 000 / 1 048 576
    // = 953, so 954. The clamp fits it into the int argument and keeps it at least 1.
    reader.setAllocationLimit(
        int(std::clamp<std::int64_t>(limits.MaxPixels * 4 / (1 << 20) + 1, 1, INT32_MAX)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        const QString reason = reader.errorString();
        // Some readers give no reason, so a general one stands in.
        throw TPictureError(fileName, reason.isEmpty() ? u"снимок не удалось декодировать"_s : reason);
    }
    // A picture that decodes to another size than its header declares is refused as damaged.
    if (declared.isValid() && image.size() != declared)
        throw TPictureError(
            fileName,
            u"снимок декодирован как %1 x %2 пикселей, а в заголовке указано %3 x %4"_s.arg(image.width())
                .arg(image.height())
                .arg(declared.width())
                .arg(declared.height()));
    CheckPictureLimits(fileName, image.width(), image.height(), limits);
    TDecodedPicture picture;
    // The profile is taken before the conversion; convertTo keeps the file's values and only
    // changes the pixel format.
    picture.IccProfile = image.colorSpace().iccProfile();
    // A colour space travels with the image as a label only: converting the pixel format keeps the
    // file's values.
    image.convertTo(QImage::Format_ARGB32);
    // A null image after the conversion is reported as lack of memory.
    if (image.isNull())
        throw TPictureTooLarge(fileName, u"не хватает памяти для преобразования снимка"_s);
    picture.Image = std::move(image);
    return picture;
}

enum class TFormat { Bmp, Jpeg, Png, Tiff, Other };

// Each format by the bytes its files begin with.
struct TSignature {
    TFormat Format;
    std::string_view Bytes;
    const char* Name;
};
using namespace std::string_view_literals;
// Each entry is matched in full or, for a short file, as a prefix. For example, a 1-byte file "M"
// is refused as an incomplete TIFF.
constexpr TSignature kSignatures[] = {
    {TFormat::Bmp, "BM"sv, "BMP"},
    {TFormat::Jpeg, "\xFF\xD8\xFF"sv, "JPEG"},
    {TFormat::Png, "\x89PNG\r\n\x1A\n"sv, "PNG"},
    {TFormat::Tiff, "II*\0"sv, "TIFF"},
    {TFormat::Tiff, "MM\0*"sv, "TIFF"},
    {TFormat::Tiff, "II+\0"sv, "TIFF"}, // BigTIFF
    {TFormat::Tiff, "MM\0+"sv, "TIFF"},
};
// The length of the PNG signature, the longest in the table.
constexpr std::size_t kLongestSignature = 8;

// The format of a file that begins with `head` (all of the file when it is shorter than a
// signature). A file that ends inside a signature is refused as incomplete.
TFormat FormatOf(const unsigned char* head, std::size_t got, const QString& fileName) {
    const std::string_view bytes(reinterpret_cast<const char*>(head), got);
    for (const TSignature& signature : kSignatures) {
        if (bytes.starts_with(signature.Bytes))
            return signature.Format;
        // The file is shorter than this signature and is all of its first bytes, for example a
        // 3-byte file 89 50 4E against the PNG signature. A short file that matches no prefix goes
        // on to Qt.
        if (got < signature.Bytes.size() && signature.Bytes.starts_with(bytes)) {
            // Only a file of the single byte "B" gets here, since got is below 2; hence the fixed
            // "1 byte".
            if (signature.Format == TFormat::Bmp)
                throw TPictureIncomplete(fileName, u"файл обрывается в заголовке: в нём 1 байт"_s);
            throw TPictureIncomplete(fileName, u"файл обрывается на сигнатуре формата %1: в нём %2"_s
                                                   .arg(QLatin1StringView(signature.Name))
                                                   .arg(CountText(std::int64_t(got), kBytes)));
        }
    }
    return TFormat::Other;
}

} // namespace

namespace {
// DecodePicture; `upright`: a JPEG picture turned by a quarter is decoded straight into its upright
// layout (Orientation 1); `chooseConversion`: a JPEG picture's pixels converted while they are decoded.
TDecodedPicture Decode(int fd, const QString& fileName, const TPictureLimits& limits, QSize neededSize,
                       bool upright, const TPixelConversionChoice& chooseConversion = {}) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw TPictureError(fileName, SystemError(errno));
    // FIFOs, devices and directories are refused before anything is read.
    if (!S_ISREG(st.st_mode))
        throw TPictureError(fileName, u"это не обычный файл"_s);
    const std::int64_t fileSize = st.st_size;

    unsigned char head[kLongestSignature] = {};
    // Up to 8 bytes from offset 0; `got` is less for a shorter file.
    const std::int64_t got = ReadUpTo(fd, fileName, head, sizeof head, 0);
    if (got == 0)
        throw TPictureIncomplete(fileName, u"файл пуст"_s);
    switch (FormatOf(head, std::size_t(got), fileName)) {
    case TFormat::Bmp: {
        TDecodedPicture picture;
        picture.Image = ReadBmp(fd, fileSize, fileName, limits);
        // The profile is read in a second pass over the same descriptor, after the pixels.
        picture.IccProfile = ReadBmpProfile(fd, fileSize, fileName);
        return picture;
    }
    case TFormat::Jpeg:
        // Only the JPEG reader is given neededSize, upright and chooseConversion.
        return ReadJpeg(fd, fileName, limits, neededSize, upright, chooseConversion);
    case TFormat::Png:
        return ReadPng(fd, fileName, limits);
    case TFormat::Tiff:
        return ReadTiff(fd, fileSize, fileName, limits);
    case TFormat::Other:
        break;
    }
    // Formats without a reader of their own go to Qt.
    return ReadWithQt(fd, fileName, limits);
}

// Runs `decode` on the named file, opened for it.
template <typename TDecode> TDecodedPicture WithFile(const QString& fileName, TDecode decode) {
    // Non-blocking: opening a FIFO must not wait for a writer.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw TPictureError(fileName, SystemError(errno));
    // Closes the descriptor on every way out of decode, exceptions included.
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closing{fd};
    return decode(fd);
}
} // namespace

TDecodedPicture DecodePicture(int fd, const QString& fileName, const TPictureLimits& limits,
                              QSize neededSize) {
    // upright false: a JPEG picture comes back as stored, with its Orientation.
    return Decode(fd, fileName, limits, neededSize, false);
}

TDecodedPicture DecodePicture(const QString& fileName, const TPictureLimits& limits, QSize neededSize) {
    return WithFile(fileName, [&](int fd) { return DecodePicture(fd, fileName, limits, neededSize); });
}

QImage LoadPicture(int fd, const QString& fileName, const TPictureLimits& limits) {
    // The profile and orientation are dropped; only the pixels remain.
    return DecodePicture(fd, fileName, limits).Image;
}

QImage LoadPicture(const QString& fileName, const TPictureLimits& limits) {
    return DecodePicture(fileName, limits).Image;
}

namespace {
TDecodedPicture TurnedUpright(TDecodedPicture picture, const QString& fileName) {
    const int orientation = picture.Orientation;
    // Set before the switch, so every path returns Orientation 1. A JPEG decoded upright already
    // has 1 and returns at once.
    picture.Orientation = 1;
    switch (orientation) {
    case 1:
        return picture;
    // Mirrors and the half turn are made in the picture's own memory.
    case 2:
        picture.Image = std::move(picture.Image).mirrored(true, false);
        break;
    case 3:
        picture.Image = std::move(picture.Image).mirrored(true, true);
        break;
    case 4:
        picture.Image = std::move(picture.Image).mirrored(false, true);
        break;
    default:
        // 5 to 8 need a second image from ApplyOrientation. Other values come back unchanged,
        // still marked 1.
        picture.Image = ApplyOrientation(picture.Image, orientation);
        break;
    }
    // A null image from a mirror or a turn means its memory could not be had.
    if (picture.Image.isNull())
        throw TPictureTooLarge(fileName, u"не хватает памяти, чтобы повернуть снимок"_s);
    return picture;
}
} // namespace

TDecodedPicture DecodeUpright(int fd, const QString& fileName, const TPictureLimits& limits, QSize neededSize,
                              const TPixelConversionChoice& chooseConversion) {
    return TurnedUpright(Decode(fd, fileName, limits, neededSize, true, chooseConversion), fileName);
}

TDecodedPicture DecodeUpright(const QString& fileName, const TPictureLimits& limits, QSize neededSize,
                              const TPixelConversionChoice& chooseConversion) {
    return WithFile(
        fileName, [&](int fd) { return DecodeUpright(fd, fileName, limits, neededSize, chooseConversion); });
}
