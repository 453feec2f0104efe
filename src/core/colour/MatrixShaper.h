#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <memory>

// Transforms between two matrix-shaper profiles (the usual RGB working spaces and monitor profiles)
// with 8 bits per channel: Little CMS evaluates them with three input curves, a 3 x 3 matrix in signed
// 1.14 fixed point and three output curves, all as tables. TMatrixShaper8 holds the very same tables,
// built the same way from the same pipeline, and runs them over whole runs of pixels without the
// engine's per-pixel formatter and cache calls, so the bytes come out the same, several times faster.
//
// The tables are captured while the engine builds a transform: a context created with
// MatrixShaperPlugin() reports each 8-bit RGB to RGB matrix-shaper pipeline it optimises to the
// TMatrixShaperCapture alive on the creating thread. Pipelines of any other shape are not captured, and
// the engine then runs on its own.

struct TMatrixShaper8 {
    // R, G, B: 8 bits to 1.14 through the input curves.
    std::array<std::array<std::int32_t, 256>, 3> Shaper1{};
    // The matrix and its offsets, n.14.
    std::array<std::array<std::int32_t, 3>, 3> Mat{};
    std::array<std::int32_t, 3> Off{};
    // R, G, B: 1.14 clipped to 0 .. 1.0, through the output curves to 8 bits.
    std::array<std::array<std::uint8_t, 16385>, 3> Shaper2{};
    // Vector lookups read 4 bytes from an entry on, up to 3 past the last one.
    std::array<std::uint8_t, 4> GatherPad{};

    // Converts `pixels` pixels of bytes B, G, R, A in place; A is left as it is. Eight pixels at a time
    // with AVX2 where the processor has it, one at a time otherwise; the same bytes either way.
    void RunBGRA(uchar* p, qsizetype pixels) const;
    // The one-at-a-time loop, whatever the processor.
    void RunBGRAScalar(uchar* p, qsizetype pixels) const;
    // Whether the tables give what `transform` (a Little CMS transform of TYPE_BGRA_8 pixels) gives, on a
    // spread of colours: every grey, every level of each primary alone, a coarse cube and pseudo-random
    // colours. Tables are built as the engine builds its own, so this guards against an engine that has
    // changed its ways.
    bool AgreesWith(void* transform) const;
    // Sends the output of `channel` (0 R, 1 G, 2 B) through `table` as well.
    void ComposeOutput(int channel, const std::array<std::uint8_t, 256>& table);
};

// The plug-in chain to pass to cmsCreateContext.
void* MatrixShaperPlugin();

// Collects the tables of the transforms built on this thread while it lives (the last one wins).
class TMatrixShaperCapture {
public:
    TMatrixShaperCapture();
    ~TMatrixShaperCapture();
    TMatrixShaperCapture(const TMatrixShaperCapture&) = delete;
    TMatrixShaperCapture& operator=(const TMatrixShaperCapture&) = delete;

    // The tables of the last matrix-shaper pipeline, or null.
    std::unique_ptr<TMatrixShaper8> Take() { return std::move(m_tables); }

    void Store(std::unique_ptr<TMatrixShaper8> tables) { m_tables = std::move(tables); }
    static TMatrixShaperCapture* Current();

private:
    std::unique_ptr<TMatrixShaper8> m_tables;
    TMatrixShaperCapture* m_outer;
};
