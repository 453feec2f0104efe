/*
 * Tests the colour path used for printing: gamma tables, the two gamma appliers, the choice of
 * rendering intent, and ICC transforms on QImage pixels. Each transform result is compared byte
 * for byte with a reference transform built directly with Little CMS using the same flags. A
 * fixture builds its profiles once per suite in a temporary directory: an Adobe-RGB-like profile
 * (a system file when present), a warm D50 one, one with a raised black, a minimal CMYK output
 * profile and a non-profile file. The last group runs pictures through a Little CMS context
 * carrying the matrix-shaper plug-in. It checks that captured tables match the engine on all 2^24
 * colours, that a tampered table is caught, and that the vector and scalar loops agree.
 */
#include "core/colour/ColourSettings.h"
#include "core/colour/ColourTransform.h"
#include "core/colour/MatrixShaper.h"
#include "core/colour/RenderingIntents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uchar>;

// The pixel bytes of every row, row padding left out.
Bytes PixelBytes(const QImage& img) {
    // Bytes per pixel come from the depth, e.g. 7 ARGB32 pixels give 7 * 4 = 28 bytes, so stride
    // padding is never copied.
    const auto rowBytes = static_cast<size_t>(img.width()) * static_cast<size_t>(img.depth() / 8);
    Bytes bytes;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

// A deterministic ARGB32 picture: the first pixels are fixed patches (red, green, blue, white, black, grey),
// the rest pseudo-random; alpha differs from pixel to pixel.
QImage Patches(int width, int height) {
    // Pixel i = y * width + x. The first six are the fixed patches and the rest come from a linear
    // congruential generator seeded with 12345, so every run gives the same picture.
    QImage img(width, height, QImage::Format_ARGB32);
    // The patch alphas include 0, 255 and values in between, so alpha handling is exercised on
    // fully transparent pixels too.
    const QRgb fixed[] = {qRgba(255, 0, 0, 255),    qRgba(30, 200, 40, 200), qRgba(0, 0, 255, 0),
                          qRgba(255, 255, 255, 17), qRgba(0, 0, 0, 128),     qRgba(128, 128, 128, 99)};
    quint32 state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            state = state * 1664525u + 1013904223u;
            const QRgb random = qRgba(static_cast<int>(state >> 24), static_cast<int>((state >> 16) & 255),
                                      static_cast<int>((state >> 8) & 255), (i * 37) & 255);
            img.setPixel(x, y, i < 6 ? fixed[i] : random);
        }
    return img;
}
// Pixel 1 is qRgba(30, 200, 40, 200). At 4 bytes per pixel its colour bytes start at offset 4.
constexpr int kGreenPatch = 1; // pixel index of the saturated green patch (inside both gamuts)

// ---- Reference transforms made directly with Little CMS --------------------------------------------------

struct Engine {
    // Each Engine has its own Little CMS context, freed in the destructor. Copying is deleted so a
    // context is never freed twice.
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    ~Engine() { cmsDeleteContext(ctx); }
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// An empty path stands for the built-in sRGB profile. A path that cannot be opened as a profile
// yields null, which callers check.
cmsHPROFILE OpenOrSRGB(cmsContext ctx, const QString& path) {
    if (path.isEmpty())
        return cmsCreate_sRGBProfileTHR(ctx);
    return cmsOpenProfileFromFileTHR(ctx, QFile::encodeName(path).constData(), "r");
}

// The pixels an ARGB32 picture gets from a transform set up the way the print path does it.
Bytes Reference(const QImage& src, const QString& inPath, const QString& outPath, cmsUInt32Number intent,
                bool blackCompensation = false) {
    Engine engine;
    cmsHPROFILE in = OpenOrSRGB(engine.ctx, inPath);
    cmsHPROFILE out = OpenOrSRGB(engine.ctx, outPath);
    EXPECT_TRUE(in && out);
    if (!in || !out)
        return {};
    // Adaptation state 0 makes absolute colorimetric keep the source white instead of adapting it,
    // which is what makes that intent differ visibly in the tests below.
    cmsSetAdaptationStateTHR(engine.ctx, 0);
    // Copy-alpha passes alpha through untouched. Black point compensation is added only when asked
    // for, to match the settings flag.
    const cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_COPY_ALPHA |
                                  (blackCompensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0u);
    // TYPE_BGRA_8 is the in-memory byte order of Format_ARGB32 on a little-endian host, so the
    // picture's bytes go in unchanged.
    cmsHTRANSFORM t = cmsCreateTransformTHR(engine.ctx, in, TYPE_BGRA_8, out, TYPE_BGRA_8, intent, flags);
    // The profiles are closed right after creation either way; only the transform is used from
    // here on.
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    EXPECT_NE(t, nullptr);
    if (!t)
        return {};
    Bytes in8 = PixelBytes(src);
    // Filled with 0xEE so that any alpha byte the transform failed to copy shows up as a mismatch.
    Bytes out8(in8.size(), 0xEE); // alpha must come from the input, not from this filler
    // Pixel count is bytes / 4, e.g. a 23 x 11 picture gives 1012 bytes and 253 pixels.
    cmsDoTransform(t, in8.data(), out8.data(), static_cast<cmsUInt32Number>(in8.size() / 4));
    cmsDeleteTransform(t);
    return out8;
}

// ---- Profiles written at test time ------------------------------------------------------------------------

bool SaveRGBProfile(const QString& path, double whiteTemp, const cmsCIExyYTRIPLE& primaries,
                    cmsToneCurve* curve) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, whiteTemp);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    // Succeeds only if the profile was built and saved.
    const bool ok = p && cmsSaveProfileToFile(p, QFile::encodeName(path).constData());
    if (p)
        cmsCloseProfile(p);
    return ok;
}

