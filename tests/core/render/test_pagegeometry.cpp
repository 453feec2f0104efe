/*
 * Table-driven tests for the page-layout arithmetic. MulDiv is checked for rounded a*b/c,
 * RoundHalfEven for banker's rounding with saturation, and ComputePageGeometry for cover-fitting a
 * picture over the printable area after millimetre shifts and size corrections. The tests also
 * check the left and right preview sizes derived from that geometry, and for each function the
 * degenerate inputs that must yield zero, empty or -1 results.
 */
#include "core/render/PageGeometry.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct MulDivCase {
    int a, b, c, expected;
};

// Halves round away from zero and the product is taken in 64 bits. A zero divisor and a result
// outside int are both expected as -1. Example: 6000*3600/4000 = 5400.
const MulDivCase kMulDiv[] = {
    {6000, 3600, 4000, 5400},
    {5, 3, 2, 8},   // 7.5 away from zero
    {-5, 3, 2, -8}, // -7.5 away from zero
    {5, -3, 2, -8},
    {5, 3, -2, -8},
    {-5, -3, -2, -8}, // 15 / -2
    {-5, -3, 2, 8},
    {7, 1, 2, 4}, // 3.5
    {1, 1, 3, 0}, // 0.33
    {2, 1, 3, 1}, // 0.67
    {-2, 1, 3, -1},
    {-1, 1, 3, 0},
    {10, 10, 0, -1}, // no divisor
    {0, 10, 0, -1},
    {0, 10, 7, 0},
    {65536, 65536, 65536, 65536}, // the product needs 64 bits
    {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {INT_MAX, 2, 1, -1}, // overflow
    {INT_MIN, 1, 1, INT_MIN},
    {INT_MIN, -1, 1, -1}, // 2^31 does not fit
    {INT_MIN, 2, -2, -1},
    {1000000, 1000000, 1000, 1000000000},
};

TEST(MulDiv, Table) {
    for (const MulDivCase& c : kMulDiv)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(RoundHalfEven, HalvesAndLimits) {
    // Exact halves go to the even neighbour, so both 0.5 and -0.5 give 0. Values beyond int
    // saturate at INT_MAX or INT_MIN, and NaN gives 0.
    const struct {
        long double value;
        int expected;
    } cases[] = {{0.5L, 0},         {1.5L, 2},
                 {2.5L, 2},         {-0.5L, 0},
                 {-1.5L, -2},       {2.4999L, 2},
                 {-2.6L, -3},       {1e30L, INT_MAX},
                 {-1e30L, INT_MIN}, {std::numeric_limits<long double>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << double(c.value);
}

struct GeometryCase {
    const char* name;
    int imgW, imgH, physW, physH, dpiX, dpiY;
    long double shiftX, shiftY, shiftW, shiftH;
    TPageGeometry expected;
};

// Worked from the table: a picture of 1800x1200 on a 1200x1800 area matches the height, with width
// 1800*1800/1200 = 2700. A 10 mm correction at 300 dpi removes 118 pixels (1200 to 1082) and 5 mm
// removes 59 (1800 to 1741). The width then follows the aspect: 1741*1200/1800 = 1160.67, which
// rounds to 1161.
const GeometryCase kGeometry[] = {
    // The sheet's own aspect covers the sheet exactly.
    {"same aspect, same size", 1200, 1800, 1200, 1800, 300, 300, 0, 0, 0, 0, {0, 0, 1200, 1800, 1200, 1800}},
    {"same aspect, larger", 4000, 6000, 1200, 1800, 300, 300, 0, 0, 0, 0, {0, 0, 1200, 1800, 1200, 1800}},
    // Wider than the sheet: the height is matched, the width overflows.
    {"wider", 1800, 1200, 1200, 1800, 300, 300, 0, 0, 0, 0, {0, 0, 1200, 1800, 2700, 1800}},
    {"wider 24 MP", 6000, 4000, 2400, 3600, 300, 300, 0, 0, 0, 0, {0, 0, 2400, 3600, 5400, 3600}},
    // Taller: the width is matched.
    {"taller", 1000, 3000, 1200, 1800, 300, 300, 0, 0, 0, 0, {0, 0, 1200, 1800, 1200, 3600}},
    // Shifts: 2 mm at 600 dpi is 47.24 pixels.
    {"shift x", 4000, 6000, 2400, 3600, 600, 600, 2, 0, 0, 0, {47, 0, 2400, 3600, 2400, 3600}},
    {"shift y negative", 4000, 6000, 2400, 3600, 600, 600, 0, -2, 0, 0, {0, -47, 2400, 3600, 2400, 3600}},
    {"shift by axis dpi", 4000, 6000, 2400, 3600, 600, 300, 1, 1, 0, 0, {24, 12, 2400, 3600, 2400, 3600}},
    // Width and height corrections shrink the area: 10 mm = 118.1, 5 mm = 59.06 pixels at 300 dpi.
    {"area corrections", 1200, 1800, 1200, 1800, 300, 300, 0, 0, 10, 5, {0, 0, 1082, 1741, 1161, 1741}},
    {"negative correction grows",
     1200,
     1800,
     1200,
     1800,
     300,
     300,
     0,
     0,
     0,
     -5,
     {0, 0, 1200, 1859, 1239, 1859}},
    // Nothing to cover with.
    {"empty picture", 0, 100, 1200, 1800, 300, 300, 1, 0, 0, 0, {12, 0, 1200, 1800, 0, 0}},
    {"area gone", 1200, 1800, 1200, 1800, 300, 300, 0, 0, 200, 0, {0, 0, -1162, 1800, 0, 0}},
    {"absurd aspect", INT_MAX, 1, 1200, 1800, 300, 300, 0, 0, 0, 0, {0, 0, 1200, 1800, 0, 0}},
};

// SCOPED_TRACE labels each failure with the case name, since the six comparisons below share no
// other label.
TEST(PageGeometry, Table) {
    for (const GeometryCase& c : kGeometry) {
        const TPageGeometry g = ComputePageGeometry(c.imgW, c.imgH, c.physW, c.physH, c.dpiX, c.dpiY,
                                                    c.shiftX, c.shiftY, c.shiftW, c.shiftH);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(g.OffX, c.expected.OffX);
        EXPECT_EQ(g.OffY, c.expected.OffY);
        EXPECT_EQ(g.AreaW, c.expected.AreaW);
        EXPECT_EQ(g.AreaH, c.expected.AreaH);
        EXPECT_EQ(g.W, c.expected.W);
        EXPECT_EQ(g.H, c.expected.H);
    }
}

TEST(PageGeometry, CoverNeverLeavesAGap) {
    // Whatever the picture's aspect, the rectangle covers the area and matches it along one side.
    for (int w = 100; w <= 3000; w += 97) {
        for (int h = 100; h <= 3000; h += 131) {
            const TPageGeometry g = ComputePageGeometry(w, h, 1200, 1800, 300, 300, 0, 0, 0, 0);
            EXPECT_GE(g.W, g.AreaW) << w << "x" << h;
            EXPECT_GE(g.H, g.AreaH) << w << "x" << h;
            // Cover fit: neither side falls short of the area, and at least one matches it
            // exactly, so no margin is left and no more than one side overflows.
            EXPECT_TRUE(g.W == g.AreaW || g.H == g.AreaH) << w << "x" << h;
        }
    }
}

TEST(Previews, LeftPreview) {
    // The target is covered like the page: 1200x1800 into 300x200 matches the width, giving
    // 300x450. 4000x1000 matches the height, giving 800x200. A zero dimension on either side gives
    // an empty size.
    EXPECT_EQ(LeftPreviewSize(1800, 1200, 300, 200), QSize(300, 200));
    EXPECT_EQ(LeftPreviewSize(1200, 1800, 300, 200), QSize(300, 450));
    EXPECT_EQ(LeftPreviewSize(4000, 1000, 300, 200), QSize(800, 200));
    EXPECT_EQ(LeftPreviewSize(0, 1800, 300, 200), QSize());
    EXPECT_EQ(LeftPreviewSize(1200, 1800, 300, 0), QSize());
}

TEST(Previews, RightPreview) {
    const TPageGeometry g{47, 20, 1200, 1800, 2700, 1800};
    // The area's aspect equals the target's: 200 x 300; the picture 13.5 x 6 times smaller.
    TRightPreview p = RightPreview(g, 200, 300);
    EXPECT_EQ(p.Bitmap, QSize(200, 300));
    EXPECT_EQ(p.Draw, QRect(3, 3, 200, 300));
    // A square target: 300 x 450, scales 9 and 4.
    p = RightPreview(g, 300, 300);
    EXPECT_EQ(p.Bitmap, QSize(300, 450));
    EXPECT_EQ(p.Draw, QRect(5, 5, 300, 450));
    // A wide area on a tall target.
    p = RightPreview(TPageGeometry{0, -90, 1800, 1200, 1800, 2700}, 100, 100);
    EXPECT_EQ(p.Bitmap, QSize(150, 100));
    EXPECT_EQ(p.Draw, QRect(0, -3, 150, 100)); // sy = 27: -90 / 27 = -3.33
}

TEST(Previews, DegenerateGivesEmpty) {
    // A zero area leaves nothing to preview. A zero picture size keeps the bitmap but gives a null
    // draw rectangle, and a zero target gives an empty bitmap.
    TRightPreview p = RightPreview(TPageGeometry{0, 0, 0, 1800, 0, 0}, 200, 300);
    EXPECT_TRUE(p.Bitmap.isEmpty());
    EXPECT_TRUE(p.Draw.isNull());
    p = RightPreview(TPageGeometry{5, 5, 1200, 1800, 0, 0}, 200, 300);
    EXPECT_EQ(p.Bitmap, QSize(200, 300));
    EXPECT_TRUE(p.Draw.isNull());
    p = RightPreview(TPageGeometry{5, 5, 1200, 1800, 1200, 1800}, 0, 300);
    EXPECT_TRUE(p.Bitmap.isEmpty());
}

} // namespace
