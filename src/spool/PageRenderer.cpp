#include "spool/PageRenderer.h"

#include "common/VectorState.h"
#include "spool/Bicubic.h"

#include <QPainter>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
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

// Hands bands to the sink on a thread of its own, so the next bands are drawn while the earlier ones
// are encoded and sent. Up to `depth` bands are in flight (queued or being written); what the sink
// throws comes back on a later call.
class TBandWriter {
public:
    TBandWriter(IPageSink& sink, int depth)
        : m_sink(sink), m_depth(std::max(depth, 1)), m_thread([this] { Loop(); }) {}
    ~TBandWriter() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    TBandWriter(const TBandWriter&) = delete;
    TBandWriter& operator=(const TBandWriter&) = delete;

    // Queues the rows, then waits until fewer than `depth` bands are in flight: the band queued
    // `depth` - 1 calls before this one has then been written, and its memory may be drawn into again.
    // Queued rows must stay untouched until then.
    void Write(const unsigned char* rows, qsizetype stride, int count) {
        std::unique_lock lock(m_mutex);
        ThrowPending();
        m_queue.push_back({rows, stride, count});
        m_wake.notify_all();
        m_idle.wait(lock,
                    [this] { return m_queue.size() + (m_writing ? 1 : 0) < size_t(m_depth) || m_error; });
        ThrowPending();
    }
    // Waits for every band; throws what the sink threw.
    void Flush() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return (m_queue.empty() && !m_writing) || m_error; });
        ThrowPending();
    }

private:
    struct TBand {
        const unsigned char* Rows;
        qsizetype Stride;
        int Count;
    };
    void ThrowPending() {
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }
    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            const TBand band = m_queue.front();
            m_queue.pop_front();
            m_writing = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                m_sink.WriteRows(band.Rows, band.Stride, band.Count);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_writing = false;
            if (error) {
                // Nothing more goes to a sink that failed.
                m_error = error;
                m_queue.clear();
            }
            m_idle.notify_all();
        }
    }

    IPageSink& m_sink;
    const int m_depth;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<TBand> m_queue;
    bool m_writing = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: starts once everything above is ready
};

// Bands drawn ahead of the sink: the scheduler takes a page at its own pace, and the drawing should not
// wait for every band it takes.
constexpr int kBandsInFlight = 4;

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
    // One band is drawn while the ones before it go to the sink.
    const int bandCount = std::min(kBandsInFlight, (sheetH + bandRows - 1) / bandRows);
    std::vector<std::vector<unsigned char>> bands(static_cast<size_t>(bandCount));
    for (std::vector<unsigned char>& band : bands)
        band.resize(size_t(stride) * size_t(bandRows));
    TBandWriter writer(sink, bandCount);
    int which = 0;
    for (int top = 0; top < sheetH; top += bandRows, which = (which + 1) % bandCount) {
        std::vector<unsigned char>& band = bands[size_t(which)];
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
        writer.Write(band.data(), stride, rows);
    }
    writer.Flush();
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

namespace {

// The picture reduced by `factor` in both directions: each pixel averages `factor` pixels of each of
// `rows` (1 or 2) rows spread over its block (alpha averaged like the colours). 32-bit pictures only.
QImage Reduced(const QImage& picture, int factor, int rows) {
    rows = std::clamp(rows, 1, 2);
    const int w = picture.width() / factor;
    const int h = picture.height() / factor;
    QImage small(w, h, picture.format());
    if (small.isNull())
        return small;
    // The sampled rows of a block added up first (plain byte-wise sums the compiler vectorises), then
    // each run of `factor` pixels of that. rows * 255 fits in 16 bits for the two rows used at most.
    const size_t values = size_t(w) * size_t(factor) * 4;
    std::vector<std::uint16_t> columns(values);
    const std::uint32_t count = std::uint32_t(factor) * std::uint32_t(rows);
    for (int y = 0; y < h; ++y) {
        std::fill(columns.begin(), columns.end(), std::uint16_t(0));
        for (int r = 0; r < rows; ++r) {
            // Rows at the middles of `rows` equal parts of the block.
            const int sy = y * factor + (2 * r + 1) * factor / (2 * rows);
            const unsigned char* s = picture.constScanLine(sy);
            std::uint16_t* c = columns.data();
            for (size_t i = 0; i < values; ++i)
                c[i] = std::uint16_t(c[i] + s[i]);
        }
        unsigned char* d = small.scanLine(y);
        const std::uint16_t* c = columns.data();
        // The rounded average through a multiplication by the rounded-up reciprocal: exact while
        // (sum + count / 2) * count < 2^32, which holds for sums of up to 256 * count values.
        const bool multiply = count < 4000;
        const std::uint64_t reciprocal = ((std::uint64_t(1) << 32) + count - 1) / count;
        for (int x = 0; x < w; ++x, d += 4) {
            std::uint32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
            for (int k = 0; k < factor; ++k, c += 4) {
                b0 += c[0];
                b1 += c[1];
                b2 += c[2];
                b3 += c[3];
            }
            const std::uint32_t sums[4] = {b0, b1, b2, b3};
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t n = sums[i] + count / 2;
                d[i] =
                    static_cast<unsigned char>(multiply ? (std::uint64_t(n) * reciprocal) >> 32 : n / count);
            }
        }
    }
    return small;
}

} // namespace

void DrawPreview(QImage& canvas, const QImage& picture, const QRect& target) {
    ClearUpperVectorState();
    const QImage::Format format = picture.format();
    const bool plain32 = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                         format == QImage::Format_ARGB32_Premultiplied;
    if (target.isEmpty() || picture.isNull() || !plain32) {
        DrawScaled(canvas, picture, target);
        return;
    }
    // Reduced no further than the target's own size; the resampler does the rest.
    const double ratio =
        std::min(double(picture.width()) / target.width(), double(picture.height()) / target.height());
    const int factor = int(ratio);
    if (factor < 2) {
        DrawScaled(canvas, picture, target);
        return;
    }
    const QImage small = Reduced(picture, factor, std::min(factor, 2));
    DrawScaled(canvas, small.isNull() ? picture : small, target);
}
