#include "RenderSupport.h"
#include "core/printing/PageRaster.h"
#include "core/render/PageRenderer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kYellow = qRgb(255, 255, 0);

// Red top-left, green top-right, blue bottom-left, yellow bottom-right.
QImage Quadrants(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kYellow));
    return image;
}

TDeviceCaps Caps(int physW, int physH, int offX, int offY, int horz, int vert, bool landscape = false) {
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 300;
    caps.PhysicalWidth = physW;
    caps.PhysicalHeight = physH;
    caps.PhysicalOffsetX = offX;
    caps.PhysicalOffsetY = offY;
    caps.HorzRes = horz;
    caps.VertRes = vert;
    caps.Landscape = landscape;
    return caps;
}

// Counts the sheet pixels of `rect` that are not `colour`.
int Mismatches(const QImage& sheet, const QRect& rect, QRgb colour) {
    int wrong = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            wrong += SheetPixel(sheet, x, y) != colour;
    return wrong;
}

// Counts the sheet pixels outside `rect` that are not white.
int NotWhiteOutside(const QImage& sheet, const QRect& rect) {
    int wrong = 0;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            wrong += !rect.contains(x, y) && SheetPixel(sheet, x, y) != kWhite;
    return wrong;
}

TEST(RenderPage, PortraitQuadrantsLandWhereExpected) {
    TCollectingSink sink(300, 400);
    // Printable region from (5, 6); the picture 10, 20 further in, five times its size.
    RenderPage(Quadrants(40, 40), QRect(10, 20, 200, 200), Caps(300, 400, 5, 6, 290, 388), sink);
    ASSERT_EQ(sink.Written, 400);
    const QImage& s = sink.Sheet;
    // Each quadrant is 100 x 100 on the sheet; 12 pixels next to the inner borders blend.
    EXPECT_EQ(Mismatches(s, QRect(15, 26, 88, 88), kRed), 0);
    EXPECT_EQ(Mismatches(s, QRect(127, 26, 88, 88), kGreen), 0);
    EXPECT_EQ(Mismatches(s, QRect(15, 138, 88, 88), kBlue), 0);
    EXPECT_EQ(Mismatches(s, QRect(127, 138, 88, 88), kYellow), 0);
    EXPECT_EQ(NotWhiteOutside(s, QRect(15, 26, 200, 200)), 0);
}

TEST(RenderPage, ClippedToThePrintableRegion) {
    TCollectingSink sink(260, 400);
    QImage grey(50, 60, QImage::Format_RGB32);
    grey.fill(qRgb(100, 110, 120));
    // The picture reaches past the printable region on every side.
    RenderPage(grey, QRect(-30, -40, 300, 420), Caps(260, 400, 20, 30, 200, 300), sink);
    const QRect printable(20, 30, 200, 300);
    EXPECT_EQ(Mismatches(sink.Sheet, printable, qRgb(100, 110, 120)), 0);
    EXPECT_EQ(NotWhiteOutside(sink.Sheet, printable), 0);
}

TEST(RenderPage, ClippedToTheSheet) {
    // The caps promise more than the sheet has: the sheet decides.
    TCollectingSink sink(100, 120);
    QImage grey(10, 10, QImage::Format_RGB32);
    grey.fill(qRgb(30, 40, 50));
    RenderPage(grey, QRect(50, 60, 500, 500), Caps(1000, 1000, 0, 0, 1000, 1000), sink);
    EXPECT_EQ(Mismatches(sink.Sheet, QRect(50, 60, 50, 60), qRgb(30, 40, 50)), 0);
    EXPECT_EQ(NotWhiteOutside(sink.Sheet, QRect(50, 60, 50, 60)), 0);
}

TEST(RenderPage, NothingToDrawGivesAWhiteSheet) {
    const QImage quadrants = Quadrants(4, 4);
    const struct {
        QImage picture;
        QRect rect;
    } cases[] = {{QImage(), QRect(0, 0, 50, 50)},
                 {quadrants, QRect(0, 0, 0, 0)},
                 {quadrants, QRect(500, 0, 50, 50)},    // beyond the sheet
                 {quadrants, QRect(-60, -60, 50, 50)}}; // before it
    for (const auto& c : cases) {
        TCollectingSink sink(64, 80);
        RenderPage(c.picture, c.rect, Caps(64, 80, 0, 0, 64, 80), sink, 16);
        EXPECT_EQ(sink.Written, 80);
        EXPECT_EQ(sink.Calls, 5);
        EXPECT_EQ(NotWhiteOutside(sink.Sheet, QRect()), 0);
    }
}