// A small but complete CMYK output profile: Lab <-> CMYK through 2-point tables.
bool SaveCMYKProfile(const QString& path) {
    // Builds an output-class CMYK profile by hand, with a Lab connection space and one
    // 2-point-per-axis table in each direction.
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    if (!p)
        return false;
    cmsSetProfileVersion(p, 2.1); // v2 lut16 tags take a bare table
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    // The media white point is set to D50.
    bool ok = cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());

    // CMYK -> Lab: lightness falls with ink, a and b neutral.
    std::vector<cmsUInt16Number> toLab;
    // A 2-point grid over 4 inks has 2^4 = 16 nodes, and the bits of a node say which inks are at
    // full. popcount counts them, so lightness drops by 16000 per ink: node 0 gives 65535 and node
    // 15 gives 65535 - 64000 = 1535.
    for (int node = 0; node < 16; ++node) {
        const int inks = std::popcount(static_cast<unsigned>(node));
        toLab.push_back(static_cast<cmsUInt16Number>(65535 - inks * 16000));
        toLab.push_back(0x8080);
        toLab.push_back(0x8080);
    }
    // 4 inputs (CMYK) to 3 outputs (Lab), written as the AToB0 tag.
    cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 4, 3);
    ok = ok && aToB &&
         cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, toLab.data()));
    ok = ok && cmsWriteTag(p, cmsSigAToB0Tag, aToB);

    // Lab -> CMYK: black ink from lightness only.
    std::vector<cmsUInt16Number> toCmyk;
    // A 2-point grid over L, a and b has 2^3 = 8 nodes, each with 4 ink outputs.
    for (int node = 0; node < 8; ++node) {
        const bool dark = (node & 4) == 0; // L is the slowest-moving input
        // Only black ink is used: full where L is at the low node, none where it is at the high
        // node.
        toCmyk.insert(toCmyk.end(), {0, 0, 0, static_cast<cmsUInt16Number>(dark ? 65535 : 0)});
    }
    cmsPipeline* bToA = cmsPipelineAlloc(nullptr, 3, 4);
    ok = ok && bToA &&
         cmsPipelineInsertStage(bToA, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 4, toCmyk.data()));
    ok = ok && cmsWriteTag(p, cmsSigBToA0Tag, bToA);

    // The chain of ok means any failed step skips the rest and the function reports failure.
    ok = ok && cmsSaveProfileToFile(p, QFile::encodeName(path).constData());
    // The pipelines are freed whatever happened to the writes, and the profile is closed last.
    if (aToB)
        cmsPipelineFree(aToB);
    if (bToA)
        cmsPipelineFree(bToA);
    cmsCloseProfile(p);
    return ok;
}

const QString kAdobeFile = QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc");

class ColourTransform : public ::testing::Test {
protected:
    // Runs once for all tests of the fixture. Every profile path is set here, so the tests may use
    // them without further checks.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        adobe = kAdobeFile;
        if (!QFile::exists(adobe)) { // no colord profiles here: an equivalent one
            adobe = dir->filePath(QStringLiteral("adobe.icc"));
            ASSERT_TRUE(SaveRGBProfile(adobe, 6504, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                                       cmsBuildGamma(nullptr, 563.0 / 256.0)));
        }
        // A 5003 K white with wide primaries and gamma 1.8. Its white differs from sRGB's, so
        // absolute colorimetric and perceptual give different bytes.
        warm = dir->filePath(QStringLiteral("warm-d50.icc"));
        ASSERT_TRUE(SaveRGBProfile(warm, 5003,
                                   {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                                   cmsBuildGamma(nullptr, 1.8)));
        // An output whose black is far from zero, so black point compensation has something to do.
        const cmsUInt16Number raisedBlack[] = {9000, 65535};
        dim = dir->filePath(QStringLiteral("dim-black.icc"));
        ASSERT_TRUE(SaveRGBProfile(dim, 6504, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}},
                                   cmsBuildTabulatedToneCurve16(nullptr, 2, raisedBlack)));
        cmyk = dir->filePath(QStringLiteral("cmyk.icc"));
        ASSERT_TRUE(SaveCMYKProfile(cmyk));
        // 1000 bytes of 'x': a file that exists but is not a profile.
        garbage = dir->filePath(QStringLiteral("garbage.icc"));
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    // Deleting the QTemporaryDir removes all files written in setup.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // Turns every enable flag on and sets only the file names. Method indexes the intent list, so
    // 0 picks its first entry.
    static TColourSettings Settings(const QString& in, const QString& out, qint32 method = 0) {
        TColourSettings icm;
        icm.ICCEnabled = true;
        icm.InputProfileEnabled = true;
        icm.InputProfileFileName = in;
        icm.OutputProfileEnabled = true;
        icm.OutputProfileFileName = out;
        icm.Method = method;
        return icm;
    }
    // Method 0 on this list gives the perceptual result and method 1 the relative colorimetric
    // one, as the comparisons with Reference below show.
    static TRenderingIntents EngineIntents() {
        TRenderingIntents intents;
        intents.Query();
        return intents;
    }

    // Inline statics shared by all tests of the suite. dir is created in SetUpTestSuite and
    // deleted in TearDownTestSuite.
    static inline QTemporaryDir* dir = nullptr;
    static inline QString adobe, warm, dim, cmyk, garbage;
};

} // namespace

// ---- Gamma tables ----------------------------------------------------------------------------------------

TEST(GammaTable, KnownEntries) {
    // The expected entries fit round(255 * (i / 255)^(1 / gamma)): for gamma 2 and entry 64 this
    // gives 255 * sqrt(64 / 255) ≈ 127.75, hence 128.
    struct Row {
        long double gamma;
        int index;
        int expected;
    };
    const long double tiny = static_cast<long double>(kMinGammaF);
    // For the smallest gamma, entry 254 gives 255 * (254 / 255)^100 ≈ 172.1, while entry 200
    // already rounds to 0.
    const Row rows[] = {{2, 1, 16},     {2, 64, 128},    {2, 128, 181},    {2, 254, 254},
                        {0.5L, 64, 16}, {0.5L, 128, 64}, {tiny, 254, 172}, {tiny, 200, 0},
                        {tiny, 1, 0},   {1, 1, 1},       {1, 128, 128},    {7, 1, 116}};
    for (const Row& r : rows)
        EXPECT_EQ(GammaTable(r.gamma)[static_cast<size_t>(r.index)], r.expected)
            << "gamma " << static_cast<double>(r.gamma) << " entry " << r.index;
}

