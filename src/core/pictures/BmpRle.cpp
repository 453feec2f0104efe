/*
 * Decodes an RLE8 or RLE4 stream through a buffered positioned reader, tracking the pen as x and y
 * with y counted from the bottom row. The same walk serves both passes: without an image it only
 * proves the stream complete, and with one it draws. Writes go through the shared row pointer,
 * which is null whenever the pen is outside the picture, so a run or delta reaching past the edges
 * only moves the pen.
 */
#include "core/pictures/BmpRle.h"

#include "core/files/FileRead.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The stream's bytes, read from the file in pieces.
class TByteStream {
public:
    // Bytes are taken from begin up to end, here the file's size; the buffer holds one 64 KiB
    // piece.
    TByteStream(int fd, const QString& fileName, std::int64_t begin, std::int64_t end)
        : m_fd(fd), m_fileName(fileName), m_next(begin), m_end(end), m_buffer(kPiece) {}

    // The next byte; false at the end of the file.
    bool Next(std::uint8_t& byte) {
        // The buffer is refilled only once drained. A short read is taken as it is, and a read of
        // zero bytes means the file ended.
        if (m_at == m_size) {
            const std::int64_t wanted = std::min<std::int64_t>(kPiece, m_end - m_next);
            if (wanted <= 0)
                return false;
            m_size = size_t(ReadUpTo(m_fd, m_fileName, m_buffer.data(), wanted, m_next));
            m_at = 0;
            m_next += std::int64_t(m_size);
            if (m_size == 0)
                return false;
        }
        byte = m_buffer[m_at++];
        return true;
    }
    // Bytes taken from the stream so far, counted from the file's start.
    std::int64_t Position() const { return m_next - std::int64_t(m_size - m_at); }

private:
    static constexpr std::int64_t kPiece = 64 << 10;
    int m_fd;
    const QString& m_fileName;
    std::int64_t m_next;
    std::int64_t m_end;
    std::vector<std::uint8_t> m_buffer;
    size_t m_size = 0;
    size_t m_at = 0;
};

} // namespace

void WalkBmpRle(const TBmpLayout& layout, int fd, const QString& fileName, QImage* image) {
    const bool rle4 = layout.Encoding == TBmpEncoding::Rle4;
    const int width = layout.Width;
    const int height = layout.Height;
    TByteStream stream(fd, fileName, layout.DataOffset, layout.FileSize);

    // Every pixel starts transparent black, so those the stream skips stay that way.
    if (image != nullptr)
        image->fill(0);
    std::int64_t x = 0;
    std::int64_t y = 0; // rows from the bottom
    QRgb* row = nullptr;
    const auto seekRow = [&] {
        // Once y reaches height, row is null, and put only advances x.
        row = image != nullptr && y < height ? reinterpret_cast<QRgb*>(image->scanLine(int(height - 1 - y)))
                                             : nullptr;
    };
    const auto put = [&](unsigned index) {
        // Pixels past the width are dropped but still counted in x, which the end-of-stream check
        // below relies on.
        if (row != nullptr && x < width)
            row[x] = layout.Palette[index];
        ++x;
    };
    const auto incomplete = [&] {
        return TPictureIncomplete(
            fileName, u"сжатые пиксели обрываются на байте %1, в строке %2 из %3"_s.arg(stream.Position())
                          .arg(y + 1)
                          .arg(height));
    };
    const auto next = [&] {
        std::uint8_t byte = 0;
        if (!stream.Next(byte))
            throw incomplete();
        return byte;
    };

    seekRow();
    while (y < height) {
        std::uint8_t count = 0;
        if (!stream.Next(count)) {
            // A stream may end without a mark once its last row is whole.
            if (y == height - 1 && x >= width)
                return;
            throw incomplete();
        }
        const std::uint8_t value = next();
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                put(rle4 ? ((i & 1) != 0 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            seekRow();
            break;
        case 1: // end of picture
            return;
        case 2: { // delta: right and up
            const std::uint8_t dx = next();
            const std::uint8_t dy = next();
            x += dx;
            // A delta carrying y to height or beyond ends the walk, since the loop condition then
            // fails.
            y += dy;
            seekRow();
            break;
        }
        default: { // literal pixels, padded to a 16-bit boundary
            const unsigned pixels = value;
            // A 5-pixel RLE4 literal takes (5 + 1) / 2 = 3 bytes; an odd byte count is followed by
            // one pad byte, read and dropped below.
            const unsigned bytes = rle4 ? (pixels + 1) / 2 : pixels;
            for (unsigned i = 0; i < bytes; ++i) {
                const std::uint8_t b = next();
                if (rle4) {
                    put(b >> 4);
                    // When the pixel count is odd, the low nibble of the last byte is not a pixel.
                    if (2 * i + 1 < pixels)
                        put(b & 0x0F);
                } else {
                    put(b);
                }
            }
            if ((bytes & 1) != 0)
                next();
            break;
        }
        }
    }
}
