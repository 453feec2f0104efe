/*
 * Tests the bicubic resampler and DrawScaled against properties and against a reference: uniform
 * fills stay exact, equal sizes copy the picture, a halved checkerboard turns mid grey, an
 * enlarged step rings only a little, and noise stays within one level of a double-precision
 * recomputation. Scaled drives TBicubicScaler over a chosen target part of a black RGB888 image.
 * Reference and ReferenceWeights rebuild every output pixel from scratch with the separable
 * kernel, and MaxDifference compares the two results byte by byte. Further tests require identical
 * bytes across thread counts, parts and row orders, and check DrawScaled's clipping on several
 * canvas formats.
 */
#include "RenderSupport.h"
#include "core/render/Bicubic.h"
#include "core/render/PageRenderer.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The picture scaled to w x h by the resampler, as RGB888; `part` (target coordinates) limits what is
// computed, the rest stays black.
QImage Scaled(const QImage& picture, int w, int h, int threads = 1, QRect part = QRect()) {
    // A null part stands for the whole target, so callers that pass nothing scale everything.
    if (part.isNull())
        part = QRect(0, 0, w, h);
    QImage out(w, h, QImage::Format_RGB888);
    out.fill(Qt::black);
    QImage holder;
    TBicubicScaler scaler(SourceViewOf(picture, holder), w, h, part, threads);
    // The destination pointer starts at the part's top-left pixel (three bytes per pixel in
    // RGB888), and rows advance by the image's real stride. Pixels outside the part are never
    // written and keep the black fill.
    scaler.Scale(part, out.scanLine(part.top()) + part.left() * 3, 3, out.bytesPerLine());
    return out;
}

// Straightforward double-precision resampling by the same definition: centres at +0.5, the a = -0.5
// kernel stretched by the shrink factor, edge pixels repeated, weights normalised; pixels with alpha
// laid onto white (in 8 bits) first.
std::vector<double> ReferenceWeights(int srcSize, int dstSize, int out) {
    // When shrinking, ratio > 1 and the kernel is widened by it so every source pixel contributes;
    // when enlarging, scale stays 1. Example: 7 to 19 gives ratio 0.368, and output 0 has centre
    // 0.5*0.368-0.5 = -0.316.
    const double ratio = double(srcSize) / dstSize;
    const double scale = std::max(1.0, ratio);
    const double centre = (out + 0.5) * ratio - 0.5;
    // The bounds include one extra pixel beyond the kernel's reach on each side; the kernel is
    // zero there. For the centre -0.316 above, lo = floor(-2.316)-1 = -4 and hi = ceil(1.684)+1 =
    // 3.
    const int lo = int(std::floor(centre - 2 * scale)) - 1;
    const int hi = int(std::ceil(centre + 2 * scale)) + 1;
    std::vector<double> w(size_t(srcSize), 0.0);
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
        const double x = std::fabs((s - centre) / scale);
        // Keys cubic with a = -0.5: it is 1 at x = 0, 0 at x = 1 and 0 at x = 2, so at equal sizes
        // each output takes exactly its own source pixel.
        const double k = x < 1   ? 1.5 * x * x * x - 2.5 * x * x + 1
                         : x < 2 ? -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2
                                 : 0;
        // Taps before the first or after the last pixel are clamped onto the edge pixel, and their
        // weight is added there; this is the edge repetition.
        w[size_t(std::clamp(s, 0, srcSize - 1))] += k;
        sum += k;
    }
    // Dividing by the total makes the weights sum to 1. Without it a stretched kernel would scale
    // the picture's brightness by about `scale`, and uniform pictures would not stay uniform.
    for (double& v : w)
        v /= sum;
    return w;
}

QImage Reference(const QImage& picture, int w, int h) {
    const int sw = picture.width(), sh = picture.height();
    std::vector<double> plane(size_t(sw) * sh * 3);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            const QRgb p = picture.pixel(x, y);
            const int a = qAlpha(p);
            const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int i = 0; i < 3; ++i)
                plane[(size_t(y) * sw + x) * 3 + i] = (c[i] * a + 255 * (255 - a) + 127) / 255;
        }
    QImage out(w, h, QImage::Format_RGB888);
    for (int oy = 0; oy < h; ++oy) {
        // The row weights depend only on oy, so they are computed once per output row. The column
        // weights are recomputed for each pixel.
        const std::vector<double> wy = ReferenceWeights(sh, h, oy);
        for (int ox = 0; ox < w; ++ox) {
            const std::vector<double> wx = ReferenceWeights(sw, w, ox);
            double acc[3] = {0, 0, 0};
            for (int y = 0; y < sh; ++y) {
                // Most rows have zero weight outside the kernel's reach; skipping them only saves
                // time.
                if (wy[size_t(y)] == 0)
                    continue;
                for (int x = 0; x < sw; ++x) {
                    const double k = wy[size_t(y)] * wx[size_t(x)];
                    for (int i = 0; i < 3; ++i)
                        acc[i] += k * plane[(size_t(y) * sw + x) * 3 + i];
                }
            }
            unsigned char* d = out.scanLine(oy) + ox * 3;
            for (int i = 0; i < 3; ++i)
                d[i] = static_cast<unsigned char>(std::clamp(std::lround(acc[i]), 0L, 255L));
        }
    }
    return out;
}

