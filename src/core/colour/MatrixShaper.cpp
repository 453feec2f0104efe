/*
 * Captures the tables of Little CMS's 8-bit matrix-shaper optimisation through an optimisation
 * plug-in, then replays them over runs of BGRA pixels. A context created with MatrixShaperPlugin()
 * calls CaptureMatrixShaper for each pipeline it optimises. When the pipeline is curves, one or
 * two matrices, then curves, with three 8-bit channels in and out, the tables are built and stored
 * in the TMatrixShaperCapture that is current on that thread. The plug-in then declines, so the
 * engine optimises as usual. RunBGRA converts the pixels with AVX2 where it can and finishes with
 * the scalar loop, and AgreesWith checks the tables against the engine's own transform.
 */
#include "core/colour/MatrixShaper.h"

#include "core/render/VectorState.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <lcms2_plugin.h>
#include <vector>

// The vector loop reads past the last byte table into the padding behind it.
static_assert(offsetof(TMatrixShaper8, GatherPad) ==
              offsetof(TMatrixShaper8, Shaper2) + sizeof(TMatrixShaper8::Shaper2));

namespace {

// The innermost live capture on this thread; each constructor pushes itself and its destructor
// restores the outer one, so captures nest and only see transforms built on their own thread.
thread_local TMatrixShaperCapture* g_current = nullptr;

// The engine's own conversions, as its matrix-shaper optimisation does them.
std::int32_t DoubleTo1Fixed14(double x) {
    // Rounds to nearest in signed 1.14, for example 1.0 gives floor(16384.5) = 16384.
    return static_cast<std::int32_t>(std::floor(x * 16384.0 + 0.5));
}

// Its fast floor: adding 1.5 * 2^36 leaves the value with 16 fraction bits in the low word.
int QuickFloor(double value) {
    // After the addition one unit of the low 32-bit word is 2^-16, so shifting that word right by
    // 16 gives the floor; for example 2.75 leaves 0x2C000 there, and 0x2C000 >> 16 is 2.
    const double magic = 68719476736.0 * 1.5;
    const double shifted = value + magic;
    std::int32_t halves[2];
    static_assert(sizeof halves == sizeof shifted);
    std::memcpy(halves, &shifted, sizeof halves);
    return halves[0] >> 16;
}

std::uint16_t QuickSaturateWord(double d) {
    // Rounds to nearest and saturates to the word range; the subtraction of 32767 keeps
    // QuickFloor's argument small, and adding it back restores the value, for example 65534.4
    // becomes 65534.9, QuickFloor(32767.9) = 32767, and the result is 65534.
    d += 0.5;
    if (d <= 0)
        return 0;
    if (d >= 65535.0)
        return 0xffff;
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(QuickFloor(d - 32767.0)) + 32767U);
}

std::uint8_t From16To8(std::uint16_t w) {
    // Roughly w / 257 rounded, in 32 bits without overflow: 0xFFFF gives (4278190335 + 8388608) >>
    // 24 = 255.
    return static_cast<std::uint8_t>(((std::uint32_t(w) * 65281U + 8388608U) >> 24) & 0xFFU);
}

void FillFirstShaper(std::array<std::int32_t, 256>& table, const cmsToneCurve* curve) {
    for (int i = 0; i < 256; ++i) {
        const auto r = static_cast<cmsFloat32Number>(i / 255.0);
        const cmsFloat32Number y = cmsEvalToneCurveFloat(curve, r);
        // The input curve is sampled at the 256 byte levels; outputs of 131072 or more become
        // 0x7fffffff instead of overflowing the fixed-point conversion.
        table[size_t(i)] = y < 131072.0f ? DoubleTo1Fixed14(double(y)) : 0x7fffffff;
    }
}

void FillSecondShaper(std::array<std::uint8_t, 16385>& table, const cmsToneCurve* curve) {
    // Entry i stands for i / 16384, so Clip14's result 0 .. 16384 indexes the table directly; each
    // value is clamped to 0 .. 1, made a 16-bit word and then a byte.
    for (int i = 0; i < 16385; ++i) {
        const auto r = static_cast<cmsFloat32Number>(i / 16384.0);
        cmsFloat32Number value = cmsEvalToneCurveFloat(curve, r);
        if (value < 0)
            value = 0;
        if (value > 1.0f)
            value = 1.0f;
        table[size_t(i)] = From16To8(QuickSaturateWord(double(value) * 65535.0));
    }
}

