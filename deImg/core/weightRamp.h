// The weight ramps of the direction- and level-adaptive stages (the
// interpolation circuit's blend, V-APC's blend and the A-filter body): 256
// weights that rise from 0 to 32 (the whole weight) in a straight ramp, and
// 32 for every index past them. Each stage makes its ramp from its own
// parameters; the table of its weights is filled from the ramp, so that
// the kernels' plain forms may look a weight up and their lanes work it out.
#ifndef KV_IMG_CORE_WEIGHT_RAMP_H
#define KV_IMG_CORE_WEIGHT_RAMP_H

#include <algorithm>
#include <cstdint>

namespace kv::img::core {

constexpr int32_t kRampWeights = 256, kWholeWeight = 32;

// 0 below start; (k - start) x step / 8, held to 0..32, below end; 32 from
// end on.
struct WeightRamp {
    int32_t start = 0, end = 0, step = 0;
};

inline int32_t rampWeight(const WeightRamp &r, int32_t k) {
    if (k < r.start) return 0;
    if (k >= r.end) return kWholeWeight;
    return std::clamp((k - r.start) * r.step / 8, 0, kWholeWeight);
}

inline void fillRampWeights(const WeightRamp &r, uint8_t *table) {
    for (int32_t k = 0; k < kRampWeights; ++k) table[k] = uint8_t(rampWeight(r, k));
}

// A stage's weights: the 256 entries and the ramp they were filled from.
struct RampWeights {
    const uint8_t *table;
    WeightRamp ramp;
};

} // namespace kv::img::core

#endif
