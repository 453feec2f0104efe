#pragma once

// BMP files of every kind for the picture reader's tests, written byte by byte from the published
// layout, each with the picture it holds.

#include <QColor>
#include <QImage>
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace BmpFiles {

using TBytes = std::vector<unsigned char>;

inline void Put16(TBytes& b, size_t at, unsigned v) {
    b.at(at) = static_cast<unsigned char>(v);
    b.at(at + 1) = static_cast<unsigned char>(v >> 8);
}
inline void Put32(TBytes& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + size_t(i)) = static_cast<unsigned char>(v >> (8 * i));
}

enum TCompression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

// What goes into the headers.
struct THeader {
    int Width = 1;
    int Height = 1; // negative: top-down
    int Bits = 24;
    int InfoSize = 40; // 12: OS/2 core header
    std::uint32_t Compression = Rgb;
    std::vector<QRgb> Palette;            // written in full
    std::uint32_t ColoursUsed = 0;        // the header's count (0: all of the depth's)
    std::array<std::uint32_t, 4> Masks{}; // red, green, blue, alpha: after a 40-byte header
                                          // (bit fields) or inside a longer one
    int Planes = 1;
};

// Headers, masks, palette and then the pixel data as given; the offset points at the data.
inline TBytes MakeFile(const THeader& h, const TBytes& data) {
    const bool core = h.InfoSize == 12;
    const size_t masks = h.InfoSize == 40 && h.Compression == BitFields ? 12 : 0;
    const size_t paletteBytes = h.Palette.size() * (core ? 3 : 4);
    const size_t offset = 14 + size_t(h.InfoSize) + masks + paletteBytes;
    TBytes b(offset + data.size(), 0);
    Put16(b, 0, 'B' | 'M' << 8);
    Put32(b, 2, std::uint32_t(offset + data.size()));
    Put32(b, 10, std::uint32_t(offset));
    Put32(b, 14, std::uint32_t(h.InfoSize));
    if (core) {
        Put16(b, 18, unsigned(h.Width));
        Put16(b, 20, unsigned(h.Height));
        Put16(b, 22, unsigned(h.Planes));
        Put16(b, 24, unsigned(h.Bits));
    } else {
        Put32(b, 18, std::uint32_t(h.Width));
        Put32(b, 22, std::uint32_t(h.Height));
        Put16(b, 26, unsigned(h.Planes));
        Put16(b, 28, unsigned(h.Bits));
        Put32(b, 30, h.Compression);
        Put32(b, 34, std::uint32_t(data.size()));
        Put32(b, 38, 2835);
        Put32(b, 42, 2835);
        Put32(b, 46, h.ColoursUsed);
        // Red, green, blue after a 40-byte header or inside a longer one; alpha from 56 bytes on.
        const size_t maskCount = masks > 0 ? 3 : h.InfoSize >= 56 ? 4 : h.InfoSize >= 52 ? 3 : 0;
        for (size_t i = 0; i < maskCount; ++i)
            Put32(b, 54 + 4 * i, h.Masks[i]);
        if (h.InfoSize >= 108)
            Put32(b, 70, 0x73524742); // 'sRGB'
    }
    size_t at = 14 + size_t(h.InfoSize) + masks;
    for (const QRgb c : h.Palette) {
        b[at++] = static_cast<unsigned char>(qBlue(c));
        b[at++] = static_cast<unsigned char>(qGreen(c));
        b[at++] = static_cast<unsigned char>(qRed(c));
        if (!core)
            b[at++] = 0;
    }
    std::copy(data.begin(), data.end(), b.begin() + long(offset));
    return b;
}

inline std::vector<QRgb> RandomPalette(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<QRgb> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(random() | 0xFF000000u);
    return palette;
}

// A picture of palette indexes, uncompressed rows padded to 4 bytes with junk.
struct TIndexed {
    TBytes Data;
    QImage Expected;
};
inline TIndexed IndexedRows(int width, int height, int bits, bool topDown, const std::vector<QRgb>& palette,
                            unsigned seed) {
    std::mt19937 random(seed);
    const size_t rowBytes = size_t((width * bits + 31) / 32 * 4);
    TIndexed p;
    p.Data.assign(rowBytes * size_t(height), 0xA5);
    p.Expected = QImage(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = p.Data.data() + size_t(topDown ? y : height - 1 - y) * rowBytes;
        std::fill(row, row + (width * bits + 7) / 8, 0);
        for (int x = 0; x < width; ++x) {
            const unsigned index = unsigned(random() % palette.size());
            const int bit = x * bits;
            row[bit / 8] |= static_cast<unsigned char>(index << (8 - bits - bit % 8));
            p.Expected.setPixel(x, y, palette[index]);
        }
    }
    return p;
}

