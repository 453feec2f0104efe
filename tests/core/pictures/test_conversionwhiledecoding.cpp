// A JPEG picture converted from its own profile to sRGB while it is decoded, a band of rows at a time on
// a second thread, comes out exactly as when it is decoded (and turned) first and converted whole
// afterwards: every orientation, partial last bands, progressive and grey files, DCT scaling. The
// hand-off of the bands itself: in order, no slot refilled before it is finished, a failure comes out.
#include "DecoderTests.h"
#include "TestProfiles.h"
#include "core/colour/ColourTransform.h"
#include "core/pictures/BandHandOff.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace DecoderTests;
using namespace PictureWriters;

namespace {

using ConversionWhileDecodingTest = DecoderTest;

// The threads the print step converts on.
constexpr int kThreads = 2;

// A choice that converts to sRGB through `conversion` (when it is Ready), noting the profile it was
// asked for.
TPixelConversionChoice ChoiceOf(const TPreparedConversion& conversion, QByteArray& asked, int& calls) {
    return [&conversion, &asked, &calls](const QByteArray& profile) -> TPixelConversion {
        asked = profile;
        ++calls;
        if (!conversion.Ready())
            return {};
        return [&conversion](QRgb* pixels, qsizetype count) { conversion.ConvertPixels(pixels, count); };
    };
}

TEST_F(ConversionWhileDecodingTest, TheConvertedPictureIsTheOneConvertedAfterDecoding) {
    const QByteArray adobe = TestProfiles::AdobeRgb();
    // Stored sizes whose rows fill no whole number of the decoder's bands.
    const struct {
        const char* name;
        int width, height, channels;
        TJpegOptions options;
        QSize needed; // of the picture as it stands; empty: full size
    } cases[] = {
        {"as stored", 150, 101, 3, {.Icc = adobe}, {}},
        {"mirrored", 150, 101, 3, {.Icc = adobe, .Orientation = 2}, {}},
        {"half turn", 150, 101, 3, {.Icc = adobe, .Orientation = 3}, {}},
        {"turned 5", 150, 101, 3, {.Icc = adobe, .Orientation = 5}, {}},
        {"turned 6", 150, 101, 3, {.Icc = adobe, .Orientation = 6}, {}},
        {"turned 7", 150, 101, 3, {.Icc = adobe, .Orientation = 7}, {}},
        {"turned 8", 150, 101, 3, {.Icc = adobe, .Orientation = 8}, {}},
        {"one row", 77, 1, 3, {.Icc = adobe, .Orientation = 6}, {}},
        {"progressive, turned 6", 150, 101, 3, {.Progressive = true, .Icc = adobe, .Orientation = 6}, {}},
        {"grey, turned 8", 97, 130, 1, {.Icc = adobe, .Orientation = 8}, {}},
        {"halved while decoded, turned 6", 300, 203, 3, {.Icc = adobe, .Orientation = 6}, QSize(90, 140)},
        {"quartered while decoded", 300, 203, 3, {.Icc = adobe}, QSize(70, 50)},
    };
    const std::unique_ptr<TPreparedConversion> toSrgb = PrepareSrgbConversion(adobe, kThreads);
    ASSERT_TRUE(toSrgb->Ready());
    for (const auto& c : cases) {
        const QString path =
            Write(u"p.jpg"_s, JpegBytes(Noise(c.width, c.height, c.channels, 8, 7), c.options));
        // Decoded and turned, then converted whole.
        TDecodedPicture after = DecodeUpright(path, {}, c.needed);
        const QImage asDecoded = after.Image;
        ASSERT_TRUE(toSrgb->Apply(after.Image)) << c.name;
        QByteArray asked;
        int calls = 0;
        const TDecodedPicture during = DecodeUpright(path, {}, c.needed, ChoiceOf(*toSrgb, asked, calls));
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(asked, adobe) << c.name;
        EXPECT_TRUE(during.Converted) << c.name;
        EXPECT_EQ(during.IccProfile, adobe) << c.name;
        EXPECT_EQ(during.Orientation, 1) << c.name;
        ASSERT_EQ(during.Image.size(), after.Image.size()) << c.name;
        EXPECT_EQ(during.Image.format(), QImage::Format_ARGB32) << c.name;
        EXPECT_TRUE(during.Image == after.Image) << c.name;
        EXPECT_FALSE(during.Image == asDecoded) << c.name << ": nothing was converted";
    }
}

TEST_F(ConversionWhileDecodingTest, PicturesNotConvertedWhileDecodedComeBackAsDecoded) {
    const QByteArray srgb = TestProfiles::Srgb();
    const std::unique_ptr<TPreparedConversion> toSrgb = PrepareSrgbConversion(srgb, kThreads);
    // Not Ready: a conversion the choice leaves out.
    const std::unique_ptr<TPreparedConversion> none = PrepareSrgbConversion(QByteArray("not a profile"), 1);
    ASSERT_FALSE(none->Ready());
    const TSamples colour = Noise(64, 40, 3, 8, 3);
    const QByteArray cmyk = CmykProfile();
    const struct {
        const char* name;
        QByteArray file;
        const TPreparedConversion* conversion;
        int calls; // how often the choice is asked
    } cases[] = {
        {"JPEG, no conversion chosen", JpegBytes(colour, {.Icc = srgb, .Orientation = 6}), none.get(), 1},
        {"JPEG without a profile", JpegBytes(colour, {.Orientation = 6}), toSrgb.get(), 1},
        {"PNG with a profile", PngBytes(colour, {.Kind = TPngKind::Rgb, .Icc = srgb}), toSrgb.get(), 0},
        {"TIFF turned", TiffBytes(colour, {.Kind = TTiffKind::Rgb, .Icc = srgb, .Orientation = 6}),
         toSrgb.get(), 0},
        {"CMYK JPEG (made sRGB by the reader)",
         cmyk.isEmpty() ? QByteArray() : JpegBytes(Noise(64, 40, 4, 8, 4), {.Icc = cmyk}), toSrgb.get(), 0},
    };
    for (const auto& c : cases) {
        if (c.file.isEmpty())
            continue; // no CMYK profile on this machine
        const QString path = Write(u"p"_s, c.file);
        const TDecodedPicture plain = DecodeUpright(path);
        QByteArray asked;
        int calls = 0;
        const TDecodedPicture got = DecodeUpright(path, {}, {}, ChoiceOf(*c.conversion, asked, calls));
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(asked, calls > 0 ? plain.IccProfile : QByteArray()) << c.name;
        // A picture without a profile is given the conversion too: the choice decides, not the reader.
        EXPECT_EQ(got.Converted, calls > 0 && c.conversion->Ready()) << c.name;
        if (!got.Converted) {
            EXPECT_TRUE(got.Image == plain.Image) << c.name;
        }
        EXPECT_EQ(got.IccProfile, plain.IccProfile) << c.name;
    }
}

TEST_F(ConversionWhileDecodingTest, WhatTheChoiceThrowsEndsTheDecoding) {
    const QString path =
        Write(u"p.jpg"_s, JpegBytes(Noise(40, 30, 3, 8, 5), {.Icc = TestProfiles::AdobeRgb()}));
    const TPixelConversionChoice failing = [](const QByteArray&) -> TPixelConversion {
        throw std::runtime_error("no conversion");
    };
    EXPECT_THROW(DecodeUpright(path, {}, {}, failing), std::runtime_error);
}

// Bands are finished in the order handed over, each from the slot it was decoded into, and a slot is
// not given out again before its band is finished: each slot holds the number of its band's first row,
// which the finishing reads back.
TEST(BandHandOff, BandsAreFinishedInOrderFromTheirOwnSlots) {
    for (const int slots : {1, 2, 3}) {
        std::vector<std::atomic<int>> held(static_cast<size_t>(slots));
        std::vector<int> finished;
        std::atomic<int> wrongSlot{0};
        {
            TBandHandOff handOff(slots, [&](int slot, int first, int count) {
                if (held[size_t(slot)].load() != first)
                    ++wrongSlot;
                finished.push_back(first);
                EXPECT_EQ(count, first == 992 ? 8 : 32);
            });
            for (int first = 0; first < 1000; first += 32) {
                const int slot = handOff.NextSlot();
                held[size_t(slot)] = first;
                handOff.Hand(slot, first, std::min(32, 1000 - first));
            }
            handOff.Finish();
        }
        EXPECT_EQ(wrongSlot.load(), 0) << slots;
        ASSERT_EQ(finished.size(), 32u) << slots;
        for (size_t i = 0; i < finished.size(); ++i)
            EXPECT_EQ(finished[i], int(i) * 32) << slots;
    }
}

// What a band's finishing throws comes out of the decoder's next call, and no later band is finished.
TEST(BandHandOff, AFailureComesOutAndStopsTheBands) {
    std::vector<int> finished;
    TBandHandOff handOff(2, [&finished](int, int first, int) {
        if (first == 3)
            throw std::runtime_error("band 3");
        finished.push_back(first);
    });
    bool thrown = false;
    try {
        for (int first = 0; first < 200; ++first)
            handOff.Hand(handOff.NextSlot(), first, 1);
        handOff.Finish();
    } catch (const std::runtime_error& error) {
        thrown = std::string(error.what()) == "band 3";
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2}));
}

} // namespace
