#ifndef KV_SUPPORT_LANE_VECTORS_H
#define KV_SUPPORT_LANE_VECTORS_H

// The lane helpers of the engines' line kernels: vectors of N 32-bit lanes
// written once and compiled for SSE2 (N = 4) and AVX2 (N = 8). A kernel is
// written once as a template over N, marked KV_LANES_INLINE, and given one
// entry per width (the AVX2 one in a function marked KV_AVX2_TARGET); the
// helpers are inlined into the form of each width and have no outside
// callers, so the 32-byte vectors cross no call boundary. Include only from
// a kernel's .cpp file.

#include "support/cpuFeatures.h"

#include <cstdint>
#include <cstring>

#ifdef KV_X86_SIMD

#include <emmintrin.h>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace kv::lanes {

// Vectors of N 32-bit lanes, signed and unsigned (an alias template would
// drop the vector attribute, so each width is spelled out).
template <int N> struct LaneTypes;
template <> struct LaneTypes<4> {
    typedef int32_t Signed __attribute__((vector_size(16)));
    typedef uint32_t Unsigned __attribute__((vector_size(16)));
};
template <> struct LaneTypes<8> {
    typedef int32_t Signed __attribute__((vector_size(32)));
    typedef uint32_t Unsigned __attribute__((vector_size(32)));
};
template <int N> using LaneVector = typename LaneTypes<N>::Signed;
// Wrapping 32-bit arithmetic in the lanes: sums are formed on unsigned lanes.
template <int N> using ULaneVector = typename LaneTypes<N>::Unsigned;
#define KV_LANES_INLINE inline __attribute__((always_inline))
#define KV_AVX2_TARGET __attribute__((target("avx2")))

template <int N> KV_LANES_INLINE LaneVector<N> load(const int32_t *p) {
    LaneVector<N> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int N> KV_LANES_INLINE void store(int32_t *p, LaneVector<N> v) {
    std::memcpy(p, &v, sizeof v);
}

template <int N> KV_LANES_INLINE LaneVector<N> splat(int32_t v) { return LaneVector<N>{} + v; }

// mask ? a : b, with mask lanes all ones or zero.
template <int N>
KV_LANES_INLINE LaneVector<N> select(LaneVector<N> mask, LaneVector<N> a, LaneVector<N> b) {
    return (a & mask) | (b & ~mask);
}

template <int N> KV_LANES_INLINE LaneVector<N> clampLanes(LaneVector<N> v, int32_t lo, int32_t hi) {
    const LaneVector<N> l = splat<N>(lo), h = splat<N>(hi);
    v = select<N>(v < l, l, v);
    return select<N>(v > h, h, v);
}

// v / 2^s truncated toward zero.
template <int N> KV_LANES_INLINE LaneVector<N> divPow2(LaneVector<N> v, uint32_t s) {
    if (s == 0) return v;
    const LaneVector<N> bias = (v >> 31) & splat<N>(int32_t((1u << s) - 1));
    return (v + bias) >> int32_t(s);
}

// Wrapping sums, differences and products of signed lanes.
template <int N> KV_LANES_INLINE LaneVector<N> addWrap(LaneVector<N> a, LaneVector<N> b) {
    return LaneVector<N>(ULaneVector<N>(a) + ULaneVector<N>(b));
}
template <int N> KV_LANES_INLINE LaneVector<N> subWrap(LaneVector<N> a, LaneVector<N> b) {
    return LaneVector<N>(ULaneVector<N>(a) - ULaneVector<N>(b));
}
template <int N> KV_LANES_INLINE LaneVector<N> mulWrap(LaneVector<N> a, LaneVector<N> b) {
    return LaneVector<N>(ULaneVector<N>(a) * ULaneVector<N>(b));
}

// The low `bits` bits of each lane read as a two's-complement value.
template <int N> KV_LANES_INLINE LaneVector<N> wrapBits(LaneVector<N> v, int32_t bits) {
    return LaneVector<N>(ULaneVector<N>(v) << (32 - bits)) >> (32 - bits);
}

// The lanes of odd index: all ones there, zero at the even ones.
template <int N> KV_LANES_INLINE LaneVector<N> oddLanes() {
    LaneVector<N> v{};
    for (int j = 1; j < N; j += 2) v[j] = -1;
    return v;
}

template <int N> KV_LANES_INLINE LaneVector<N> maxLanes(LaneVector<N> a, LaneVector<N> b) {
    return select<N>(a > b, a, b);
}

// |v| for v above INT32_MIN.
template <int N> KV_LANES_INLINE LaneVector<N> absLanes(LaneVector<N> v) {
    return (v ^ (v >> 31)) - (v >> 31);
}

// Lanes set where v lies outside -2^bits..2^bits - 1, for ORing over the
// inputs of a step whose exact sums the lanes hold only within that range.
template <int N> KV_LANES_INLINE LaneVector<N> outsideBits(LaneVector<N> v, int32_t bits) {
    return (v >> bits) ^ (v >> 31);
}

// Whether no lane of v has a bit set.
template <int N> KV_LANES_INLINE bool noneSet(LaneVector<N> v) {
    LaneVector<4> folded{};
    for (int half = 0; half < N / 4; ++half) {
        LaneVector<4> part;
        std::memcpy(&part, reinterpret_cast<const char *>(&v) + 16 * half, sizeof part);
        folded |= part;
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi32(__m128i(folded), _mm_setzero_si128())) == 0xFFFF;
}

} // namespace kv::lanes

#endif

#endif
