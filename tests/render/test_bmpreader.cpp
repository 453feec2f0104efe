// The strict BMP reader behind LoadPicture: every kind it takes decodes exactly (and as Qt's reader
// does where that reader gets it right); hostile and cut files are refused with a reason, as still
// being written where the file is merely short, and never show pixels of another picture.
#include "BmpKinds.h"
#include "platform/PictureLoader.h"
#include "platform/PictureMemory.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace BmpFiles;

namespace {

// Each test writes into its own temporary folder. Write truncates, so reusing a name replaces the
// earlier file, and the loops below rely on that. If the open fails, only a test failure is
// recorded and the path is still returned.
class BmpReaderTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const TBytes& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    QTemporaryDir m_dir;
};

// One value for each outcome Load can tell apart: a picture, or one of the three exception kinds.
enum class TOutcome { Decoded, Incomplete, TooLarge, Broken };

// Broken breaks out to the return after the switch, so every path, even a value outside the enum,
// gives a name.
const char* Name(TOutcome outcome) {
    switch (outcome) {
    case TOutcome::Decoded:
        return "decoded";
    case TOutcome::Incomplete:
        return "incomplete";
    case TOutcome::TooLarge:
        return "too large";
    case TOutcome::Broken:
        break;
    }
    return "broken";
}

// What LoadPicture made of the file, with the picture or the message.
struct TResult {
    TOutcome Outcome = TOutcome::Broken;
    QImage Picture;
    std::string Message;
};

// The two specific exceptions are caught before TPictureError, so each keeps its own outcome. Any
// other exception passes through and fails the test. On success the message stays empty.
TResult Load(const QString& path, const TPictureLimits& limits = {}) {
    TResult result;
    try {
        result.Picture = LoadPicture(path, limits);
        result.Outcome = TOutcome::Decoded;
    } catch (const TPictureIncomplete& e) {
        result = {TOutcome::Incomplete, {}, e.what()};
    } catch (const TPictureTooLarge& e) {
        result = {TOutcome::TooLarge, {}, e.what()};
    } catch (const TPictureError& e) {
        result = {TOutcome::Broken, {}, e.what()};
    }
    return result;
}

// Every valid kind must come out as ARGB32 and equal its expected picture. Where Qt reads the
// kind, Qt's result is converted to ARGB32 first, so both pictures are compared in the same
// format.
TEST_F(BmpReaderTest, EveryKindDecodesExactlyAndAsQtReadsIt) {
    for (const TBmpKind& kind : ValidBmpKinds()) {
        SCOPED_TRACE(kind.Name);
        const QString path = Write(u"kind.bmp"_s, kind.File);
        const TResult got = Load(path);
        ASSERT_EQ(got.Outcome, TOutcome::Decoded) << got.Message;
        EXPECT_EQ(got.Picture.format(), QImage::Format_ARGB32);
        EXPECT_EQ(got.Picture, kind.Expected);
        if (kind.QtReadsIt) {
            QImageReader reader(path);
            const QImage qt = reader.read().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(got.Picture, qt) << "Qt: " << reader.errorString().toStdString();
        }
    }
}

// Cut anywhere, a file either still holds its whole picture (the last row's padding, what follows the
// end mark) or is incomplete: never a picture with rows missing.
TEST_F(BmpReaderTest, EveryKindCutAnywhereIsIncompleteOrWhole) {
    // Fixed cuts cover the header ends (14 is the file header, 54 is that plus a 40-byte info
    // header) and the last few bytes. About 30 evenly spaced cuts are added: a 290-byte file steps
    // by 10, cutting at 0, 10, …, 280. The step is at least 1 for files shorter than 29 bytes.
    for (const TBmpKind& kind : ValidBmpKinds()) {
        const size_t size = kind.File.size();
        std::vector<size_t> cuts = {0,  1,  2,  10, 14,       17,       18,       30,
                                    53, 54, 60, 66, size / 2, size - 4, size - 2, size - 1};
        for (size_t cut = 0; cut < size; cut += std::max<size_t>(1, size / 29))
            cuts.push_back(cut);
        for (const size_t cut : cuts) {
            // Fixed cuts past a small file's end are skipped, and so is size - 4 when it wraps
            // around to a huge unsigned value.
            if (cut >= size)
                continue;
            SCOPED_TRACE(kind.Name + ", " + std::to_string(cut) + " of " + std::to_string(size) + " bytes");
            const TResult got =
                Load(Write(u"cut.bmp"_s, TBytes(kind.File.begin(), kind.File.begin() + long(cut))));
            // A cut that still decodes must give the exact whole picture, never a partial one.
            if (got.Outcome == TOutcome::Decoded)
                EXPECT_EQ(got.Picture, kind.Expected);
            else
                EXPECT_EQ(got.Outcome, TOutcome::Incomplete) << got.Message;
        }
    }
}

