// The colour dialog's sample picture: loaded with its embedded colour profile applied, as sRGB values.
#include "PictureWriters.h"
#include "core/colour/SamplePicture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    // Overwrites an existing file; the damaged-BMP test relies on this when it reuses one name.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray AdobeRgb() {
    // Empty when colord's data is missing; SetUp checks for this first.
    return ReadAll(QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
}

// Saturated and grey tones, where Adobe RGB and sRGB values differ clearly.
QImage Pattern() {
    // A 24 by 10 picture whose formula values wrap at 256; the first two pixels are then set to a
    // strong green and a strong red.
    QImage image(24, 10, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 11 + y * 3) % 256, (255 - x * 9) % 256, (y * 25 + x) % 256));
    image.setPixel(0, 0, qRgb(0, 200, 0));
    image.setPixel(1, 0, qRgb(220, 20, 30));
    return image;
}

// Adobe RGB values converted to sRGB by the engine directly.
QImage AdobeToSrgb(const QImage& raw) {
    // TYPE_BGR_8 matches the byte order of Format_BGR888, so each scan line can be transformed in
    // place.
    QImage expected = raw.convertToFormat(QImage::Format_BGR888);
    const QByteArray icc = AdobeRgb();
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(transform, nullptr);
    // If no transform could be made, the raw values are returned, and the EXPECT_NE above has
    // already failed the test.
    for (int y = 0; transform && y < expected.height(); ++y)
        cmsDoTransform(transform, expected.scanLine(y), expected.scanLine(y),
                       static_cast<cmsUInt32Number>(expected.width()));
    if (transform)
        cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return expected;
}

// Compares width * 3 bytes per line, so both pictures must be BGR888, and b at least as large as
// a; row padding is not compared.
int MaxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 3; ++i)
            worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    return worst;
}

// The picture is loaded converted from Adobe RGB: it matches the engine's own conversion of the raw
// values, and those differ from the raw values themselves.
void ExpectConvertedFromAdobe(const QString& file, const QImage& raw) {
    QImage loaded;
    ASSERT_TRUE(LoadPictureToBitmap(file, loaded));
    ASSERT_EQ(loaded.format(), QImage::Format_BGR888);
    ASSERT_EQ(loaded.size(), raw.size());
    // The result must be at most 2 from the engine's conversion and at least 20 from the raw
    // values, so a loader that ignored the profile fails the second check.
    EXPECT_LE(MaxDifference(loaded, AdobeToSrgb(raw)), 2);
    EXPECT_GE(MaxDifference(loaded, raw.convertToFormat(QImage::Format_BGR888)), 20);
}

void Put32(QByteArray& bytes, int offset, quint32 value) {
    // BMP fields are little-endian; the array must already reach offset + 4.
    qToLittleEndian(value, bytes.data() + offset);
}

// A 24-bit bottom-up BMP with a BITMAPV5HEADER and, when `profile` is given, the profile embedded after
// the pixels. `profileOffset` and `profileSize` override the header's fields when not negative.
QByteArray BmpV5(const QImage& picture, const QByteArray& profile, qint64 profileOffset = -1,
                 qint64 profileSize = -1) {
    const QImage image = picture.convertToFormat(QImage::Format_BGR888);
    // Rows are padded to a multiple of four bytes: a width of 5 gives (15 + 3) & ~3 = 16, while
    // the pattern's 72 bytes need no padding.
    const int rowBytes = (image.width() * 3 + 3) & ~3;
    const int pixelBytes = rowBytes * image.height();
    // 14 bytes of file header, then the 124-byte BITMAPV5HEADER; offset 10 records that the pixels
    // start at 138.
    QByteArray bytes(14 + 124, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 10, 14 + 124);
    Put32(bytes, 14, 124);
    Put32(bytes, 18, static_cast<quint32>(image.width()));
    Put32(bytes, 22, static_cast<quint32>(image.height()));
    bytes[26] = 1;  // planes
    bytes[28] = 24; // bits per pixel
    Put32(bytes, 34, static_cast<quint32>(pixelBytes));
    Put32(bytes, 38, 2835);
    Put32(bytes, 42, 2835);
    // With no profile, the colour-space field declares sRGB; otherwise it marks an embedded
    // profile.
    Put32(bytes, 14 + 56, profile.isEmpty() ? 0x73524742u /* 'sRGB' */ : 0x4D424544u /* 'MBED' */);
    Put32(bytes, 14 + 108, 4); // LCS_GM_IMAGES
    // The profile offset counts from the start of the info header, not the file. 124 + pixel bytes
    // is therefore just past the pixels: 124 + 720 = 844 for the pattern.
    Put32(bytes, 14 + 112, static_cast<quint32>(profileOffset >= 0 ? profileOffset : 124 + pixelBytes));
    Put32(bytes, 14 + 116, static_cast<quint32>(profileSize >= 0 ? profileSize : profile.size()));
    // Bottom-up storage: the picture's last line is written first, as the positive height in the
    // header declares.
    for (int y = image.height() - 1; y >= 0; --y) {
        QByteArray row(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
        row.resize(rowBytes, '\0');
        bytes += row;
    }
    bytes += profile;
    // The total file size goes in last, once the profile has been appended.
    Put32(bytes, 2, static_cast<quint32>(bytes.size()));
    return bytes;
}

QByteArray Saved(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, 95));
    return bytes;
}

