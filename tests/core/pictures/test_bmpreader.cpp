// The strict BMP reader behind LoadPicture: every kind it takes decodes exactly (and as Qt's reader
// does where that reader gets it right), a file cut anywhere is incomplete or whole, pixels a file
// does not set are transparent; the limits, and what is not a regular file.
#include "BmpKinds.h"
#include "PictureLoading.h"
#include "core/pictures/PictureLoader.h"
#include "core/pictures/PictureMemory.h"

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

using namespace PictureLoading;
using BmpReaderTest = PictureFileTest;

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
    for (const TBmpKind& kind : ValidBmpKinds()) {
        const size_t size = kind.File.size();
        std::vector<size_t> cuts = {0,  1,  2,  10, 14,       17,       18,       30,
                                    53, 54, 60, 66, size / 2, size - 4, size - 2, size - 1};
        for (size_t cut = 0; cut < size; cut += std::max<size_t>(1, size / 29))
            cuts.push_back(cut);
        for (const size_t cut : cuts) {
            if (cut >= size)
                continue;
            SCOPED_TRACE(kind.Name + ", " + std::to_string(cut) + " of " + std::to_string(size) + " bytes");
            const TResult got =
                Load(Write(u"cut.bmp"_s, TBytes(kind.File.begin(), kind.File.begin() + long(cut))));
            if (got.Outcome == TOutcome::Decoded)
                EXPECT_EQ(got.Picture, kind.Expected);
            else
                EXPECT_EQ(got.Outcome, TOutcome::Incomplete) << got.Message;
        }
    }
}

// Files built to harm: each refused for its own reason, or decoded to exactly what it holds.
TEST_F(BmpReaderTest, SkippedAndUnknownPixelsAreTransparent) {
    THeader h;
    h.Width = 4;
    h.Height = 3;
    h.Bits = 8;
    h.Compression = Rle8;
    h.Palette = {qRgb(1, 2, 3), qRgb(200, 100, 0), qRgb(0, 255, 7), qRgb(9, 9, 9)};
    h.ColoursUsed = 4;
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
TEST_F(BmpReaderTest, TheLimitIsASetting) {
    THeader h;
    h.Width = 100;
    h.Height = 100;
    const QString path = Write(u"limit.bmp"_s, MakeFile(h, TBytes(30000, 9)));
    EXPECT_EQ(Load(path, {10000}).Outcome, TOutcome::Decoded);
    const TResult refused = Load(path, {9999});
    EXPECT_EQ(refused.Outcome, TOutcome::TooLarge);
    EXPECT_NE(refused.Message.find("размером 100 x 100 пикселей превышает предел в 9999 пикселей"),
              std::string::npos)
        << refused.Message;

    // Other formats too, before their pixels are decoded.
    const QString png = m_dir.filePath(u"limit.png"_s);
    ASSERT_TRUE(QImage(100, 100, QImage::Format_RGB32).save(png));
    EXPECT_EQ(Load(png, {10000}).Outcome, TOutcome::Decoded);
    EXPECT_EQ(Load(png, {9999}).Outcome, TOutcome::TooLarge);
}

TEST_F(BmpReaderTest, OnlyRegularFilesAreRead) {
    const QString fifo = m_dir.filePath(u"pipe.bmp"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const TResult pipe = Load(fifo); // must not wait for a writer
    EXPECT_EQ(pipe.Outcome, TOutcome::Broken);
    EXPECT_NE(pipe.Message.find("это не обычный файл"), std::string::npos) << pipe.Message;

    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.bmp"_s));
    EXPECT_EQ(Load(m_dir.filePath(u"folder.bmp"_s)).Outcome, TOutcome::Broken);
}

TEST_F(BmpReaderTest, OtherFormatsMustComeBackWhole) {
    const QImage picture = NoiseImage(64, 48, 5);
    const QString png = m_dir.filePath(u"whole.png"_s);
    ASSERT_TRUE(picture.save(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Cut short, it may still be being written.
    const QString cut = Write(u"cut.png"_s, TBytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
    EXPECT_EQ(Load(cut).Outcome, TOutcome::Incomplete);
    EXPECT_EQ(Load(png).Picture, picture);
}

TEST(PictureMemory, OnlyATypicalPictureIsKept) {
    { const QImage typical = NewPicture(6000, 4000); }
    EXPECT_GE(KeptPictureMemory(), size_t(6000) * 4000 * 4);
    // An unusually large one goes back to the system (its pages never touched here).
    { const QImage huge = NewPicture(9000, 8000); }
    EXPECT_EQ(KeptPictureMemory(), 0u);
}

} // namespace