// Files built to harm: each refused for its own reason, or decoded to exactly what it holds.
TEST_F(BmpReaderTest, HostileFilesAreRefusedWithAReason) {
    // Formats of 8 bits or fewer get a full palette of 1 << bits entries, 256 at 8 bits, so a
    // missing palette never explains a refusal.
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
    // Overwrites the pixel-data offset at byte 10 of the file header.
    const auto withOffset = [](TBytes b, std::uint32_t offset) {
        Put32(b, 10, offset);
        return b;
    };
    // Pads with zeros or cuts the file to exactly the given size.
    const auto resized = [](TBytes b, size_t size) {
        b.resize(size, 0);
        return b;
    };
    // A 4 × 2 RLE8 header that the compressed-stream cases share.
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
         "past the end of the file"},
        {"33 bytes declaring 16383 x 16383", resized(MakeFile(header(16383, 16383, 24, Rgb, 12), {}), 33),
         TOutcome::TooLarge, "more than the 250000000 pixels allowed"},
        {"33 bytes declaring 15000 x 15000", resized(MakeFile(header(15000, 15000, 24, Rgb, 12), {}), 33),
         TOutcome::Incomplete, "bytes of pixels, its header asks for"},
        {"62 bytes declaring 15000 x 15000 RLE8",
         [&] {
             // The palette is cut to one entry, and the stream only starts a run, so the file ends
             // long before the 15000 rows do.
             THeader h = header(15000, 15000, 8, Rle8);
             h.Palette.resize(1);
             return MakeFile(h, {200, 0, 0, 0});
         }(),
         TOutcome::Incomplete, "the compressed pixels end"},
        {"8 bit cut inside the pixels", resized(MakeFile(header(40, 40, 8), TBytes(1600, 3)), 1078 + 800),
         TOutcome::Incomplete, "bytes of pixels, its header asks for"},
        {"RLE8 without its end", MakeFile(rle8, {4, 1, 0, 0, 2, 2}), TOutcome::Incomplete,
         "the compressed pixels end"},
        {"RLE8 cut inside a literal run", MakeFile(rle8, {0, 4, 1, 2}), TOutcome::Incomplete,
         "in row 1 of 2"},
        {"RLE4 cut inside a delta", MakeFile(header(4, 2, 4, Rle4), {0, 2, 1}), TOutcome::Incomplete,
         "the compressed pixels end"},
        {"empty", {}, TOutcome::Incomplete, "the file is empty"},
        {"one byte", {'B'}, TOutcome::Incomplete, "inside its header"},
        {"file header only", resized(MakeFile(header(2, 2, 24), TBytes(16)), 14), TOutcome::Incomplete,
         "inside its header"},
        {"unknown header size",
         [&] {
             // Byte 14 holds the info header's size, and 44 matches none of the known sizes.
             TBytes b = MakeFile(header(2, 2, 24), TBytes(16));
             Put32(b, 14, 44);
             return b;
         }(),
         TOutcome::Broken, "header of 44 bytes"},
        {"two planes",
         [&] {
             THeader h = header(2, 2, 24);
             h.Planes = 2;
             return MakeFile(h, TBytes(16));
         }(),
         TOutcome::Broken, "2 planes"},
        {"zero width", MakeFile(header(0, 2, 24), TBytes(16)), TOutcome::Broken, "0 x 2 pixels"},
        {"negative width", MakeFile(header(-3, 2, 24), TBytes(16)), TOutcome::Broken, "-3 x 2 pixels"},
        {"most negative height", MakeFile(header(2, INT32_MIN, 24), TBytes(16)), TOutcome::Broken, "pixels"},
        {"width beyond one image", MakeFile(header(0x7FFFFFF0, 1, 24), TBytes(16)), TOutcome::TooLarge,
         "more than the"},
        {"height beyond the limit", MakeFile(header(1, 0x7FFFFFFF, 24), TBytes(16)), TOutcome::TooLarge,
         "more than the"},
        {"pixel offset inside the header", withOffset(MakeFile(header(2, 2, 24), TBytes(16)), 20),
         TOutcome::Broken, "inside the header"},
        {"7 bits per pixel", MakeFile(header(2, 2, 7), TBytes(16)), TOutcome::Broken, "7 bits per pixel"},
        {"RLE8 at 4 bits", MakeFile(header(2, 2, 4, Rle8), TBytes(16)), TOutcome::Broken, "RLE8"},
        {"bit fields at 24 bits", MakeFile(header(2, 2, 24, BitFields), TBytes(16)), TOutcome::Broken,
         "bit fields"},
        {"JPEG inside", MakeFile(header(2, 2, 24, 4), TBytes(16)), TOutcome::Broken, "JPEG"},
        {"top-down RLE", MakeFile(header(4, -2, 8, Rle8), {0, 1}), TOutcome::Broken, "top-down"},
        {"colour masks that overlap",
         [&] {
             THeader h = header(2, 2, 32, BitFields);
             h.Masks = {0xFF0000, 0xFFFF00, 0xFF, 0};
             return MakeFile(h, TBytes(16));
         }(),
         TOutcome::Broken, "masks"},
        {"colour mask with a gap",
         [&] {
             THeader h = header(2, 2, 16, BitFields);
             h.Masks = {0xF801, 0x07E0, 0x001E, 0};
             return MakeFile(h, TBytes(16));
         }(),
         TOutcome::Broken, "masks"},
        {"8 bit without a palette", withOffset(MakeFile(header(2, 2, 8), TBytes(8)), 54), TOutcome::Broken,
         "no palette"},
    };
    // Each file name contains its case name, so checking the message for the name also shows that
    // the message names the file it refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(u"hostile %1.bmp"_s.arg(QString::fromLatin1(c.name)), c.file);
        const TResult got = Load(path);
        EXPECT_EQ(got.Outcome, c.outcome) << Name(got.Outcome) << ": " << got.Message;
        EXPECT_NE(got.Message.find(c.reason), std::string::npos) << got.Message;
        EXPECT_NE(got.Message.find(c.name), std::string::npos) << "the file is named: " << got.Message;
    }
}

