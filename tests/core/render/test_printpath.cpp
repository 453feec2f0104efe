// The faster steps of a picture's print against the plain ones they replace: the gamma done along with
// the colour transform, the page drawn band by band on two threads while the sink takes the bands before,
// picture memory kept from picture to picture, and the cheap previews.
#include "RenderSupport.h"
#include "core/colour/ColourSettings.h"
#include "core/colour/ColourTransform.h"
#include "core/colour/RenderingIntents.h"
#include "core/pictures/PictureLoader.h"
#include "core/printing/PageRaster.h"
#include "core/render/PageRenderer.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>

namespace {

const char* const kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

TColourSettings AdobeToSrgb() {
    TColourSettings icm;
    icm.ICCEnabled = true;
    icm.InputProfileFileName = QString::fromLatin1(kAdobeRgb);
    return icm;
}

// A photo-like picture: smooth gradients with a fine ripple and a little noise.
QImage PhotoImage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-4, 4);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double ripple = 20 * std::sin(x * 0.05) * std::cos(y * 0.07);
            const int n = noise(random);
            line[x] = qRgb(std::clamp(int(40 + 180.0 * x / width + ripple) + n, 0, 255),
                           std::clamp(int(200 - 150.0 * y / height + ripple) + n, 0, 255),
                           std::clamp(int(90 + 60.0 * (x + y) / (width + height)) + n, 0, 255));
        }
    }
    return image;
}

TEST(ColourAndGamma, OnePassGivesTheSameBytesAsTransformThenGamma) {
    const QImage original = NoiseImage(517, 389, 7);
    const TRenderingIntents intents;
    const float gammas[][3] = {{1.2f, 1.2f, 1.2f}, {0.8f, 1.2f, 2.5f}};
    for (const auto& g : gammas) {
        for (const int threads : {1, 2, 3}) {
            QImage plain = original.copy();
            ICMTransform(plain, AdobeToSrgb(), intents, threads);
            ApplyGamma(plain, g[0], g[1], g[2]);
            QImage fused = original.copy();
            EXPECT_TRUE(ICMTransformAndGamma(fused, AdobeToSrgb(), intents, threads, g[0], g[1], g[2]));
            EXPECT_NE(fused, original);
            EXPECT_EQ(fused, plain) << "threads " << threads << " gamma " << g[0] << " " << g[1] << " "
                                    << g[2];
        }
    }
}

