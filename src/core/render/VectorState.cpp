#include "core/render/VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// The lookups may run before the run-time library has filled in the processor's features (from
// constructors of other files): ask it to do so first.
bool Supports(bool (*check)()) {
    __builtin_cpu_init();
    return check();
}

__attribute__((target("avx"))) void ZeroUpper() {
    _mm256_zeroupper();
}

bool HasAvx() {
    static const bool has = Supports([] { return __builtin_cpu_supports("avx") != 0; });
    return has;
}

} // namespace

bool HasAvx2() {
    static const bool has = Supports([] { return __builtin_cpu_supports("avx2") != 0; });
    return has;
}

void ClearUpperVectorState() {
    if (HasAvx())
        ZeroUpper(); // the instruction exists only where AVX does
}
#else
bool HasAvx2() {
    return false;
}

void ClearUpperVectorState() {}
#endif