QImage WithAdobeRgb(QImage image) {
    // Once a colour space is set, the writers embed it as the file's profile.
    image.setColorSpace(QColorSpace::fromIccProfile(AdobeRgb()));
    EXPECT_TRUE(image.colorSpace().isValid());
    return image;
}

class SamplePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(AdobeRgb().isEmpty()) << "colord-data is not installed";
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(SamplePictureTest, PngWithEmbeddedProfileLoadsConverted) {
    const QString file = Path(QStringLiteral("adobe.png"));
    WriteAll(file, Saved(WithAdobeRgb(Pattern()), "png"));
    ExpectConvertedFromAdobe(file, Pattern());
}

TEST_F(SamplePictureTest, JpegWithEmbeddedProfileLoadsConverted) {
    const QString file = Path(QStringLiteral("adobe.jpg"));
    WriteAll(file, Saved(WithAdobeRgb(Pattern()), "jpeg"));
    // The file's own (lossy) values, as decoded without any profile.
    QImage raw(file);
    ASSERT_FALSE(raw.isNull());
    ExpectConvertedFromAdobe(file, raw);
}

TEST_F(SamplePictureTest, JpegProfileSplitOverSegmentsIsJoined) {
    QByteArray jpeg = Saved(WithAdobeRgb(Pattern()), "jpeg");
    const QByteArray tag("ICC_PROFILE\0", 12);
    const qsizetype at = jpeg.indexOf(tag);
    ASSERT_GE(at, 4);
    // The APP2 segment starts four bytes before its tag: the FF E2 marker, then a two-byte
    // big-endian length that counts itself but not the marker.
    const qsizetype segment = at - 4; // FF E2, length
    const int length = static_cast<uchar>(jpeg[segment + 2]) << 8 | static_cast<uchar>(jpeg[segment + 3]);
    // The profile follows the 12-byte tag and two more bytes (the sequence number and the count),
    // so it is length - 2 - 14 bytes long.
    const QByteArray icc = jpeg.mid(at + 14, length - 2 - 14);
    ASSERT_EQ(icc, AdobeRgb());
    const auto app2 = [&tag](int sequence, const QByteArray& part) {
        QByteArray s("\xFF\xE2", 2);
        // The length field counts its own two bytes, the 14-byte header and the part.
        const int size = 2 + 14 + static_cast<int>(part.size());
        s += static_cast<char>(size >> 8);
        s += static_cast<char>(size & 0xFF);
        s += tag;
        s += static_cast<char>(sequence);
        // The count: the profile is split over two segments.
        s += static_cast<char>(2);
        return s + part;
    };
    const qsizetype half = icc.size() / 2;
    // Stored second part first: the sequence numbers give the order.
    jpeg.replace(segment, 2 + length, app2(2, icc.mid(half)) + app2(1, icc.left(half)));
    const QString file = Path(QStringLiteral("split.jpg"));
    WriteAll(file, jpeg);
    QImage raw(file);
    ASSERT_FALSE(raw.isNull());
    ExpectConvertedFromAdobe(file, raw);
}