// Pixels an RLE stream skips, and indexes beyond a short palette, are transparent (they print as the
// paper), never what the memory held.
TEST_F(BmpReaderTest, SkippedAndUnknownPixelsAreTransparent) {
    // A 4 × 3 RLE8 picture whose palette has four entries. BMP rows run bottom up, while expected
    // lists the top row first. In the first case, {2,1} paints two pixels of index 1 on the bottom
    // row, {0,0} ends the line and {0,1} ends the picture, so only the pixels at y = 2, x = 0 and
    // 1 are a.
    THeader h;
    h.Width = 4;
    h.Height = 3;
    h.Bits = 8;
    h.Compression = Rle8;
    h.Palette = {qRgb(1, 2, 3), qRgb(200, 100, 0), qRgb(0, 255, 7), qRgb(9, 9, 9)};
    h.ColoursUsed = 4;
    // 0 is transparent black, the value expected wherever the stream wrote nothing.
    const QRgb none = 0, a = h.Palette[1], b = h.Palette[2], c = h.Palette[3];
    const struct {
        const char* name;
        TBytes stream;
        std::vector<QRgb> expected; // top row first
    } cases[] = {
        {"end of line early, end of picture early",
         {2, 1, 0, 0, 0, 1},
         {none, none, none, none, none, none, none, none, a, a, none, none}},
        {"delta",
         {1, 2, 0, 2, 1, 1, 1, 3, 0, 1},
         {none, none, none, none, none, none, c, none, b, none, none, none}},
        {"delta past the top",
         {1, 2, 0, 2, 0, 9},
         {none, none, none, none, none, none, none, none, b, none, none, none}},
        {"run past the row's end is cut",
         {6, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 1},
         {c, none, none, none, b, none, none, none, a, a, a, a}},
        {"index beyond the palette",
         {1, 200, 0, 3, 1, 250, 3, 0, 0, 0, 0, 1},
         {none, none, none, none, none, none, none, none, none, a, none, c}},
    };
    // In "index beyond the palette", indexes 200 and 250 lie past the four colours and come out as
    // none, while 1 and 3 give a and c.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const TResult got = Load(Write(u"skips.bmp"_s, MakeFile(h, t.stream)));
        ASSERT_EQ(got.Outcome, TOutcome::Decoded) << got.Message;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(got.Picture.pixel(x, y), t.expected[size_t(y * 4 + x)]) << x << "," << y;
    }
}

