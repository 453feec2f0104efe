/*
 * Test doubles for rendering: TCollectingSink takes rows through IPageSink into one RGB888 Sheet
 * and counts rows and calls, NoiseImage builds a picture that repeats for the same seed, and
 * SheetPixel reads a sheet with alpha forced to 255 so it can be compared with opaque noise.
 */
#pragma once

#include "core/printing/PrintSystem.h"

#include <QImage>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

// A sheet that keeps what it is sent, for looking at afterwards.
class TCollectingSink : public IPageSink {
public:
    TCollectingSink(int width, int height) : Sheet(width, height, QImage::Format_RGB888) {
        // Black marks rows that were never written.
        Sheet.fill(Qt::black);
    }
    int Width() const override { return Sheet.width(); }
    int Height() const override { return Sheet.height(); }
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override {
        // The failed assertion returns from WriteRows before any copying, so rows past the sheet's
        // bottom are never written.
        ASSERT_LE(Written + rows, Sheet.height());
        for (int r = 0; r < rows; ++r)
            std::memcpy(Sheet.scanLine(Written + r), rgb + r * stride, size_t(Sheet.width()) * 3);
        Written += rows;
        ++Calls;
    }

    QImage Sheet;
    int Written = 0;
    int Calls = 0;
};

// Pixels of random colours (alpha 255 unless withAlpha).
inline QImage NoiseImage(int width, int height, unsigned seed, bool withAlpha = false) {
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned v = random();
            line[x] = withAlpha ? v : (v | 0xFF000000u);
        }
    }
    return image;
}

inline QRgb SheetPixel(const QImage& sheet, int x, int y) {
    return sheet.pixel(x, y) | 0xFF000000u;
}
