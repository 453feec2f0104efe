/*
 * Builds a list of small BMP files, each paired with the picture a correct reader must produce, by
 * filling a THeader and passing it with generated rows to BmpFiles::MakeFile. ValidBmpKinds fills
 * the list in groups: palette, direct colour, bit-field, RLE and 16- or 32-bit word cases. Random
 * palettes and pixels come from seeds counted up from 100, so the list is the same on every run.
 * Only the word cases clear QtReadsIt.
 */
#pragma once

// One small valid BMP file of every kind the reader takes, with the picture it holds.

#include "BmpFiles.h"
#include "RenderSupport.h"

#include <QImage>
#include <string>
#include <vector>

struct TBmpKind {
    std::string Name;
    BmpFiles::TBytes File;
    QImage Expected;
    bool QtReadsIt = true; // Qt's BMP reader gives the same pixels
};

// Words of 16 or 32 bits laid out bottom-up as one row each, and their ARGB32 values (a table written
// by hand, not computed the reader's way).
struct TWordCase {
    std::uint32_t Word;
    QRgb Expected;
};

// Makes a two-row picture as wide as the word list, with both rows the same, so the bottom-up
// order of WordRows cannot swap anything. The header is taken by copy, so the caller's Width and
// Height are left alone.
inline TBmpKind WordKind(const std::string& name, BmpFiles::THeader header,
                         const std::vector<TWordCase>& words) {
    header.Width = int(words.size());
    header.Height = 2;
    std::vector<std::uint32_t> row;
    QImage expected(header.Width, 2, QImage::Format_ARGB32);
    for (size_t x = 0; x < words.size(); ++x) {
        row.push_back(words[x].Word);
        expected.setPixel(int(x), 0, words[x].Expected);
        expected.setPixel(int(x), 1, words[x].Expected);
    }
    return {name, BmpFiles::MakeFile(header, BmpFiles::WordRows({row, row}, header.Bits)), expected, false};
}

