#include "core/colour/SamplePicture.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QList>
#include <cstdint>
#include <lcms2.h>
#include <limits>
#include <memory>
#include <type_traits>

namespace {

// Embedded profiles larger than this are taken for damage rather than read.
constexpr qint64 kMaxProfileBytes = 64 << 20;
// The smallest profile: its 128-byte header and the tag count.
constexpr qint64 kMinProfileBytes = 132;
// Sample pictures up to this many megabytes of decoded pixels are read (Qt's default limit is lower).
constexpr int kAllocationLimitMb = 1024;

std::uint32_t LE32(const uchar* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint32_t BE32(const uchar* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}
const uchar* Bytes(const QByteArray& data) {
    return reinterpret_cast<const uchar*>(data.constData());
}

// Reads exactly `size` bytes at `offset`; empty when the file is shorter.
QByteArray ReadAt(QFile& file, qint64 offset, qint64 size) {
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset || !file.seek(offset))
        return {};
    QByteArray data = file.read(size);
    return data.size() == size ? data : QByteArray();
}

// BMP: a BITMAPV5HEADER (124 bytes or more) with bV5CSType PROFILE_EMBEDDED; bV5ProfileData counts from
// the start of the info header, which follows the 14-byte file header.
QByteArray BmpProfile(QFile& file) {
    constexpr qint64 kFileHeader = 14;
    constexpr std::uint32_t kV5HeaderSize = 124;
    constexpr std::uint32_t kProfileEmbedded = 0x4D424544; // 'MBED'
    const QByteArray head = ReadAt(file, 0, kFileHeader + kV5HeaderSize);
    if (head.size() != kFileHeader + kV5HeaderSize || !head.startsWith("BM"))
        return {};
    const uchar* info = Bytes(head) + kFileHeader;
    if (LE32(info) < kV5HeaderSize || LE32(info + 56) != kProfileEmbedded)
        return {};
    const qint64 offset = kFileHeader + qint64(LE32(info + 112));
    const qint64 size = qint64(LE32(info + 116));
    if (size < kMinProfileBytes || size > kMaxProfileBytes)
        return {};
    return ReadAt(file, offset, size);
}

// JPEG: the APP2 segments that start with "ICC_PROFILE\0", each carrying its sequence number (from 1)
// and the count of segments; the profile is their payloads in sequence order.
QByteArray JpegProfile(QFile& file) {
    static constexpr char kTag[] = "ICC_PROFILE";
    constexpr qint64 kTagBytes = sizeof kTag; // with its zero
    if (ReadAt(file, 0, 2) != QByteArray("\xFF\xD8", 2))
        return {};
    QList<QByteArray> chunks;
    int expected = 0;
    qint64 pos = 2;
    for (;;) {
        const QByteArray marker = ReadAt(file, pos, 4);
        if (marker.size() != 4 || Bytes(marker)[0] != 0xFF)
            break;
        const uchar type = Bytes(marker)[1];
        if (type == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        // Start of scan, end of image: no more header segments follow.
        if (type == 0xDA || type == 0xD9)
            break;
        const qint64 length = qint64(Bytes(marker)[2]) << 8 | Bytes(marker)[3];
        if (length < 2)
            break;
        if (type == 0xE2 && length >= 2 + kTagBytes + 2) {
            const QByteArray segment = ReadAt(file, pos + 4, length - 2);
            if (segment.isEmpty())
                break;
            if (segment.startsWith(QByteArray(kTag, kTagBytes))) {
                const int sequence = Bytes(segment)[kTagBytes];
                const int count = Bytes(segment)[kTagBytes + 1];
                if (sequence < 1 || sequence > count || (expected != 0 && count != expected))
                    return {};
                expected = count;
                if (chunks.size() < count)
                    chunks.resize(count);
                if (!chunks[sequence - 1].isEmpty())
                    return {};
                chunks[sequence - 1] = segment.mid(kTagBytes + 2);
            }
        }
        pos += 2 + length;
    }
    QByteArray profile;
    for (const QByteArray& chunk : chunks) {
        if (chunk.isEmpty() || profile.size() + chunk.size() > kMaxProfileBytes)
            return {};
        profile += chunk;
    }
    return profile;
}

// PNG: whether the chunks before the image data include iCCP.
bool PngHasIccChunk(QFile& file) {
    static constexpr uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (ReadAt(file, 0, 8) != QByteArray(reinterpret_cast<const char*>(kSignature), 8))
        return false;
    qint64 pos = 8;
    for (;;) {
        const QByteArray head = ReadAt(file, pos, 8);
        if (head.size() != 8)
            return false;
        const QByteArray type = head.mid(4, 4);
        if (type == "iCCP")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        pos += 12 + qint64(BE32(Bytes(head))); // length, type, data, CRC
    }
}

QByteArray PngProfile(QFile& file, const QImage& image) {
    // Qt decompresses the chunk; its colour space keeps the profile's original bytes. A profile that Qt
    // cannot take as a colour space is lost here and the picture loads with its own values.
    if (!PngHasIccChunk(file) || !image.colorSpace().isValid())
        return {};
    const QByteArray icc = image.colorSpace().iccProfile();
    return icc.size() <= kMaxProfileBytes ? icc : QByteArray();
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct ContextDeleter {
    void operator()(cmsContext ctx) const { cmsDeleteContext(ctx); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;
using ContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;

void IgnoreEngineError(cmsContext, cmsUInt32Number, const char*) {}

// The profile embedded in the picture file, empty when there is none or it cannot be read.
QByteArray EmbeddedProfile(QFile& file, const QImage& image) {
    const QByteArray magic = ReadAt(file, 0, 2);
    if (magic == "BM")
        return BmpProfile(file);
    if (magic == QByteArray("\xFF\xD8", 2))
        return JpegProfile(file);
    return PngProfile(file, image);
}

// Converts the Format_ARGB32 or Format_BGR888 picture in place from the embedded profile to sRGB. A
// profile that does not open, is not RGB or gives no transform leaves the picture as it is.
void ApplyEmbeddedProfile(QImage& image, const QByteArray& icc) {
    if (icc.isEmpty() || icc.size() > std::numeric_limits<cmsUInt32Number>::max())
        return;
    const ContextPtr ctx{cmsCreateContext(nullptr, nullptr)};
    if (!ctx)
        return;
    // Damaged profiles from outside are expected: they just leave the picture as it is.
    cmsSetLogErrorHandlerTHR(ctx.get(), IgnoreEngineError);
    const ProfilePtr input{
        cmsOpenProfileFromMemTHR(ctx.get(), icc.constData(), static_cast<cmsUInt32Number>(icc.size()))};
    if (!input || cmsGetColorSpace(input.get()) != cmsSigRgbData)
        return;
    const ProfilePtr output{cmsCreate_sRGBProfileTHR(ctx.get())};
    if (!output)
        return;
    const bool alpha = image.format() == QImage::Format_ARGB32;
    const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    const TransformPtr transform{cmsCreateTransformTHR(ctx.get(), input.get(), format, output.get(), format,
                                                       INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0)};
    if (!transform)
        return;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        cmsDoTransform(transform.get(), row, row, static_cast<cmsUInt32Number>(width));
    }
}

// Lays a Format_ARGB32 picture over white into Format_BGR888.
QImage OverWhite(const QImage& argb) {
    QImage result(argb.size(), QImage::Format_BGR888);
    if (result.isNull())
        return result;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* d = result.scanLine(y);
        for (int x = 0; x < argb.width(); ++x, d += 3) {
            const int a = qAlpha(s[x]);
            const auto blend = [a](int c) {
                return static_cast<uchar>((c * a + 255 * (255 - a) + 127) / 255);
            };
            d[0] = blend(qBlue(s[x]));
            d[1] = blend(qGreen(s[x]));
            d[2] = blend(qRed(s[x]));
        }
    }
    return result;
}

} // namespace

bool LoadPictureToBitmap(const QString& fileName, QImage& bitmap) {
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    bitmap = QImage();

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&file);
    reader.setAllocationLimit(kAllocationLimitMb);
    QImage image = reader.read();
    if (image.isNull())
        return false;

    const QByteArray icc = EmbeddedProfile(file, image);

    const bool alpha = image.hasAlphaChannel();
    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (image.isNull())
        return false;
    ApplyEmbeddedProfile(image, icc);
    if (alpha)
        image = OverWhite(image);
    if (image.isNull())
        return false;
    // The colour space has been applied (or was not there): the pixels are sRGB values now.
    image.setColorSpace(QColorSpace());
    bitmap = image;
    return true;
}
