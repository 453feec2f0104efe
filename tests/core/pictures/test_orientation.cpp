// The EXIF orientation: read from an Exif block in either byte order, and applied so that the picture
// stands the way it was shot.
#include "core/pictures/Orientation.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The corners of a picture, clockwise from the top left.
struct TCorners {
    QRgb TopLeft, TopRight, BottomRight, BottomLeft;
};

TCorners CornersOf(const QImage& image) {
    const int r = image.width() - 1, b = image.height() - 1;
    return {image.pixel(0, 0), image.pixel(r, 0), image.pixel(r, b), image.pixel(0, b)};
}

TEST(Orientation, EachOrientationStandsThePictureUp) {
    // 3 x 2 as stored, a colour in each corner and grey between.
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               white = qRgb(255, 255, 255);
    QImage stored(3, 2, QImage::Format_ARGB32);
    stored.fill(qRgb(128, 128, 128));
    stored.setPixel(0, 0, red);
    stored.setPixel(2, 0, green);
    stored.setPixel(2, 1, blue);
    stored.setPixel(0, 1, white);
    // What each corner of the picture as shot shows, from the EXIF definitions: where the stored first
    // row and first column lie in it.
    const struct {
        int orientation;
        int width, height;
        TCorners corners;
    } cases[] = {
        {1, 3, 2, {red, green, blue, white}}, // row 0 at the top, column 0 on the left
        {2, 3, 2, {green, red, white, blue}}, // row 0 at the top, column 0 on the right
        {3, 3, 2, {blue, white, red, green}}, // row 0 at the bottom, column 0 on the right
        {4, 3, 2, {white, blue, green, red}}, // row 0 at the bottom, column 0 on the left
        {5, 2, 3, {red, white, blue, green}}, // row 0 on the left, column 0 at the top
        {6, 2, 3, {white, red, green, blue}}, // row 0 on the right, column 0 at the top
        {7, 2, 3, {blue, green, red, white}}, // row 0 on the right, column 0 at the bottom
        {8, 2, 3, {green, blue, white, red}}, // row 0 on the left, column 0 at the bottom
        {0, 3, 2, {red, green, blue, white}}, // not an orientation: as stored
        {9, 3, 2, {red, green, blue, white}},
    };
    for (const auto& c : cases) {
        const QImage turned = ApplyOrientation(stored, c.orientation);
        ASSERT_EQ(turned.size(), QSize(c.width, c.height)) << c.orientation;
        EXPECT_EQ(turned.format(), QImage::Format_ARGB32) << c.orientation;
        const TCorners got = CornersOf(turned);
        EXPECT_EQ(got.TopLeft, c.corners.TopLeft) << c.orientation;
        EXPECT_EQ(got.TopRight, c.corners.TopRight) << c.orientation;
        EXPECT_EQ(got.BottomRight, c.corners.BottomRight) << c.orientation;
        EXPECT_EQ(got.BottomLeft, c.corners.BottomLeft) << c.orientation;
        EXPECT_EQ(OrientationSwapsSides(c.orientation), c.width == 2) << c.orientation;
    }
}

// An Exif block with one directory of the given entries (tag, type, count, value), in either order.
std::vector<unsigned char> Exif(bool bigEndian, const std::vector<std::array<std::uint32_t, 4>>& entries) {
    std::vector<unsigned char> b;
    const auto u16 = [&](std::uint32_t v) {
        b.push_back(static_cast<unsigned char>(bigEndian ? v >> 8 : v));
        b.push_back(static_cast<unsigned char>(bigEndian ? v : v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);
    u16(std::uint32_t(entries.size()));
    for (const auto& e : entries) {
        u16(e[0]);
        u16(e[1]);
        u32(e[2]);
        if (e[1] == 3) {
            u16(e[3]);
            u16(0);
        } else {
            u32(e[3]);
        }
    }
    u32(0);
    return b;
}

TEST(Orientation, ReadFromExifBlocks) {
    const auto cut = [](std::vector<unsigned char> b, size_t size) {
        b.resize(size);
        return b;
    };
    const struct {
        const char* name;
        std::vector<unsigned char> block;
        int orientation;
    } cases[] = {
        {"Intel order", Exif(false, {{274, 3, 1, 6}}), 6},
        {"Motorola order", Exif(true, {{274, 3, 1, 8}}), 8},
        {"after other tags", Exif(true, {{271, 2, 4, 0}, {272, 2, 4, 0}, {274, 3, 1, 3}}), 3},
        {"no orientation tag", Exif(false, {{271, 2, 4, 0}}), 1},
        {"value out of range", Exif(false, {{274, 3, 1, 9}}), 1},
        {"value zero", Exif(false, {{274, 3, 1, 0}}), 1},
        {"not a short", Exif(false, {{274, 4, 1, 6}}), 1},
        {"directory cut short", cut(Exif(false, {{271, 2, 4, 0}, {274, 3, 1, 6}}), 20), 1},
        {"directory past the end", cut(Exif(false, {{274, 3, 1, 6}}), 9), 1},
        {"not a TIFF structure", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, 1},
        {"empty", {}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExifOrientation(c.block.data(), c.block.size()), c.orientation) << c.name;
}

} // namespace
