#include "core/render/Bicubic.h"

#include "core/render/VectorState.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__SSE2__) && !defined(QARN_BICUBIC_NO_SIMD) // the scalar code stays buildable and testable
#include <emmintrin.h>
#define QARN_BICUBIC_SSE2 1
#endif

namespace {

// Split a call over threads only when it has at least this much work: output pixels times the taps of
// both directions.
constexpr qsizetype kMinParallelWork = 256 * 1024;
constexpr int kDefaultThreads = 2;
// How many source rows ahead the horizontal pass prefetches.
constexpr int kPrefetchRows = 4;

// Horizontally scaled values carry 6 fraction bits in 16-bit integers (255 * 64 plus the kernel's
// overshoot stays well inside).
constexpr int kMidBits = 6;

// Rows of horizontally scaled values are padded to whole blocks of this many values (and one more value
// of slack), so the vertical pass never needs a tail loop.
constexpr size_t kBlock = 8;
size_t PaddedValues(size_t values) {
    return (values + 1 + kBlock - 1) / kBlock * kBlock;
}

// One source row scaled horizontally: `count` outputs, RGB each, kMidBits fraction bits. Pixel c of the
// source row is at base + (c - baseCol) * BPP. RI is the index of red in a pixel, blue is at 2 - RI.
template <int BPP, int RI, int N>
void ScaleRow(const unsigned char* base, int baseCol, const TContributions& t, const std::int32_t*, int first,
              int count, std::int16_t* out) {
    const int taps = N > 0 ? N : t.Taps;
    const int shift = t.Shift - kMidBits;
    const std::int32_t half = std::int32_t(1) << (shift - 1);
    const int* start = t.Start.data() + first;
    const std::int16_t* weights = t.Weights.data() + qsizetype(first) * taps;
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = base + qsizetype(start[i] - baseCol) * BPP;
        const std::int16_t* w = weights + qsizetype(i) * taps;
        std::int32_t r = half, g = half, b = half;
        for (int k = 0; k < taps; ++k) {
            const std::int32_t wk = w[k];
            r += wk * p[k * BPP + RI];
            g += wk * p[k * BPP + 1];
            b += wk * p[k * BPP + 2 - RI];
        }
        out[3 * i + 0] = std::int16_t(std::clamp(r >> shift, -32768, 32767));
        out[3 * i + 1] = std::int16_t(std::clamp(g >> shift, -32768, 32767));
        out[3 * i + 2] = std::int16_t(std::clamp(b >> shift, -32768, 32767));
    }
}

#ifdef QARN_BICUBIC_SSE2
// The same for 4-byte pixels with SSE2: two taps at a time, all four channels of a pixel in one register
// (pmaddwd on the channels of neighbouring pixels). P is the number of tap pairs (0: t.Taps / 2). Writes
// one value past the row's end.
template <int RI, int P>
void ScaleRowSse2(const unsigned char* base, int baseCol, const TContributions& t, const std::int32_t* pairs,
                  int first, int count, std::int16_t* out) {
    const int pairCount = P > 0 ? P : t.Taps / 2;
    const int shift = t.Shift - kMidBits;
    const __m128i half = _mm_set1_epi32(std::int32_t(1) << (shift - 1));
    const __m128i zero = _mm_setzero_si128();
    const int* start = t.Start.data() + first;
    const std::int32_t* weights = pairs + qsizetype(first) * pairCount * 4;
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = base + qsizetype(start[i] - baseCol) * 4;
        const std::int32_t* w = weights + qsizetype(i) * pairCount * 4;
        __m128i acc = half;
        for (int k = 0; k < pairCount; ++k) {
            // Two pixels c0 c1 c2 c3 | d0 d1 d2 d3 as c0 d0 c1 d1 c2 d2 c3 d3 in 16 bits.
            const __m128i two =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * k)), zero);
            const __m128i mixed = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            const __m128i weight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * k));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, weight));
        }
        acc = _mm_srai_epi32(acc, shift);
        if constexpr (RI == 2)
            acc = _mm_shuffle_epi32(acc, _MM_SHUFFLE(3, 0, 1, 2)); // B G R A -> R G B A
        // Saturating to 16 bits; the fourth value is overwritten by the next pixel.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * i), _mm_packs_epi32(acc, acc));
    }
}

