#pragma once

#include "core/pictures/PictureError.h"

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>

// How the pixels of a BMP file lie in it, read from its headers and checked against the file's size.
// Headers: OS/2 core (12 bytes), Windows 3.x (40, with the 52- and 56-byte extensions), OS/2 2.x
// (64, uncompressed and RLE only), Windows 4 (108) and 5 (124). Pixels: 1, 4, 8, 16, 24 and 32 bits,
// RLE8, RLE4 and bit fields (16 and 32 bits); bottom-up and (uncompressed) top-down.

enum class TBmpEncoding {
    Plain,     // uncompressed rows: palette indexes, 5-5-5 (16 bits), B G R (24), B G R x (32)
    BitFields, // 16- or 32-bit words split by the colour masks
    Rle8,
    Rle4,
};

struct TBmpLayout {
    int Width = 0;
    int Height = 0;
    bool TopDown = false;
    int BitCount = 0;
    TBmpEncoding Encoding = TBmpEncoding::Plain;
    // Red, green and blue masks of 16- and 32-bit pixels (BitFields, and the fixed ones of Plain).
    std::array<std::uint32_t, 3> Masks{};
    // 1 to 8 bits: every possible index, opaque; an index beyond the file's palette is transparent
    // black.
    std::array<QRgb, 256> Palette{};
    std::int64_t DataOffset = 0;
    std::int64_t RowBytes = 0;  // one padded row of the file (uncompressed)
    std::int64_t DataBytes = 0; // what the pixels take from DataOffset (uncompressed; the last row
                                // needs no padding); 0 for RLE, whose length the stream tells
    std::int64_t FileSize = 0;
};

// Reads and checks the headers and the palette of the BMP file open as fd, fileSize bytes long, before
// any memory is taken for its pixels. Throws TPictureTooLarge when the picture is above the limits,
// TPictureIncomplete when the file ends before what its headers lay out (headers, palette, the pixels
// of an uncompressed picture), TPictureError for anything else that is wrong.
TBmpLayout ReadBmpLayout(int fd, std::int64_t fileSize, const QString& fileName,
                         const TPictureLimits& limits);
