// Files built to harm, as damaged files from order software and an attacker with write access to
// ToPrint make them: each refused for its own reason (as still being written where the file is merely
// short), or decoded to exactly what it holds; and never a picture showing another picture's pixels.
#include "PictureLoading.h"
#include "core/pictures/PictureMemory.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace BmpFiles;

namespace {

using namespace PictureLoading;
using HostileBmpTest = PictureFileTest;

TEST_F(HostileBmpTest, HostileFilesAreRefusedWithAReason) {
    const auto header = [](int width, int height, int bits, std::uint32_t compression = Rgb,
                           int infoSize = 40) {
        THeader h;
        h.Width = width;
        h.Height = height;
        h.Bits = bits;
        h.Compression = compression;
        h.InfoSize = infoSize;
        if (bits <= 8)
            h.Palette = RandomPalette(1 << bits, 7);
        return h;
    };
    const auto withOffset = [](TBytes b, std::uint32_t offset) {
        Put32(b, 10, offset);
        return b;
    };
    const auto resized = [](TBytes b, size_t size) {
        b.resize(size, 0);
        return b;
    };
    const THeader rle8 = header(4, 2, 8, Rle8);
    const struct {
        const char* name;
        TBytes file;
        TOutcome outcome;
        const char* reason; // a part of the message
    } cases[] = {
        // A 33-byte OS/2 file whose pixels would lie past its end.
        {"core header, pixel offset past the end",
         resized(withOffset(MakeFile(header(1, 1, 24, Rgb, 12), {}), 4000), 33), TOutcome::Incomplete,
         "за концом файла длиной 33 байта"},
        {"33 bytes declaring 16383 x 16383", resized(MakeFile(header(16383, 16383, 24, Rgb, 12), {}), 33),
         TOutcome::TooLarge, "превышает предел в 250000000 пикселей"},
        {"33 bytes declaring 15000 x 15000", resized(MakeFile(header(15000, 15000, 24, Rgb, 12), {}), 33),
         TOutcome::Incomplete, "пиксельных данных, а заголовок требует"},
        {"62 bytes declaring 15000 x 15000 RLE8",
         [&] {
             // A 15000 x 15000 RLE8 picture kept at 62 bytes (14 + 40 header bytes, one 4-byte
             // palette entry, four pixel bytes), so it is far too small for its size but still
             // within the pixel limit.
             THeader h = header(15000, 15000, 8, Rle8);
             h.Palette.resize(1);
             // The compressed bytes are a run of 200 pixels of index 0, then an end of line, and
             // then nothing; the stream stops with no end-of-picture code, which must read as
             // still being written, not as broken.
             return MakeFile(h, {200, 0, 0, 0});
         }(),
         TOutcome::Incomplete, "сжатые пиксели обрываются на байте"},
        {"8 bit cut inside the pixels", resized(MakeFile(header(40, 40, 8), TBytes(1600, 3)), 1078 + 800),
         TOutcome::Incomplete, "пиксельных данных, а заголовок требует"},
        {"RLE8 without its end", MakeFile(rle8, {4, 1, 0, 0, 2, 2}), TOutcome::Incomplete,
         "сжатые пиксели обрываются на байте"},
        {"RLE8 cut inside a literal run", MakeFile(rle8, {0, 4, 1, 2}), TOutcome::Incomplete,
         "в строке 1 из 2"},
        {"RLE4 cut inside a delta", MakeFile(header(4, 2, 4, Rle4), {0, 2, 1}), TOutcome::Incomplete,
         "сжатые пиксели обрываются на байте"},
        {"empty", {}, TOutcome::Incomplete, "файл пуст"},
        {"one byte", {'B'}, TOutcome::Incomplete, "файл обрывается в заголовке: в нём 1 байт"},
        {"file header only", resized(MakeFile(header(2, 2, 24), TBytes(16)), 14), TOutcome::Incomplete,
         "файл обрывается в заголовке: в нём 14 байт, а нужно хотя бы 18 байт"},
        {"unknown header size",
         [&] {
             // A good 2 x 2 file whose info header size at byte 14 is changed to 44, a size the
             // reader is expected to refuse as unknown.
             TBytes b = MakeFile(header(2, 2, 24), TBytes(16));
             Put32(b, 14, 44);
             return b;
         }(),
         TOutcome::Broken, "заголовок BMP размером 44 байта"},
        {"two planes",
         [&] {
             // Planes other than 1 must be refused; the picture and its pixels are otherwise
             // valid.
             THeader h = header(2, 2, 24);
             h.Planes = 2;
             return MakeFile(h, TBytes(16));
         }(),
         TOutcome::Broken, "плоскостей: 2"},
        {"zero width", MakeFile(header(0, 2, 24), TBytes(16)), TOutcome::Broken, "0 x 2 пикселей"},
        {"negative width", MakeFile(header(-3, 2, 24), TBytes(16)), TOutcome::Broken, "-3 x 2 пикселей"},
        {"most negative height", MakeFile(header(2, INT32_MIN, 24), TBytes(16)), TOutcome::Broken,
         "недопустимый размер"},
        {"width beyond one image", MakeFile(header(0x7FFFFFF0, 1, 24), TBytes(16)), TOutcome::TooLarge,
         "превышает предел"},
        {"height beyond the limit", MakeFile(header(1, 0x7FFFFFFF, 24), TBytes(16)), TOutcome::TooLarge,
         "превышает предел"},
        {"pixel offset inside the header", withOffset(MakeFile(header(2, 2, 24), TBytes(16)), 20),
         TOutcome::Broken, "внутри заголовка длиной 54 байта"},
        {"7 бит на пиксель — недопустимая глубина", MakeFile(header(2, 2, 7), TBytes(16)), TOutcome::Broken,
         "7 бит на пиксель — недопустимая глубина"},
        {"RLE8 at 4 bits", MakeFile(header(2, 2, 4, Rle8), TBytes(16)), TOutcome::Broken,
         "RLE8 требует 8 бит на пиксель, в заголовке — 4 бита"},
        {"bit fields at 24 bits", MakeFile(header(2, 2, 24, BitFields), TBytes(16)), TOutcome::Broken,
         "в заголовке — 24 бита"},
        {"JPEG inside", MakeFile(header(2, 2, 24, 4), TBytes(16)), TOutcome::Broken,
         "со встроенным снимком JPEG"},
        {"top-down RLE", MakeFile(header(4, -2, 8, Rle8), {0, 1}), TOutcome::Broken, "сверху вниз"},
        {"colour masks that overlap",
         [&] {
             // 0xFF0000 and 0xFFFF00 share bits 16 to 23, so red and green would take the same
             // bits.
             THeader h = header(2, 2, 32, BitFields);
             h.Masks = {0xFF0000, 0xFFFF00, 0xFF, 0};
             return MakeFile(h, TBytes(16));
         }(),
         TOutcome::Broken, "недопустимые цветовые маски"},
        {"colour mask with a gap",
         [&] {
             // 0xF801 is bits 11 to 15 plus bit 0, so the red mask is not one run of bits; the
             // blue mask 0x001E stops below bit 5 and never touches it.
             THeader h = header(2, 2, 16, BitFields);
             h.Masks = {0xF801, 0x07E0, 0x001E, 0};
             return MakeFile(h, TBytes(16));
         }(),
         TOutcome::Broken, "недопустимые цветовые маски"},
        {"8 bit without a palette", withOffset(MakeFile(header(2, 2, 8), TBytes(8)), 54), TOutcome::Broken,
         "нет палитры"},
    };
    // Each case is written under a name holding its own name, so the last check can prove that the
    // message names the file it came from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(u"hostile %1.bmp"_s.arg(QString::fromLatin1(c.name)), c.file);
        const TResult got = Load(path);
        EXPECT_EQ(got.Outcome, c.outcome) << Name(got.Outcome) << ": " << got.Message;
        // Only a part of the message is compared, so the wording around it can change without
        // breaking the test.
        EXPECT_NE(got.Message.find(c.reason), std::string::npos) << got.Message;
        EXPECT_NE(got.Message.find(c.name), std::string::npos) << "the file is named: " << got.Message;
    }
}