// Compares width*3 bytes per row, so both images must be RGB888 and at least as large as `a`.
int MaxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 3; ++i)
            worst = std::max(worst, std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i])));
    return worst;
}

struct SizeCase {
    int sw, sh, dw, dh;
};

TEST(Bicubic, UniformStaysExactlyUniform) {
    // The cases cover enlarging, shrinking, equal sizes, each axis going its own way, a 1x1 source
    // and a 1x1 target.
    const SizeCase cases[] = {{37, 23, 100, 61}, {100, 61, 13, 7}, {64, 64, 64, 64},    {500, 3, 7, 40},
                              {1, 1, 9, 5},      {3, 2, 1, 1},     {600, 400, 31, 2000}};
    const QRgb colours[] = {qRgb(12, 200, 255), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(1, 254, 128)};
    for (const SizeCase& c : cases) {
        for (QRgb colour : colours) {
            QImage picture(c.sw, c.sh, QImage::Format_ARGB32);
            picture.fill(colour);
            const QImage out = Scaled(picture, c.dw, c.dh);
            int wrong = 0;
            for (int y = 0; y < c.dh; ++y)
                for (int x = 0; x < c.dw; ++x)
                    wrong += (out.pixel(x, y) | 0xFF000000u) != (colour | 0xFF000000u);
            EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " colour "
                                << std::hex << colour;
        }
    }
}

TEST(Bicubic, IdentityReproducesThePicture) {
    // Runs once with the noise image's own format and once with RGB888, so both source paths must
    // reproduce the picture byte for byte.
    for (const bool rgb888 : {false, true}) {
        QImage picture = NoiseImage(31, 17, 5);
        if (rgb888)
            picture = picture.convertToFormat(QImage::Format_RGB888);
        const QImage out = Scaled(picture, 31, 17);
        EXPECT_EQ(out, picture.convertToFormat(QImage::Format_RGB888)) << "rgb888 " << rgb888;
    }
}

TEST(Bicubic, HalvingACheckerboardAverages) {
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage out = Scaled(picture, 32, 32);
    // Skips two pixels at each border, where edge repetition changes the neighbourhood. Inside,
    // each output centre falls at 2*out+0.5, exactly between a black and a white pixel, so the
    // result is 127.5, rounded to 127 or 128.
    for (int y = 2; y < 30; ++y)
        for (int x = 2; x < 30; ++x) {
            const QRgb p = out.pixel(x, y);
            ASSERT_TRUE(qRed(p) >= 127 && qRed(p) <= 128 && qGreen(p) == qRed(p) && qBlue(p) == qRed(p))
                << x << "," << y << " = " << qRed(p);
        }
}

TEST(Bicubic, UpscaledStepRisesOnceWithLittleRinging) {
    // Left half 50, right half 200, eight times wider.
    QImage picture(8, 3, QImage::Format_RGB888);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 3; ++y)
            picture.setPixel(x, y, x < 4 ? qRgb(50, 50, 50) : qRgb(200, 200, 200));
    const QImage out = Scaled(picture, 64, 3);
    for (int y = 0; y < 3; ++y) {
        int crossings = 0, low = 255, high = 0;
        for (int x = 0; x < 64; ++x) {
            const int v = qRed(out.pixel(x, y));
            low = std::min(low, v);
            high = std::max(high, v);
            // Counts how often consecutive pixels fall on opposite sides of 125. A single crossing
            // means the step has no ripple large enough to cross back.
            if (x > 0 && (qRed(out.pixel(x - 1, y)) < 125) != (v < 125))
                ++crossings;
        }
        EXPECT_EQ(qRed(out.pixel(0, y)), 50);
        EXPECT_EQ(qRed(out.pixel(63, y)), 200);
        EXPECT_EQ(crossings, 1);
        // Catmull-Rom overshoots a step by at most 1/16 of it... a little over with 8x sampling.
        EXPECT_GE(low, 50 - 15);
        EXPECT_LE(high, 200 + 15);
        // A linear filter would never dip below 50; requiring a dip shows the cubic's negative
        // lobe is in use.
        EXPECT_LT(low, 50); // it is a cubic, not a linear filter: there is some ringing
    }
}

