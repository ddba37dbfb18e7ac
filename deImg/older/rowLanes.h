// Four 32-bit columns at a time in SSE2 registers, for the row kernels that
// keep vector lanes beside their plain loops. Sums and products wrap in the
// unsigned lanes as a 32-bit register does; signed lanes compare, shift
// arithmetically and divide by powers of two toward zero.
#ifndef KV_IMG_OLDER_ROW_LANES_H
#define KV_IMG_OLDER_ROW_LANES_H

#include "support/cpuFeatures.h"

#ifdef KV_X86_SIMD
#include <cstdint>
#include <emmintrin.h>

namespace kv::img::older::row_lanes {

using Wraps = uint32_t __attribute__((vector_size(16)));
using Lanes = int32_t __attribute__((vector_size(16)));

inline Lanes load(const int32_t *p) {
    return Lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
inline void put(int32_t *p, Lanes v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), __m128i(v));
}
inline Lanes splat(int32_t v) { return Lanes(_mm_set1_epi32(v)); }
// a where mask is set, b elsewhere.
inline Lanes select(Lanes mask, Lanes a, Lanes b) { return (a & mask) | (b & ~mask); }
inline Lanes clampLanes(Lanes v, int32_t low, int32_t high) {
    v = select(v < splat(low), splat(low), v);
    return select(v > splat(high), splat(high), v);
}
inline Lanes maxLanes(Lanes a, Lanes b) { return select(a > b, a, b); }
inline Lanes wrapAdd(Lanes a, Lanes b) { return Lanes(Wraps(a) + Wraps(b)); }
inline Lanes wrapMul(Lanes a, Lanes b) { return Lanes(Wraps(a) * Wraps(b)); }
// v / 2^N toward zero.
template <int N> inline Lanes divPow2(Lanes v) {
    return (v + ((v >> 31) & splat((1 << N) - 1))) >> N;
}
// |v| for v above INT32_MIN.
inline Lanes absLanes(Lanes v) { return (v ^ (v >> 31)) - (v >> 31); }
// Lanes set where v lies outside -2^N..2^N - 1, for ORing over the inputs
// of a step whose exact sums the lanes hold only within that range.
template <int N> inline Lanes outsideBits(Lanes v) { return (v >> N) ^ (v >> 31); }
// Whether no lane of v has a bit set.
inline bool noneSet(Lanes v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(__m128i(v), _mm_setzero_si128())) == 0xFFFF;
}

} // namespace kv::img::older::row_lanes

#endif
#endif