TEST_F(SamplePictureTest, BmpV5WithEmbeddedProfileLoadsConverted) {
    const QString file = Path(QStringLiteral("adobe.bmp"));
    WriteAll(file, BmpV5(Pattern(), AdobeRgb()));
    ExpectConvertedFromAdobe(file, Pattern());
}

TEST_F(SamplePictureTest, DamagedBmpProfileFieldsLoadThePictureUnchanged) {
    // The pixels end 124 + 72 * 10 = 844 bytes from the start of the info header, which is where
    // an intact profile would begin.
    const qint64 pixelEnd = 124 + ((24 * 3 + 3) & ~3) * 10;
    const qint64 iccSize = AdobeRgb().size();
    struct Row {
        const char* what;
        qint64 offset;
        qint64 size;
    };
    // Each row breaks the header's bounds in its own way: one byte too long, too far out, an
    // offset or size so large that their sum passes 32 bits, too short for a 128-byte ICC header,
    // or pointing back into the pixels.
    const Row rows[] = {
        {"size past the end", pixelEnd, iccSize + 1},  {"offset past the end", pixelEnd + 100, iccSize},
        {"largest offset", 0xFFFFFFFF, iccSize},       {"largest size", pixelEnd, 0xFFFFFFFF},
        {"size too small for a profile", pixelEnd, 8}, {"offset into the pixels", 124, iccSize},
    };
    for (const Row& row : rows) {
        const QString file = Path(QStringLiteral("damaged.bmp"));
        WriteAll(file, BmpV5(Pattern(), AdobeRgb(), row.offset, row.size));
        QImage loaded;
        EXPECT_TRUE(LoadPictureToBitmap(file, loaded)) << row.what;
        // The picture must still load and match the raw pattern exactly, so a damaged profile is
        // ignored instead of failing the load.
        EXPECT_EQ(loaded, Pattern().convertToFormat(QImage::Format_BGR888)) << row.what;
    }
}

TEST_F(SamplePictureTest, PicturesWithoutProfileLoadAsTheyAre) {
    const QImage expected = Pattern().convertToFormat(QImage::Format_BGR888);
    // Lossless files without a profile, including a V5 header that declares sRGB, must load byte
    // for byte as the pattern.
    const QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("plain.png"), Saved(Pattern(), "png")},
        {QStringLiteral("plain.bmp"), Saved(Pattern(), "bmp")},
        {QStringLiteral("plainv5.bmp"), BmpV5(Pattern(), QByteArray())},
    };
    for (const auto& [name, bytes] : files) {
        WriteAll(Path(name), bytes);
        QImage loaded;
        ASSERT_TRUE(LoadPictureToBitmap(Path(name), loaded)) << name.toStdString();
        EXPECT_EQ(loaded.format(), QImage::Format_BGR888) << name.toStdString();
        EXPECT_EQ(loaded, expected) << name.toStdString();
    }
    // A JPEG without a profile: its decoded values unchanged.
    WriteAll(Path(QStringLiteral("plain.jpg")), Saved(Pattern(), "jpeg"));
    QImage loaded;
    ASSERT_TRUE(LoadPictureToBitmap(Path(QStringLiteral("plain.jpg")), loaded));
    // JPEG is lossy, so the expected picture is the same file decoded by QImage rather than the
    // pattern.
    EXPECT_EQ(loaded, QImage(Path(QStringLiteral("plain.jpg"))).convertToFormat(QImage::Format_BGR888));
}

TEST_F(SamplePictureTest, TransparencyIsLaidOverWhite) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 0));
    image.setPixel(1, 0, qRgba(10, 20, 30, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 128));
    WriteAll(Path(QStringLiteral("alpha.png")), Saved(image, "png"));
    QImage loaded;
    ASSERT_TRUE(LoadPictureToBitmap(Path(QStringLiteral("alpha.png")), loaded));
    ASSERT_EQ(loaded.format(), QImage::Format_BGR888);
    EXPECT_EQ(loaded.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(loaded.pixel(1, 0), qRgb(10, 20, 30));
    // Pixels are blended over white: alpha 0 gives white, full alpha gives the colour itself, and
    // black at alpha 128 gives 255 - 128 = 127 per channel.
    EXPECT_EQ(loaded.pixel(2, 0), qRgb(127, 127, 127));
}