template <int RI> auto Sse2RowFunctionFor(int taps) {
    switch (taps / 2) {
    case 1:
        return &ScaleRowSse2<RI, 1>;
    case 2:
        return &ScaleRowSse2<RI, 2>;
    case 3:
        return &ScaleRowSse2<RI, 3>;
    case 4:
        return &ScaleRowSse2<RI, 4>;
    case 5:
        return &ScaleRowSse2<RI, 5>;
    case 6:
        return &ScaleRowSse2<RI, 6>;
    default:
        return &ScaleRowSse2<RI, 0>;
    }
}
#endif

using TRowFunction = void (*)(const unsigned char*, int, const TContributions&, const std::int32_t*, int, int,
                              std::int16_t*);

template <int BPP, int RI> TRowFunction RowFunctionFor(int taps) {
    switch (taps) {
    case 1:
        return &ScaleRow<BPP, RI, 1>;
    case 2:
        return &ScaleRow<BPP, RI, 2>;
    case 3:
        return &ScaleRow<BPP, RI, 3>;
    case 4:
        return &ScaleRow<BPP, RI, 4>;
    case 5:
        return &ScaleRow<BPP, RI, 5>;
    case 6:
        return &ScaleRow<BPP, RI, 6>;
    case 7:
        return &ScaleRow<BPP, RI, 7>;
    case 8:
        return &ScaleRow<BPP, RI, 8>;
    default:
        return &ScaleRow<BPP, RI, 0>;
    }
}

// The horizontal pass for this layout; vector says whether the SSE2 one may be used (even taps).
TRowFunction RowFunctionFor(const TPixelLayout& layout, int taps, bool vector) {
#ifdef QARN_BICUBIC_SSE2
    if (vector && layout.BytesPerPixel == 4)
        return layout.RedIndex == 0 ? Sse2RowFunctionFor<0>(taps) : Sse2RowFunctionFor<2>(taps);
#else
    Q_UNUSED(vector);
#endif
    if (layout.BytesPerPixel == 3)
        return layout.RedIndex == 0 ? RowFunctionFor<3, 0>(taps) : RowFunctionFor<3, 2>(taps);
    return layout.RedIndex == 0 ? RowFunctionFor<4, 0>(taps) : RowFunctionFor<4, 2>(taps);
}

// The vertical pass of one output row: the sum of n rows of `values` horizontally scaled values (a multiple
// of kBlock) with their weights, rounded to 8 bits.
void BlendRows(const std::int16_t* const* rows, const std::int16_t* weights, int n, int shift, size_t values,
               unsigned char* out) {
#ifdef QARN_BICUBIC_SSE2
    // Two rows at a time: pmaddwd on their interleaved values, the sums kept in registers.
    struct TPair {
        const std::int16_t* A;
        const std::int16_t* B;
        __m128i W;
    };
    constexpr int kSmall = 16;
    TPair small[kSmall];
    std::vector<TPair> large;
    const int pairCount = (n + 1) / 2;
    TPair* pairs = small;
    if (pairCount > kSmall) {
        large.resize(size_t(pairCount));
        pairs = large.data();
    }
    for (int p = 0; p < pairCount; ++p) {
        const bool single = 2 * p + 1 >= n;
        const std::uint16_t w0 = std::uint16_t(weights[2 * p]);
        const std::uint16_t w1 = single ? 0 : std::uint16_t(weights[2 * p + 1]);
        pairs[p] = {rows[2 * p], single ? rows[2 * p] : rows[2 * p + 1],
                    _mm_set1_epi32(std::int32_t(std::uint32_t(w0) | std::uint32_t(w1) << 16))};
    }
    const __m128i half = _mm_set1_epi32(std::int32_t(1) << (shift - 1));
    for (size_t j = 0; j < values; j += kBlock) {
        __m128i lo = half, hi = half;
        for (int p = 0; p < pairCount; ++p) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[p].A + j));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[p].B + j));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(x, y), pairs[p].W));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(x, y), pairs[p].W));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, shift), _mm_srai_epi32(hi, shift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
    }
