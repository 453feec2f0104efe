// The TIFF reader: grey, palette and RGB of every depth it takes, compressed or not, in either byte
// order, to exactly the samples written; alpha laid onto white; the profile and the orientation tag.
#include "DecoderTests.h"

#include <random>

using namespace Qt::StringLiterals;
using namespace DecoderTests;
using namespace PictureWriters;

namespace {

using TiffReaderTest = DecoderTest;

// What a pixel of the file looks like on white paper, from its samples alone; `alpha` is how opaque it
// was.
QRgb OnPaper(const TSamples& s, const TTiffOptions& o, int x, int y, int& alpha) {
    // For palette TIFFs, sample 0 indexes the palette. When there is alpha, it is the second
    // sample and uses the same depth as the index.
    if (o.Kind == TTiffKind::Palette) {
        const QRgb p = o.Palette[s.At(x, y, 0)];
        alpha = o.Alpha == TTiffAlpha::None ? 255 : Level8(s.At(x, y, 1), s.Bits);
        const auto onWhite = [&](int v) {
            return int(std::lround((v * alpha + 255.0 * (255 - alpha)) / 255.0));
        };
        return qRgb(onWhite(qRed(p)), onWhite(qGreen(p)), onWhite(qBlue(p)));
    }
    // WhiteIsZero reads like grey and is then inverted, so a 1-bit sample that reaches Level8 as
    // 255 ends up black (0).
    const bool grey = o.Kind == TTiffKind::Grey || o.Kind == TTiffKind::WhiteIsZero;
    int c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = Level8(s.At(x, y, grey ? 0 : i), s.Bits);
    if (o.Kind == TTiffKind::WhiteIsZero)
        for (int& v : c)
            v = 255 - v;
    // The alpha sample follows the colour samples: index 1 after a single grey, index 3 after RGB.
    alpha = o.Alpha == TTiffAlpha::None ? 255 : Level8(s.At(x, y, grey ? 1 : 3), s.Bits);
    // Premultiplied colour already holds v·alpha/255, so laying it onto white only adds 255 −
    // alpha. For example, v = 100 and alpha = 200 gives 155. Straight alpha uses the same blend as
    // the PNG reader.
    for (int& v : c)
        v = o.Alpha == TTiffAlpha::Premultiplied
                ? std::min(255, v + 255 - alpha)
                : int(std::lround((v * alpha + 255.0 * (255 - alpha)) / 255.0));
    return qRgb(c[0], c[1], c[2]);
}

TEST_F(TiffReaderTest, EveryKindDecodesToItsSamplesOnWhite) {
    const QByteArray srgb = SrgbProfile();
    // A fixed seed and a forced 0xFF top byte give one opaque 256-entry palette. The 2- and 4-bit
    // cases index only its first entries.
    std::mt19937 random(5);
    std::vector<QRgb> palette(256);
    for (QRgb& p : palette)
        p = random() | 0xFF000000u;
    const struct {
        const char* name;
        int channels, bits;
        TTiffOptions options;
    } cases[] = {
        {"RGB 8", 3, 8, {.Kind = TTiffKind::Rgb}},
        {"RGB 8 LZW with predictor",
         3,
         8,
         {.Kind = TTiffKind::Rgb, .Compression = TTiffCompression::Lzw, .Predictor = true}},
        {"RGB 16 deflate", 3, 16, {.Kind = TTiffKind::Rgb, .Compression = TTiffCompression::Deflate}},
        {"RGB 16 big-endian with predictor",
         3,
         16,
         {.Kind = TTiffKind::Rgb,
          .Compression = TTiffCompression::Lzw,
          .Predictor = true,
          .BigEndian = true}},
        {"RGB 8 in strips of 2 rows with a profile",
         3,
         8,
         {.Kind = TTiffKind::Rgb, .Compression = TTiffCompression::Deflate, .Icc = srgb, .RowsPerStrip = 2}},
        {"RGBA 8 straight alpha", 4, 8, {.Kind = TTiffKind::Rgb, .Alpha = TTiffAlpha::Straight}},
        {"RGBA 16 premultiplied alpha",
         4,
         16,
         {.Kind = TTiffKind::Rgb, .Compression = TTiffCompression::Lzw, .Alpha = TTiffAlpha::Premultiplied}},
        {"grey 8 LZW", 1, 8, {.Kind = TTiffKind::Grey, .Compression = TTiffCompression::Lzw}},
        {"grey 16 big-endian", 1, 16, {.Kind = TTiffKind::Grey, .BigEndian = true}},
        {"grey 4 PackBits", 1, 4, {.Kind = TTiffKind::Grey, .Compression = TTiffCompression::PackBits}},
        {"grey 1, white is zero", 1, 1, {.Kind = TTiffKind::WhiteIsZero}},
        {"grey and alpha 8", 2, 8, {.Kind = TTiffKind::Grey, .Alpha = TTiffAlpha::Straight}},
        {"palette 8 deflate",
         1,
         8,
         {.Kind = TTiffKind::Palette, .Compression = TTiffCompression::Deflate, .Palette = palette}},
        {"palette 2", 1, 2, {.Kind = TTiffKind::Palette, .Palette = palette}},
        {"palette 4 with alpha",
         2,
         4,
         {.Kind = TTiffKind::Palette, .Alpha = TTiffAlpha::Straight, .Palette = palette}},
        {"turned by its orientation tag", 3, 8, {.Kind = TTiffKind::Rgb, .Orientation = 6}},
    };
    unsigned seed = 30;
    for (const auto& c : cases) {
        // The width of 21 is odd, so rows of 1, 2 and 4-bit samples end in part of a byte.
        TSamples samples = Noise(21, 11, c.channels, c.bits, ++seed);
        // Premultiplied cases lower each colour sample to at most its alpha sample, channel 3.
        if (c.options.Alpha == TTiffAlpha::Premultiplied) // colours no larger than their alpha
            for (int y = 0; y < samples.Height; ++y)
                for (int x = 0; x < samples.Width; ++x)
                    for (int i = 0; i < 3; ++i)
                        samples.At(x, y, i) = std::min(samples.At(x, y, i), samples.At(x, y, 3));
        const TResult got = Decode(Write(u"p.tif"_s, TiffBytes(samples, c.options)));
        ASSERT_EQ(got.Outcome, TOutcome::Decoded) << c.name << ": " << got.Message;
        const QImage& image = got.Picture.Image;
        ASSERT_EQ(image.size(), QSize(21, 11)) << c.name;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32) << c.name;
        EXPECT_EQ(got.Picture.IccProfile, c.options.Icc) << c.name;
        // An option of 0 means no orientation tag was written, which must read as 1. The case with
        // 6 must report 6. The size check above still expects 21 × 11 for that case, so the pixels
        // themselves are not turned.
        EXPECT_EQ(got.Picture.Orientation, c.options.Orientation == 0 ? 1 : c.options.Orientation) << c.name;
        int wrong = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 21; ++x) {
                int alpha = 255;
                const QRgb have = image.pixel(x, y), want = OnPaper(samples, c.options, x, y, alpha);
                // Opaque pixels must match exactly. A translucent pixel may be off by one per
                // channel after blending.
                const int slack = alpha == 255 ? 0 : 1; // laying onto white may round either way
                if (qAlpha(have) != 255 || std::abs(qRed(have) - qRed(want)) > slack ||
                    std::abs(qGreen(have) - qGreen(want)) > slack ||
                    std::abs(qBlue(have) - qBlue(want)) > slack) {
                    if (++wrong <= 3)
                        ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << std::hex << have
                                      << " instead of " << want;
                }
            }
        // Counts every mismatched pixel, including those not printed.
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// JPEG inside TIFF is lossy, so the smooth gradient is compared only by average and worst channel
// distance, not sample by sample.
TEST_F(TiffReaderTest, JpegCompressedYCbCrComesBackClose) {
    const TSamples samples = Gradient(64, 32, 3);
    const TResult got = Decode(Write(u"p.tif"_s, TiffBytes(samples, {.Kind = TTiffKind::YCbCrJpeg})));
    ASSERT_EQ(got.Outcome, TOutcome::Decoded) << got.Message;
    ASSERT_EQ(got.Picture.Image.size(), QSize(64, 32));
    const TDistance d = DistanceTo(got.Picture.Image, samples);
    // The mean must stay under 1.5 levels, and no single difference may exceed 12.
    EXPECT_LT(d.Mean, 1.5);
    EXPECT_LE(d.Max, 12);
}

} // namespace
