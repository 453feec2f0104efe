/*
 * Builds BMP files byte by byte, and PNG and palette BMP files through Qt, writes them to a
 * temporary directory, and checks that LoadPicture or DecodePicture gives back exactly the
 * expected ARGB32 pixels. MakeBmp returns both the file bytes and the image the loader must
 * produce. The fixture's Write puts the bytes on disk, and ErrorOf turns a thrown runtime_error
 * into its message. The failure cases check that this message holds the file's name, which carries
 * the name of the case.
 */
#include "RenderSupport.h"
#include "core/pictures/PictureLoader.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Little-endian, as BMP fields are; b must already be large enough, since operator[] does no
// bounds check.
void Put16(std::vector<unsigned char>& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void Put32(std::vector<unsigned char>& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

struct TBmp {
    std::vector<unsigned char> Bytes;
    QImage Expected; // ARGB32, alpha 255
};

// An uncompressed BMP with a header of infoSize bytes, pixels from `picture`; the spare byte of 32-bit
// pixels holds garbage, which the reader must not take for alpha.
TBmp MakeBmp(const QImage& picture, int bpp, bool topDown, int infoSize = 40) {
    const int w = picture.width(), h = picture.height();
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits give (120 + 31) / 32 * 4 = 16
    // bytes, 15 of them pixels.
    const int rowBytes = (w * bpp + 31) / 32 * 4;
    // No palette, so the pixels start right after the 14-byte file header and the info header.
    const size_t offset = 14 + size_t(infoSize);
    TBmp bmp;
    // Filling with 0xCD leaves the row padding non-zero, so a reader that depends on zero padding
    // would fail.
    bmp.Bytes.assign(offset + size_t(rowBytes) * size_t(h), 0xCD); // padding bytes too
    bmp.Bytes[0] = 'B';
    bmp.Bytes[1] = 'M';
    Put32(bmp.Bytes, 2, std::uint32_t(bmp.Bytes.size()));
    Put32(bmp.Bytes, 6, 0);
    Put32(bmp.Bytes, 10, std::uint32_t(offset));
    // Clears the info header so the bytes past the fields set below, as in the V4 and V5 headers,
    // are zero.
    std::fill(bmp.Bytes.begin() + 14, bmp.Bytes.begin() + std::ptrdiff_t(offset), 0);
    Put32(bmp.Bytes, 14, std::uint32_t(infoSize));
    Put32(bmp.Bytes, 18, std::uint32_t(w));
    // A negative height marks the rows as stored top-down.
    Put32(bmp.Bytes, 22, std::uint32_t(topDown ? -h : h));
    Put16(bmp.Bytes, 26, 1);
    Put16(bmp.Bytes, 28, unsigned(bpp));
    Put32(bmp.Bytes, 30, 0); // BI_RGB
    Put32(bmp.Bytes, 34, std::uint32_t(rowBytes * h));
    // 11811 pixels per metre, about 300 per inch, horizontally and then vertically.
    Put32(bmp.Bytes, 38, 11811);
    Put32(bmp.Bytes, 42, 11811);
    bmp.Expected = QImage(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        // A bottom-up file stores the picture's last row first.
        const int fileRow = topDown ? y : h - 1 - y;
        unsigned char* row = bmp.Bytes.data() + offset + size_t(fileRow) * size_t(rowBytes);
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            // bpp / 8 bytes per pixel, so only 24 and 32 bits are written correctly here.
            unsigned char* px = row + x * (bpp / 8);
            px[0] = static_cast<unsigned char>(qBlue(p));
            px[1] = static_cast<unsigned char>(qGreen(p));
            px[2] = static_cast<unsigned char>(qRed(p));
            // x * 37 + y varies over the picture, so the spare byte is neither always 0 nor always
            // 255.
            if (bpp == 32)
                px[3] = static_cast<unsigned char>(x * 37 + y); // not alpha
            // The loader must return opaque pixels whatever the spare byte holds.
            bmp.Expected.setPixel(x, y, p | 0xFF000000u);
        }
    }
    return bmp;
}

class PictureLoader : public ::testing::Test {
protected:
    // The QFile is closed when it goes out of scope, before the path is used.
    QString Write(const QString& name, const std::vector<unsigned char>& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    // The message LoadPicture throws with, or empty when it does not throw.
    static std::string ErrorOf(const QString& path) {
        try {
            // Only runtime_error is caught; any other exception passes through to the test.
            LoadPicture(path);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }
    QTemporaryDir m_dir;
};

// Covers the 40, 108 and 124-byte headers and both row orders; each case gets its own noise seed.
TEST_F(PictureLoader, PlainBmpsDecodeExactly) {
    const struct {
        const char* name;
        int w, h, bpp;
        bool topDown;
        int infoSize;
    } cases[] = {{"24 bottom-up", 5, 3, 24, false, 40},      {"24 top-down", 7, 4, 24, true, 40},
                 {"32 bottom-up", 6, 5, 32, false, 40},      {"32 top-down V5", 3, 9, 32, true, 124},
                 {"24 bottom-up V4", 13, 2, 24, false, 108}, {"one pixel", 1, 1, 24, false, 40}};
    unsigned seed = 0;
    for (const auto& c : cases) {
        const TBmp bmp = MakeBmp(NoiseImage(c.w, c.h, ++seed), c.bpp, c.topDown, c.infoSize);
        const QImage got = LoadPicture(Write(u"p.bmp"_s, bmp.Bytes));
        EXPECT_EQ(got.format(), QImage::Format_ARGB32) << c.name;
        EXPECT_EQ(got, bmp.Expected) << c.name;
    }
}

TEST_F(PictureLoader, LargeBmpDecodesExactly) {
    // Large enough for the memory of its own (huge pages), read in several pieces by two threads.
    const struct {
        const char* name;
        int w, h, bpp;
        bool topDown;
        // Dropping the last byte of 4099 x 24-bit rows, 12297 pixel bytes padded to 12300, leaves
        // the last row with its pixels and 2 of its 3 padding bytes.
        bool shortLastRow;
    } cases[] = {{"24 bottom-up", 4100, 2050, 24, false, false},
                 {"32 top-down", 3001, 1999, 32, true, false},
                 {"24 top-down, padded rows, the last one short", 4099, 2051, 24, true, true}};
    for (const auto& c : cases) {
        QImage picture(c.w, c.h, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb(x & 0xFF, y & 0xFF, (x * 7 + y * 3) & 0xFF);
        }
        TBmp bmp = MakeBmp(picture, c.bpp, c.topDown);
        if (c.shortLastRow)
            bmp.Bytes.resize(bmp.Bytes.size() - 1);
        QImage got = LoadPicture(Write(u"large.bmp"_s, bmp.Bytes));
        EXPECT_EQ(got.format(), QImage::Format_ARGB32) << c.name;
        EXPECT_EQ(got, bmp.Expected) << c.name;
        // An ordinary image from then on: copies detach, changes stay where they are made.
        QImage copy = got;
        copy.setPixel(0, 0, qRgb(1, 2, 3));
        EXPECT_EQ(got.pixel(0, 0), bmp.Expected.pixel(0, 0)) << c.name;
        got.setPixel(5, 5, qRgb(9, 9, 9));
        EXPECT_EQ(got.pixel(5, 5), qRgb(9, 9, 9)) << c.name;
    }
}

TEST_F(PictureLoader, LastRowWithoutItsPaddingIsEnough) {
    TBmp bmp = MakeBmp(NoiseImage(5, 4, 8), 24, false);
    bmp.Bytes.resize(bmp.Bytes.size() - 1); // 5 * 3 = 15 bytes of a 16-byte row
    EXPECT_EQ(LoadPicture(Write(u"short.bmp"_s, bmp.Bytes)), bmp.Expected);
}

// Each break changes a copy of a good 10 x 10 24-bit file of 374 bytes; cutting 20 bytes takes
// more than the last row's 2 padding bytes, unlike the one byte cut earlier in this file.
TEST_F(PictureLoader, BrokenBmpsThrowNamingTheFile) {
    const TBmp good = MakeBmp(NoiseImage(10, 10, 3), 24, false);
    struct TBreak {
        const char* name;
        // A plain function pointer, which capture-less lambdas convert to.
        void (*change)(std::vector<unsigned char>&);
    };
    const TBreak breaks[] = {
        {"truncated pixels", [](std::vector<unsigned char>& b) { b.resize(b.size() - 20); }},
        {"truncated header", [](std::vector<unsigned char>& b) { b.resize(30); }},
        {"zero width", [](std::vector<unsigned char>& b) { Put32(b, 18, 0); }},
        {"negative width", [](std::vector<unsigned char>& b) { Put32(b, 18, std::uint32_t(-10)); }},
        {"zero height", [](std::vector<unsigned char>& b) { Put32(b, 22, 0); }},
        {"most negative height", [](std::vector<unsigned char>& b) { Put32(b, 22, std::uint32_t(INT_MIN)); }},
        {"huge", [](std::vector<unsigned char>& b) { Put32(b, 18, 0x7FFFFFF0u); }},
        {"huge height", [](std::vector<unsigned char>& b) { Put32(b, 22, 0x7FFFFFFFu); }},
        {"offset past the end", [](std::vector<unsigned char>& b) { Put32(b, 10, 0xFFFFFFF0u); }},
        {"offset inside the header", [](std::vector<unsigned char>& b) { Put32(b, 10, 20); }},
        {"two planes", [](std::vector<unsigned char>& b) { Put16(b, 26, 2); }},
    };
    for (const TBreak& b : breaks) {
        std::vector<unsigned char> bytes = good.Bytes;
        b.change(bytes);
        const QString path = Write(u"broken %1.bmp"_s.arg(QString::fromLatin1(b.name)), bytes);
        const std::string error = ErrorOf(path);
        EXPECT_FALSE(error.empty()) << b.name;
        EXPECT_NE(error.find(b.name), std::string::npos) << b.name << ": " << error;
    }
}

TEST_F(PictureLoader, NotAPictureThrows) {
    // 100 bytes of 0x42 are no picture at all, and a file that does not exist must also throw with
    // its name.
    const QString garbage = Write(u"garbage.jpg"_s, std::vector<unsigned char>(100, 0x42));
    EXPECT_NE(ErrorOf(garbage).find("garbage.jpg"), std::string::npos);
    EXPECT_NE(ErrorOf(m_dir.filePath(u"missing.bmp"_s)).find("missing.bmp"), std::string::npos);
}

TEST_F(PictureLoader, PngKeepsItsValuesLaidOntoWhite) {
    QImage picture = NoiseImage(17, 11, 77, true);
    // A profile in the file must not change the pixels; it comes back beside them.
    picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QString path = m_dir.filePath(u"p.png"_s);
    ASSERT_TRUE(picture.save(path, "PNG"));
    const TDecodedPicture decoded = DecodePicture(path);
    EXPECT_EQ(QColorSpace::fromIccProfile(decoded.IccProfile), QColorSpace(QColorSpace::AdobeRgb));
    const QImage got = LoadPicture(path);
    // LoadPicture must give the same image as DecodePicture, not a copy converted to the profile.
    EXPECT_EQ(got, decoded.Image);
    EXPECT_EQ(got.format(), QImage::Format_ARGB32);
    ASSERT_EQ(got.size(), picture.size());
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 17; ++x) {
            const QRgb p = picture.pixel(x, y), have = got.pixel(x, y);
            // Each channel is laid onto white: red 100 at alpha 128 gives 100 * 0.502 + 255 *
            // 0.498, about 177.
            const double a = qAlpha(p) / 255.0;
            ASSERT_EQ(qAlpha(have), 255) << x << "," << y;
            ASSERT_NEAR(qRed(have), qRed(p) * a + 255 * (1 - a), 1) << x << "," << y;
            ASSERT_NEAR(qGreen(have), qGreen(p) * a + 255 * (1 - a), 1) << x << "," << y;
            ASSERT_NEAR(qBlue(have), qBlue(p) * a + 255 * (1 - a), 1) << x << "," << y;
        }
}

TEST_F(PictureLoader, PaletteBmpAsQtWritesIt) {
    // Three colours in a 6 x 4 indexed picture, written by Qt's own BMP writer; the expected image
    // is Qt's own ARGB32 conversion of it.
    QImage indexed(6, 4, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0), qRgb(0, 255, 7)});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            indexed.setPixel(x, y, uint((x + y) % 3));
    const QString path = m_dir.filePath(u"palette.bmp"_s);
    ASSERT_TRUE(indexed.save(path, "BMP"));
    const QImage got = LoadPicture(path);
    EXPECT_EQ(got.format(), QImage::Format_ARGB32);
    EXPECT_EQ(got, indexed.convertToFormat(QImage::Format_ARGB32));
}

} // namespace