#else
    // Block by block, the sums of a block kept in a small array the compiler vectorises.
    const std::int32_t half = std::int32_t(1) << (shift - 1);
    for (size_t j = 0; j < values; j += kBlock) {
        std::int32_t acc[kBlock];
        for (size_t i = 0; i < kBlock; ++i)
            acc[i] = half;
        for (int k = 0; k < n; ++k) {
            const std::int32_t wk = weights[k];
            const std::int16_t* row = rows[k] + j;
            for (size_t i = 0; i < kBlock; ++i)
                acc[i] += wk * row[i];
        }
        for (size_t i = 0; i < kBlock; ++i)
            out[j + i] = static_cast<unsigned char>(std::clamp(acc[i] >> shift, 0, 255));
    }
#endif
}

// True when every one of the 4-byte pixels has alpha 255.
bool Opaque(const unsigned char* p, int count) {
    std::uint32_t all = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, p + 4 * i, 4);
        all &= pixel;
    }
    unsigned char bytes[4];
    std::memcpy(bytes, &all, 4);
    return bytes[3] == 0xFF;
}

// The pixels laid onto white, alpha 255 afterwards.
void OntoWhite(const unsigned char* p, int count, bool premultiplied, unsigned char* out) {
    for (int i = 0; i < count; ++i) {
        const unsigned a = p[4 * i + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = p[4 * i + c];
            out[4 * i + c] = static_cast<unsigned char>(
                premultiplied ? std::min(255u, v + 255 - a) : (v * a + 255 * (255 - a) + 127) / 255);
        }
        out[4 * i + 3] = 0xFF;
    }
}

} // namespace

