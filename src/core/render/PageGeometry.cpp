/*
 * Works out, in device pixels, where a picture lands on a printer page and how big its two
 * previews are. Millimetre shifts are turned into pixels with the device resolution. The picture
 * is scaled so that it covers the given area with its aspect kept. MulDiv and RoundHalfEven do the
 * integer arithmetic, so results stay exact and saturate or fail in a defined way instead of
 * overflowing. RightPreview reuses the geometry that ComputePageGeometry returns.
 */
#include "core/render/PageGeometry.h"

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    const std::int64_t product = std::int64_t(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const std::uint64_t num =
        product < 0 ? std::uint64_t(0) - std::uint64_t(product) : std::uint64_t(product);
    // Magnitudes are taken in unsigned 64 bits, so that c = INT_MIN and the most negative product
    // can be negated without overflow.
    const std::uint64_t den = c < 0 ? std::uint64_t(0) - std::uint64_t(std::int64_t(c)) : std::uint64_t(c);
    // Rounds half away from zero on the magnitude.
    const std::uint64_t quotient = (num + den / 2) / den;
    if (negative) {
        // A negative result may reach INT_MAX + 1 in magnitude, which is INT_MIN. For example,
        // MulDiv(-7, 1, 2) gives a quotient of (7 + 1) / 2 = 4 and returns -4.
        if (quotient > std::uint64_t(INT_MAX) + 1)
            return -1;
        return int(-std::int64_t(quotient));
    }
    if (quotient > std::uint64_t(INT_MAX))
        return -1;
    return int(quotient);
}

// Saturation is checked before converting, because nearbyintl outside the int range would not
// convert cleanly. For example, 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(long double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<long double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<long double>(INT_MIN))
        return INT_MIN;
    // The default rounding mode rounds to nearest, halves to even; we never change it.
    return int(std::nearbyintl(value));
}

namespace {

// a - b, saturated to the int range.
int SaturatedSub(int a, int b) {
    const std::int64_t d = std::int64_t(a) - b;
    return d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : int(d);
}

} // namespace

TPageGeometry ComputePageGeometry(int imgW, int imgH, int physicalWidth, int physicalHeight, int logPixelsX,
                                  int logPixelsY, double shiftX, double shiftY, double shiftW,
                                  double shiftH) {
    // Pixels per millimetre: dots per inch divided by 25.4. At 300 dpi a 2 mm shift is 23.62,
    // which becomes 24 pixels.
    const long double kx = static_cast<long double>(logPixelsX) / 25.4L;
    const long double ky = static_cast<long double>(logPixelsY) / 25.4L;
    TPageGeometry g;
    g.OffX = RoundHalfEven(kx * shiftX);
    g.OffY = RoundHalfEven(ky * shiftY);
    g.AreaW = SaturatedSub(physicalWidth, RoundHalfEven(kx * shiftW));
    g.AreaH = SaturatedSub(physicalHeight, RoundHalfEven(ky * shiftH));
    // Offsets and area are still returned here, so a caller can draw the page preview without a
    // picture.
    if (imgW <= 0 || imgH <= 0 || g.AreaW <= 0 || g.AreaH <= 0)
        return g;

    // Cover: the side whose aspect is the tighter one is matched, the other one overflows.
    const long double imageAspect = static_cast<long double>(imgW) / imgH;
    const long double areaAspect = static_cast<long double>(g.AreaW) / g.AreaH;
    int w, h;
    // A picture that is relatively wider gets the area's height, and its width runs over. For
    // 4000x3000 on a 2400x3000 area, 1.333 >= 0.8, so w = 4000 and h = 3000.
    if (imageAspect >= areaAspect) {
        w = MulDiv(imgW, g.AreaH, imgH);
        h = g.AreaH;
    } else {
        w = g.AreaW;
        h = MulDiv(imgH, g.AreaW, imgW);
    }
    // MulDiv gives -1 on overflow: an absurd aspect ratio draws nothing rather than garbage.
    if (w > 0 && h > 0) {
        g.W = w;
        g.H = h;
    }
    return g;
}

// The same cover rule as the page, applied against the control's size.
QSize LeftPreviewSize(int imgW, int imgH, int cw, int ch) {
    if (imgW <= 0 || imgH <= 0 || cw <= 0 || ch <= 0)
        return QSize();
    const double imageAspect = double(imgW) / imgH;
    const double controlAspect = double(cw) / ch;
    const QSize size =
        imageAspect >= controlAspect ? QSize(MulDiv(imgW, ch, imgH), ch) : QSize(cw, MulDiv(imgH, cw, imgW));
    return size.width() > 0 && size.height() > 0 ? size : QSize();
}

TRightPreview RightPreview(const TPageGeometry& geometry, int tw, int th) {
    TRightPreview preview;
    if (geometry.AreaW <= 0 || geometry.AreaH <= 0 || tw <= 0 || th <= 0)
        return preview;
    const double areaAspect = double(geometry.AreaW) / geometry.AreaH;
    const double targetAspect = double(tw) / th;
    int pw, ph;
    // The bitmap covers tw x th in the area's aspect: a wider area gets height th and a scaled
    // width.
    if (areaAspect >= targetAspect) {
        pw = MulDiv(geometry.AreaW, th, geometry.AreaH);
        ph = th;
    } else {
        pw = tw;
        ph = MulDiv(geometry.AreaH, tw, geometry.AreaW);
    }
    if (pw <= 0 || ph <= 0)
        return preview;
    preview.Bitmap = QSize(pw, ph);
    // The bitmap size is set even without a picture, so an empty page can still be shown.
    if (geometry.W <= 0 || geometry.H <= 0)
        return preview; // no picture to draw
    // Page pixels per preview pixel. The offsets are divided by these, and the draw rectangle
    // takes the bitmap's full size.
    const long double sx = static_cast<long double>(geometry.W) / pw;
    const long double sy = static_cast<long double>(geometry.H) / ph;
    preview.Draw = QRect(RoundHalfEven(geometry.OffX / sx), RoundHalfEven(geometry.OffY / sy), pw, ph);
    return preview;
}
