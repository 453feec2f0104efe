/*
 * Reads the orientation from an Exif block and turns pictures by it. ExifOrientation checks the
 * byte-order mark and the magic 42, follows the offset of the first directory and scans its
 * 12-byte entries for tag 274; any damage or read outside the block gives 1. ApplyOrientation
 * turns a whole QImage with Qt's mirrors and quarter turns. PlaceRowsTurned instead writes one
 * band of decoded rows at a time into an upright image the caller has already allocated, so a
 * decoder can place each band as it comes.
 */
#include "core/pictures/Orientation.h"

#include <QTransform>
#include <cstdint>

namespace {

// The TIFF tag for orientation, and type 3 (SHORT), the only type accepted for its value.
constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShort = 3;

// Integers of an Exif block in its own byte order; reads outside the block give 0 with `ok` cleared.
class TExifBytes {
public:
    TExifBytes(const unsigned char* data, std::size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian) {}
    // Written as a subtraction after the first test, so an offset near the top of size_t cannot
    // overflow offset + bytes.
    bool Holds(std::size_t offset, std::size_t bytes) const {
        return offset <= m_size && bytes <= m_size - offset;
    }
    std::uint16_t U16(std::size_t offset) const {
        if (!Holds(offset, 2))
            return 0;
        const unsigned char* p = m_data + offset;
        // For example, bytes 00 06 read as 6 in "MM" order and as 0x0600 in "II" order.
        return m_bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::size_t offset) const {
        if (!Holds(offset, 4))
            return 0;
        const unsigned char* p = m_data + offset;
        return m_bigEndian
                   ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                   : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    bool m_bigEndian;
};

} // namespace

int ExifOrientation(const unsigned char* data, std::size_t size) {
    // Eight bytes are the least that holds the byte-order mark, the magic number and the first
    // directory's offset.
    if (data == nullptr || size < 8)
        return 1;
    bool bigEndian = false;
    if (data[0] == 'M' && data[1] == 'M')
        bigEndian = true;
    else if (data[0] != 'I' || data[1] != 'I')
        return 1;
    const TExifBytes exif(data, size, bigEndian);
    if (exif.U16(2) != 42)
        return 1;
    // The offset counts from the start of the block; Holds rejects a directory that lies past its
    // end.
    const std::size_t directory = exif.U32(4);
    if (!exif.Holds(directory, 2))
        return 1;
    const unsigned entries = exif.U16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries follow the 2-byte count: tag, type, count, value. For example, entry 3 of a
        // directory at offset 8 starts at 8 + 2 + 36 = 46.
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        if (!exif.Holds(entry, 12))
            return 1;
        if (exif.U16(entry) != kOrientationTag)
            continue;
        // A count of 0 gives the tag no value.
        if (exif.U16(entry + 2) != kShort || exif.U32(entry + 4) < 1)
            return 1;
        const int value = exif.U16(entry + 8); // a short lies at the start of the value field
        // Values outside 1 to 8 count as 1.
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

bool OrientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

QImage ApplyOrientation(const QImage& image, int orientation) {
    // Quarter turns are exact in Qt (no resampling), and keep the format.
    const auto quarter = [&image](qreal degrees) { return image.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        // A clockwise quarter turn puts (x, y) at (height - 1 - y, x); the mirror then gives (y,
        // x), the transpose.
        return quarter(90).mirrored(true, false);
    case 6:
        return quarter(90);
    case 7:
        // After the turn, mirroring top to bottom gives (height - 1 - y, width - 1 - x).
        return quarter(90).mirrored(false, true);
    case 8:
        return quarter(270);
    default:
        return image;
    }
}

void PlaceRowsTurned(const QRgb* rows, int first, int count, int width, int height, int orientation,
                     QImage& upright) {
    // Stored (x, y) stands at upright (y, x) for 5, (height - 1 - y, x) for 6, (height - 1 - y,
    // width - 1 - x) for 7 and (y, width - 1 - x) for 8.
    const bool rowsFromRight = orientation == 6 || orientation == 7;
    const bool columnsFromBottom = orientation == 7 || orientation == 8;
    uchar* const bits = upright.bits();
    const qsizetype bytesPerLine = upright.bytesPerLine();
    // Each stored column x becomes one upright row, and the band's rows become `count`
    // neighbouring pixels of that row. `upright` must be height x width, and first + count must
    // not exceed height.
    for (int x = 0; x < width; ++x) {
        const int uprightRow = columnsFromBottom ? width - 1 - x : x;
        auto* line = reinterpret_cast<QRgb*>(bits + uprightRow * bytesPerLine);
        const QRgb* source = rows + x;
        if (rowsFromRight) {
            // Here the band runs leftwards. For example, with height 100, first 10 and count 4 the
            // pixels go to columns 89, 88, 87, 86.
            QRgb* to = line + (height - 1 - first);
            // Stepping by `width` reaches the same column of the next stored row, so `rows` must
            // have no padding between rows.
            for (int k = 0; k < count; ++k, source += width)
                *to-- = *source;
        } else {
            QRgb* to = line + first;
            for (int k = 0; k < count; ++k, source += width)
                *to++ = *source;
        }
    }
}
