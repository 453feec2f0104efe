// The JPEG reader: baseline and progressive, grey and colour, the embedded profile whole (in one piece
// or many), the Exif orientation, and DCT scaling to the smallest size still large enough.
#include "DecoderTests.h"

using namespace Qt::StringLiterals;
using namespace DecoderTests;
using namespace PictureWriters;

namespace {

using JpegReaderTest = DecoderTest;

// Each case encodes a 67 x 45 gradient with its options, decodes it, and checks the size as
// stored, ARGB32 and opaque, the profile bytes, the orientation, closeness to the samples and, for
// grey, equal channels.
TEST_F(JpegReaderTest, JpegFilesDecodeWithTheirProfileAndOrientation) {
    const QByteArray srgb = SrgbProfile();
    // Above 500 bytes, pieces of 100 bytes split the profile over at least six segments, which the
    // reader must join back together.
    ASSERT_GT(srgb.size(), 500);
    const struct {
        const char* name;
        int channels;
        TJpegOptions options;
    } cases[] = {
        {"baseline colour", 3, {}},
        {"progressive colour", 3, {.Progressive = true}},
        {"baseline grey", 1, {}},
        {"progressive grey", 1, {.Progressive = true}},
        {"profile in one piece", 3, {.Icc = srgb}},
        {"profile in pieces of 100 bytes", 3, {.Progressive = true, .Icc = srgb, .IccPieceBytes = 100}},
        {"turned, Intel Exif", 3, {.Orientation = 6}},
        {"turned, Motorola Exif", 1, {.Orientation = 8, .BigEndianExif = true}},
        {"mirrored, with a profile", 3, {.Icc = srgb, .Orientation = 2}},
    };
    for (const auto& c : cases) {
        // 67 x 45 is not a multiple of the 8-pixel JPEG block in either direction, so partial
        // blocks at the edges are decoded too.
        const TSamples samples = Gradient(67, 45, c.channels);
        const TResult got = Decode(Write(u"p.jpg"_s, JpegBytes(samples, c.options)));
        ASSERT_EQ(got.Outcome, TOutcome::Decoded) << c.name << ": " << got.Message;
        const QImage& image = got.Picture.Image;
        ASSERT_EQ(image.size(), QSize(67, 45)) << c.name; // as stored: the orientation is not applied
        EXPECT_EQ(image.format(), QImage::Format_ARGB32) << c.name;
        EXPECT_TRUE(Opaque(image)) << c.name;
        // Cases without a profile leave Icc default-constructed, so nothing must come back.
        EXPECT_EQ(got.Picture.IccProfile, c.options.Icc) << c.name;
        // An Orientation of 0 in the options writes no Exif, and the reader then reports 1.
        EXPECT_EQ(got.Picture.Orientation, c.options.Orientation == 0 ? 1 : c.options.Orientation) << c.name;
        const TDistance d = DistanceTo(image, samples);
        EXPECT_LT(d.Mean, 1.5) << c.name;
        EXPECT_LE(d.Max, 12) << c.name;
        // A grey file must decode with red, green and blue equal in every pixel.
        if (c.channels == 1) {
            bool grey = true;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    grey = grey && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
                }
            EXPECT_TRUE(grey) << c.name;
        }
    }
}

// The scale is the smallest of 1, 1/2, 1/4, 1/8 whose sides still cover the needed size: for 201 x
// 10, half gives 200 < 201, so full size; for 10 x 76, a quarter gives 75 < 76, so half.
TEST_F(JpegReaderTest, ScalingTakesTheSmallestSizeStillLargeEnough) {
    // 400 x 300 as stored; a needed size is of the picture as it stands.
    const struct {
        const char* name;
        QSize needed;
        int orientation;
        QSize decoded;
    } cases[] = {
        {"nothing needed", QSize(), 0, QSize(400, 300)},
        {"one side 0", QSize(0, 20), 0, QSize(400, 300)},
        {"full size needed", QSize(400, 300), 0, QSize(400, 300)},
        {"a little more than half", QSize(201, 10), 0, QSize(400, 300)},
        {"exactly half", QSize(200, 150), 0, QSize(200, 150)},
        {"half, the height decides", QSize(10, 76), 0, QSize(200, 150)},
        {"a quarter", QSize(100, 75), 0, QSize(100, 75)},
        {"an eighth, rounded up", QSize(50, 38), 0, QSize(50, 38)},
        {"tiny", QSize(1, 1), 0, QSize(50, 38)},
        {"standing picture, needed standing", QSize(150, 200), 6, QSize(200, 150)},
        {"standing picture, needed lying", QSize(200, 150), 8, QSize(400, 300)},
    };
    // Both baseline and progressive files must scale the same way.
    for (const bool progressive : {false, true}) {
        const TSamples samples = Gradient(400, 300, 3);
        for (const auto& c : cases) {
            const QString path =
                Write(u"scaled.jpg"_s,
                      JpegBytes(samples, {.Progressive = progressive, .Orientation = c.orientation}));
            // For orientation 6 the needed 150 x 200 means 200 x 150 as stored, so half fits; for
            // 8 the needed 200 x 150 becomes 150 x 200 stored, and half (150 tall) falls short, so
            // full size.
            const TResult got = Decode(path, {}, c.needed);
            ASSERT_EQ(got.Outcome, TOutcome::Decoded) << c.name << ": " << got.Message;
            const QImage& image = got.Picture.Image;
            ASSERT_EQ(image.size(), c.decoded) << c.name << (progressive ? ", progressive" : "");
            // The same picture, smaller: the middle of each side has the gradient's colour there.
            for (const QPoint p : {QPoint(image.width() / 2, 0), QPoint(0, image.height() / 2),
                                   QPoint(image.width() - 1, image.height() / 2)}) {
                // Maps the decoded point back onto the 400 x 300 samples: at x 100 of a 200-wide
                // picture, 100 * 399 / 199 gives 200.
                const int sx = p.x() * 399 / (image.width() - 1), sy = p.y() * 299 / (image.height() - 1);
                const QRgb want = ExpectedPixel(samples, sx, sy), have = image.pixel(p);
                // Red and green are checked within 12 at the middle of the top, left and right
                // sides.
                EXPECT_NEAR(qRed(have), qRed(want), 12) << c.name << " at " << p.x() << "," << p.y();
                EXPECT_NEAR(qGreen(have), qGreen(want), 12) << c.name << " at " << p.x() << "," << p.y();
            }
        }
    }
}

} // namespace
