#pragma once

#include <QRect>
#include <QSize>

// Where a picture goes on the printer's page, and the sizes of its two small previews. All sizes are
// in pixels; the picture always covers the area it is given (aspect kept, the overflow is cut later).

// (a * b) / c with a 64-bit intermediate, rounded to the nearest integer, halves away from zero; -1 when
// c is 0 or the result does not fit in 32 bits (as the Windows function of that name).
int MulDiv(int a, int b, int c);

// The picture's rectangle on the page, relative to the printable region's origin: (OffX, OffY, W, H).
// AreaW x AreaH is the area the picture has to cover (the page less the width and height corrections).
struct TPageGeometry {
    int OffX = 0;
    int OffY = 0;
    int AreaW = 0;
    int AreaH = 0;
    int W = 0;
    int H = 0;
    QRect Rect() const { return QRect(OffX, OffY, W, H); }
};

// Shifts and size corrections in millimetres; the page size in device pixels at the given resolution.
// A degenerate picture or area (no pixels) gives W = H = 0.
TPageGeometry ComputePageGeometry(int imgW, int imgH, int physicalWidth, int physicalHeight, int logPixelsX,
                                  int logPixelsY, double shiftX, double shiftY, double shiftW, double shiftH);

// The picture's preview covering a cw x ch control; empty for degenerate sizes.
QSize LeftPreviewSize(int imgW, int imgH, int cw, int ch);

// The page preview: a bitmap covering tw x th in the area's aspect, and where the picture is drawn into it.
struct TRightPreview {
    QSize Bitmap;
    QRect Draw;
};
TRightPreview RightPreview(const TPageGeometry& geometry, int tw, int th);

// Nearest integer, halves to even; saturates at the int range, NaN gives 0.
int RoundHalfEven(long double value);
