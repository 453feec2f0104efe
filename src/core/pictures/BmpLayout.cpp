/*
 * Reads a BMP file's headers from an open descriptor and derives what decoding the pixels needs:
 * encoding, size, row order, colour masks, palette, row stride and, for uncompressed data, the
 * bytes the pixels must take. The head of the file is read once into a fixed buffer. ParseHeader
 * takes the fields out of it, EncodingOf checks the compression against the depth, and CheckMasks
 * checks the masks. The palette is read separately from where the headers end. A file too short
 * for what its header promises raises TPictureIncomplete, and any other refusal raises
 * TPictureError.
 */
#include "core/pictures/BmpLayout.h"

#include "core/files/FileRead.h"
#include "core/files/LittleEndian.h"
#include "core/pictures/CountText.h"

#include <algorithm>
#include <bit>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFileHeader = 14;
constexpr int kCoreHeader = 12;
constexpr int kInfoHeader = 40;
constexpr int kOs2Header = 64;
// The largest header accepted; the read buffer is sized for it, plus the file header and up to 16
// bytes of masks.
constexpr int kMaxHeader = 124;
// Where the colour masks begin: right after a 40-byte header, inside the longer ones.
constexpr int kMasksAt = kFileHeader + kInfoHeader;

// The compression field.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kJpeg = 4;
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitFields = 6;

// The caller refuses any info-header size other than these.
bool KnownHeaderSize(std::uint32_t size) {
    return size == kCoreHeader || size == kInfoHeader || size == 52 || size == 56 || size == kOs2Header ||
           size == 108 || size == kMaxHeader;
}

// The fields of either header kind that the pixels depend on.
struct THeader {
    std::uint32_t InfoSize = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0; // negative: top-down
    unsigned Planes = 0;
    unsigned BitCount = 0;
    std::uint32_t Compression = kRgb;
    std::uint32_t ColoursUsed = 0;
    std::uint32_t DataOffset = 0;
};

THeader ParseHeader(const TLittleEndian& head) {
    THeader h;
    h.DataOffset = head.U32(10);
    h.InfoSize = head.U32(kFileHeader);
    if (!KnownHeaderSize(h.InfoSize))
        return h; // the caller reports it
    // The whole header first, so a short file is reported for what it lacks.
    if (!head.Holds(kFileHeader, h.InfoSize))
        throw TShortRead(kFileHeader + h.InfoSize);
    // The 12-byte header has 16-bit unsigned width and height and no compression or colour count,
    // so Compression stays kRgb, ColoursUsed stays 0 and rows are always bottom-up.
    if (h.InfoSize == kCoreHeader) {
        h.Width = head.U16(18);
        h.Height = head.U16(20);
        h.Planes = head.U16(22);
        h.BitCount = head.U16(24);
        return h;
    }
    // The longer headers hold signed 32-bit width and height; a negative height marks rows stored
    // top-down.
    h.Width = head.I32(18);
    h.Height = head.I32(22);
    h.Planes = head.U16(26);
    h.BitCount = head.U16(28);
    h.Compression = head.U32(30);
    h.ColoursUsed = head.U32(46);
    return h;
}

// The encoding of that compression at that depth; throws when the pair is not one this reader takes.
TBmpEncoding EncodingOf(const THeader& h, const QString& fileName) {
    // The lambda is typed to return TBmpEncoding so each case can write `return refuse(…)`, though
    // it always throws.
    const auto refuse = [&](const QString& reason) -> TBmpEncoding { throw TPictureError(fileName, reason); };
    const bool core = h.InfoSize == kCoreHeader;
    switch (h.Compression) {
    case kRgb:
        // The 12-byte header allows only depths 1, 4, 8 and 24 uncompressed.
        if (h.BitCount == 1 || h.BitCount == 4 || h.BitCount == 8 || h.BitCount == 24 ||
            (!core && (h.BitCount == 16 || h.BitCount == 32)))
            return TBmpEncoding::Plain;
        return refuse(
            u"%1 на пиксель — недопустимая глубина для несжатого BMP"_s.arg(CountText(h.BitCount, kBits)));
    case kRle8:
        if (h.BitCount == 8)
            return TBmpEncoding::Rle8;
        return refuse(
            u"сжатие RLE8 требует 8 бит на пиксель, в заголовке — %1"_s.arg(CountText(h.BitCount, kBits)));
    case kRle4:
        if (h.BitCount == 4)
            return TBmpEncoding::Rle4;
        return refuse(
            u"сжатие RLE4 требует 4 бита на пиксель, в заголовке — %1"_s.arg(CountText(h.BitCount, kBits)));
    case kBitFields:
    case kAlphaBitFields:
        // With a 64-byte header these compression values mean something else, and they are
        // refused.
        if (h.InfoSize == kOs2Header)
            return refuse(u"сжатие OS/2 Huffman или RLE24 не поддерживается"_s);
        if (h.BitCount == 16 || h.BitCount == 32)
            return TBmpEncoding::BitFields;
        return refuse(u"цветовые маски (BITFIELDS) требуют 16 или 32 бита на пиксель, в заголовке — %1"_s.arg(
            CountText(h.BitCount, kBits)));
    case kJpeg:
    case kPng:
        return refuse(u"BMP со встроенным снимком %1 не поддерживается"_s.arg(
            h.Compression == kJpeg ? u"JPEG"_s : u"PNG"_s));
    default:
        return refuse(u"неизвестный тип сжатия %1"_s.arg(h.Compression));
    }
}

