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

#ifdef KV_X86_SIMD
#include "support/laneVectors.h"

#include <cstdint>
#include <cstring>

namespace kv::img::jb1::sample_lanes {

// The kit's lanes (support/laneVectors.h), their widening loads and
// narrowing stores of 16-bit samples among them.
template <int N> using Lanes = kv::lanes::LaneVector<N>;
template <int N> using Wraps = kv::lanes::ULaneVector<N>;
using kv::lanes::absLanes;
using kv::lanes::addWrap;
using kv::lanes::clampLanes;
using kv::lanes::load;
using kv::lanes::select;
using kv::lanes::splat;
using kv::lanes::store;

template <int N> KV_LANES_INLINE Lanes<N> minLanes(Lanes<N> a, Lanes<N> b) {
    return select<N>(a < b, a, b);
}
// a x k on a 32-bit register.
template <int N> KV_LANES_INLINE Lanes<N> mulWrap(Lanes<N> a, int32_t k) {
    return Lanes<N>(Wraps<N>(a) * uint32_t(k));
}

} // namespace kv::img::jb1::sample_lanes

#endif
#endif
