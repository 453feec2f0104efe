// The PNG reader: every colour type and depth, interlaced or not, to exactly the samples written;
// transparency laid onto white; the iCCP profile whole.
#include "DecoderTests.h"

#include <random>

using namespace Qt::StringLiterals;
using namespace DecoderTests;
using namespace PictureWriters;

namespace {

using PngReaderTest = DecoderTest;

// Each entry is a whole 32-bit word from a generator seeded with `seed`, so a case gets the same
// palette on every run. Without alpha the top byte is forced to 0xFF, which makes every entry
// fully opaque.
std::vector<QRgb> RandomPalette(int entries, bool withAlpha, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<QRgb> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back(withAlpha ? QRgb(random()) : QRgb(random()) | 0xFF000000u);
    return palette;
}

// What a pixel of the file looks like on white paper, from its samples alone; `alpha` is how opaque it
// was.
QRgb OnPaper(const TSamples& s, const TPngOptions& o, int x, int y, int& alpha) {
    // Kinds with no alpha sample keep a = 255, so they come back unchanged by the white blend
    // below.
    int r = 0, g = 0, b = 0, a = 255;
    switch (o.Kind) {
    case TPngKind::Palette: {
        // Sample 0 is the palette index. The entry's own alpha byte sets the opacity, so a palette
        // case is translucent only when RandomPalette was asked for alpha.
        const QRgb p = o.Palette[s.At(x, y, 0)];
        r = qRed(p), g = qGreen(p), b = qBlue(p), a = qAlpha(p);
        break;
    }
    case TPngKind::Grey:
    case TPngKind::GreyAlpha:
        // Grey has one sample, copied to all three colours. GreyAlpha's second sample is its
        // alpha, converted by Level8 at the same depth as the grey.
        r = g = b = Level8(s.At(x, y, 0), s.Bits);
        if (o.Kind == TPngKind::GreyAlpha)
            a = Level8(s.At(x, y, 1), s.Bits);
        break;
    case TPngKind::Rgb:
    case TPngKind::Rgba:
        r = Level8(s.At(x, y, 0), s.Bits), g = Level8(s.At(x, y, 1), s.Bits),
        b = Level8(s.At(x, y, 2), s.Bits);
        if (o.Kind == TPngKind::Rgba)
            a = Level8(s.At(x, y, 3), s.Bits);
        break;
    }
    alpha = a;
    // Straight alpha laid onto white: c·a/255 + 255·(255−a)/255, rounded. For c = 0 and a = 128
    // this is 32385/255 = 127. At a = 255 the colour is untouched, and at a = 0 it is 255.
    const auto onWhite = [a](int c) { return int(std::lround((c * a + 255.0 * (255 - a)) / 255.0)); };
    return qRgb(onWhite(r), onWhite(g), onWhite(b));
}

// Samples per pixel that Noise must produce for each kind. A palette pixel is one index sample.
// Rgba leaves the switch and takes the 4 after it.
int ChannelsOf(TPngKind kind) {
    switch (kind) {
    case TPngKind::Grey:
    case TPngKind::Palette:
        return 1;
    case TPngKind::GreyAlpha:
        return 2;
    case TPngKind::Rgb:
        return 3;
    case TPngKind::Rgba:
        break;
    }
    return 4;
}

// Each case is written as PNG bytes from known noise, decoded, and compared pixel by pixel with
// what OnPaper predicts.
TEST_F(PngReaderTest, EveryKindDecodesToItsSamplesOnWhite) {
    const QByteArray srgb = SrgbProfile();
    const struct {
        const char* name;
        int bits;
        TPngOptions options;
        QSize size = QSize(23, 13); // odd: partial bytes at the ends of rows, passes with few pixels
    } cases[] = {
        {"RGB 8", 8, {.Kind = TPngKind::Rgb}},
        {"RGB 16", 16, {.Kind = TPngKind::Rgb}},
        {"RGB 8 interlaced with a profile", 8, {.Kind = TPngKind::Rgb, .Interlaced = true, .Icc = srgb}},
        {"RGBA 8", 8, {.Kind = TPngKind::Rgba}},
        {"RGBA 16 interlaced", 16, {.Kind = TPngKind::Rgba, .Interlaced = true}},
        {"grey 1", 1, {.Kind = TPngKind::Grey}},
        {"grey 2 interlaced", 2, {.Kind = TPngKind::Grey, .Interlaced = true}},
        {"grey 4", 4, {.Kind = TPngKind::Grey}},
        {"grey 8", 8, {.Kind = TPngKind::Grey}},
        {"grey 16", 16, {.Kind = TPngKind::Grey}},
        {"grey and alpha 8", 8, {.Kind = TPngKind::GreyAlpha}},
        {"grey and alpha 16", 16, {.Kind = TPngKind::GreyAlpha}},
        {"palette 8", 8, {.Kind = TPngKind::Palette, .Palette = RandomPalette(256, false, 1)}},
        {"palette 4 interlaced",
         4,
         {.Kind = TPngKind::Palette, .Interlaced = true, .Palette = RandomPalette(16, false, 2)}},
        {"palette 2 with transparency", 2, {.Kind = TPngKind::Palette, .Palette = RandomPalette(4, true, 3)}},
        {"palette 8 with transparency",
         8,
         {.Kind = TPngKind::Palette, .Palette = RandomPalette(256, true, 4)}},
        // Interlaced pictures so small that some of the seven passes are empty.
        {"1 x 1 interlaced", 8, {.Kind = TPngKind::Rgb, .Interlaced = true}, QSize(1, 1)},
        {"3 x 2 interlaced grey 1", 1, {.Kind = TPngKind::Grey, .Interlaced = true}, QSize(3, 2)},
        {"5 x 1 interlaced RGBA", 8, {.Kind = TPngKind::Rgba, .Interlaced = true}, QSize(5, 1)},
    };
    // Pre-incremented before use, so the first case draws seed 11 and every case gets different
    // noise.
    unsigned seed = 10;
    for (const auto& c : cases) {
        const TSamples samples =
            Noise(c.size.width(), c.size.height(), ChannelsOf(c.options.Kind), c.bits, ++seed);
        // The samples pass through PngBytes into a file named p.png and are read back by Decode.
        // The reader sees only the file, never the samples.
        const TResult got = Decode(Write(u"p.png"_s, PngBytes(samples, c.options)));
        ASSERT_EQ(got.Outcome, TOutcome::Decoded) << c.name << ": " << got.Message;
        const QImage& image = got.Picture.Image;
        ASSERT_EQ(image.size(), c.size) << c.name;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32) << c.name;
        // The profile must come back byte for byte. Cases that set no Icc expect the value of a
        // default-constructed QByteArray.
        EXPECT_EQ(got.Picture.IccProfile, c.options.Icc) << c.name;
        // No case writes an orientation, so the reader must report 1.
        EXPECT_EQ(got.Picture.Orientation, 1) << c.name;
        int wrong = 0;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                // OnPaper overwrites this with the pixel's opacity. That opacity decides below
                // whether any rounding slack is allowed.
                int alpha = 255;
                const QRgb have = image.pixel(x, y), want = OnPaper(samples, c.options, x, y, alpha);
                // Laying a translucent pixel onto white may round either way.
                const int slack = alpha == 255 ? 0 : 1;
                // The reader must hand back opaque pixels, already laid onto white. Any alpha
                // other than 255 counts as wrong, even when the colours match.
                if (qAlpha(have) != 255 || std::abs(qRed(have) - qRed(want)) > slack ||
                    std::abs(qGreen(have) - qGreen(want)) > slack ||
                    std::abs(qBlue(have) - qBlue(want)) > slack) {
                    // Only the first three mismatches are printed to keep the log short. The full
                    // count is still checked after the loops.
                    if (++wrong <= 3)
                        ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << std::hex << have
                                      << " instead of " << want;
                }
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

} // namespace
