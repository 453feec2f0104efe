#include "PrintingTestSupport.h"
#include "core/printing/PageRaster.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Keeps what is written, and how: the sheet and the largest band.
class TCaptureSink : public IPageSink {
public:
    TCaptureSink(int width, int height) : Sheet(width, height, QImage::Format_RGB888) {
        Sheet.fill(Qt::black);
    }
    int Width() const override { return Sheet.width(); }
    int Height() const override { return Sheet.height(); }
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override {
        ASSERT_GE(stride, qsizetype(Width()) * 3);
        ASSERT_LE(Rows + rows, Height());
        for (int row = 0; row < rows; ++row)
            std::memcpy(Sheet.scanLine(Rows + row), rgb + stride * row, size_t(Width()) * 3);
        Rows += rows;
        ++Calls;
        LargestBand = std::max(LargestBand, rows);
    }

    QImage Sheet;
    int Rows = 0;
    int Calls = 0;
    int LargestBand = 0;
};

// Every pixel its own colour.
QImage Pattern(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + (y / 256)));
    return image.convertToFormat(format);
}

TEST(PageRaster, PortraitIsCopiedPixelForPixel) {
    const QImage page = Pattern(300, 200);
    TCaptureSink sink(300, 200);
    WritePageImage(sink, page, false);
    EXPECT_EQ(sink.Rows, 200);
    EXPECT_EQ(sink.Sheet, page.convertToFormat(QImage::Format_RGB888));
    EXPECT_GT(sink.Calls, 1); // streamed in bands, not as one block
    EXPECT_LE(sink.LargestBand, 64);
}

// Page pixel (x, y) goes to sheet pixel (y, sheetHeight - 1 - x): the page's top edge on the sheet's
// left edge, its top-left corner in the sheet's bottom-left corner.
TEST(PageRaster, LandscapeTurnsCounterClockwise) {
    QImage page(5, 3, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setPixel(0, 0, qRgb(255, 0, 0)); // top-left
    page.setPixel(4, 0, qRgb(0, 255, 0)); // top-right
    page.setPixel(0, 2, qRgb(0, 0, 255)); // bottom-left
    TCaptureSink sink(3, 5);
    WritePageImage(sink, page, true);
    EXPECT_EQ(sink.Sheet.pixel(0, 4), qRgb(255, 0, 0)); // bottom-left of the sheet
    EXPECT_EQ(sink.Sheet.pixel(0, 0), qRgb(0, 255, 0)); // top-left
    EXPECT_EQ(sink.Sheet.pixel(2, 4), qRgb(0, 0, 255)); // bottom-right
    EXPECT_EQ(sink.Sheet.pixel(2, 0), qRgb(255, 255, 255));
}

TEST(PageRaster, LandscapeEveryPixel) {
    const QImage page = Pattern(300, 130);
    TCaptureSink sink(130, 300);
    WritePageImage(sink, page, true);
    EXPECT_EQ(sink.Rows, 300);
    EXPECT_LE(sink.LargestBand, 64);
    int wrong = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 130; ++x)
            wrong += sink.Sheet.pixel(x, y) != page.pixel(300 - 1 - y, x);
    EXPECT_EQ(wrong, 0);
}

TEST(PageRaster, SheetSizeDecides) {
    const QImage page = Pattern(4, 4);
    // A larger sheet: white where the page does not reach.
    TCaptureSink larger(6, 5);
    WritePageImage(larger, page, false);
    EXPECT_EQ(larger.Sheet.pixel(3, 3), page.pixel(3, 3));
    EXPECT_EQ(larger.Sheet.pixel(5, 0), qRgb(255, 255, 255));
    EXPECT_EQ(larger.Sheet.pixel(0, 4), qRgb(255, 255, 255));
    // A smaller one: the page is cut.
    TCaptureSink smaller(2, 3);
    WritePageImage(smaller, page, false);
    EXPECT_EQ(smaller.Sheet, page.copy(0, 0, 2, 3).convertToFormat(QImage::Format_RGB888));
    // Landscape on a larger sheet: the page's top-left stays in the sheet's bottom-left corner.
    TCaptureSink turned(6, 6);
    WritePageImage(turned, page, true);
    EXPECT_EQ(turned.Sheet.pixel(0, 5), page.pixel(0, 0));
    EXPECT_EQ(turned.Sheet.pixel(3, 2), page.pixel(3, 3));
    EXPECT_EQ(turned.Sheet.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(turned.Sheet.pixel(5, 5), qRgb(255, 255, 255));
}

TEST(PageRaster, AnyImageFormat) {
    const QImage page = Pattern(40, 30);
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_BGR888}) {
        SCOPED_TRACE(int(format));
        TCaptureSink sink(40, 30);
        WritePageImage(sink, page.convertToFormat(format), false);
        EXPECT_EQ(sink.Sheet, page.convertToFormat(QImage::Format_RGB888));
    }
}

TEST(PageRaster, NullPageIsAnError) {
    TCaptureSink sink(4, 4);
    try {
        WritePageImage(sink, QImage(), false);
        ADD_FAILURE() << "no TPrintError";
    } catch (const TPrintError& error) {
        EXPECT_STREQ(error.what(), "Изображение страницы пустое");
    }
    EXPECT_EQ(sink.Calls, 0);
}

} // namespace
