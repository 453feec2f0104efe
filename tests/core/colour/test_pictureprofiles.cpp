// A picture's own colour profile: what it is (usable, sRGB or not, its description) and the conversions
// made from it, each built once per distinct profile, against Little CMS's own conversions.
#include "TestProfiles.h"
#include "core/colour/ColourSettings.h"
#include "core/colour/PictureProfiles.h"
#include "core/colour/RenderingIntents.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

// A missing or unreadable file gives an empty array, which the callers then assert against.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray GreyProfile() {
    // A one-channel profile with a 2.2 gamma curve at D50: a well-formed profile that is still not
    // RGB, which the tests expect to be refused.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // Saving takes two calls: the first, with a null buffer, only reports the size, which then
    // sizes the array that the second call fills.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Saturated and grey tones, where the spaces differ clearly.
QImage Pattern() {
    // The formulas wrap at 256. For example, x = 15, y = 7 gives red (255 + 35) % 256 = 34, green
    // 255 - 195 = 60 and blue (217 + 45) % 256 = 6. Green never goes negative, since 13 * 15 is
    // below 255.
    QImage image(16, 8, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 17 + y * 5) % 256, (255 - x * 13) % 256, (y * 31 + x * 3) % 256));
    // Two saturated pixels replace generated values, so the pattern surely holds colours near the
    // gamut edge.
    image.setPixel(0, 0, qRgb(0, 220, 0));
    image.setPixel(1, 0, qRgb(230, 10, 20));
    return image;
}

// The largest difference between the picture converted and each of its pixels converted by Little CMS.
int WorstAgainstEngine(const QImage& converted, const QImage& raw, const QByteArray& from,
                       const QByteArray& to) {
    // Each pixel is compared with the single colour that TestProfiles::Converted makes from the
    // raw pixel, and the result is the largest ColourDistance over the picture.
    int worst = 0;
    for (int y = 0; y < raw.height(); ++y)
        for (int x = 0; x < raw.width(); ++x)
            worst = std::max(
                worst, TestProfiles::ColourDistance(converted.pixelColor(x, y),
                                                    TestProfiles::Converted(raw.pixelColor(x, y), from, to)));
    return worst;
}

int WorstDifference(const QImage& a, const QImage& b) {
    // The loop runs over the size of a, so b must be at least as large.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            worst = std::max(worst, TestProfiles::ColourDistance(a.pixelColor(x, y), b.pixelColor(x, y)));
    return worst;
}

} // namespace