// Each seed is incremented before use, so the first palette gets 101 and its rows get 102. A case
// inserted in the middle shifts the seeds of every case after it.
inline std::vector<TBmpKind> ValidBmpKinds() {
    using namespace BmpFiles;
    std::vector<TBmpKind> kinds;
    unsigned seed = 100;

    // Palettes: every depth, both row orders, both header kinds, short palettes.
    const struct {
        const char* name;
        int width, height, bits, infoSize, colours;
        bool topDown, countInHeader;
    } indexed[] = {
        {"1 bit", 13, 5, 1, 40, 2, false, false},
        {"1 bit top-down", 9, 4, 1, 40, 2, true, true},
        {"4 bit", 11, 6, 4, 40, 16, false, false},
        {"4 bit, 5 colours", 10, 3, 4, 40, 5, true, true},
        {"8 bit", 17, 5, 8, 40, 256, false, false},
        {"8 bit top-down, 40 colours", 6, 7, 8, 124, 40, true, true},
        {"8 bit V4 header", 5, 5, 8, 108, 256, false, false},
        {"core 1 bit", 35, 3, 1, 12, 2, false, false},
        {"core 4 bit", 7, 4, 4, 12, 16, false, false},
        {"core 8 bit", 9, 3, 8, 12, 256, false, false},
        {"OS/2 2.x header, 8 bit", 6, 2, 8, 64, 256, false, false},
    };
    for (const auto& c : indexed) {
        THeader h;
        h.Width = c.width;
        h.Height = c.topDown ? -c.height : c.height;
        h.Bits = c.bits;
        h.InfoSize = c.infoSize;
        h.Palette = RandomPalette(c.colours, ++seed);
        h.ColoursUsed = c.countInHeader ? std::uint32_t(c.colours) : 0;
        const TIndexed p = IndexedRows(c.width, c.height, c.bits, c.topDown, h.Palette, ++seed);
        kinds.push_back({c.name, MakeFile(h, p.Data), p.Expected});
    }

    // Direct colour from a picture.
    const struct {
        const char* name;
        int width, height, bits, infoSize;
        bool topDown;
    } direct[] = {
        {"24 bit", 7, 3, 24, 40, false},
        {"24 bit top-down", 5, 4, 24, 40, true},
        {"24 bit V4 header", 13, 2, 24, 108, false},
        {"32 bit", 6, 5, 32, 40, false},
        {"32 bit top-down V5 header", 3, 9, 32, 124, true},
        {"core 24 bit", 10, 3, 24, 12, false},
        {"one pixel", 1, 1, 24, 40, false},
    };
    for (const auto& c : direct) {
        THeader h;
        h.Width = c.width;
        h.Height = c.topDown ? -c.height : c.height;
        h.Bits = c.bits;
        h.InfoSize = c.infoSize;
        // The expected picture is the source itself. At 32 bits, DirectRows puts a non-alpha byte
        // in each pixel's fourth place, and the reader must ignore it.
        const QImage picture = NoiseImage(c.width, c.height, ++seed);
        kinds.push_back({c.name, MakeFile(h, DirectRows(picture, c.bits, c.topDown)), picture});
    }

    // 32-bit bit fields with 8-bit masks in either order: the byte outside the masks is not alpha.
    {
        THeader h;
        h.Width = 4;
        h.Height = 3;
        h.Bits = 32;
        h.Compression = BitFields;
        // With the default 40-byte header, MakeFile writes these masks in the 12 bytes after it.
        // DirectRows puts blue in the word's lowest byte, so these masks read the picture back
        // unchanged, and the zero alpha mask skips the junk byte.
        h.Masks = {0xFF0000, 0xFF00, 0xFF, 0};
        const QImage picture = NoiseImage(4, 3, ++seed);
        kinds.push_back({"32 bit fields", MakeFile(h, DirectRows(picture, 32, false)), picture});
        // The 108-byte header holds the masks itself. Red now comes from the lowest byte, which
        // holds the picture's blue, so a source pixel (10, 20, 30) is expected back as (30, 20,
        // 10).
        h.InfoSize = 108;
        h.Masks = {0xFF, 0xFF00, 0xFF0000, 0};
        QImage swapped(4, 3, QImage::Format_ARGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const QRgb c = picture.pixel(x, y);
                swapped.setPixel(x, y, qRgb(qBlue(c), qGreen(c), qRed(c)));
            }
        kinds.push_back(
            {"32 bit fields R G B in memory", MakeFile(h, DirectRows(picture, 32, false)), swapped});
    }

    // RLE with every escape but the delta (Qt reads these whole).
    for (const bool rle4 : {false, true}) {
        // Both RLE cases use a positive height, which matches RleRows writing the first file row
        // as the picture's bottom row.
        THeader h;
        h.Width = rle4 ? 29 : 37;
        h.Height = 9;
        h.Bits = rle4 ? 4 : 8;
        h.Compression = rle4 ? Rle4 : Rle8;
        h.Palette = RandomPalette(rle4 ? 16 : 256, ++seed);
        const TIndexed p = RleRows(h.Width, h.Height, rle4, h.Palette, ++seed);
        kinds.push_back({rle4 ? "RLE4" : "RLE8", MakeFile(h, p.Data), p.Expected});
    }

    // 16 bits and wide masks: values scaled to 0 .. 255, where Qt's reader falls short.
    THeader words;
    // With Rgb compression and 16 bits, each of red, green and blue gets 5 bits, stretched to the
    // range 0 to 255. For example, 0x4210 holds 16 in every field and becomes 0x84. The top bit of
    // 0x8000 lies outside every field, so it gives black.
    words.Bits = 16;
    kinds.push_back(WordKind("16 bit 5-5-5", words,
                             {{0x7FFF, 0xFFFFFFFF},
                              {0x0000, 0xFF000000},
                              {0x7C00, 0xFFFF0000},
                              {0x03E0, 0xFF00FF00},
                              {0x001F, 0xFF0000FF},
                              {0x4210, 0xFF848484},
                              {0x0421, 0xFF080808},
                              {0x8000, 0xFF000000}}));
    // From here on the masks choose the fields. For example, 0x8410 holds red 16 of 31 and green
    // 32 of 63, which are expected as 0x84 and 0x82.
    words.Compression = BitFields;
    words.Masks = {0xF800, 0x07E0, 0x001F, 0};
    const std::vector<TWordCase> rgb565 = {{0xFFFF, 0xFFFFFFFF}, {0xF800, 0xFFFF0000}, {0x07E0, 0xFF00FF00},
                                           {0x001F, 0xFF0000FF}, {0x8410, 0xFF848284}, {0x0821, 0xFF080408}};
    kinds.push_back(WordKind("16 bit fields 5-6-5", words, rgb565));
    // The same masks are now written inside a 52-byte header instead of after a 40-byte one.
    words.InfoSize = 52;
    kinds.push_back(WordKind("16 bit fields 5-6-5, 52-byte header", words, rgb565));
    words.Bits = 32;
    words.InfoSize = 40;
    // For example, 0xA0040001 holds red 512 and green 256 of 1023, and blue 1, giving 0x80, 0x40
    // and 0. Its top two bits lie outside every mask.
    words.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
    kinds.push_back(WordKind("32 bit fields 10-10-10", words,
                             {{0x3FFFFFFF, 0xFFFFFFFF}, {0x3FF00000, 0xFFFF0000}, {0xA0040001, 0xFF804000}}));
    // An alpha mask is not taken: pictures print opaque.
    words.InfoSize = 124;
    // The 124-byte header stores all four masks, alpha included, yet every expected pixel is
    // opaque: 0x80123456 gives 0xFF123456.
    words.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    kinds.push_back(WordKind("32 bit fields with an alpha mask", words,
                             {{0x00FF0000, 0xFFFF0000}, {0x80123456, 0xFF123456}, {0xFF000000, 0xFF000000}}));
    return kinds;
}