// Read as the print step reads it: turned upright by its orientation, its profile beside its own
// values; shown converted only when the profile is not sRGB.
TEST_F(SamplePictureTest, ASampleStandsUprightWithItsProfileBeside) {
    using namespace PictureWriters;
    // Sixteen by eight samples with three channels: the left half is mostly red (230 in channel 0)
    // and the right half mostly blue (230 in channel 2).
    TSamples halves{16, 8, 3, 8, std::vector<std::uint16_t>(16 * 8 * 3)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                halves.At(x, y, c) =
                    x < 8 ? std::uint16_t(c == 0 ? 230 : 20) : std::uint16_t(c == 2 ? 230 : 20);
    struct Case {
        const char* what;
        QByteArray icc;
        bool converted;
    };
    const Case cases[] = {
        {"Adobe RGB", AdobeRgb(), true}, {"sRGB", SrgbProfile(), false}, {"none", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = Path(QStringLiteral("turned.jpg"));
        // Turned a quarter clockwise: the stored left half stands on top.
        WriteAll(file, JpegBytes(halves, {.Icc = c.icc, .Orientation = 6}));
        const TSamplePicture sample = LoadSamplePicture(file);
        // Orientation 6 turns the stored 16 by 8 picture into 8 by 16.
        ASSERT_EQ(sample.Pixels.size(), QSize(8, 16));
        ASSERT_EQ(sample.Pixels.format(), QImage::Format_BGR888);
        // Pixel (4, 3) lies in the top half, which came from the stored left half, and is red;
        // pixel (4, 12) in the bottom half is blue.
        EXPECT_GT(qRed(sample.Pixels.pixel(4, 3)), 200);
        EXPECT_GT(qBlue(sample.Pixels.pixel(4, 12)), 200);
        // Profile holds the embedded bytes as stored; Pixels keeps the file's own values, while
        // Shown carries the conversion to sRGB.
        EXPECT_EQ(sample.Profile, c.icc);
        EXPECT_EQ(sample.Examined.Usable, !c.icc.isEmpty());
        if (c.converted) {
            EXPECT_GE(MaxDifference(sample.Shown, sample.Pixels), 20);
            // The shown picture is within 2 of the engine's Adobe RGB to sRGB conversion of the
            // upright pixels.
            EXPECT_LE(MaxDifference(sample.Shown, AdobeToSrgb(sample.Pixels)), 2);
        } else {
            EXPECT_EQ(sample.Shown, sample.Pixels);
        }
        QImage bitmap;
        ASSERT_TRUE(LoadPictureToBitmap(file, bitmap));
        // LoadPictureToBitmap gives the same picture as the sample's Shown field, with rotation
        // and conversion included.
        EXPECT_EQ(bitmap, sample.Shown);
    }
}

TEST_F(SamplePictureTest, MissingFileLeavesTheBitmapAsItWas) {
    QImage bitmap(5, 4, QImage::Format_BGR888);
    bitmap.fill(qRgb(1, 2, 3));
    const QImage before = bitmap.copy();
    // A missing file fails before anything is decoded, so the bitmap keeps its old contents.
    EXPECT_FALSE(LoadPictureToBitmap(Path(QStringLiteral("nothing.jpg")), bitmap));
    EXPECT_EQ(bitmap, before);
    EXPECT_FALSE(LoadPictureToBitmap(QString(), bitmap));
    EXPECT_FALSE(LoadPictureToBitmap(m_dir.path(), bitmap)); // a folder is no picture file
    EXPECT_EQ(bitmap, before);
}

TEST_F(SamplePictureTest, UndecodableFileEmptiesTheBitmapAndFails) {
    WriteAll(Path(QStringLiteral("broken.jpg")), "not a picture at all");
    QImage bitmap(5, 4, QImage::Format_BGR888);
    bitmap.fill(qRgb(1, 2, 3));
    EXPECT_FALSE(LoadPictureToBitmap(Path(QStringLiteral("broken.jpg")), bitmap));
    // A file that exists but cannot be decoded does replace the bitmap, leaving a null image.
    EXPECT_TRUE(bitmap.isNull());
}

} // namespace
