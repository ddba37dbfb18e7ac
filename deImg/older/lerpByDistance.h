// The interpolation the older engines' temperature-keyed tables share: the
// weighted mean of two table values by their distances to the key, the one
// every engine family computes (records/lerpByDistance.h), on 32-bit
// registers.
#ifndef KV_IMG_OLDER_LERP_BY_DISTANCE_H
#define KV_IMG_OLDER_LERP_BY_DISTANCE_H

#include "records/lerpByDistance.h"

#include <cstdint>

namespace kv::img::older {

// The weighted mean of a and b, a weighted by dA (the distance to b) and b
// by dB (the distance to a), in steps of 1/4096 (core::lerpByDistance).
inline int32_t LerpByDistance(int32_t a, int32_t b, int32_t dA, int32_t dB) {
    return core::lerpByDistance(a, b, dA, dB);
}

} // namespace kv::img::older

#endif