double CubicKernel(double x) {
    x = std::fabs(x);
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

namespace {

// The normalised weights of the output whose centre maps to `centre` in the source: source pixels
// [lo, lo + weights.size()), zero weights at both ends trimmed. With fold, pixels beyond the edges are
// folded onto the edge pixels; without, the kernel is taken as if the source went on (for bounds).
void WeightsAt(double centre, int srcSize, double filterScale, bool fold, std::vector<double>& weights,
               int& lo) {
    const double radius = 2.0 * filterScale;
    const long long from = static_cast<long long>(std::floor(centre - radius));
    const long long to = static_cast<long long>(std::ceil(centre + radius));
    const long long spanLo = fold ? std::clamp<long long>(from, 0, srcSize - 1) : from;
    const long long spanHi = fold ? std::clamp<long long>(to, 0, srcSize - 1) : to;
    weights.assign(size_t(spanHi - spanLo + 1), 0.0);
    for (long long s = from; s <= to; ++s) {
        const long long index = fold ? std::clamp<long long>(s, 0, srcSize - 1) : s;
        weights[size_t(index - spanLo)] += CubicKernel((double(s) - centre) / filterScale);
    }
    size_t a = 0, b = weights.size();
    while (b - a > 1 && weights[a] == 0.0)
        ++a;
    while (b - a > 1 && weights[b - 1] == 0.0)
        --b;
    weights.erase(weights.begin() + std::ptrdiff_t(b), weights.end());
    weights.erase(weights.begin(), weights.begin() + std::ptrdiff_t(a));
    lo = int(spanLo + std::ptrdiff_t(a));
    double sum = 0;
    for (double w : weights)
        sum += w;
    if (sum == 0.0) { // cannot happen with this kernel; the nearest pixel rather than a division by 0
        weights.assign(1, 1.0);
        lo = int(std::clamp<long long>(std::llround(centre), 0, srcSize - 1));
        return;
    }
    for (double& w : weights)
        w /= sum;
}

} // namespace

TContributions BuildContributions(int srcSize, int dstSize, int first, int count, int maxValue,
                                  int tapMultiple) {
    TContributions t;
    if (srcSize <= 0 || dstSize <= 0 || count <= 0)
        return t;
    const double ratio = double(srcSize) / dstSize; // source pixels per output pixel
    const double filterScale = std::max(1.0, ratio);
    const double radius = 2.0 * filterScale;
    auto centreOf = [ratio](long long output) { return (double(output) + 0.5) * ratio - 0.5; };

    // The fixed point depends on the two sizes only, never on which outputs are asked for, so that any
    // part of the target comes out exactly as in the whole. Bounds of the weights: the outputs near both
    // edges (where the edge pixels collect several weights) exactly, the others over a set of phases with
    // a margin.
    std::vector<double> w;
    int lo = 0;
    double maxAbs = 0, maxSumAbs = 0;
    auto account = [&](double margin) {
        double sumAbs = 0;
        for (double v : w) {
            maxAbs = std::max(maxAbs, std::fabs(v) * margin);
            sumAbs += std::fabs(v);
        }
        maxSumAbs = std::max(maxSumAbs, sumAbs * margin);
    };
    const long long edge =
        std::min<long long>(dstSize, static_cast<long long>(std::ceil((radius + 2) / ratio)) + 2);
    for (long long o = 0; o < edge; ++o) {
        WeightsAt(centreOf(o), srcSize, filterScale, true, w, lo);
        account(1.0);
        WeightsAt(centreOf(dstSize - 1 - o), srcSize, filterScale, true, w, lo);
        account(1.0);
    }
    constexpr int kPhases = 64;
    for (int p = 0; p < kPhases; ++p) {
        WeightsAt(double(p) / kPhases, srcSize, filterScale, false, w, lo);
        account(1.02);
    }
    const int tapsBound = int(std::floor(2 * radius)) + 2;
    const double limit = 2147483647.0;
    t.Shift = 7;
    for (int shift = 22; shift > 7; --shift) {
        const double one = std::ldexp(1.0, shift);
        if (maxAbs * one + tapsBound <= 32767.0 &&
            (maxSumAbs * one + tapsBound) * maxValue + std::ldexp(1.0, shift + kMidBits) < limit) {
            t.Shift = shift;
            break;
        }
    }

    // Weights of the outputs asked for.
    const size_t n = static_cast<size_t>(count);
    std::vector<int> los(n);
    std::vector<std::vector<double>> all(n);
    for (size_t i = 0; i < n; ++i) {
        WeightsAt(centreOf(first + static_cast<long long>(i)), srcSize, filterScale, true, all[i], los[i]);
        t.Taps = std::max(t.Taps, int(all[i].size()));
    }
    if (tapMultiple > 1) {
        const int padded = (t.Taps + tapMultiple - 1) / tapMultiple * tapMultiple;
        if (padded <= srcSize)
            t.Taps = padded;
    }
    const std::int32_t one = std::int32_t(1) << t.Shift;
    t.Start.resize(n);
    t.Weights.assign(n * size_t(t.Taps), 0);
    for (size_t i = 0; i < n; ++i) {
        // Every output reads Taps pixels; shorter spans are padded with zero weights inside the row.
        const int start = std::min(los[i], srcSize - t.Taps);
        t.Start[i] = start;
        std::int16_t* q = t.Weights.data() + i * size_t(t.Taps) + (los[i] - start);
        std::int32_t sum = 0;
        size_t largest = 0;
        for (size_t k = 0; k < all[i].size(); ++k) {
            q[k] = std::int16_t(std::clamp<long>(std::lround(all[i][k] * one), -32768, 32767));
            sum += q[k];
            if (std::abs(q[k]) > std::abs(q[largest]))
                largest = k;
        }
        // The weights add up to exactly one, so a uniform picture stays exactly uniform.
        q[largest] = std::int16_t(std::clamp(q[largest] + (one - sum), -32768, 32767));
    }
    return t;
}

TSourceView SourceViewOf(const QImage& picture, QImage& holder) {
    TSourceView view;
    if (picture.isNull())
        return view;
    const QImage* image = &picture;
    TPixelLayout layout;
    constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (picture.format()) {
    case QImage::Format_RGB32:
        layout = {4, 2, TPixelLayout::NoAlpha};
        break;
    case QImage::Format_ARGB32:
        layout = {4, 2, TPixelLayout::Straight};
        break;
    case QImage::Format_ARGB32_Premultiplied:
        layout = {4, 2, TPixelLayout::Premultiplied};
        break;
    case QImage::Format_RGBX8888:
        layout = {4, 0, TPixelLayout::NoAlpha};
        break;
    case QImage::Format_RGBA8888:
        layout = {4, 0, TPixelLayout::Straight};
        break;
    case QImage::Format_RGBA8888_Premultiplied:
        layout = {4, 0, TPixelLayout::Premultiplied};
        break;
    case QImage::Format_RGB888:
        layout = {3, 0, TPixelLayout::NoAlpha};
        break;
    case QImage::Format_BGR888:
        layout = {3, 2, TPixelLayout::NoAlpha};
        break;
    default:
        layout.BytesPerPixel = 0;
        break;
    }
    const bool native32 = picture.format() == QImage::Format_RGB32 ||
                          picture.format() == QImage::Format_ARGB32 ||
                          picture.format() == QImage::Format_ARGB32_Premultiplied;
    if (layout.BytesPerPixel == 0 || (native32 && !little)) {
        const bool alpha = picture.hasAlphaChannel();
        holder = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        if (holder.isNull())
            return view;
        image = &holder;
        layout = {4, 0, alpha ? TPixelLayout::Straight : TPixelLayout::NoAlpha};
    }
    view.Bits = image->constBits();
    view.Stride = image->bytesPerLine();
    view.Width = image->width();
    view.Height = image->height();
    view.Layout = layout;
    return view;
}

// One share of the work: its own ring of horizontally scaled rows and its buffers.
struct TBicubicScaler::TLane {
    int X0 = 0; // the target columns the ring holds, [X0, X1)
    int X1 = 0;
    size_t Values = 0;              // values of one ring row (padded)
    std::vector<std::int16_t> Ring; // m_v.Taps rows
    std::vector<int> Tag;           // the source row in each slot, -1 for none
    std::vector<unsigned char> Out;
    std::vector<unsigned char> Scratch;
    std::vector<const std::int16_t*> Rows;
    std::vector<std::int16_t> Weights;
    TRowFunction RowFunction = nullptr;
};

// A thread that runs one job at a time for the scaler.
class TBicubicScaler::TWorker {
public:
    TWorker() : m_thread([this] { Loop(); }) {}
    ~TWorker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_job = std::move(job);
            m_done = false;
            m_error = nullptr;
        }
        m_wake.notify_all();
    }
    // Waits for the posted job; rethrows what it threw.
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [this] { return m_done; });
        if (m_error) {
            std::exception_ptr error = std::exchange(m_error, nullptr);
            std::rethrow_exception(error);
        }
    }

