/*
 * Turns a printer's device caps into the labels and three scaled rectangles of TPaperDrawing.
 * Device pixels become millimetres through each axis's resolution. A rectangle with the
 * proportions of the printable area (HorzRes:VertRes) is fitted into the panel, and millimetre
 * lengths are scaled by that rectangle's pixels per millimetre of physical sheet.
 */
#include "core/formats/PaperDrawing.h"

#include "core/render/PageGeometry.h"

#include <cmath>

namespace {
// Whole millimetres, halves to even, with the unit.
QString Millimetres(float value) {
    // nearbyint follows the current rounding mode; the default mode sends 2.5 to "2 мм".
    return QString::number(static_cast<long long>(std::nearbyint(value))) + QStringLiteral(" мм");
}

int Round(float value) {
    return int(std::nearbyint(value));
}
} // namespace

TPaperDrawing ComputePaperDrawing(const TDeviceCaps& caps, QSize panel, float formatWidthMM,
                                  float formatHeightMM) {
    TPaperDrawing d;
    // Any zero or negative value would divide by zero below, so the drawing is returned empty with
    // null rectangles.
    if (caps.LogPixelsX <= 0 || caps.LogPixelsY <= 0 || caps.HorzRes <= 0 || caps.VertRes <= 0 ||
        caps.PhysicalWidth <= 0 || caps.PhysicalHeight <= 0 || panel.isEmpty())
        return d;
    // Millimetres in single precision, as the page shows them.
    const float dx = float(caps.LogPixelsX) / 25.4f;
    const float dy = float(caps.LogPixelsY) / 25.4f;
    const float wmm = float(caps.PhysicalWidth) / dx;
    const float hmm = float(caps.PhysicalHeight) / dy;
    const float oxmm = float(caps.PhysicalOffsetX) / dx;
    const float oymm = float(caps.PhysicalOffsetY) / dy;
    d.Width = Millimetres(wmm);
    d.Height = Millimetres(hmm);
    // The sheet's real shape as the page is laid out on it, whatever the driver's orientation flag.
    d.Orientation = wmm > hmm ? QStringLiteral("Альбомная") : QStringLiteral("Книжная");
    d.PrintWidth = Millimetres(float(caps.HorzRes) / dx);
    d.PrintHeight = Millimetres(float(caps.VertRes) / dy);

    const int a = panel.width();
    const int b = panel.height();
    d.Paper = QRect(0, 0, a, b);
    // The wider of the two aspect ratios decides which side fills the panel. HorzRes 2000, VertRes
    // 1000 and panel 400x300: 2 > 1.33, so the width stays 400 and the height becomes MulDiv(1000,
    // 400, 2000) = 200.
    if (double(caps.HorzRes) / caps.VertRes > double(a) / b)
        d.Paper.setHeight(MulDiv(caps.VertRes, a, caps.HorzRes));
    else
        d.Paper.setWidth(MulDiv(caps.HorzRes, b, caps.VertRes));
    // Panel pixels per millimetre of the physical sheet, one factor per axis.
    const float sx = float(d.Paper.width()) / wmm;
    const float sy = float(d.Paper.height()) / hmm;
    d.Format = QRect(0, 0, Round(formatWidthMM * sx), Round(formatHeightMM * sy));
    d.Print = QRect(Round(oxmm * sx), Round(oymm * sy), Round(wmm * sx), Round(hmm * sy));
    return d;
}
