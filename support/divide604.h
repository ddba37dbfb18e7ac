// The quotient by 604 of each 32-bit lane, truncated toward zero, without a
// division: the product with the double nearest 1/604, truncated. Exact for
// every 32-bit value (checked over all of them): a quotient that is not
// whole lies at least 1/604 from a whole number, far beyond the product's
// error, and a whole one rounds back to itself. The colour steps that take
// their green from differences divide so in their lanes.
#ifndef KV_SUPPORT_DIVIDE604_H
#define KV_SUPPORT_DIVIDE604_H

#include "support/cpuFeatures.h"

#ifdef KV_X86_SIMD
#include <immintrin.h>

// Four lanes (SSE2).
inline __m128i kvDivide604(__m128i v) {
    const __m128d by = _mm_set1_pd(1.0 / 604.0);
    const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(v), by);
    const __m128d high =
        _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))), by);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

// Eight lanes (AVX2), inlined into functions compiled for it.
__attribute__((target("avx2"), always_inline)) inline __m256i kvDivide604(__m256i v) {
    const __m256d by = _mm256_set1_pd(1.0 / 604.0);
    const __m128i low =
        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), by));
    const __m128i high =
        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), by));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
#endif

#endif