private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_job; });
            if (!m_job)
                return;
            std::function<void()> job = std::exchange(m_job, nullptr);
            lock.unlock();
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_error = error;
            m_done = true;
            m_finished.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::function<void()> m_job;
    std::exception_ptr m_error;
    bool m_done = true;
    bool m_stop = false;
    std::thread m_thread; // last: starts once everything above is ready
};

TBicubicScaler::TBicubicScaler(const TSourceView& source, int targetW, int targetH, const QRect& window,
                               int threads)
    : m_source(source) {
    if (source.Bits == nullptr || source.Width <= 0 || source.Height <= 0 || targetW <= 0 || targetH <= 0)
        return;
    m_window = window.intersected(QRect(0, 0, targetW, targetH));
    if (m_window.isEmpty()) {
        m_window = QRect();
        return;
    }
    m_h = BuildContributions(source.Width, targetW, m_window.left(), m_window.width(), 255, 2);
    m_v = BuildContributions(source.Height, targetH, m_window.top(), m_window.height(), 32768);
#ifdef QARN_BICUBIC_SSE2
    m_vector = source.Layout.BytesPerPixel == 4 && m_h.Taps % 2 == 0;
#endif
    if (m_vector) {
        // Each pair of weights four times over: one register's worth, loaded as it is.
        m_hPairs.resize(m_h.Weights.size() * 2);
        for (size_t i = 0; i < m_h.Weights.size() / 2; ++i) {
            const std::int32_t pair =
                std::int32_t(std::uint32_t(std::uint16_t(m_h.Weights[2 * i])) |
                             std::uint32_t(std::uint16_t(m_h.Weights[2 * i + 1])) << 16);
            std::fill_n(m_hPairs.begin() + std::ptrdiff_t(4 * i), 4, pair);
        }
    }
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(kDefaultThreads)));
    for (int i = 0; i < threads; ++i) {
        m_lanes.push_back(std::make_unique<TLane>());
        m_lanes.back()->RowFunction = RowFunctionFor(source.Layout, m_h.Taps, m_vector);
    }
}