TEST(RenderPage, LandscapeTurnsThePageCounterClockwise) {
    // The page is 400 x 300 (landscape), the sheet 300 x 400 (portrait).
    TCollectingSink sink(300, 400);
    RenderPage(Quadrants(40, 30), QRect(0, 0, 400, 300), Caps(400, 300, 0, 0, 400, 300, true), sink);
    const QImage& s = sink.Sheet;
    // The page's top-left corner (red) is the sheet's bottom-left, its top-right (green) the sheet's
    // top-left, its bottom-left (blue) the sheet's bottom-right, its bottom-right (yellow) the top-right.
    EXPECT_EQ(SheetPixel(s, 0, 399), kRed);
    EXPECT_EQ(SheetPixel(s, 0, 0), kGreen);
    EXPECT_EQ(SheetPixel(s, 299, 399), kBlue);
    EXPECT_EQ(SheetPixel(s, 299, 0), kYellow);
    // Whole quadrants, away from the blended middle: sheet x = page y, sheet y = 399 - page x.
    EXPECT_EQ(Mismatches(s, QRect(0, 220, 130, 180), kRed), 0);
    EXPECT_EQ(Mismatches(s, QRect(0, 0, 130, 180), kGreen), 0);
    EXPECT_EQ(Mismatches(s, QRect(170, 220, 130, 180), kBlue), 0);
    EXPECT_EQ(Mismatches(s, QRect(170, 0, 130, 180), kYellow), 0);
}

TEST(RenderPage, LandscapeMarginsAndOffsets) {
    // Page 400 x 300 with printable region (10, 20, 370, 260); the picture at (5, 5) inside it.
    TCollectingSink sink(300, 400);
    QImage grey(8, 8, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    RenderPage(grey, QRect(5, 5, 100, 50), Caps(400, 300, 10, 20, 370, 260, true), sink);
    // Page rectangle (15, 25, 100, 50): page x 15..114 is sheet y 284..385, page y 25..74 is sheet x.
    const QRect onSheet(25, 400 - 115, 50, 100);
    EXPECT_EQ(Mismatches(sink.Sheet, onSheet, qRgb(90, 90, 90)), 0);
    EXPECT_EQ(NotWhiteOutside(sink.Sheet, onSheet), 0);
}

TEST(RenderPage, LandscapeAgreesWithWritePageImage) {
    // The same page drawn upright and turned by the page raster gives the sheet RenderPage makes. Large
    // enough for the work to be shared between threads where the machine has them.
    const QImage picture = NoiseImage(70, 50, 21);
    const QRect rect(-7, 12, 810, 590);
    const TDeviceCaps upright = Caps(800, 600, 6, 4, 780, 590, false);
    TDeviceCaps landscape = upright;
    landscape.Landscape = true;
    TCollectingSink page(800, 600);
    RenderPage(picture, rect, upright, page, 50);
    TCollectingSink turned(600, 800);
    WritePageImage(turned, page.Sheet, true);
    TCollectingSink direct(600, 800);
    RenderPage(picture, rect, landscape, direct, 64);
    EXPECT_EQ(direct.Sheet, turned.Sheet);
}

TEST(RenderPage, BandHeightDoesNotChangeTheSheet) {
    const QImage picture = NoiseImage(123, 77, 42, true);
    for (const bool landscape : {false, true}) {
        const int w = 150, h = 190;
        const TDeviceCaps caps =
            landscape ? Caps(h, w, 4, 3, h - 9, w - 8, true) : Caps(w, h, 4, 3, w - 9, h - 8);
        const QRect rect(-11, 6, 260, 170);
        TCollectingSink reference(w, h);
        RenderPage(picture, rect, caps, reference, h);
        ASSERT_EQ(reference.Calls, 1);
        ASSERT_GT(Mismatches(reference.Sheet, QRect(0, 0, w, h), kWhite), w * h / 2); // something was drawn
        for (const int band : {1, 7, 64}) {
            TCollectingSink sink(w, h);
            RenderPage(picture, rect, caps, sink, band);
            EXPECT_EQ(sink.Calls, (h + band - 1) / band);
            EXPECT_EQ(sink.Sheet, reference.Sheet) << "band " << band << " landscape " << landscape;
        }
    }
}

// A sink slower than the drawing: bands wait in line for it, and none may be drawn over before it is taken.
class TSlowSink : public TCollectingSink {
public:
    using TCollectingSink::TCollectingSink;
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TCollectingSink::WriteRows(rgb, stride, rows);
    }
};

TEST(RenderPage, BandsWaitingForASlowSinkArriveIntact) {
    const QImage picture = NoiseImage(123, 77, 7, false);
    for (const bool landscape : {false, true}) {
        const int w = 150, h = 190;
        const TDeviceCaps caps = landscape ? Caps(h, w, 0, 0, h, w, true) : Caps(w, h, 0, 0, w, h);
        const QRect rect(0, 0, landscape ? h : w, landscape ? w : h);
        TCollectingSink reference(w, h);
        RenderPage(picture, rect, caps, reference, h);
        TSlowSink slow(w, h);
        RenderPage(picture, rect, caps, slow, 5);
        EXPECT_EQ(slow.Calls, 38);
        EXPECT_EQ(slow.Sheet, reference.Sheet) << "landscape " << landscape;
    }
}

class TRefusingSink : public TCollectingSink {
public:
    using TCollectingSink::TCollectingSink;
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override {
        if (Calls == 2)
            throw TPrintError("refused");
        TCollectingSink::WriteRows(rgb, stride, rows);
    }
};

TEST(RenderPage, SinkErrorsReachTheCaller) {
    TRefusingSink sink(100, 100);
    EXPECT_THROW(
        RenderPage(Quadrants(10, 10), QRect(0, 0, 100, 100), Caps(100, 100, 0, 0, 100, 100), sink, 10),
        TPrintError);
    EXPECT_EQ(sink.Written, 20);
}

} // namespace
