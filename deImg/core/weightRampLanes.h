// The weights of a ramp (core/weightRamp.h) worked out in vector lanes:
// include from a kernel's .cpp file only, like support/laneVectors.h.
#ifndef KV_IMG_CORE_WEIGHT_RAMP_LANES_H
#define KV_IMG_CORE_WEIGHT_RAMP_LANES_H

#include "core/weightRamp.h"
#include "support/laneVectors.h"

#ifdef KV_X86_SIMD

namespace kv::img::core {

template <int N> struct RampLanes {
    using V = kv::lanes::LaneVector<N>;
    V start, end, step;

    KV_LANES_INLINE explicit RampLanes(const WeightRamp &r)
        : start(kv::lanes::splat<N>(r.start)), end(kv::lanes::splat<N>(r.end)),
          step(kv::lanes::splat<N>(r.step)) {}

    // The weights at indexes 0..255; any other index's lane is left for the
    // caller to replace.
    KV_LANES_INLINE V operator()(V k) const {
        using namespace kv::lanes;
        const V rise = clampLanes<N>(mulWrap<N>(subWrap<N>(k, start), step) >> 3, 0, kWholeWeight);
        return select<N>(k < start, V{}, select<N>(k < end, rise, splat<N>(kWholeWeight)));
    }
};

} // namespace kv::img::core

#endif

#endif