TBicubicScaler::~TBicubicScaler() = default;

const std::int16_t* TBicubicScaler::EnsureRow(TLane& lane, int srcRow) {
    const int slot = srcRow % m_v.Taps;
    std::int16_t* row = lane.Ring.data() + size_t(slot) * lane.Values;
    if (lane.Tag[size_t(slot)] == srcRow)
        return row;
    const int first = lane.X0 - m_window.left();
    const int count = lane.X1 - lane.X0;
    const int spanLo = m_h.Start[size_t(first)];
    const int spanCount = m_h.Start[size_t(first + count - 1)] + m_h.Taps - spanLo;
    const int bpp = m_source.Layout.BytesPerPixel;
    const unsigned char* base = m_source.Bits + qsizetype(srcRow) * m_source.Stride + qsizetype(spanLo) * bpp;
    // Rows are asked for from the top down: fetch the span of a row further down meanwhile (it matters
    // when the span is a narrow strip of a large picture, far from the previous row in memory).
    if (srcRow + kPrefetchRows < m_source.Height) {
        const unsigned char* ahead = base + kPrefetchRows * m_source.Stride;
        for (qsizetype at = 0; at < qsizetype(spanCount) * bpp; at += 64)
            __builtin_prefetch(ahead + at);
    }
    if (m_source.Layout.Alpha != TPixelLayout::NoAlpha && !Opaque(base, spanCount)) {
        lane.Scratch.resize(size_t(spanCount) * 4);
        OntoWhite(base, spanCount, m_source.Layout.Alpha == TPixelLayout::Premultiplied, lane.Scratch.data());
        base = lane.Scratch.data();
    }
    lane.RowFunction(base, spanLo, m_h, m_hPairs.data(), first, count, row);
    lane.Tag[size_t(slot)] = srcRow;
    return row;
}