// Called by the engine for every pipeline it optimises on a context of ours, before its own
// optimisations. Records the tables when the engine's matrix-shaper optimisation will take the pipeline
// (the same checks), and always declines, so the engine builds its transform exactly as it would anyway.
cmsBool CaptureMatrixShaper(cmsPipeline** lut, cmsUInt32Number /*intent*/, cmsUInt32Number* inputFormat,
                            cmsUInt32Number* outputFormat, cmsUInt32Number* /*flags*/) {
    // Without a live capture on this thread there is nowhere to put the tables, so nothing is
    // built.
    TMatrixShaperCapture* capture = TMatrixShaperCapture::Current();
    if (capture == nullptr || lut == nullptr || *lut == nullptr)
        return FALSE;
    if (T_CHANNELS(*inputFormat) != 3 || T_CHANNELS(*outputFormat) != 3)
        return FALSE;
    // 8-bit input is what the engine's optimisation needs; 8-bit output is what our tables hold.
    if (T_BYTES(*inputFormat) != 1 || T_BYTES(*outputFormat) != 1)
        return FALSE;

    cmsStage* curve1 = nullptr;
    cmsStage* curve2 = nullptr;
    cmsStage* matrix1 = nullptr;
    cmsStage* matrix2 = nullptr;
    cmsMAT3 result;
    const cmsFloat64Number* offset = nullptr;
    // Two matrices are folded into one as second times first, so the pixel loop always does a
    // single multiplication.
    if (cmsPipelineCheckAndRetreiveStages(*lut, 4, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                          cmsSigMatrixElemType, cmsSigCurveSetElemType, &curve1, &matrix1,
                                          &matrix2, &curve2)) {
        const auto* data1 = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
        const auto* data2 = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix2));
        if (data1->Offset != nullptr)
            return FALSE; // the engine does not take this one either
        cmsMAT3 first;
        cmsMAT3 second;
        std::memcpy(&first, data1->Double, sizeof first);
        std::memcpy(&second, data2->Double, sizeof second);
        _cmsMAT3per(&result, &second, &first);
        offset = data2->Offset;
    } else if (cmsPipelineCheckAndRetreiveStages(*lut, 3, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                                 cmsSigCurveSetElemType, &curve1, &matrix1, &curve2)) {
        const auto* data = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
        std::memcpy(&result, data->Double, sizeof result);
        offset = data->Offset;
    } else {
        return FALSE;
    }
    // An identity matrix makes the engine join the curves instead.
    if (_cmsMAT3isIdentity(&result) && offset == nullptr)
        return FALSE;

    // Both curve sets must hold one curve per channel, since Shaper1 and Shaper2 are filled for
    // exactly three.
    const auto* in = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curve1));
    const auto* out = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curve2));
    if (in == nullptr || out == nullptr || in->nCurves != 3 || out->nCurves != 3)
        return FALSE;

    auto tables = std::make_unique<TMatrixShaper8>();
    for (size_t c = 0; c < 3; ++c) {
        FillFirstShaper(tables->Shaper1[c], in->TheCurves[c]);
        FillSecondShaper(tables->Shaper2[c], out->TheCurves[c]);
    }
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j)
            tables->Mat[i][j] = DoubleTo1Fixed14(result.v[i].n[j]);
        // A missing offset counts as 0.
        tables->Off[i] = offset == nullptr ? 0 : DoubleTo1Fixed14(offset[i]);
    }
    capture->Store(std::move(tables));
    // FALSE in every case, so the engine keeps trying its own optimisations and the transform is
    // unchanged.
    return FALSE;
}

// Plug-in header: the magic number, engine version 2060, the optimisation type and no next
// plug-in.
cmsPluginOptimization g_plugin = {
    {cmsPluginMagicNumber, 2060, cmsPluginOptimizationSig, nullptr},
    CaptureMatrixShaper,
};

// 1.14 clipped to 0 .. 1.0. The sums wrap in 32 bits as the engine's do.
inline std::uint32_t Clip14(std::uint32_t sum) {
    // The arithmetic shift of the signed sum floors the 1.14 value; below 0 gives 0 and above
    // 16384 (1.0) gives 16384, the last index of a Shaper2 table.
    const std::int32_t v = static_cast<std::int32_t>(sum) >> 14;
    return v < 0 ? 0U : (v > 16384 ? 16384U : static_cast<std::uint32_t>(v));
}

} // namespace