// Entry 0 stays 0 and entry 255 stays 255 for every gamma tried. At the smallest gamma everything
// up to 200 becomes 0.
TEST(GammaTable, EndsAreFixedAndTinyGammaDarkensAllButTheTop) {
    const long double gammas[] = {static_cast<long double>(kMinGammaF), 0.3L, 1, 2.2L, 7};
    for (long double g : gammas) {
        const auto t = GammaTable(g);
        EXPECT_EQ(t[0], 0) << static_cast<double>(g);
        EXPECT_EQ(t[255], 255) << static_cast<double>(g);
    }
    const auto tiny = GammaTable(static_cast<long double>(kMinGammaF));
    for (int i = 0; i <= 200; ++i)
        EXPECT_EQ(tiny[static_cast<size_t>(i)], 0) << i;
    const auto identity = GammaTable(1);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(identity[static_cast<size_t>(i)], i) << i;
}

// The float and double overloads of ClampGamma must agree. Zero, negatives, -inf and NaN become
// 0.01, anything above 7 becomes 7, and 2.5 and 0.001 pass through unchanged.
TEST(GammaTable, ClampsOutOfRangeGammas) {
    struct Row {
        double in;
        float outSingle;
        double outDouble;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {{0, 0.01f, 0.01},   {-1, 0.01f, 0.01}, {-inf, 0.01f, 0.01},
                        {nan, 0.01f, 0.01}, {10, 7, 7},        {inf, 7, 7},
                        {7, 7, 7},          {2.5, 2.5f, 2.5},  {0.001, 0.001f, 0.001}};
    for (const Row& r : rows) {
        EXPECT_EQ(ClampGamma(static_cast<float>(r.in)), r.outSingle) << r.in;
        EXPECT_EQ(ClampGamma(r.in), r.outDouble) << r.in;
    }
    // The builder keeps the table defined for unclamped input too.
    EXPECT_EQ(GammaTable(0), GammaTable(static_cast<long double>(kMinGammaF)));
    EXPECT_EQ(GammaTable(-3), GammaTable(static_cast<long double>(kMinGammaF)));
    EXPECT_EQ(GammaTable(100), GammaTable(7));
}

// ---- ApplyGamma ------------------------------------------------------------------------------------------

namespace {
// One row holding every byte value in R, G and B, alpha counting down.
QImage Ramp() {
    // Red runs 0..255 and green runs the other way. Blue is (i * 7) & 255, and since 7 is odd it
    // also hits each byte once, so every channel sees every value.
    QImage img(256, 1, QImage::Format_ARGB32);
    for (int i = 0; i < 256; ++i)
        img.setPixel(i, 0, qRgba(i, 255 - i, (i * 7) & 255, 255 - i));
    return img;
}
} // namespace

// Unity gamma must be a no-op that does not even write. The copy shares its pixels with the
// original, and an unchanged constBits() pointer proves no detach happened.
TEST(ApplyGamma, UnityLeavesThePictureUntouchedAndUndetached) {
    const QImage formats[] = {Patches(9, 4), Patches(9, 4).convertToFormat(QImage::Format_RGB32)};
    for (const QImage& original : formats) {
        QImage img = original; // shares the data with `original`
        const uchar* shared = original.constBits();
        ApplyGamma(img, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(img.constBits(), shared); // bits() would have detached
        EXPECT_EQ(img.format(), original.format());
        EXPECT_EQ(PixelBytes(img), PixelBytes(original));
    }
}

// With gamma 2, entry 64 becomes 128 while green and blue at gamma 1 keep 64 and alpha 77 stays.
TEST(ApplyGamma, EachChannelThroughItsOwnTableAlphaKept) {
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(qRgba(64, 64, 64, 77));
    ApplyGamma(img, 2.0f, 1.0f, 1.0f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(img.pixel(x, y), qRgba(128, 64, 64, 77)) << x << "," << y;

    const QImage ramp = Ramp();
    QImage out = ramp;
    // Three different gammas show that each channel uses its own table, with no channels swapped.
    ApplyGamma(out, 2.0f, 0.5f, 3.0f);
    const auto red = GammaTable(2), green = GammaTable(0.5L), blue = GammaTable(3);
    for (int i = 0; i < 256; ++i) {
        const QRgb in = ramp.pixel(i, 0), got = out.pixel(i, 0);
        EXPECT_EQ(qRed(got), red[static_cast<size_t>(qRed(in))]) << i;
        EXPECT_EQ(qGreen(got), green[static_cast<size_t>(qGreen(in))]) << i;
        EXPECT_EQ(qBlue(got), blue[static_cast<size_t>(qBlue(in))]) << i;
        EXPECT_EQ(qAlpha(got), qAlpha(in)) << i;
    }
}

// The red channel must match the table of the limit value, e.g. gamma 10 gives exactly the table
// for 7.
TEST(ApplyGamma, OutOfRangeGammasActAsTheLimits) {
    struct Row {
        float gamma;
        float actsAs;
    };
    const Row rows[] = {
        {0, 0.01f}, {-2, 0.01f}, {std::numeric_limits<float>::quiet_NaN(), 0.01f}, {10, 7.0f}, {7.5f, 7.0f}};
    const QImage ramp = Ramp();
    for (const Row& r : rows) {
        QImage img = ramp;
        ApplyGamma(img, r.gamma, 1.0f, 1.0f);
        const auto expected = GammaTable(static_cast<long double>(r.actsAs));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(qRed(img.pixel(i, 0)), expected[static_cast<size_t>(i)]) << r.gamma << " at " << i;
    }
}

// RGB888 comes back as ARGB32. (64, 128, 1) at gamma 2 becomes (128, 181, 16), matching the table
// entries checked earlier.
TEST(ApplyGamma, OtherFormatsAreConvertedAndWideRowsFullyDone) {
    QImage rgb(3, 1, QImage::Format_RGB888);
    rgb.fill(QColor(64, 128, 1));
    ApplyGamma(rgb, 2.0f, 2.0f, 2.0f);
    EXPECT_EQ(rgb.format(), QImage::Format_ARGB32);
    EXPECT_EQ(rgb.pixel(2, 0), qRgba(128, 181, 16, 255));

    // More pixels in one row than a 16-bit counter could count.
    QImage wide(70000, 1, QImage::Format_ARGB32);
    wide.fill(qRgba(64, 64, 64, 3));
    ApplyGamma(wide, 2.0f, 2.0f, 2.0f);
    EXPECT_EQ(wide.pixel(69999, 0), qRgba(128, 128, 128, 3));
    EXPECT_EQ(wide.pixel(65536, 0), qRgba(128, 128, 128, 3));
}

// A null picture and zero-width or zero-height pictures keep their format and size.
TEST(ApplyGamma, EmptyPicturesAreLeftAlone) {
    const QImage empties[] = {QImage(), QImage(0, 4, QImage::Format_ARGB32),
                              QImage(4, 0, QImage::Format_RGB888)};
    for (const QImage& e : empties) {
        QImage img = e;
        ApplyGamma(img, 2.0f, 2.0f, 2.0f);
        EXPECT_EQ(img.format(), e.format());
        EXPECT_EQ(img.size(), e.size());
    }
}

// ---- ApplyGammaToBitmap ----------------------------------------------------------------------------------

TEST(ApplyGammaToBitmap, UnityMapsEveryByteToItselfAsBGR888) {
    // Width 5: 15 bytes a row, so the 24-bit rows carry padding.
    QImage src(5, 52, QImage::Format_ARGB32);
    // 260 pixels cover every red value and, through 255 - red, every blue value at least once.
    // Width 5 leaves 1 padding byte per BGR888 row after 15 pixel bytes.
    for (int i = 0; i < 5 * 52; ++i)
        src.setPixel(i % 5, i / 5, qRgb(i & 255, (i * 3) & 255, 255 - (i & 255)));
    QImage img = src;
    ApplyGammaToBitmap(img, 1.0, 1.0, 1.0);
    // The result is always BGR888, even at unity gamma. Its bytes per pixel are blue, green, red,
    // which is why p[0] is compared with qBlue.
    ASSERT_EQ(img.format(), QImage::Format_BGR888);
    ASSERT_EQ(img.size(), src.size());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uchar* p = img.constScanLine(y) + x * 3;
            const QRgb s = src.pixel(x, y);
            ASSERT_EQ(p[0], qBlue(s)) << x << "," << y;
            ASSERT_EQ(p[1], qGreen(s)) << x << "," << y;
            ASSERT_EQ(p[2], qRed(s)) << x << "," << y;
        }
}

// The expected tables go through the double ClampGamma, so 0 and -1 must act as 0.01, and 9 and
// NaN as 7.
TEST(ApplyGammaToBitmap, ChannelsThroughDoubleGammaTables) {
    const QImage ramp = Ramp();
    struct Row {
        double r, g, b;
        long double tr, tg, tb; // the gammas the tables are expected from
    };
    const Row rows[] = {{2.0, 0.5, 1.0, 2, 0.5L, 1},
                        {0.0, -1.0, 9.0, 0.01L, 0.01L, 7},
                        {std::nan(""), 0.01, 7.0, 0.01L, 0.01L, 7}};
    for (const Row& r : rows) {
        QImage img = ramp;
        ApplyGammaToBitmap(img, r.r, r.g, r.b);
        ASSERT_EQ(img.format(), QImage::Format_BGR888);
        const auto red = GammaTable(static_cast<long double>(ClampGamma(static_cast<double>(r.tr))));
        const auto green = GammaTable(static_cast<long double>(ClampGamma(static_cast<double>(r.tg))));
        const auto blue = GammaTable(static_cast<long double>(ClampGamma(static_cast<double>(r.tb))));
        const uchar* p = img.constScanLine(0);
        for (int i = 0; i < 256; ++i, p += 3) {
            const QRgb s = ramp.pixel(i, 0);
            ASSERT_EQ(p[2], red[static_cast<size_t>(qRed(s))]) << i;
            ASSERT_EQ(p[1], green[static_cast<size_t>(qGreen(s))]) << i;
            ASSERT_EQ(p[0], blue[static_cast<size_t>(qBlue(s))]) << i;
        }
    }
}

TEST(ApplyGammaToBitmap, EmptyPicturesAreLeftAlone) {
    // Qt keeps no pixels for a zero-sized picture: it is null, and converting it would fail.
    const QImage empties[] = {QImage(), QImage(0, 3, QImage::Format_ARGB32),
                              QImage(3, 0, QImage::Format_RGB32)};
    for (const QImage& e : empties) {
        QImage img = e;
        EXPECT_NO_THROW(ApplyGammaToBitmap(img, 2.0, 2.0, 2.0));
        // The picture stays null and keeps its format: no conversion to BGR888 is attempted.
        EXPECT_TRUE(img.isNull());
        EXPECT_EQ(img.format(), e.format());
    }
}

// ---- Intent choice ---------------------------------------------------------------------------------------

TEST(TransformIntent, OnlyTheFilledPartOfTheListIsUsed) {
    // Entries past IntentCount must be ignored, even when they hold a valid code.
    TRenderingIntents intents;
    intents.IntentCount = 2;
    // The braced assignment sets the first two codes. The two writes after it put a different code
    // past the count, where it must never be picked.
    intents.IntentCodes = {INTENT_RELATIVE_COLORIMETRIC, INTENT_ABSOLUTE_COLORIMETRIC};
    intents.IntentCodes[2] = INTENT_SATURATION; // stale entries past the count
    intents.IntentCodes[19] = INTENT_SATURATION;
    struct Row {
        int count;
        qint32 method;
        std::uint32_t expected;
    };
    // An index inside the filled part picks its code. An index outside it, a negative index, or a
    // count of zero or below gives perceptual. A count of 25 is capped at the 20 entries the table
    // holds, so index 19 is found and 20 or more is not.
    const Row rows[] = {{2, 0, INTENT_RELATIVE_COLORIMETRIC},
                        {2, 1, INTENT_ABSOLUTE_COLORIMETRIC},
                        {2, 2, INTENT_PERCEPTUAL},
                        {2, 99, INTENT_PERCEPTUAL},
                        {2, -1, INTENT_PERCEPTUAL},
                        {0, 0, INTENT_PERCEPTUAL},
                        {-5, 0, INTENT_PERCEPTUAL},
                        {25, 19, INTENT_SATURATION}, // a count above the table's size is capped
                        {25, 20, INTENT_PERCEPTUAL},
                        {25, 24, INTENT_PERCEPTUAL}};
    for (const Row& r : rows) {
        intents.IntentCount = r.count;
        EXPECT_EQ(TransformIntent(r.method, intents), r.expected) << r.count << " / " << r.method;
    }
}

// ---- ICMTransform ----------------------------------------------------------------------------------------

TEST_F(ColourTransform, AdobeRGBToSRGBMatchesTheEngineAndKeepsAlpha) {
    // Odd sizes (23 x 11) so that no per-row or per-block assumption can pass by chance.
    const QImage src = Patches(23, 11);
    QImage img = src;
    // Method 0 on the queried list must give the same bytes as a perceptual reference transform.
    ICMTransform(img, Settings(adobe, QString()), EngineIntents());
    ASSERT_EQ(img.format(), QImage::Format_ARGB32);
    const Bytes got = PixelBytes(img), in = PixelBytes(src);
    EXPECT_EQ(got, Reference(src, adobe, QString(), INTENT_PERCEPTUAL));
    // Byte offset 4 is the green patch, which must move between these two gamuts.
    const size_t g = kGreenPatch * 4;
    EXPECT_NE(Bytes(got.begin() + g, got.begin() + g + 3), Bytes(in.begin() + g, in.begin() + g + 3));
    // Alpha bytes (every fourth) must be unchanged, and more than an eighth of all bytes must
    // change, so a transform that does almost nothing fails.
    size_t changed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (i % 4 == 3)
            ASSERT_EQ(got[i], in[i]) << "alpha of pixel " << i / 4;
        else
            changed += got[i] != in[i];
    }
    EXPECT_GT(changed, in.size() / 8);
}

// With no file names both ends are sRGB, so colour may move by at most one level from rounding and
// alpha not at all.
TEST_F(ColourTransform, NoNamesMeansSRGBToSRGB) {
    const QImage src = Patches(16, 16);
    QImage img = src;
    ICMTransform(img, Settings(QString(), QString()), EngineIntents());
    const Bytes got = PixelBytes(img), in = PixelBytes(src);
    ASSERT_EQ(got.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_LE(std::abs(static_cast<int>(got[i]) - static_cast<int>(in[i])), i % 4 == 3 ? 0 : 1)
            << "byte " << i;
}

// A missing file, a non-profile file and a directory all behave as sRGB input. The baseline is
// first checked to differ from the source, so this comparison means something.
TEST_F(ColourTransform, UnusableInputProfileActsAsSRGB) {
    const QImage src = Patches(12, 7);
    QImage viaSRGB = src;
    ICMTransform(viaSRGB, Settings(QString(), adobe), EngineIntents());
    ASSERT_NE(PixelBytes(viaSRGB), PixelBytes(src)); // sRGB -> Adobe RGB really changes the picture
    const QString inputs[] = {dir->filePath(QStringLiteral("missing.icc")), garbage, dir->path()};
    for (const QString& input : inputs) {
        QImage img = src;
        ICMTransform(img, Settings(input, adobe), EngineIntents());
        EXPECT_EQ(PixelBytes(img), PixelBytes(viaSRGB)) << input.toStdString();
    }
}

// All three enable flags off, yet the input file is still used: the result matches the Adobe
// reference and not the sRGB-to-sRGB one.
TEST_F(ColourTransform, ProfileFileIsUsedWhateverTheEnabledFlags) {
    const QImage src = Patches(12, 7);
    TColourSettings icm = Settings(adobe, QString());
    icm.ICCEnabled = false;
    icm.InputProfileEnabled = false;
    icm.OutputProfileEnabled = false;
    QImage img = src;
    ICMTransform(img, icm, EngineIntents());
    EXPECT_EQ(PixelBytes(img), Reference(src, adobe, QString(), INTENT_PERCEPTUAL));
    EXPECT_NE(PixelBytes(img), Reference(src, QString(), QString(), INTENT_PERCEPTUAL));
}

// The output profile's raised black first makes both references differ. Method 1 selects relative
// colorimetric from the queried list, and the flag alone decides which reference the result must
// equal.
TEST_F(ColourTransform, BlackPointCompensationFollowsTheSetting) {
    const QImage src = Patches(12, 7);
    const Bytes with = Reference(src, QString(), dim, INTENT_RELATIVE_COLORIMETRIC, true);
    const Bytes without = Reference(src, QString(), dim, INTENT_RELATIVE_COLORIMETRIC, false);
    ASSERT_NE(with, without);
    for (bool bpc : {true, false}) {
        TColourSettings icm = Settings(QString(), dim, 1);
        icm.BlackCompensation = bpc;
        QImage img = src;
        ICMTransform(img, icm, EngineIntents());
        EXPECT_EQ(PixelBytes(img), bpc ? with : without) << bpc;
    }
}

// The engine itself accepts this profile as an RGB-to-CMYK target, so a picture left unchanged
// below is what ICMTransform chooses for such an output.
TEST_F(ColourTransform, CMYKOutputLeavesThePictureAsItIs) {
    { // the profile itself is sound: the engine takes it for RGB -> CMYK
        Engine engine;
        cmsHPROFILE in = cmsCreate_sRGBProfileTHR(engine.ctx);
        cmsHPROFILE out = cmsOpenProfileFromFileTHR(engine.ctx, QFile::encodeName(cmyk).constData(), "r");
        ASSERT_NE(out, nullptr);
        cmsHTRANSFORM t = cmsCreateTransformTHR(engine.ctx, in, TYPE_BGRA_8, out, TYPE_CMYK_8, 0, 0);
        EXPECT_NE(t, nullptr);
        if (t)
            cmsDeleteTransform(t);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
    // RGB888 is included to show that, with a CMYK output, not even the format conversion happens.
    const QImage sources[] = {Patches(10, 5), Patches(10, 5).convertToFormat(QImage::Format_RGB888)};
    for (const QImage& src : sources) {
        QImage img = src;
        EXPECT_NO_THROW(ICMTransform(img, Settings(adobe, cmyk), EngineIntents()));
        EXPECT_EQ(img.format(), src.format());
        EXPECT_EQ(PixelBytes(img), PixelBytes(src));
    }
}

// A one-entry list holds absolute colorimetric. Method 0 picks it, and every other index,
// including 5 whose entry is filled past the count, gives perceptual.
TEST_F(ColourTransform, MethodOutsideTheListGivesPerceptual) {
    // A D50 input to sRGB without adaptation: absolute colorimetric differs visibly from perceptual.
    const QImage src = Patches(12, 7);
    const Bytes perceptual = Reference(src, warm, QString(), INTENT_PERCEPTUAL);
    const Bytes absolute = Reference(src, warm, QString(), INTENT_ABSOLUTE_COLORIMETRIC);
    ASSERT_NE(perceptual, absolute);

    TRenderingIntents intents;
    intents.IntentCount = 1;
    intents.IntentCodes[0] = INTENT_ABSOLUTE_COLORIMETRIC;
    intents.IntentCodes[5] = INTENT_ABSOLUTE_COLORIMETRIC; // past the count: must not be used
    struct Row {
        qint32 method;
        // A reference to the locals above; they outlive the loop.
        const Bytes& expected;
    };
    const Row rows[] = {{0, absolute}, {1, perceptual}, {5, perceptual}, {99, perceptual}, {-1, perceptual}};
    for (const Row& r : rows) {
        QImage img = src;
        ASSERT_NO_THROW(ICMTransform(img, Settings(warm, QString(), r.method), intents));
        EXPECT_EQ(PixelBytes(img), r.expected) << "Method " << r.method;
    }
}

// 301 x 257 pixels split unevenly across threads, and 1000 threads exceed the 257 rows. Every
// split must give the bytes of a single-threaded run.
TEST_F(ColourTransform, ThreadsGiveTheSamePixelsAsOneCall) {
    const QImage src = Patches(301, 257);
    QImage single = src;
    ICMTransform(single, Settings(adobe, QString()), EngineIntents(), 1);
    ASSERT_EQ(PixelBytes(single), Reference(src, adobe, QString(), INTENT_PERCEPTUAL));
    for (int threads : {2, 3, 1000}) {
        QImage img = src;
        ICMTransform(img, Settings(adobe, QString()), EngineIntents(), threads);
        EXPECT_EQ(PixelBytes(img), PixelBytes(single)) << threads << " threads";
    }
}

// One prepared conversion, with gammas 1.2, 1.0 and 0.7, is applied to two pictures of different
// widths. Each must equal a one-off ICMTransformAndGamma with the same arguments.
TEST_F(ColourTransform, OnePreparedConversionServesPictureAfterPicture) {
    std::unique_ptr<TPreparedConversion> prepared =
        PrepareICMTransform(Settings(adobe, QString()), EngineIntents(), 2, TGammas{1.2f, 1.0f, 0.7f});
    for (int seed : {1, 2}) {
        const QImage src = Patches(97 + seed, 31);
        QImage once = src;
        ASSERT_TRUE(
            ICMTransformAndGamma(once, Settings(adobe, QString()), EngineIntents(), 2, 1.2f, 1.0f, 0.7f));
        QImage img = src;
        ASSERT_TRUE(prepared->Apply(img));
        EXPECT_EQ(PixelBytes(img), PixelBytes(once)) << seed;
    }
    // No transform for these profiles: nothing is done, whatever the picture.
    QImage untouched = Patches(10, 5);
    // With a CMYK output nothing can be prepared, so Apply returns false and the picture is left
    // exactly as made.
    EXPECT_FALSE(
        PrepareICMTransform(Settings(adobe, cmyk), EngineIntents(), 2, std::nullopt)->Apply(untouched));
    EXPECT_EQ(PixelBytes(untouched), PixelBytes(Patches(10, 5)));
}

// Each row is 40 bytes, 28 of pixels and 12 of padding set to 0xA5. The QImage wraps the external
// buffer, so the test can see both where the pixels end up and whether padding was written.
TEST_F(ColourTransform, PaddedRowsAreConvertedRowByRow) {
    const QImage src = Patches(7, 9);
    const qsizetype stride = 7 * 4 + 12;
    for (int threads : {1, 2}) {
        std::vector<uchar> buffer(static_cast<size_t>(stride * 9), 0xA5);
        QImage img(buffer.data(), 7, 9, stride, QImage::Format_ARGB32);
        for (int y = 0; y < 9; ++y)
            std::copy_n(src.constScanLine(y), 7 * 4, img.scanLine(y));
        ICMTransform(img, Settings(adobe, QString()), EngineIntents(), threads);
        // The same address means the pixels were converted where they lie, with no detach or
        // reallocation.
        ASSERT_EQ(img.constBits(), buffer.data()); // converted where it lies
        EXPECT_EQ(PixelBytes(img), Reference(src, adobe, QString(), INTENT_PERCEPTUAL)) << threads;
        // Padding must still be 0xA5 with 1 or 2 threads, so each row is converted over its pixel
        // bytes only.
        for (int y = 0; y < 9; ++y)
            for (qsizetype i = 7 * 4; i < stride; ++i)
                ASSERT_EQ(buffer[static_cast<size_t>(y * stride + i)], 0xA5) << "padding of row " << y;
    }
}

// An RGB888 picture comes back as ARGB32 and must equal the reference run on the same picture
// converted to ARGB32.
TEST_F(ColourTransform, OtherFormatsAreConvertedFirst) {
    const QImage src = Patches(8, 8).convertToFormat(QImage::Format_RGB888);
    QImage img = src;
    ICMTransform(img, Settings(adobe, QString()), EngineIntents());
    ASSERT_EQ(img.format(), QImage::Format_ARGB32);
    EXPECT_EQ(PixelBytes(img),
              Reference(src.convertToFormat(QImage::Format_ARGB32), adobe, QString(), INTENT_PERCEPTUAL));
}

// Empty and null pictures pass through with 2 threads, keeping format, size and nullness.
TEST_F(ColourTransform, EmptyPicturesAreLeftAlone) {
    const QImage empties[] = {QImage(), QImage(0, 5, QImage::Format_RGB888),
                              QImage(5, 0, QImage::Format_ARGB32)};
    for (const QImage& e : empties) {
        QImage img = e;
        EXPECT_NO_THROW(ICMTransform(img, Settings(adobe, QString()), EngineIntents(), 2));
        EXPECT_EQ(img.format(), e.format());
        EXPECT_EQ(img.size(), e.size());
        EXPECT_EQ(img.isNull(), e.isNull());
    }
}

// ---- Whole pictures through the engine's matrix-shaper tables ------------------------------------------

namespace {

// Every 24-bit colour once, as a 4096 x 4096 picture; alpha varies as well.
QImage EveryColour() {
    // 4096 * 4096 = 2^24 pixels. The index y * 4096 + x fills the low 24 bits as 0xRRGGBB, so each
    // colour appears exactly once, with alpha (x * 7 + y) & 255 in the top byte.
    QImage img(4096, 4096, QImage::Format_ARGB32);
    for (int y = 0; y < 4096; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < 4096; ++x) {
            const auto colour = static_cast<QRgb>(y * 4096 + x);
            row[x] = colour | (static_cast<QRgb>((x * 7 + y) & 255) << 24);
        }
    }
    return img;
}

// A transform built the way the print path builds it, on a context with the plug-in, and the
// matrix-shaper tables captured meanwhile (when a capture is wanted).
struct TCapturedTransform {
    // The context is built with MatrixShaperPlugin(), so transforms made on it may use the
    // plug-in's tables.
    cmsContext Context = nullptr;
    cmsHTRANSFORM Transform = nullptr;
    std::unique_ptr<TMatrixShaper8> Tables;

    TCapturedTransform(const QString& inPath, const QString& outPath, cmsUInt32Number intent,
                       bool bpc = false, cmsUInt32Number format = TYPE_BGRA_8, bool capturing = true)
        : Context(cmsCreateContext(MatrixShaperPlugin(), nullptr)) {
        cmsHPROFILE in = OpenOrSRGB(Context, inPath);
        cmsHPROFILE out = OpenOrSRGB(Context, outPath);
        cmsSetAdaptationStateTHR(Context, 0);
        // The capture object must exist before cmsCreateTransformTHR, since the tables are
        // recorded while the transform is built and only taken afterwards.
        std::optional<TMatrixShaperCapture> capture;
        if (capturing)
            capture.emplace();
        Transform = cmsCreateTransformTHR(Context, in, format, out, format, intent,
                                          bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0u);
        // Tables are taken only for a transform that was actually created. Otherwise Tables stays
        // null.
        if (capture && Transform)
            Tables = capture->Take();
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
    // The transform is deleted before the context it was created on.
    ~TCapturedTransform() {
        if (Transform)
            cmsDeleteTransform(Transform);
        cmsDeleteContext(Context);
    }
    TCapturedTransform(const TCapturedTransform&) = delete;
    TCapturedTransform& operator=(const TCapturedTransform&) = delete;
};

// Whether building this transform on a context with the plug-in yields matrix-shaper tables.
bool TablesCaptured(const QString& inPath, const QString& outPath, cmsUInt32Number intent, bool bpc,
                    cmsUInt32Number format = TYPE_BGRA_8) {
    // The temporary is destroyed at once. Only whether tables were captured is kept.
    return TCapturedTransform(inPath, outPath, intent, bpc, format).Tables != nullptr;
}

} // namespace

// Runs all 2^24 colours through ICMTransformAndGamma for each case and requires byte equality with
// the Little CMS reference, with gamma applied after the transform. The cases cover both pipelines
// the plug-in captures and ones it leaves to the engine.
TEST_F(ColourTransform, EveryColourComesOutAsTheEngineGivesIt) {
    const QImage all = EveryColour();
    struct Case {
        QString in, out;
        cmsUInt32Number intent;
        bool bpc;
        float gamma[3]; // R, G, B
        bool tables;    // the engine's matrix-shaper optimisation applies
    };
    const Case cases[] = {
        {adobe, QString(), INTENT_PERCEPTUAL, false, {1.2f, 1.2f, 1.2f}, true},
        {adobe, QString(), INTENT_PERCEPTUAL, false, {1, 1, 1}, true},
        {QString(), adobe, INTENT_RELATIVE_COLORIMETRIC, false, {0.8f, 1.0f, 2.2f}, true},
        {warm, QString(), INTENT_PERCEPTUAL, false, {1, 1, 1}, true},
        {QString(), dim, INTENT_RELATIVE_COLORIMETRIC, false, {1, 1, 1}, true},
        {adobe, warm, INTENT_SATURATION, false, {1, 1, 1}, true},
        // Absolute colorimetric between different whites, and black point compensation onto a raised
        // black: the engine keeps its own evaluation.
        {QString(), dim, INTENT_RELATIVE_COLORIMETRIC, true, {1, 1, 1}, false},
        {warm, QString(), INTENT_ABSOLUTE_COLORIMETRIC, false, {1.2f, 1.2f, 1.2f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString() + " -> " + c.out.toStdString() + " intent " +
                     std::to_string(c.intent));
        // First confirms which path the case takes, so a case meant for the tables cannot silently
        // fall back to the engine.
        ASSERT_EQ(TablesCaptured(c.in, c.out, c.intent, c.bpc), c.tables);

        Bytes expected = Reference(all, c.in, c.out, c.intent, c.bpc);
        // 4096 * 4096 * 4 = 67,108,864 bytes.
        ASSERT_EQ(expected.size(), size_t(4096) * 4096 * 4);
        // Gamma is applied to the reference after the colour transform, blue to byte 0, green to
        // byte 1 and red to byte 2, with alpha untouched.
        if (c.gamma[0] != 1 || c.gamma[1] != 1 || c.gamma[2] != 1) {
            const auto blue = GammaTable(c.gamma[2]), green = GammaTable(c.gamma[1]),
                       red = GammaTable(c.gamma[0]);
            for (size_t i = 0; i < expected.size(); i += 4) {
                expected[i] = blue[expected[i]];
                expected[i + 1] = green[expected[i + 1]];
                expected[i + 2] = red[expected[i + 2]];
            }
        }
        // Method 0 on a one-entry list makes the case's own intent the one used, and the BPC flag
        // is copied so both sides build the same transform.
        TColourSettings icm = Settings(c.in, c.out, 0);
        icm.BlackCompensation = c.bpc;
        TRenderingIntents intents;
        intents.IntentCount = 1;
        intents.IntentCodes[0] = c.intent;
        QImage img = all;
        ASSERT_TRUE(ICMTransformAndGamma(img, icm, intents, 2, c.gamma[0], c.gamma[1], c.gamma[2]));
        const Bytes got = PixelBytes(img);
        ASSERT_EQ(got.size(), expected.size());
        // On failure, the report gives the colour index (offset / 4) and the channel byte (offset
        // % 4) of the first difference.
        const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
        EXPECT_TRUE(mismatch.first == got.end())
            << "colour #" << (mismatch.first - got.begin()) / 4 << " byte "
            << (mismatch.first - got.begin()) % 4 << ": " << int(*mismatch.first) << " instead of "
            << int(*mismatch.second);
    }
}

// A freshly captured table set agrees with the engine. Changing a single output level on a grey's
// path must make AgreesWith return false.
TEST_F(ColourTransform, TablesThatDisagreeWithTheEngineAreNoticed) {
    const TCapturedTransform built(adobe, QString(), INTENT_PERCEPTUAL);
    ASSERT_NE(built.Transform, nullptr);
    ASSERT_NE(built.Tables, nullptr);
    TMatrixShaper8& tables = *built.Tables;
    EXPECT_TRUE(tables.AgreesWith(built.Transform));
    // One output level off for one input: a grey in the middle goes through it.
    uchar grey[4] = {128, 128, 128, 255};
    // Runs a mid grey through the tables to learn which value its byte 1 takes.
    tables.RunBGRA(grey, 1);
    // Every entry of Shaper2[1] equal to that value is raised by one, so the grey's result now
    // differs by one level.
    for (std::uint8_t& v : tables.Shaper2[1])
        if (v == grey[1])
            v = static_cast<std::uint8_t>(v + 1);
    EXPECT_FALSE(tables.AgreesWith(built.Transform));
}

// The vector loop and the scalar loop must write identical bytes for every colour and alpha.
TEST_F(ColourTransform, EightAtATimeAndOneAtATimeGiveTheSameBytes) {
    const TCapturedTransform built(QString(), adobe, INTENT_PERCEPTUAL);
    ASSERT_NE(built.Tables, nullptr);
    TMatrixShaper8& tables = *built.Tables;
    tables.ComposeOutput(2, GammaTable(1.7L)); // something in the byte tables to tell them apart

    // Every colour with every alpha pattern, and a count that leaves a tail for the single-pixel loop.
    const QImage all = EveryColour();
    // 2^24 - 5 pixels leave 3 over after groups of 8, so the single-pixel tail runs too.
    const qsizetype pixels = qsizetype(4096) * 4096 - 5;
    // Each 4096-pixel row is 16384 bytes with no padding, so constBits() can be read as one run of
    // pixels.
    Bytes vector(all.constBits(), all.constBits() + pixels * 4);
    Bytes scalar = vector;
    tables.RunBGRA(vector.data(), pixels);
    tables.RunBGRAScalar(scalar.data(), pixels);
    EXPECT_TRUE(vector == scalar);
    // The output must differ from the input, so equality of the two loops is not met by both doing
    // nothing.
    EXPECT_NE(vector, Bytes(all.constBits(), all.constBits() + pixels * 4));
}

// Only 8-bit BGRA between different RGB spaces is captured. sRGB to sRGB, 16-bit and float formats
// get no tables.
TEST_F(ColourTransform, OtherPipelinesAreLeftToTheEngine) {
    EXPECT_TRUE(TablesCaptured(adobe, QString(), INTENT_PERCEPTUAL, false)); // the pattern does work
    EXPECT_FALSE(
        TablesCaptured(QString(), QString(), INTENT_PERCEPTUAL, false)); // the same space: curves only
    EXPECT_FALSE(TablesCaptured(adobe, QString(), INTENT_PERCEPTUAL, false, TYPE_BGRA_16)); // 16 bits
    EXPECT_FALSE(TablesCaptured(adobe, QString(), INTENT_PERCEPTUAL, false, TYPE_RGB_FLT));
    // No capture object on this thread: nothing is stored anywhere, the transform is built as usual.
    EXPECT_NE(TCapturedTransform(adobe, QString(), INTENT_PERCEPTUAL, false, TYPE_BGRA_8, false).Transform,
              nullptr);
}