void TBicubicScaler::RunLane(TLane& lane, const QRect& rect, unsigned char* dst, qsizetype pixelStep,
                             qsizetype rowStep) {
    const int width = rect.width();
    const size_t values = size_t(width) * 3;
    if (lane.X0 != rect.left() || lane.X1 != rect.left() + width || lane.Tag.empty()) {
        lane.X0 = rect.left();
        lane.X1 = rect.left() + width;
        lane.Values = PaddedValues(values);
        lane.Ring.assign(size_t(m_v.Taps) * lane.Values, 0);
        lane.Tag.assign(size_t(m_v.Taps), -1);
        lane.Out.resize(lane.Values);
        lane.Rows.resize(size_t(m_v.Taps));
        lane.Weights.resize(size_t(m_v.Taps));
    }
    const int taps = m_v.Taps;
    const int shift = m_v.Shift + kMidBits;
    unsigned char* out = lane.Out.data();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int j = y - m_window.top();
        const int start = m_v.Start[size_t(j)];
        const std::int16_t* w = m_v.Weights.data() + size_t(j) * size_t(taps);
        // The rows that count for this output row (padding taps have no weight).
        int n = 0;
        for (int k = 0; k < taps; ++k) {
            if (w[k] == 0)
                continue;
            lane.Rows[size_t(n)] = EnsureRow(lane, start + k);
            lane.Weights[size_t(n)] = w[k];
            ++n;
        }
        BlendRows(lane.Rows.data(), lane.Weights.data(), n, shift, lane.Values, out);

        unsigned char* d = dst + qsizetype(y - rect.top()) * rowStep;
        if (pixelStep == 3) {
            std::memcpy(d, out, values);
        } else {
            for (int x = 0; x < width; ++x, d += pixelStep) {
                d[0] = out[3 * x];
                d[1] = out[3 * x + 1];
                d[2] = out[3 * x + 2];
            }
        }
    }
}

void TBicubicScaler::Scale(const QRect& rect, unsigned char* dst, qsizetype pixelStep, qsizetype rowStep) {
    ClearUpperVectorState();
    const QRect part = rect.intersected(m_window);
    if (part.isEmpty() || m_lanes.empty())
        return;
    dst += qsizetype(part.left() - rect.left()) * pixelStep + qsizetype(part.top() - rect.top()) * rowStep;

    // Wide pieces are split by columns (each thread keeps its ring from call to call), tall ones by rows.
    const bool byColumns = part.width() >= part.height();
    int shares = int(m_lanes.size());
    if (qsizetype(part.width()) * part.height() * (m_h.Taps + m_v.Taps) < kMinParallelWork)
        shares = 1;
    shares = std::min(shares, byColumns ? part.width() : part.height());
    if (shares <= 1) {
        RunLane(*m_lanes.front(), part, dst, pixelStep, rowStep);
        return;
    }
    while (int(m_workers.size()) < shares - 1)
        m_workers.push_back(std::make_unique<TWorker>());

    const int length = byColumns ? part.width() : part.height();
    auto shareRect = [&](int s, unsigned char*& shareDst) {
        const int from = int(qsizetype(length) * s / shares);
        const int to = int(qsizetype(length) * (s + 1) / shares);
        if (byColumns) {
            shareDst = dst + qsizetype(from) * pixelStep;
            return QRect(part.left() + from, part.top(), to - from, part.height());
        }
        shareDst = dst + qsizetype(from) * rowStep;
        return QRect(part.left(), part.top() + from, part.width(), to - from);
    };
    for (int s = 1; s < shares; ++s) {
        unsigned char* shareDst = nullptr;
        const QRect r = shareRect(s, shareDst);
        TLane* lane = m_lanes[size_t(s)].get();
        m_workers[size_t(s - 1)]->Post([this, lane, r, shareDst, pixelStep, rowStep] {
            RunLane(*lane, r, shareDst, pixelStep, rowStep);
        });
    }
    // The workers write into dst: wait for all of them before anything leaves this function.
    std::exception_ptr error;
    try {
        unsigned char* shareDst = nullptr;
        const QRect r = shareRect(0, shareDst);
        RunLane(*m_lanes.front(), r, shareDst, pixelStep, rowStep);
    } catch (...) {
        error = std::current_exception();
    }
    for (int s = 1; s < shares; ++s) {
        try {
            m_workers[size_t(s - 1)]->Wait();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}