// Pixels an RLE stream skips, and indexes beyond a short palette, are transparent (they print as the
// paper), never what the memory held.
TEST_F(HostileBmpTest, DamagedPictureAfterAGoodOneNeverShowsItsPixels) {
    constexpr int kWidth = 4096, kHeight = 2048; // large enough for memory kept between pictures
    THeader good;
    good.Width = kWidth;
    good.Height = kHeight;
    // The good picture is 4096 x 2048 with 3 bytes per pixel, 25165824 bytes all 0x7B, so a grey
    // of 0x7B in a later picture can only come from this one.
    const QString goodPath = Write(u"good.bmp"_s, MakeFile(good, TBytes(size_t(kWidth) * 3 * kHeight, 0x7B)));

    // Same size as the good picture, but RLE8 with palette index 0 black and index 1 white.
    THeader rle = good;
    rle.Bits = 8;
    rle.Compression = Rle8;
    rle.Palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    THeader core = good;
    // An InfoSize of 12 is the short core header.
    core.InfoSize = 12;
    const struct {
        const char* name;
        TBytes file;
        TOutcome outcome;
        int white; // white pixels of a picture decoded
    } damaged[] = {
        {"24 bit cut short", MakeFile(good, TBytes(size_t(kWidth) * 3 * kHeight / 2, 1)),
         TOutcome::Incomplete, 0},
        {"core header, offset past the end",
         [&] {
             TBytes b = MakeFile(core, {1, 2, 3, 4, 5, 6});
             // A pixel offset of 9999 lies past the end of the few bytes written.
             Put32(b, 10, 9999);
             return b;
         }(),
         TOutcome::Incomplete, 0},
        {"RLE8 that ends at once", MakeFile(rle, {0, 1}), TOutcome::Decoded, 0},
        {"RLE8 with one white pixel", MakeFile(rle, {0, 2, 100, 200, 1, 1, 0, 1}), TOutcome::Decoded, 1},
    };
    // Before each damaged file the good picture is loaded again and dropped at the end of its
    // scope, so the memory it leaves behind is what the damaged one could reuse.
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        {
            const QImage first = LoadPicture(goodPath);
            ASSERT_EQ(first.pixel(10, 10), qRgb(0x7B, 0x7B, 0x7B));
        }
        // Without memory kept from the good picture the test would prove nothing, so this is an
        // assertion rather than an expectation.
        ASSERT_GT(KeptPictureMemory(), 0u) << "the good picture's memory is kept for the next one";
        const TResult got = Load(Write(u"damaged.bmp"_s, d.file));
        ASSERT_EQ(got.Outcome, d.outcome) << got.Message;
        // Refused files give no picture, so only decoded ones are scanned.
        if (got.Outcome != TOutcome::Decoded)
            continue;
        ASSERT_EQ(got.Picture.size(), QSize(kWidth, kHeight));
        // Every pixel must be white or exactly 0, which is transparent black with every channel
        // zero; a leftover pixel of the good picture would fail the assertion at its coordinates.
        qint64 white = 0;
        for (int y = 0; y < kHeight; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(got.Picture.constScanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                if (row[x] == qRgb(255, 255, 255))
                    ++white;
                else
                    ASSERT_EQ(row[x], 0u) << x << "," << y;
            }
        }
        // The stream {0, 2, 100, 200, 1, 1, 0, 1} moves 100 right and 200 up, writes one pixel of
        // index 1, then ends, so exactly one white pixel; {0, 1} ends at once and leaves none.
        EXPECT_EQ(white, d.white);
    }
}

} // namespace
