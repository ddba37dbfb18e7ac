// Four 32-bit columns at a time in SSE2 registers, for the row kernels that
// keep vector lanes beside their plain loops: the four-lane names of the
// helpers in support/laneVectors.h, which kernels written for both widths
// (SSE2 and AVX2) use directly. Sums and products wrap in the unsigned
// lanes as a 32-bit register does; signed lanes compare, shift
// arithmetically and divide by powers of two toward zero.
#ifndef KV_IMG_OLDER_ROW_LANES_H
#define KV_IMG_OLDER_ROW_LANES_H

#include "support/cpuFeatures.h"

#ifdef KV_X86_SIMD
#include "support/laneVectors.h"

#include <cstdint>

namespace kv::img::older::row_lanes {

using Wraps = kv::lanes::ULaneVector<4>;
using Lanes = kv::lanes::LaneVector<4>;

inline Lanes load(const int32_t *p) { return kv::lanes::load<4>(p); }
inline void put(int32_t *p, Lanes v) { kv::lanes::store<4>(p, v); }
inline Lanes splat(int32_t v) { return kv::lanes::splat<4>(v); }
// a where mask is set, b elsewhere.
inline Lanes select(Lanes mask, Lanes a, Lanes b) { return kv::lanes::select<4>(mask, a, b); }
inline Lanes clampLanes(Lanes v, int32_t low, int32_t high) {
    return kv::lanes::clampLanes<4>(v, low, high);
}
inline Lanes maxLanes(Lanes a, Lanes b) { return kv::lanes::maxLanes<4>(a, b); }
inline Lanes wrapAdd(Lanes a, Lanes b) { return kv::lanes::addWrap<4>(a, b); }
inline Lanes wrapMul(Lanes a, Lanes b) { return kv::lanes::mulWrap<4>(a, b); }
// v / 2^N toward zero.
template <int N> inline Lanes divPow2(Lanes v) { return kv::lanes::divPow2<4>(v, N); }
// |v| for v above INT32_MIN.
inline Lanes absLanes(Lanes v) { return kv::lanes::absLanes<4>(v); }
// Lanes set where v lies outside -2^N..2^N - 1, for ORing over the inputs
// of a step whose exact sums the lanes hold only within that range.
template <int N> inline Lanes outsideBits(Lanes v) { return kv::lanes::outsideBits<4>(v, N); }
// Whether no lane of v has a bit set.
inline bool noneSet(Lanes v) { return kv::lanes::noneSet<4>(v); }

} // namespace kv::img::older::row_lanes

#endif
#endif