// A mask must be one run of set bits within the pixel; channels must not share bits.
void CheckMasks(const std::array<std::uint32_t, 3>& masks, int bitCount, const QString& fileName) {
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : masks) {
        // The mask is shifted down past its trailing zeros; run & (run + 1) is zero only when run
        // is all ones. Example: 0x07E0 gives 0x3F, and 0x3F & 0x40 is 0, so it passes; 0x0F0F
        // gives 0xF0F, and 0xF0F & 0xF10 is 0xF00, so it is refused. A zero mask passes.
        const std::uint32_t run = mask == 0 ? 0 : mask >> std::countr_zero(mask);
        // seen holds the bits of the masks before this one, so any overlap between channels is
        // refused.
        if ((run & (run + 1)) != 0 || (bitCount == 16 && mask > 0xFFFF) || (seen & mask) != 0)
            throw TPictureError(
                fileName, u"недопустимые цветовые маски %1, %2, %3"_s.arg(masks[0], 8, 16, QLatin1Char('0'))
                              .arg(masks[1], 8, 16, QLatin1Char('0'))
                              .arg(masks[2], 8, 16, QLatin1Char('0')));
        seen |= mask;
    }
}

} // namespace

TBmpLayout ReadBmpLayout(int fd, std::int64_t fileSize, const QString& fileName,
                         const TPictureLimits& limits) {
    // Headers and the masks that may follow a 40-byte one.
    unsigned char bytes[kFileHeader + kMaxHeader + 16] = {};
    // A file shorter than the buffer gives a shorter head; ParseHeader then reports how many bytes
    // the header needs.
    const std::int64_t headBytes = std::min<std::int64_t>(fileSize, sizeof bytes);
    ReadExactly(fd, fileName, bytes, headBytes, 0);
    const TLittleEndian head(bytes, size_t(headBytes));

    TBmpLayout layout;
    layout.FileSize = fileSize;
    THeader h;
    std::int64_t headerEnd = 0; // headers and masks: where a palette begins
    try {
        h = ParseHeader(head);
        if (!KnownHeaderSize(h.InfoSize))
            throw TPictureError(fileName, u"заголовок BMP размером %1 не поддерживается"_s.arg(
                                              CountText(h.InfoSize, kBytes)));
        if (h.Planes != 1)
            throw TPictureError(fileName, u"в заголовке BMP указано плоскостей: %1"_s.arg(h.Planes));
        layout.Encoding = EncodingOf(h, fileName);
        headerEnd = kFileHeader + h.InfoSize;
        if (layout.Encoding == TBmpEncoding::BitFields) {
            // Only after a 40-byte header do the masks follow as bytes of their own (12, or 16
            // with alpha), which moves the palette's start; in longer headers they lie inside the
            // header at the same offset.
            if (h.InfoSize == kInfoHeader)
                headerEnd += h.Compression == kAlphaBitFields ? 16 : 12;
            layout.Masks = {head.U32(kMasksAt), head.U32(kMasksAt + 4), head.U32(kMasksAt + 8)};
        }
    } catch (const TShortRead& shortRead) {
        throw TPictureIncomplete(fileName, u"файл обрывается в заголовке: в нём %1, а нужно хотя бы %2"_s
                                               .arg(CountText(fileSize, kBytes))
                                               .arg(CountText(shortRead.Needed(), kBytes)));
    }
    // Without BITFIELDS the masks are the fixed ones: 5-5-5 for 16 bits, and 8-8-8 for 24 and 32
    // bits.
    if (layout.Encoding == TBmpEncoding::BitFields)
        CheckMasks(layout.Masks, int(h.BitCount), fileName);
    else if (h.BitCount == 16)
        layout.Masks = {0x7C00, 0x03E0, 0x001F};
    else if (h.BitCount >= 24)
        layout.Masks = {0xFF0000, 0xFF00, 0xFF};

    // INT32_MIN is refused because its negation does not fit the int that the height is stored in
    // below.
    if (h.Width <= 0 || h.Height == 0 || h.Height == INT32_MIN)
        throw TPictureError(
            fileName, u"в заголовке BMP недопустимый размер: %1 x %2 пикселей"_s.arg(h.Width).arg(h.Height));
    layout.TopDown = h.Height < 0;
    const std::int64_t height = layout.TopDown ? -h.Height : h.Height;
    if (layout.TopDown && (layout.Encoding == TBmpEncoding::Rle8 || layout.Encoding == TBmpEncoding::Rle4))
        throw TPictureError(fileName, u"сжатый BMP не может хранить строки сверху вниз"_s);
    // The limits are checked before width and height are narrowed to int.
    CheckPictureLimits(fileName, h.Width, height, limits);
    layout.Width = int(h.Width);
    layout.Height = int(height);
    layout.BitCount = int(h.BitCount);

    layout.DataOffset = h.DataOffset;
    // Pixels starting before headerEnd would overlap the headers or the masks.
    if (layout.DataOffset < headerEnd)
        throw TPictureError(
            fileName, u"пиксели начинаются с байта %1 — внутри заголовка длиной %2"_s.arg(layout.DataOffset)
                          .arg(CountText(headerEnd, kBytes)));
    if (layout.DataOffset > fileSize)
        throw TPictureIncomplete(
            fileName, u"пиксели начинаются с байта %1 — за концом файла длиной %2"_s.arg(layout.DataOffset)
                          .arg(CountText(fileSize, kBytes)));

    // The palette: as many colours as the header says (all of the depth's when it says none), at most
    // the depth's, and no more than fit before the pixels.
    if (layout.BitCount <= 8) {
        // Palette entries are 3 bytes after the 12-byte header and 4 bytes after the longer ones;
        // each starts blue, green, red.
        const int entryBytes = h.InfoSize == kCoreHeader ? 3 : 4;
        const std::int64_t possible = std::int64_t(1) << layout.BitCount;
        // Example at 8 bits: ColoursUsed 0 or 300 both give 256; a gap of 400 bytes between
        // headerEnd and DataOffset with 4-byte entries then cuts it to 100.
        std::int64_t count = h.ColoursUsed != 0 ? std::min<std::int64_t>(h.ColoursUsed, possible) : possible;
        count = std::min(count, (layout.DataOffset - headerEnd) / entryBytes);
        if (count == 0)
            throw TPictureError(fileName, u"у BMP глубиной %1 на пиксель нет палитры"_s.arg(
                                              CountText(layout.BitCount, kBits)));
        std::vector<unsigned char> palette(size_t(count * entryBytes));
        ReadExactly(fd, fileName, palette.data(), std::int64_t(palette.size()), headerEnd);
        layout.Palette.fill(0); // indexes beyond the palette: transparent black
        for (std::int64_t i = 0; i < count; ++i) {
            const unsigned char* e = palette.data() + i * entryBytes;
            layout.Palette[size_t(i)] = qRgb(e[2], e[1], e[0]);
        }
    }

    // Rows are padded to whole 4-byte words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 * 4
    // gives 12 bytes.
    layout.RowBytes = (std::int64_t(layout.Width) * layout.BitCount + 31) / 32 * 4;
    if (layout.Encoding == TBmpEncoding::Plain || layout.Encoding == TBmpEncoding::BitFields) {
        // The last row needs no padding: width 3 at 24 bits and height 2 need 12 + 9 = 21 bytes.
        // RLE data gets no size check here.
        layout.DataBytes =
            layout.RowBytes * (height - 1) + (std::int64_t(layout.Width) * layout.BitCount + 7) / 8;
        // fileSize - DataOffset is never negative here, since a DataOffset past the end was
        // refused above.
        if (fileSize - layout.DataOffset < layout.DataBytes)
            throw TPictureIncomplete(fileName, u"в файле %1 пиксельных данных, а заголовок требует %2"_s
                                                   .arg(CountText(fileSize - layout.DataOffset, kBytes))
                                                   .arg(CountText(layout.DataBytes, kBytes)));
    }
    return layout;
}
