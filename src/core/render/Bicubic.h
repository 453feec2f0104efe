#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

// Bicubic resampling of 8-bit pictures to packed RGB888: pixel centres at +0.5, the cubic convolution
// kernel with a = -0.5, its support widened by the shrink factor when the picture gets smaller (a
// filtered downscale), weights normalised to 1, edge pixels repeated. The work is separable: each needed
// source row is scaled horizontally once into a small ring of rows, each output row is a weighted sum of
// some of those. Any rectangle of the output can be produced without computing the rest, and every output
// pixel comes out the same whichever part of the target is computed, in which pieces, on how many threads.
//
// Arithmetic: weights in 16-bit fixed point (the finest scale at which they fit and no 32-bit sum can
// overflow, normally 14 to 22 fraction bits), normalised to exactly one so a uniform picture stays exactly
// uniform; horizontally scaled values in 16 bits with 6 fraction bits. Results are within one level of an
// exact double-precision computation. On x86-64 both passes use SSE2 (pmaddwd), elsewhere plain loops.

// How the bytes of one source pixel are laid out.
struct TPixelLayout {
    enum TAlpha { NoAlpha, Straight, Premultiplied };
    int BytesPerPixel = 4;  // 3 or 4
    int RedIndex = 2;       // 0 (R, G, B[, A]) or 2 (B, G, R[, A]); green is always at 1
    TAlpha Alpha = NoAlpha; // for 4 bytes per pixel the alpha is the fourth byte
};

// A picture in memory, not owned.
struct TSourceView {
    const unsigned char* Bits = nullptr;
    qsizetype Stride = 0;
    int Width = 0;
    int Height = 0;
    TPixelLayout Layout;
};

// The picture as a source view. Formats the resampler reads directly are used as they are; any other
// format is converted into `holder`, which has to outlive the view. A null picture gives an empty view.
TSourceView SourceViewOf(const QImage& picture, QImage& holder);

// The weights of one direction: output index i of the table takes Taps source pixels from Start[i] on,
// with the weights Weights[i * Taps ...] in fixed point (they add up to exactly 1 << Shift).
struct TContributions {
    int Taps = 0;
    int Shift = 0;
    std::vector<int> Start;
    std::vector<std::int16_t> Weights;
};

// The table for outputs [first, first + count) when srcSize pixels are scaled to dstSize. maxValue bounds
// the magnitude of the values the weights multiply: the fixed-point shift is chosen so that no sum of
// products can overflow 32 bits.
// Taps is rounded up to a multiple of tapMultiple (zero weights) where the source is wide enough.
TContributions BuildContributions(int srcSize, int dstSize, int first, int count, int maxValue,
                                  int tapMultiple = 1);

// The value of the cubic convolution kernel (a = -0.5) at x.
double CubicKernel(double x);

// Scales a whole picture onto a target of targetW x targetH pixels, of which only those inside `window`
// (target coordinates, clipped to the target) are ever asked for. Pixels of a picture with an alpha
// channel are laid onto white first. Not thread-safe itself; it may use worker threads of its own
// (threads: 0 picks up to 2 by the machine, 1 runs everything in the calling thread).
class TBicubicScaler {
public:
    TBicubicScaler(const TSourceView& source, int targetW, int targetH, const QRect& window, int threads = 0);
    ~TBicubicScaler();
    TBicubicScaler(const TBicubicScaler&) = delete;
    TBicubicScaler& operator=(const TBicubicScaler&) = delete;

    const QRect& Window() const { return m_window; }

    // Writes the target pixels of rect (clipped to the window) as RGB: pixel (x, y) goes to
    // dst + (x - rect.left()) * pixelStep + (y - rect.top()) * rowStep, 3 bytes. Rows asked for from the
    // top down reuse the horizontally scaled source rows of the call before.
    void Scale(const QRect& rect, unsigned char* dst, qsizetype pixelStep, qsizetype rowStep);

private:
    struct TLane;
    class TWorker;
    void RunLane(TLane& lane, const QRect& rect, unsigned char* dst, qsizetype pixelStep, qsizetype rowStep);
    const std::int16_t* EnsureRow(TLane& lane, int srcRow);

    TSourceView m_source;
    QRect m_window;
    TContributions m_h;                 // outputs window.left() ... window.right()
    TContributions m_v;                 // outputs window.top() ... window.bottom()
    std::vector<std::int32_t> m_hPairs; // m_h's weights two by two (taps 2p and 2p + 1 in one word), x4
    bool m_vector = false;              // the SSE2 horizontal pass applies
    std::vector<std::unique_ptr<TLane>> m_lanes;
    std::vector<std::unique_ptr<TWorker>> m_workers;
};
