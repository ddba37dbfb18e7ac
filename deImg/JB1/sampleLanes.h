// The lane helpers of JB1's row kernels: vectors of N 32-bit lanes over the
// 16-bit rows of the line pass, written once and compiled for SSE2 (N = 4)
// and AVX2 (N = 8). They are inlined into the form of each width and have
// no outside callers, so the 32-byte vectors cross no call boundary.
// Sums and products wrap in the unsigned lanes as a 32-bit register does;
// signed lanes compare and shift arithmetically. Include only from a
// kernel's .cpp file.
#ifndef KV_IMG_JB1_SAMPLE_LANES_H
#define KV_IMG_JB1_SAMPLE_LANES_H

#include "support/cpuFeatures.h"

#include <cstdint>
#include <cstring>

#ifdef KV_X86_SIMD

#pragma GCC diagnostic ignored "-Wpsabi"

namespace kv::img::jb1::sample_lanes {

// Each width spelled out (an alias template would drop the vector
// attribute): signed and unsigned 32-bit lanes, and N 16-bit samples.
template <int N> struct Types;
template <> struct Types<4> {
    typedef int32_t Signed __attribute__((vector_size(16)));
    typedef uint32_t Unsigned __attribute__((vector_size(16)));
    typedef int16_t Samples __attribute__((vector_size(8)));
};
template <> struct Types<8> {
    typedef int32_t Signed __attribute__((vector_size(32)));
    typedef uint32_t Unsigned __attribute__((vector_size(32)));
    typedef int16_t Samples __attribute__((vector_size(16)));
};
template <int N> using Lanes = typename Types<N>::Signed;
template <int N> using Wraps = typename Types<N>::Unsigned;
#define KV_JB1_LANES inline __attribute__((always_inline))

// N signed 16-bit samples at p, widened.
template <int N> KV_JB1_LANES Lanes<N> load(const int16_t *p) {
    typename Types<N>::Samples s;
    std::memcpy(&s, p, sizeof s);
    return __builtin_convertvector(s, Lanes<N>);
}
// The low 16 bits of each lane into N samples at p.
template <int N> KV_JB1_LANES void store(int16_t *p, Lanes<N> v) {
    const typename Types<N>::Samples s =
        __builtin_convertvector(Lanes<N>(Wraps<N>(v) << 16) >> 16, typename Types<N>::Samples);
    std::memcpy(p, &s, sizeof s);
}
template <int N> KV_JB1_LANES Lanes<N> splat(int32_t v) { return Lanes<N>{} + v; }
// a where the mask is set (lanes all ones or zero), b elsewhere.
template <int N> KV_JB1_LANES Lanes<N> select(Lanes<N> mask, Lanes<N> a, Lanes<N> b) {
    return (a & mask) | (b & ~mask);
}
template <int N> KV_JB1_LANES Lanes<N> minLanes(Lanes<N> a, Lanes<N> b) {
    return select<N>(a < b, a, b);
}
template <int N> KV_JB1_LANES Lanes<N> clampLanes(Lanes<N> v, int32_t lo, int32_t hi) {
    v = select<N>(v < splat<N>(lo), splat<N>(lo), v);
    return minLanes<N>(v, splat<N>(hi));
}
// |v| for v above INT32_MIN.
template <int N> KV_JB1_LANES Lanes<N> absLanes(Lanes<N> v) { return (v ^ (v >> 31)) - (v >> 31); }
template <int N> KV_JB1_LANES Lanes<N> addWrap(Lanes<N> a, Lanes<N> b) {
    return Lanes<N>(Wraps<N>(a) + Wraps<N>(b));
}
template <int N> KV_JB1_LANES Lanes<N> mulWrap(Lanes<N> a, int32_t k) {
    return Lanes<N>(Wraps<N>(a) * uint32_t(k));
}

} // namespace kv::img::jb1::sample_lanes

#endif
#endif