// A picture RLE-encoded with runs, literal runs (odd and even lengths), ends of line and an end mark;
// every pixel set. Rows of equal indexes in pairs of pixels so RLE4 runs fit.
inline TIndexed RleRows(int width, int height, bool rle4, const std::vector<QRgb>& palette, unsigned seed) {
    std::mt19937 random(seed);
    TIndexed p;
    p.Expected = QImage(width, height, QImage::Format_ARGB32);
    const unsigned colours = unsigned(palette.size());
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = height - 1 - fileRow;
        int x = 0;
        while (x < width) {
            const int left = width - x;
            if (random() % 2 == 0 || left < 3) { // a run of one index (RLE4: two alternating)
                const int count = std::min(left, int(1 + random() % 40));
                const unsigned a = random() % colours, b = rle4 ? random() % colours : a;
                p.Data.push_back(static_cast<unsigned char>(count));
                p.Data.push_back(static_cast<unsigned char>(rle4 ? (a << 4 | b) : a));
                for (int i = 0; i < count; ++i)
                    p.Expected.setPixel(x + i, y, palette[(i & 1) != 0 ? b : a]);
                x += count;
            } else { // literal pixels
                const int count = std::min(left, int(3 + random() % 30));
                p.Data.push_back(0);
                p.Data.push_back(static_cast<unsigned char>(count));
                size_t bytes = 0;
                for (int i = 0; i < count; ++i) {
                    const unsigned index = random() % colours;
                    if (!rle4) {
                        p.Data.push_back(static_cast<unsigned char>(index));
                        ++bytes;
                    } else if ((i & 1) == 0) {
                        p.Data.push_back(static_cast<unsigned char>(index << 4));
                        ++bytes;
                    } else {
                        p.Data.back() = static_cast<unsigned char>(p.Data.back() | index);
                    }
                    p.Expected.setPixel(x + i, y, palette[index]);
                }
                if (bytes % 2 != 0)
                    p.Data.push_back(0);
                x += count;
            }
        }
        if (fileRow + 1 < height) {
            p.Data.push_back(0);
            p.Data.push_back(0);
        }
    }
    p.Data.push_back(0);
    p.Data.push_back(1);
    return p;
}

// B, G, R (24 bits) or B, G, R, junk (32 bits) rows from a picture.
inline TBytes DirectRows(const QImage& picture, int bits, bool topDown) {
    const int width = picture.width(), height = picture.height();
    const size_t rowBytes = size_t((width * bits + 31) / 32 * 4);
    TBytes data(rowBytes * size_t(height), 0xCD);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data.data() + size_t(topDown ? y : height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const QRgb c = picture.pixel(x, y);
            unsigned char* px = row + x * (bits / 8);
            px[0] = static_cast<unsigned char>(qBlue(c));
            px[1] = static_cast<unsigned char>(qGreen(c));
            px[2] = static_cast<unsigned char>(qRed(c));
            if (bits == 32)
                px[3] = static_cast<unsigned char>(x * 37 + y); // not alpha
        }
    }
    return data;
}

// Rows of 16- or 32-bit words, bottom-up, padded.
inline TBytes WordRows(const std::vector<std::vector<std::uint32_t>>& rows, int bits) {
    const size_t width = rows.empty() ? 0 : rows.front().size();
    const size_t rowBytes = (width * size_t(bits) + 31) / 32 * 4;
    TBytes data(rowBytes * rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        unsigned char* row = data.data() + (rows.size() - 1 - r) * rowBytes;
        for (size_t x = 0; x < width; ++x)
            for (int i = 0; i < bits / 8; ++i)
                row[x * size_t(bits / 8) + size_t(i)] = static_cast<unsigned char>(rows[r][x] >> (8 * i));
    }
    return data;
}

} // namespace BmpFiles