TEST(PictureProfiles, TellsUsableAndSrgbProfilesByTheirColours) {
    struct Case {
        const char* what;
        QByteArray icc;
        bool usable;
        bool srgb;
        QString description; // checked when not empty
    };
    const QByteArray adobe = TestProfiles::AdobeRgb();
    const QByteArray installedSrgb = ReadAll(QStringLiteral("/usr/share/color/icc/colord/sRGB.icc"));
    const QByteArray ghostscriptSrgb = ReadAll(QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc"));
    const QByteArray installedAdobe = ReadAll(QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
    // These installed files are required; without them the cases below would examine empty input
    // instead of real profiles.
    ASSERT_FALSE(installedSrgb.isEmpty()) << "colord-data is not installed";
    ASSERT_FALSE(ghostscriptSrgb.isEmpty()) << "libgs-common is not installed";
    const Case cases[] = {
        {"Little CMS's sRGB", TestProfiles::Srgb(), true, true, {}},
        {"colord's sRGB", installedSrgb, true, true, QStringLiteral("sRGB")},
        {"Ghostscript's sRGB", ghostscriptSrgb, true, true, {}},
        {"Adobe RGB made here", adobe, true, false, QStringLiteral("Adobe RGB (1998)")},
        {"colord's Adobe RGB", installedAdobe, true, false, {}},
        {"ProPhoto RGB", TestProfiles::ProPhotoRgb(), true, false, QStringLiteral("ProPhoto RGB")},
        // sRGB's primaries with another curve: the nearest space that is not sRGB.
        {"gamma 1.8 on sRGB primaries", TestProfiles::PrinterRgb(), true, false, {}},
        {"a grey profile", GreyProfile(), false, false, {}},
        {"a profile cut short", adobe.left(200), false, false, {}},
        {"no profile", QByteArray(), false, false, {}},
        {"bytes that are no profile", QByteArray(600, 'x'), false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is examined on its own, and SCOPED_TRACE names the case in any failure
        // message.
        const TEmbeddedProfile examined = ExamineEmbeddedProfile(c.icc);
        EXPECT_EQ(examined.Usable, c.usable);
        EXPECT_EQ(examined.Srgb, c.srgb);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(examined.Description, c.description);
        }
    }
}

TEST(PictureProfiles, ConvertsAsLittleCmsDoes) {
    const QByteArray adobe = TestProfiles::AdobeRgb();
    TPictureProfiles profiles;
    const QImage raw = Pattern();

    QImage toSrgb = raw;
    const auto conversion = profiles.ToSrgb(adobe, 2);
    ASSERT_NE(conversion, nullptr);
    ASSERT_TRUE(conversion->Apply(toSrgb));
    // The result must be within 1 of the engine's own per-pixel conversion and at least 20 away
    // from the raw values, so a conversion that changed nothing cannot pass both checks.
    EXPECT_LE(WorstAgainstEngine(toSrgb, raw, adobe, QByteArray()), 1);
    EXPECT_GE(WorstDifference(toSrgb, raw), 20) << "Adobe RGB values are not sRGB values";

    // With the printer's transform: from the picture's profile, never from the record's input profile.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("input.icc"));
    const QString output = dir.filePath(QStringLiteral("output.icc"));
    for (const auto& [path, bytes] :
         {std::pair{input, TestProfiles::ProPhotoRgb()}, std::pair{output, TestProfiles::PrinterRgb()}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    // The record names ProPhoto RGB as input and the gamma 1.8 printer profile as output. Only the
    // output may take part, because the picture brings its own Adobe RGB profile.
    TColourSettings icm;
    icm.ICCEnabled = true;
    icm.InputProfileFileName = input;
    icm.OutputProfileFileName = output;
    QImage printed = raw;
    ASSERT_TRUE(profiles.WithRecord(adobe, icm, TRenderingIntents(), 2, std::nullopt)->Apply(printed));
    EXPECT_LE(WorstAgainstEngine(printed, raw, adobe, TestProfiles::PrinterRgb()), 1);
    // A conversion from ProPhoto RGB to the printer profile lies at least 10 away, which tells the
    // two possible sources apart.
    EXPECT_GE(WorstAgainstEngine(printed, raw, TestProfiles::ProPhotoRgb(), TestProfiles::PrinterRgb()), 10);
}

TEST(PictureProfiles, KeepsOneConversionPerProfileAndRecord) {
    const QByteArray adobe = TestProfiles::AdobeRgb();
    TPictureProfiles profiles;
    TColourSettings icm;
    icm.ICCEnabled = true;
    const TRenderingIntents intents;

    const auto first = profiles.WithRecord(adobe, icm, intents, 2, std::nullopt);
    ASSERT_NE(first, nullptr);
    // The same bytes (another copy of them) find the same conversion.
    const QByteArray copy(adobe.constData(), adobe.size());
    // Conversions are found by the profile's byte content, not by the array object: an independent
    // copy with equal bytes returns the same pointer.
    EXPECT_EQ(profiles.WithRecord(copy, icm, intents, 2, std::nullopt), first);
    // Another profile, another record, gammas or the sRGB conversion: another each.
    EXPECT_NE(profiles.WithRecord(TestProfiles::ProPhotoRgb(), icm, intents, 2, std::nullopt), first);
    TColourSettings compensated = icm;
    compensated.BlackCompensation = true;
    EXPECT_NE(profiles.WithRecord(adobe, compensated, intents, 2, std::nullopt), first);
    EXPECT_NE(profiles.WithRecord(adobe, icm, intents, 2, TGammas{1.2f, 1.2f, 1.2f}), first);
    const auto toSrgb = profiles.ToSrgb(adobe, 2);
    ASSERT_NE(toSrgb, nullptr);
    EXPECT_EQ(profiles.ToSrgb(copy, 2), toSrgb);
    // Five distinct conversions: Adobe RGB, ProPhoto RGB, the compensated record, the record with
    // gammas, and Adobe RGB to sRGB. The repeated lookups with the copy added none.
    EXPECT_EQ(profiles.KeptConversions(), 5);

    // Nothing to build for an sRGB profile (to sRGB) nor for one that is not usable.
    EXPECT_EQ(profiles.ToSrgb(TestProfiles::Srgb(), 2), nullptr);
    EXPECT_EQ(profiles.ToSrgb(GreyProfile(), 2), nullptr);
    EXPECT_EQ(profiles.WithRecord(GreyProfile(), icm, intents, 2, std::nullopt), nullptr);

    // Pictures of many cameras: the least recently used conversions go.
    for (int i = 0; i < TPictureProfiles::kMaxConversions + 3; ++i) {
        // Each profile has a different gamma (1.5, 1.6 and so on), so every pass builds a new
        // conversion, until the cap has been passed by three.
        const QByteArray other = TestProfiles::MadeRgbProfile(
            TestProfiles::D65(), {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 1.5 + 0.1 * i,
            "other");
        ASSERT_NE(profiles.ToSrgb(other, 2), nullptr);
    }
    EXPECT_EQ(profiles.KeptConversions(), TPictureProfiles::kMaxConversions);
    // The first Adobe RGB conversion was among the least recently used and has been dropped, so
    // asking again builds a different one.
    EXPECT_NE(profiles.WithRecord(adobe, icm, intents, 2, std::nullopt), first);
}