void* MatrixShaperPlugin() {
    return &g_plugin;
}

// Construction and destruction must nest in reverse order on one thread, or g_current would point
// at a destroyed capture.
TMatrixShaperCapture::TMatrixShaperCapture() : m_outer(g_current) {
    g_current = this;
}

TMatrixShaperCapture::~TMatrixShaperCapture() {
    g_current = m_outer;
}

TMatrixShaperCapture* TMatrixShaperCapture::Current() {
    return g_current;
}

void TMatrixShaper8::RunBGRAScalar(uchar* p, qsizetype pixels) const {
    const auto& s1r = Shaper1[0];
    const auto& s1g = Shaper1[1];
    const auto& s1b = Shaper1[2];
    const auto& s2r = Shaper2[0];
    const auto& s2g = Shaper2[1];
    const auto& s2b = Shaper2[2];
    // Unsigned arithmetic: the products and sums wrap exactly as the engine's 32-bit ones.
    const auto m = [this](size_t i, size_t j) { return static_cast<std::uint32_t>(Mat[i][j]); };
    const std::uint32_t m00 = m(0, 0), m01 = m(0, 1), m02 = m(0, 2);
    const std::uint32_t m10 = m(1, 0), m11 = m(1, 1), m12 = m(1, 2);
    const std::uint32_t m20 = m(2, 0), m21 = m(2, 1), m22 = m(2, 2);
    // 0x2000 is half of 1 << 14, so Clip14's shift rounds; for example 16384 * 8192 + 0x2000
    // shifted by 14 gives 8192.
    const std::uint32_t o0 = static_cast<std::uint32_t>(Off[0]) + 0x2000U;
    const std::uint32_t o1 = static_cast<std::uint32_t>(Off[1]) + 0x2000U;
    const std::uint32_t o2 = static_cast<std::uint32_t>(Off[2]) + 0x2000U;
    for (qsizetype i = 0; i < pixels; ++i, p += 4) {
        // In memory the bytes are B, G, R, A, so index 2 is red.
        const auto r = static_cast<std::uint32_t>(s1r[p[2]]);
        const auto g = static_cast<std::uint32_t>(s1g[p[1]]);
        const auto b = static_cast<std::uint32_t>(s1b[p[0]]);
        p[2] = s2r[Clip14(m00 * r + m01 * g + m02 * b + o0)];
        p[1] = s2g[Clip14(m10 * r + m11 * g + m12 * b + o1)];
        p[0] = s2b[Clip14(m20 * r + m21 * g + m22 * b + o2)];
    }
}

#if defined(__x86_64__)
namespace {

#define QARN_AVX2 __attribute__((target("avx2")))

// One output channel: the matrix row over the first curves' values, in 32-bit lanes that wrap like the
// scalar sums, shifted and clipped to 0 .. 1.0 in 1.14.
QARN_AVX2 inline __m256i MatrixRow(__m256i r, __m256i g, __m256i b, const std::array<std::int32_t, 3>& m,
                                   std::int32_t off) {
    // mullo keeps the low 32 bits of each product, the same wrap as the scalar unsigned sums.
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(m[0]), r),
                                                          _mm256_mullo_epi32(_mm256_set1_epi32(m[1]), g)),
                                         _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(m[2]), b),
                                                          _mm256_set1_epi32(static_cast<std::int32_t>(
                                                              static_cast<std::uint32_t>(off) + 0x2000U))));
    // A signed shift and a clip to 0 .. 16384, as Clip14 does.
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 14), _mm256_setzero_si256()),
                            _mm256_set1_epi32(16384));
}

