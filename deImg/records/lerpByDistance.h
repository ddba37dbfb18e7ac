// The interpolation every engine's temperature-keyed tables share: the
// weighted mean of two table values by their distances to the key, on
// 32-bit registers. It keeps the namespace of the core; the older engines
// take it as older::LerpByDistance.
#ifndef KV_IMG_RECORDS_LERP_BY_DISTANCE_H
#define KV_IMG_RECORDS_LERP_BY_DISTANCE_H

#include "support/fixedWidth.h"

#include <cstdint>

namespace kv::img::core {

// The weighted mean of a and b by two distances, weights in 1/4096: c is the
// distance from the point of b, d from the point of a (the nearer point
// weighs more). Distances that add up to 0 count as equal ones; a distance c
// above 0x40000 has both distances divided by 4 (toward minus infinity), and
// quarters that add up to 0 count as equal too. A value of 0x40000 or more
// is divided by 4096 before it is weighed. Every product and sum wraps to
// 32 bits before it is divided, so every input is defined.
inline int32_t lerpByDistance(int32_t a, int32_t b, int32_t c, int32_t d) {
    constexpr int32_t kLarge = 0x40000;
    int32_t near = c, far = d;
    if (kvWrapAdd32(c, d) == 0) {
        near = far = 1;
    } else if (c > kLarge) {
        near = kvShiftRight(c, 2);
        far = kvShiftRight(d, 2);
        if (kvWrapAdd32(near, far) == 0) near = far = 1;
    }
    const int32_t w = kvWrapDiv32(kvWrapMul32(near, 4096), kvWrapAdd32(near, far));
    const int32_t v = kvWrapSub32(4096, w);
    const auto term = [](int32_t x, int32_t weight) {
        return x >= kLarge ? kvWrapMul32(x / 4096, weight)
                           : kvWrapDiv32(kvWrapMul32(x, weight), 4096);
    };
    if (a < kLarge && b < kLarge)
        return kvWrapDiv32(kvWrapAdd32(kvWrapMul32(a, w), kvWrapMul32(v, b)), 4096);
    return kvWrapAdd32(term(a, w), term(b, v));
}

} // namespace kv::img::core

#endif