TEST(Bicubic, MatchesDoublePrecisionReference) {
    const SizeCase cases[] = {{7, 5, 19, 13},    {40, 30, 13, 11}, {50, 40, 45, 36},
                              {300, 20, 10, 20}, {9, 60, 27, 4},   {2, 2, 5, 5},
                              {30, 30, 31, 29},  {20, 300, 20, 8}, {1, 7, 3, 2}};
    unsigned seed = 1;
    for (const SizeCase& c : cases) {
        for (const bool alpha : {false, true}) {
            const QImage picture = NoiseImage(c.sw, c.sh, ++seed, alpha);
            // One level is allowed for rounding differences between the scaler's arithmetic and
            // the double-precision reference.
            const int diff = MaxDifference(Scaled(picture, c.dw, c.dh), Reference(picture, c.dw, c.dh));
            EXPECT_LE(diff, 1) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " alpha " << alpha;
        }
    }
}

TEST(Bicubic, PremultipliedAndStraightAlphaAgree) {
    const QImage straight = NoiseImage(40, 30, 99, true);
    // The premultiplied copy must give nearly the same result, so the scaler has to account for
    // premultiplication before laying pixels onto white.
    const QImage premultiplied = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Premultiplying rounds the colour once more: allow one level.
    EXPECT_LE(MaxDifference(Scaled(straight, 23, 50), Scaled(premultiplied, 23, 50)), 1);
}

TEST(Bicubic, PartsAndThreadsGiveTheSameBytes) {
    const QImage picture = NoiseImage(300, 200, 7);
    const QImage whole = Scaled(picture, 410, 400);
    // More threads; parts split by rows (tall) and by columns (wide), each its own window.
    EXPECT_EQ(Scaled(picture, 410, 400, 3), whole);
    // tallPart covers columns 100..219 on every row; widePart covers rows 50..149 across the full
    // width.
    const QRect tallPart(100, 0, 120, 400), widePart(0, 50, 410, 100);
    const QImage tall = Scaled(picture, 410, 400, 2, tallPart);
    const QImage wide = Scaled(picture, 410, 400, 2, widePart);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 410; ++x) {
            // Inside the part the bytes must equal the whole-image result exactly; outside, they
            // must stay at Scaled's black fill.
            ASSERT_EQ(tall.pixel(x, y), tallPart.contains(x, y) ? whole.pixel(x, y) : qRgb(0, 0, 0))
                << x << "," << y;
            ASSERT_EQ(wide.pixel(x, y), widePart.contains(x, y) ? whole.pixel(x, y) : qRgb(0, 0, 0))
                << x << "," << y;
        }
}

TEST(Bicubic, RowsAskedForOutOfOrder) {
    const QImage picture = NoiseImage(50, 80, 11);
    const QImage whole = Scaled(picture, 60, 45);
    QImage holder;
    TBicubicScaler scaler(SourceViewOf(picture, holder), 60, 45, QRect(0, 0, 60, 45), 1);
    QImage out(60, 45, QImage::Format_RGB888);
    out.fill(Qt::black);
    // Bands are requested out of order; the one at top 40 is clamped to 5 rows. Then row 44 is
    // asked for again, and the image must still equal the one-pass result.
    for (int top : {40, 0, 20, 10, 30}) {
        const QRect rect(0, top, 60, std::min(10, 45 - top));
        scaler.Scale(rect, out.scanLine(top), 3, out.bytesPerLine());
    }
    scaler.Scale(QRect(0, 44, 60, 1), out.scanLine(44), 3, out.bytesPerLine());
    EXPECT_EQ(out, whole);
}

TEST(DrawScaled, CanvasFormatsAndClipping) {
    const QImage picture = NoiseImage(40, 30, 3);
    const QImage expected = Scaled(picture, 80, 60);
    for (const QImage::Format format :
         {QImage::Format_RGB888, QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_RGB16}) {
        QImage canvas(50, 40, format);
        canvas.fill(qRgb(1, 2, 3));
        // Reaches past the canvas on the left and the bottom.
        DrawScaled(canvas, picture, QRect(-20, 10, 80, 60));
        const QImage got = canvas.convertToFormat(QImage::Format_RGB888);
        // An RGB16 canvas loses colour precision, so the expected image goes through the same
        // 16-bit round trip before the comparison.
        const QImage want =
            format == QImage::Format_RGB16
                ? expected.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_RGB888)
                : expected;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x) {
                const QRgb pixel = got.pixel(x, y);
                // Rows above 10 are outside the target; the untouched comparison below checks
                // them.
                if (y < 10)
                    continue;
                ASSERT_EQ(pixel, want.pixel(x + 20, y - 10))
                    << "format " << format << " at " << x << "," << y;
            }
        // Above the target the canvas is untouched.
        QImage untouched(50, 40, format);
        untouched.fill(qRgb(1, 2, 3));
        EXPECT_EQ(got.copy(0, 0, 50, 10), untouched.convertToFormat(QImage::Format_RGB888).copy(0, 0, 50, 10))
            << "format " << format;
    }
}

} // namespace