// A damaged picture after a good one of the same size (whose memory is kept and handed on) shows
// none of the good one's pixels: it is refused, or every pixel comes from its own file.
TEST_F(BmpReaderTest, DamagedPictureAfterAGoodOneNeverShowsItsPixels) {
    // 4096 × 2048 × 4 bytes is large enough that its memory is kept and handed to the next
    // picture. The good picture is 24-bit and filled with 0x7B, so any leaked pixel would read as
    // grey.
    constexpr int kWidth = 4096, kHeight = 2048; // large enough for memory kept between pictures
    THeader good;
    good.Width = kWidth;
    good.Height = kHeight;
    const QString goodPath = Write(u"good.bmp"_s, MakeFile(good, TBytes(size_t(kWidth) * 3 * kHeight, 0x7B)));

    // The RLE variant has a black and white palette. The core variant declares a 12-byte info
    // header.
    THeader rle = good;
    rle.Bits = 8;
    rle.Compression = Rle8;
    rle.Palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    THeader core = good;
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
             // The offset at byte 10 points far past this short file's end.
             TBytes b = MakeFile(core, {1, 2, 3, 4, 5, 6});
             Put32(b, 10, 9999);
             return b;
         }(),
         TOutcome::Incomplete, 0},
        {"RLE8 that ends at once", MakeFile(rle, {0, 1}), TOutcome::Decoded, 0},
        {"RLE8 with one white pixel", MakeFile(rle, {0, 2, 100, 200, 1, 1, 0, 1}), TOutcome::Decoded, 1},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        {
            const QImage first = LoadPicture(goodPath);
            ASSERT_EQ(first.pixel(10, 10), qRgb(0x7B, 0x7B, 0x7B));
        }
        ASSERT_GT(KeptPictureMemory(), 0u) << "the good picture's memory is kept for the next one";
        const TResult got = Load(Write(u"damaged.bmp"_s, d.file));
        ASSERT_EQ(got.Outcome, d.outcome) << got.Message;
        // A refused file gives no pixels to check.
        if (got.Outcome != TOutcome::Decoded)
            continue;
        ASSERT_EQ(got.Picture.size(), QSize(kWidth, kHeight));
        qint64 white = 0;
        // Every pixel must be white or exactly 0. One 0x7B pixel from the good picture would fail
        // here.
        for (int y = 0; y < kHeight; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(got.Picture.constScanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                if (row[x] == qRgb(255, 255, 255))
                    ++white;
                else
                    ASSERT_EQ(row[x], 0u) << x << "," << y;
            }
        }
        EXPECT_EQ(white, d.white);
    }
}

