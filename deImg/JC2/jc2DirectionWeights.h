// How strongly JC2's interpolation circuit and A-Filter body follow the
// direction VHDiff gives: a weight 0..32 by the direction measure d, from a
// ramp table (the A-Filter ramp: 0 below a start b, then rising by c / 8
// a step to 32, c = 256 >> s) and, where d lies outside the table, 32.
//
// JC2 scales the measure by brightness before the lookup: with k = the
// site's smoothed green >> 8 limited to 0..64 and a = |VHDiff|, d = a when
// the scaling mode is 1, else a >> 1 (k <= 16), (a (192 - 4k)) >> 8 (k
// 17..32) or (a (192 - 2k)) >> 9 (k 33..64), each product taken on a
// 32-bit register and shifted arithmetically.
#ifndef KV_IMG_JC2_DIRECTION_WEIGHTS_H
#define KV_IMG_JC2_DIRECTION_WEIGHTS_H

#include "support/fixedWidth.h"

#include <cstdint>

namespace kv::img::jc2 {

// The ramp of a weight-shift word (its low byte s; a shift of 9 or more
// gives the step c = 0, a ramp that never rises, so every entry is 0) and
// a start word (read unsigned).
void buildDirectionWeights(uint8_t (&weights)[256], int16_t shiftWord, int16_t startWord);

// A ramp as its rule, for lanes that work the weight out rather than look
// it up: 0 below start, ((d - start) x step) >> 3 below end, 32 from end on.
struct DirectionRamp {
    int32_t start, step, end;
};

inline int32_t rampRule(const DirectionRamp &r, int32_t d) {
    return d < r.start ? 0 : d < r.end ? ((d - r.start) * r.step) >> 3 : 32;
}

// The rule of the ramp buildDirectionWeights builds from the same words;
// false where the rule does not give every entry of weights (which are
// then looked up).
bool directionRampOf(const uint8_t (&weights)[256], int16_t shiftWord, int16_t startWord,
                     DirectionRamp &ramp);

// The measure of a direction magnitude a = |VHDiff| at a site whose
// smoothed green is given, under a scaling mode (1 = off). A measure below
// 0 comes only from a product that wrapped; its weight is 32, as for one
// above the table (older::rampWeight).
inline int64_t scaledDirection(int64_t magnitude, int32_t green, int32_t mode) {
    if (mode == 1) return magnitude;
    int32_t k = kvShiftRight(green, 8);
    k = k < 0 ? 0 : k > 64 ? 64 : k;
    if (k <= 16) return magnitude >> 1;
    if (k <= 32) return kvShiftRight(kvWrap32(magnitude * (192 - 4 * k)), 8);
    return kvShiftRight(kvWrap32(magnitude * (192 - 2 * k)), 9);
}

} // namespace kv::img::jc2

#endif
