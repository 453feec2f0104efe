#include "common/VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

__attribute__((target("avx"))) void ZeroUpper() {
    _mm256_zeroupper();
}

// Looked up once: the instruction exists only where AVX does.
const bool g_hasAvx = __builtin_cpu_supports("avx");

} // namespace

void ClearUpperVectorState() {
    if (g_hasAvx)
        ZeroUpper();
}
#else
void ClearUpperVectorState() {}
#endif
