#include "spool/PageRenderer.h"

#include "spool/Bicubic.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A half-open rectangle in 64 bits: the page's coordinates plus a shift can leave the int range.
struct TSpan {
    std::int64_t Left, Top, Right, Bottom;
    bool Empty() const { return Left >= Right || Top >= Bottom; }
    TSpan Intersected(const TSpan& o) const {
        return {std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
                std::min(Bottom, o.Bottom)};
    }
};

} // namespace

void RenderPage(const QImage& picture, const QRect& pageRect, const TDeviceCaps& caps, IPageSink& sink,
                int bandRows) {
    const int sheetW = sink.Width();
    const int sheetH = sink.Height();
    if (sheetW <= 0 || sheetH <= 0)
        return;
    bandRows = std::clamp(bandRows, 1, sheetH);
    const bool landscape = caps.Landscape;

    // Everything in page coordinates first: the picture, and the part of it that gets printed.
    const std::int64_t tx = std::int64_t(caps.PhysicalOffsetX) + pageRect.x();
    const std::int64_t ty = std::int64_t(caps.PhysicalOffsetY) + pageRect.y();
    const TSpan target{tx, ty, tx + std::max(pageRect.width(), 0), ty + std::max(pageRect.height(), 0)};
    const TSpan printable{caps.PhysicalOffsetX, caps.PhysicalOffsetY,
                          std::int64_t(caps.PhysicalOffsetX) + std::max(caps.HorzRes, 0),
                          std::int64_t(caps.PhysicalOffsetY) + std::max(caps.VertRes, 0)};
    const TSpan page{0, 0, std::max(caps.PhysicalWidth, 0), std::max(caps.PhysicalHeight, 0)};
    // The sheet seen from the page: turned for landscape (page x runs along the sheet's height).
    const TSpan sheet = landscape ? TSpan{0, 0, sheetH, sheetW} : TSpan{0, 0, sheetW, sheetH};
    const TSpan clip = target.Intersected(printable).Intersected(page).Intersected(sheet);

    QImage holder;
    const TSourceView source = SourceViewOf(picture, holder);
    std::unique_ptr<TBicubicScaler> scaler;
    if (!clip.Empty() && source.Bits != nullptr) {
        // The clip lies inside the sheet, so it fits in int from here on.
        const QRect window(int(clip.Left - tx), int(clip.Top - ty), int(clip.Right - clip.Left),
                           int(clip.Bottom - clip.Top));
        scaler = std::make_unique<TBicubicScaler>(source, pageRect.width(), pageRect.height(), window);
    }

    const qsizetype stride = qsizetype(sheetW) * 3;
    std::vector<unsigned char> band(size_t(stride) * size_t(bandRows));
    for (int top = 0; top < sheetH; top += bandRows) {
        const int rows = std::min(bandRows, sheetH - top);
        std::memset(band.data(), 0xFF, size_t(stride) * size_t(rows));
        if (scaler) {
            if (!landscape) {
                // Sheet rows are page rows.
                const std::int64_t y0 = std::max<std::int64_t>(clip.Top, top);
                const std::int64_t y1 = std::min<std::int64_t>(clip.Bottom, top + rows);
                if (y0 < y1) {
                    const QRect rect(int(clip.Left - tx), int(y0 - ty), int(clip.Right - clip.Left),
                                     int(y1 - y0));
                    unsigned char* dst = band.data() + (y0 - top) * stride + clip.Left * 3;
                    scaler->Scale(rect, dst, 3, stride);
                }
            } else {
                // Sheet row ys is page column sheetH - 1 - ys; sheet column xs is page row xs.
                const std::int64_t x0 = std::max<std::int64_t>(clip.Left, sheetH - top - rows);
                const std::int64_t x1 = std::min<std::int64_t>(clip.Right, sheetH - top);
                if (x0 < x1) {
                    const QRect rect(int(x0 - tx), int(clip.Top - ty), int(x1 - x0),
                                     int(clip.Bottom - clip.Top));
                    unsigned char* dst = band.data() + (sheetH - 1 - x0 - top) * stride + clip.Top * 3;
                    scaler->Scale(rect, dst, -stride, 3);
                }
            }
        }
        sink.WriteRows(band.data(), stride, rows);
    }
}

void DrawScaled(QImage& canvas, const QImage& picture, const QRect& target) {
    if (canvas.isNull() || target.isEmpty())
        return;
    const QRect clip = target.intersected(canvas.rect());
    if (clip.isEmpty())
        return;
    QImage holder;
    const TSourceView source = SourceViewOf(picture, holder);
    if (source.Bits == nullptr)
        return;
    TBicubicScaler scaler(source, target.width(), target.height(), clip.translated(-target.topLeft()));
    const QRect rect = scaler.Window();

    const QImage::Format format = canvas.format();
    if (format == QImage::Format_RGB888) {
        unsigned char* dst = canvas.scanLine(clip.top()) + qsizetype(clip.left()) * 3;
        scaler.Scale(rect, dst, 3, canvas.bytesPerLine());
        return;
    }
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
        format == QImage::Format_ARGB32_Premultiplied) {
        // A few rows at a time through an RGB buffer, packed into opaque 32-bit pixels.
        constexpr int kRows = 32;
        const qsizetype stride = qsizetype(clip.width()) * 3;
        std::vector<unsigned char> rgb(size_t(stride) * kRows);
        for (int top = 0; top < clip.height(); top += kRows) {
            const int rows = std::min(kRows, clip.height() - top);
            scaler.Scale(QRect(rect.left(), rect.top() + top, rect.width(), rows), rgb.data(), 3, stride);
            for (int r = 0; r < rows; ++r) {
                const unsigned char* s = rgb.data() + r * stride;
                QRgb* d = reinterpret_cast<QRgb*>(canvas.scanLine(clip.top() + top + r)) + clip.left();
                for (int x = 0; x < clip.width(); ++x)
                    d[x] = qRgb(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
            }
        }
        return;
    }
    QImage part(clip.size(), QImage::Format_RGB888);
    if (part.isNull())
        return;
    scaler.Scale(rect, part.bits(), 3, part.bytesPerLine());
    QPainter painter;
    if (!painter.begin(&canvas))
        return;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(clip.topLeft(), part);
}