// Eight pixels per step: the first curves and the byte tables through gathers (a byte table is read
// four bytes at a time and masked). Answers how many pixels it did; the rest are left to the caller.
QARN_AVX2 qsizetype RunBGRAAvx2(const TMatrixShaper8& t, uchar* p, qsizetype pixels) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const auto* s1r = reinterpret_cast<const int*>(t.Shaper1[0].data());
    const auto* s1g = reinterpret_cast<const int*>(t.Shaper1[1].data());
    const auto* s1b = reinterpret_cast<const int*>(t.Shaper1[2].data());
    const auto* s2r = reinterpret_cast<const int*>(t.Shaper2[0].data());
    const auto* s2g = reinterpret_cast<const int*>(t.Shaper2[1].data());
    const auto* s2b = reinterpret_cast<const int*>(t.Shaper2[2].data());
    qsizetype i = 0;
    for (; i + 8 <= pixels; i += 8, p += 32) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Each 32-bit lane is one pixel, with B in bits 0 to 7, G in 8 to 15 and R in 16 to 23;
        // scale 4 indexes the int tables.
        const __m256i R = _mm256_i32gather_epi32(s1r, _mm256_and_si256(_mm256_srli_epi32(px, 16), low), 4);
        const __m256i G = _mm256_i32gather_epi32(s1g, _mm256_and_si256(_mm256_srli_epi32(px, 8), low), 4);
        const __m256i B = _mm256_i32gather_epi32(s1b, _mm256_and_si256(px, low), 4);
        const __m256i lr = MatrixRow(R, G, B, t.Mat[0], t.Off[0]);
        const __m256i lg = MatrixRow(R, G, B, t.Mat[1], t.Off[1]);
        const __m256i lb = MatrixRow(R, G, B, t.Mat[2], t.Off[2]);
        // Scale 1 reads four bytes starting at the entry, and the mask keeps only the first; index
        // 16384 of the blue table reads into GatherPad, which the static_assert keeps directly
        // behind Shaper2.
        const __m256i outR = _mm256_and_si256(_mm256_i32gather_epi32(s2r, lr, 1), low);
        const __m256i outG = _mm256_and_si256(_mm256_i32gather_epi32(s2g, lg, 1), low);
        const __m256i outB = _mm256_and_si256(_mm256_i32gather_epi32(s2b, lb, 1), low);
        const __m256i out =
            _mm256_or_si256(_mm256_or_si256(outB, _mm256_slli_epi32(outG, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(outR, 16), _mm256_and_si256(px, alphaMask)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
    }
    // Clears the upper halves of the vector registers before returning to code that may use SSE.
    _mm256_zeroupper();
    return i;
}

} // namespace
#endif

void TMatrixShaper8::RunBGRA(uchar* p, qsizetype pixels) const {
#if defined(__x86_64__)
    // Fewer than eight leftover pixels, or every pixel without AVX2, go through the scalar loop.
    if (HasAvx2()) {
        const qsizetype done = RunBGRAAvx2(*this, p, pixels);
        p += done * 4;
        pixels -= done;
    }
#endif
    RunBGRAScalar(p, pixels);
}

void TMatrixShaper8::ComposeOutput(int channel, const std::array<std::uint8_t, 256>& table) {
    // Each output byte is replaced by table[byte], so a gamma table rides on the final lookup with
    // no extra pass over the pixels.
    for (std::uint8_t& v : Shaper2[size_t(channel)])
        v = table[v];
}

bool TMatrixShaper8::AgreesWith(void* transform) const {
    std::vector<uchar> engine;
    // Test colours are stored as B, G, R, A bytes with alpha 255, the same layout RunBGRA expects.
    const auto add = [&engine](int r, int g, int b) {
        engine.insert(engine.end(), {uchar(b), uchar(g), uchar(r), uchar(255)});
    };
    for (int v = 0; v < 256; ++v) {
        add(v, v, v);
        add(v, 0, 0);
        add(0, v, 0);
        add(0, 0, v);
    }
    // Steps of 15 give 18 levels from 0 to 255, which makes 5832 cube colours.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
                add(r, g, b);
    // A fixed seed, so every call tests the same 8192 colours, built from the top three bytes of
    // each state.
    std::uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < 8192; ++i) {
        state = state * 1664525u + 1013904223u;
        add(int(state >> 24), int((state >> 16) & 0xFF), int((state >> 8) & 0xFF));
    }
    std::vector<uchar> ours = engine;
    const auto pixels = static_cast<qsizetype>(engine.size() / 4);
    // The engine converts one copy and the tables convert the other; with 1024 + 5832 + 8192 =
    // 15048 pixels, every byte, alpha included, must match.
    cmsDoTransform(transform, engine.data(), engine.data(), static_cast<cmsUInt32Number>(pixels));
    RunBGRA(ours.data(), pixels);
    return ours == engine;
}
