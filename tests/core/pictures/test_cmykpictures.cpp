// CMYK pictures (JPEG as Adobe writes them, plain and YCCK; TIFF of 8 and 16 bits) converted to sRGB
// through the profile they carry: paper comes out white, each ink its own colour.
#include "DecoderTests.h"

using namespace Qt::StringLiterals;
using namespace DecoderTests;
using namespace PictureWriters;

namespace {

using CmykPicturesTest = DecoderTest;

// The side of each square patch in pixels. The picture is five patches in a row, 80 by 16.
constexpr int kPatch = 16;

// One patch of each ink side by side: paper, cyan, magenta, yellow, black.
TSamples InkPatches(int bits) {
    // Width, height, channels and bits, with the values filled below; the four channels are the
    // inks in the order the patches follow.
    TSamples s{5 * kPatch, kPatch, 4, bits, {}};
    // Every sample starts at zero, meaning no ink, so patch 0 stays bare paper.
    s.Values.assign(size_t(s.Width) * size_t(s.Height) * 4, 0);
    // Full ink for the depth: 255 at 8 bits, 65535 at 16.
    const int full = (1 << bits) - 1;
    // Patch p sets only channel p - 1 to full. Patches 1 to 4 are therefore pure cyan, magenta,
    // yellow and black.
    for (int patch = 1; patch < 5; ++patch)
        for (int y = 0; y < kPatch; ++y)
            for (int x = 0; x < kPatch; ++x)
                s.At(patch * kPatch + x, y, patch - 1) = std::uint16_t(full);
    return s;
}

TEST_F(CmykPicturesTest, InksAreConvertedThroughTheEmbeddedProfile) {
    const QByteArray profile = CmykProfile();
    if (profile.isEmpty())
        GTEST_SKIP() << "no CMYK profile on this machine (Ghostscript's comes with libgs-common)";
    // A JPEG segment holds at most 65535 bytes including its 2 length bytes, and each ICC piece
    // spends 14 on its own header, which leaves 65519. A larger profile makes the JPEG cases join
    // several pieces.
    ASSERT_GT(profile.size(), 65519) << "the profile should need several JPEG markers";
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"Adobe CMYK JPEG", JpegBytes(InkPatches(8), {.Icc = profile})},
        {"Adobe YCCK JPEG, progressive",
         JpegBytes(InkPatches(8), {.Progressive = true, .Ycck = true, .Icc = profile})},
        {"CMYK TIFF 8", TiffBytes(InkPatches(8), {.Kind = TTiffKind::Cmyk, .Icc = profile})},
        {"CMYK TIFF 16 LZW",
         TiffBytes(InkPatches(16),
                   {.Kind = TTiffKind::Cmyk, .Compression = TTiffCompression::Lzw, .Icc = profile})},
    };
    for (const auto& c : cases) {
        const TResult got = Decode(Write(u"cmyk"_s, c.file));
        ASSERT_EQ(got.Outcome, TOutcome::Decoded) << c.name << ": " << got.Message;
        const QImage& image = got.Picture.Image;
        ASSERT_EQ(image.size(), QSize(5 * kPatch, kPatch)) << c.name;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32) << c.name;
        // The reader converts to sRGB and hands back no profile, so an empty IccProfile shows the
        // conversion took place.
        EXPECT_TRUE(got.Picture.IccProfile.isEmpty()) << c.name << ": the pixels are sRGB now";
        // Each patch is sampled at its centre, (p * 16 + 8, 8), away from the edges where JPEG
        // blends neighbouring patches.
        const auto middle = [&](int patch) { return image.pixel(patch * kPatch + kPatch / 2, kPatch / 2); };
        const QRgb paper = middle(0), cyan = middle(1), magenta = middle(2), yellow = middle(3),
                   black = middle(4);
        // The bounds are loose, since the profile's rendering and JPEG loss shift colours. Only
        // which channels dominate is checked.
        EXPECT_GE(std::min({qRed(paper), qGreen(paper), qBlue(paper)}), 225)
            << c.name << std::hex << " " << paper;
        EXPECT_TRUE(qRed(cyan) < 80 && qGreen(cyan) > 110 && qBlue(cyan) > 180)
            << c.name << std::hex << " " << cyan;
        EXPECT_TRUE(qGreen(magenta) < 80 && qRed(magenta) > 180 && qBlue(magenta) > 70)
            << c.name << std::hex << " " << magenta;
        EXPECT_TRUE(qBlue(yellow) < 80 && qRed(yellow) > 200 && qGreen(yellow) > 200)
            << c.name << std::hex << " " << yellow;
        EXPECT_LE(std::max({qRed(black), qGreen(black), qBlue(black)}), 70)
            << c.name << std::hex << " " << black;
    }
}

} // namespace
