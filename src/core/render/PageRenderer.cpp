#include "core/render/PageRenderer.h"

#include "core/engine/ThreadPriority.h"
#include "core/render/Bicubic.h"
#include "core/render/VectorState.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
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

// The bands of one sheet on their way: drawn by one or more threads, each into its own slot of a small
// ring, and handed to the sink strictly in order by a thread of its own, while the next ones are drawn.
// A slot is drawn into again only once the band it held has been written. The first error (of the sink
// or of a drawing thread) stops everything and is what the caller gets.
class TBandPipeline {
public:
    TBandPipeline(IPageSink& sink, int bandCount, int slots, qsizetype slotBytes)
        : m_sink(sink), m_bandCount(bandCount), m_ready(size_t(bandCount), 0) {
        m_slots.resize(size_t(slots));
        for (std::vector<unsigned char>& slot : m_slots)
            slot.resize(size_t(slotBytes));
    }

    int Slots() const { return int(m_slots.size()); }

    // Waits until band n may be drawn (its slot is free); null when everything has stopped.
    unsigned char* BeginBand(int n) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || m_written > n - Slots(); });
        return m_failed ? nullptr : m_slots[size_t(n % Slots())].data();
    }
    void EndBand(int n) {
        {
            const std::lock_guard lock(m_mutex);
            m_ready[size_t(n)] = 1;
        }
        m_changed.notify_all();
    }
    void Fail(std::exception_ptr error) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_failed)
                m_error = error;
            m_failed = true;
        }
        m_changed.notify_all();
    }

    // The writing thread: bands 0, 1, ... as they become ready, `rows(n)` rows of `stride` bytes each.
    template <typename RowsOf> void WriteAll(qsizetype stride, RowsOf rows) {
        for (int n = 0; n < m_bandCount; ++n) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_failed || m_ready[size_t(n)] != 0; });
                if (m_failed)
                    return;
            }
            try {
                m_sink.WriteRows(m_slots[size_t(n % Slots())].data(), stride, rows(n));
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            {
                const std::lock_guard lock(m_mutex);
                m_written = n + 1;
            }
            m_changed.notify_all();
        }
    }

    // Throws the first error, if there was one.
    void Check() {
        const std::lock_guard lock(m_mutex);
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    IPageSink& m_sink;
    const int m_bandCount;
    std::vector<std::vector<unsigned char>> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<char> m_ready;
    int m_written = 0;
    bool m_failed = false;
    std::exception_ptr m_error;
};

// Bands drawn ahead of the sink: the scheduler takes a page at its own pace, and drawing should not wait
// for every band it takes.
constexpr int kBandsInFlight = 4;
// Threads drawing bands (each draws whole bands, so one held up by the others' work does not hold up
// the rest).
constexpr int kDrawingThreads = 2;
// How much less the helpers among them weigh than the thread that calls.
constexpr int kHelperNiceStep = 5;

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
    const bool drawn = !clip.Empty() && source.Bits != nullptr;
    const int bandCount = (sheetH + bandRows - 1) / bandRows;
    int threads = 1;
    if (drawn && bandCount > 1)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(kDrawingThreads)));
    // The clip lies inside the sheet, so it fits in int from here on.
    const QRect window(int(clip.Left - tx), int(clip.Top - ty), int(clip.Right - clip.Left),
                       int(clip.Bottom - clip.Top));

    const qsizetype stride = qsizetype(sheetW) * 3;
    TBandPipeline pipeline(sink, bandCount, std::min(std::max(kBandsInFlight, threads + 1), bandCount),
                           stride * bandRows);

    // One drawing thread: the bands whose number n has `mine(n)`, in order, with a resampler of its own.
    const auto draw = [&](const auto& mine) {
        try {
            std::unique_ptr<TBicubicScaler> scaler;
            if (drawn)
                scaler =
                    std::make_unique<TBicubicScaler>(source, pageRect.width(), pageRect.height(), window, 1);
            for (int n = 0; n < bandCount; ++n) {
                if (!mine(n))
                    continue;
                unsigned char* band = pipeline.BeginBand(n);
                if (band == nullptr)
                    return;
                const int top = n * bandRows;
                const int rows = std::min(bandRows, sheetH - top);
                std::memset(band, 0xFF, size_t(stride) * size_t(rows));
                if (scaler) {
                    if (!landscape) {
                        // Sheet rows are page rows.
                        const std::int64_t y0 = std::max<std::int64_t>(clip.Top, top);
                        const std::int64_t y1 = std::min<std::int64_t>(clip.Bottom, top + rows);
                        if (y0 < y1) {
                            const QRect rect(int(clip.Left - tx), int(y0 - ty), int(clip.Right - clip.Left),
                                             int(y1 - y0));
                            scaler->Scale(rect, band + (y0 - top) * stride + clip.Left * 3, 3, stride);
                        }
                    } else {
                        // Sheet row ys is page column sheetH - 1 - ys; sheet column xs is page row xs.
                        const std::int64_t x0 = std::max<std::int64_t>(clip.Left, sheetH - top - rows);
                        const std::int64_t x1 = std::min<std::int64_t>(clip.Right, sheetH - top);
                        if (x0 < x1) {
                            const QRect rect(int(x0 - tx), int(clip.Top - ty), int(x1 - x0),
                                             int(clip.Bottom - clip.Top));
                            scaler->Scale(rect, band + (sheetH - 1 - x0 - top) * stride + clip.Top * 3,
                                          -stride, 3);
                        }
                    }
                }
                pipeline.EndBand(n);
            }
        } catch (...) {
            pipeline.Fail(std::current_exception());
        }
    };

    std::thread writer(
        [&] { pipeline.WriteAll(stride, [&](int n) { return std::min(bandRows, sheetH - n * bandRows); }); });
    // Band n goes to thread n % threads; the bands of a thread that cannot be had are drawn here.
    std::vector<std::thread> helpers;
    std::array<bool, kDrawingThreads> here{true}; // threads never exceeds kDrawingThreads
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&draw, t, threads] {
                // A helper only: it yields to whatever else wants the processor (a scheduler taking the
                // page in, for one), and takes what is left.
                const long self = CurrentThreadId();
                errno = 0;
                const int nice = ThreadNice(self);
                if (errno == 0)
                    ApplyThreadNice(self, std::min(nice + kHelperNiceStep, 19));
                draw([t, threads](int n) { return n % threads == t; });
            });
        } catch (const std::system_error&) {
            here[size_t(t)] = true;
        }
    }
    draw([&here, threads](int n) { return here[size_t(n % threads)]; });
    for (std::thread& helper : helpers)
        helper.join();
    writer.join();
    pipeline.Check();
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