TEST(ColourAndGamma, GammaOfOneIsTheTransformAlone) {
    const QImage original = NoiseImage(64, 48, 8);
    QImage plain = original.copy();
    ICMTransform(plain, AdobeToSrgb(), TRenderingIntents{}, 2);
    QImage fused = original.copy();
    EXPECT_TRUE(ICMTransformAndGamma(fused, AdobeToSrgb(), TRenderingIntents{}, 2, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(fused, plain);
}

TEST(ColourAndGamma, NoTransformMeansNothingDone) {
    // An RGB to CMYK pair gives no RGB transform: the picture stays as it is, gamma included, and the
    // caller learns that the gamma is still to do.
    if (!QFile::exists(QString::fromLatin1(kCmyk)))
        GTEST_SKIP() << "no CMYK profile here";
    TColourSettings icm = AdobeToSrgb();
    icm.OutputProfileFileName = QString::fromLatin1(kCmyk);
    const QImage original = NoiseImage(40, 30, 9);
    QImage picture = original.copy();
    EXPECT_FALSE(ICMTransformAndGamma(picture, icm, TRenderingIntents{}, 2, 1.2f, 1.2f, 1.2f));
    EXPECT_EQ(picture, original);
}

TEST(PrintPath, LandscapePageAgreesWithTheWholePageDrawnAndTurned) {
    // The straightforward way: the whole page drawn at once, then turned onto the sheet. RenderPage draws
    // band by band on two threads while the bands before go to the sink.
    const QImage picture = PhotoImage(1500, 1000, 3);
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 300;
    caps.PhysicalWidth = caps.HorzRes = 900;
    caps.PhysicalHeight = caps.VertRes = 600;
    caps.Landscape = true;
    const QRect rect(0, 0, 900, 600);
    QImage page(900, 600, QImage::Format_RGB888);
    page.fill(Qt::white);
    DrawScaled(page, picture, rect);
    TCollectingSink expected(600, 900);
    WritePageImage(expected, page, true);
    TCollectingSink sink(600, 900);
    RenderPage(picture, rect, caps, sink);
    EXPECT_EQ(sink.Written, 900);
    EXPECT_EQ(sink.Sheet, expected.Sheet);
}

// A bottom-up 24-bit BMP of the picture.
void SaveBmp(const QImage& image, const QString& path) {
    ASSERT_TRUE(image.convertToFormat(QImage::Format_RGB888).save(path, "BMP"));
}

TEST(PictureMemory, KeptMemoryIsFullyOverwrittenByTheNextPicture) {
    // Large enough for the kept huge-page memory (32 MB and more).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int w = 4096, h = 2100;
    const QString first = dir.filePath(QStringLiteral("a.bmp"));
    const QString second = dir.filePath(QStringLiteral("b.bmp"));
    SaveBmp(NoiseImage(w, h, 1), first);
    SaveBmp(PhotoImage(w, h, 2), second);

    const uchar* firstBits = nullptr;
    {
        const QImage a = LoadPicture(first);
        ASSERT_EQ(a.size(), QSize(w, h));
        firstBits = a.constBits();
    }
    const QImage b = LoadPicture(second);
    EXPECT_EQ(b.constBits(), firstBits); // the memory of the first picture, taken again
    QImageReader reader(second);
    QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(b, expected);

    // While a picture holds the kept memory, another one gets memory of its own.
    const QImage c = LoadPicture(first);
    EXPECT_NE(c.constBits(), b.constBits());
    EXPECT_EQ(c, QImageReader(first).read().convertToFormat(QImage::Format_ARGB32));
}

TEST(Previews, TheCheapPreviewLooksLikeTheFullOne) {
    // Previews are never printed; the reduced one may differ a little from the full filter.
    const QImage picture = PhotoImage(3000, 2000, 4);
    QImage full(300, 200, QImage::Format_RGB888);
    QImage cheap(300, 200, QImage::Format_RGB888);
    DrawScaled(full, picture, full.rect());
    DrawPreview(cheap, picture, cheap.rect());
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < 200; ++y) {
        const uchar* a = full.constScanLine(y);
        const uchar* b = cheap.constScanLine(y);
        for (int i = 0; i < 300 * 3; ++i) {
            const int d = std::abs(int(a[i]) - int(b[i]));
            sum += d;
            worst = std::max(worst, d);
        }
    }
    const double mean = sum / (300.0 * 200 * 3);
    EXPECT_LT(mean, 2.0);
    EXPECT_LE(worst, 24);

    // Averages round exactly: a flat picture stays flat whatever the reduction (blocks of 3, 5 and 25).
    for (const int scale : {6, 10, 50}) {
        for (const QRgb colour : {qRgb(0, 0, 0), qRgb(1, 128, 254), qRgb(255, 255, 255), qRgb(37, 200, 99)}) {
            QImage flat(300 * scale, 200 * scale, QImage::Format_RGB32);
            flat.fill(colour);
            QImage preview(300, 200, QImage::Format_RGB32);
            DrawPreview(preview, flat, preview.rect());
            EXPECT_EQ(preview.pixel(0, 0), colour) << scale;
            EXPECT_EQ(preview.pixel(299, 199), colour) << scale;
            EXPECT_EQ(preview.pixel(150, 100), colour) << scale;
        }
    }

    // A picture only a little larger than the preview goes through the full filter.
    const QImage small = PhotoImage(500, 340, 5);
    QImage a(300, 200, QImage::Format_RGB888), b(300, 200, QImage::Format_RGB888);
    DrawScaled(a, small, a.rect());
    DrawPreview(b, small, b.rect());
    EXPECT_EQ(a, b);
}

} // namespace