// Rows of 100 × 3 bytes need no padding, so 30000 bytes fill the picture. 100 × 100 is 10000
// pixels: a limit of 10000 accepts it and 9999 refuses it, so the limit itself is allowed.
TEST_F(BmpReaderTest, TheLimitIsASetting) {
    THeader h;
    h.Width = 100;
    h.Height = 100;
    const QString path = Write(u"limit.bmp"_s, MakeFile(h, TBytes(30000, 9)));
    EXPECT_EQ(Load(path, {10000}).Outcome, TOutcome::Decoded);
    const TResult refused = Load(path, {9999});
    EXPECT_EQ(refused.Outcome, TOutcome::TooLarge);
    EXPECT_NE(refused.Message.find("100 x 100 pixels, more than the 9999 pixels allowed"), std::string::npos)
        << refused.Message;

    // Other formats too, before their pixels are decoded.
    const QString png = m_dir.filePath(u"limit.png"_s);
    // A PNG of the same size is held to the same limit.
    ASSERT_TRUE(QImage(100, 100, QImage::Format_RGB32).save(png));
    EXPECT_EQ(Load(png, {10000}).Outcome, TOutcome::Decoded);
    EXPECT_EQ(Load(png, {9999}).Outcome, TOutcome::TooLarge);
}

TEST_F(BmpReaderTest, OnlyRegularFilesAreRead) {
    const QString fifo = m_dir.filePath(u"pipe.bmp"_s);
    // Opening a FIFO for reading normally blocks until a writer appears, so refusing it must come
    // from checking the file's type, and a folder is refused the same way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const TResult pipe = Load(fifo); // must not wait for a writer
    EXPECT_EQ(pipe.Outcome, TOutcome::Broken);
    EXPECT_NE(pipe.Message.find("not a regular file"), std::string::npos) << pipe.Message;

    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.bmp"_s));
    EXPECT_EQ(Load(m_dir.filePath(u"folder.bmp"_s)).Outcome, TOutcome::Broken);
}

// Half a PNG is Broken rather than Incomplete, while the whole PNG must round-trip to the same
// pixels.
TEST_F(BmpReaderTest, OtherFormatsMustComeBackWhole) {
    const QImage picture = NoiseImage(64, 48, 5);
    const QString png = m_dir.filePath(u"whole.png"_s);
    ASSERT_TRUE(picture.save(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = Write(u"cut.png"_s, TBytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
    EXPECT_EQ(Load(cut).Outcome, TOutcome::Broken);
    EXPECT_EQ(Load(png).Picture, picture);
}

// A change up to 59 999 ms ago counts as still writing, and exactly 60 000 ms does not. A change 5
// s in the future counts as writing, and a null time never does.
TEST(StillBeingWritten, WithinAMinuteOfTheLastChange) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const TPictureIncomplete error(u"p.bmp"_s, u"cut"_s);
    const struct {
        qint64 agoMs;
        bool writing;
    } cases[] = {{0, true}, {59'999, true}, {60'000, false}, {3'600'000, false}, {-5'000, true}};
    for (const auto& c : cases)
        EXPECT_EQ(StillBeingWritten(error, now.addMSecs(-c.agoMs), now), c.writing) << c.agoMs;
    EXPECT_FALSE(StillBeingWritten(error, QDateTime(), now));
}

// 6000 × 4000 × 4 is 96 000 000 bytes, kept once the picture goes. Freeing the larger 9000 × 8000
// picture leaves nothing kept at all, not even the earlier memory.
TEST(PictureMemory, OnlyATypicalPictureIsKept) {
    { const QImage typical = NewPicture(6000, 4000); }
    EXPECT_GE(KeptPictureMemory(), size_t(6000) * 4000 * 4);
    // An unusually large one goes back to the system (its pages never touched here).
    { const QImage huge = NewPicture(9000, 8000); }
    EXPECT_EQ(KeptPictureMemory(), 0u);
}

} // namespace
