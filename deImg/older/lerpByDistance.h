// The interpolation the older engines' temperature-keyed tables share: the
// weighted mean of two table values by their distances to the key.
#ifndef KV_IMG_OLDER_LERP_BY_DISTANCE_H
#define KV_IMG_OLDER_LERP_BY_DISTANCE_H

#include <cstdint>

namespace kv::img::older {

// The weighted mean of a and b, a weighted by dA (the distance to b) and b
// by dB (the distance to a), in steps of 1/4096: equal weights when both
// distances are 0; distances above 0x40000 are first divided by 4; values
// above 0x3FFFF are divided by 4096 before they are weighted, and the
// result wraps to 32 bits.
int32_t LerpByDistance(int32_t a, int32_t b, int32_t dA, int32_t dB);

} // namespace kv::img::older

#endif
