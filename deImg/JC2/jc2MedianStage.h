// JC2's median stage ("Median"): the older engines' median stage on JC2's
// components, filtering the interpolation circuit's colour differences,
// plane 1 (R minus green) into its plane 0 and plane 2 (B minus green) into
// its plane 1. Built with mode 1; the assembly sets mode 0 when the median
// switch word is -1, and its planes are then never written (the 4x3 matrix
// reads them only when the same word leaves the median on).
#ifndef KV_IMG_JC2_MEDIAN_STAGE_H
#define KV_IMG_JC2_MEDIAN_STAGE_H

#include "JC2/jc2Component.h"
#include "older/medianStage.h"

namespace kv::img::older {
extern template class MedianBaseOf<CTenPlaneComponent>;
extern template class MedianOf<CTenPlaneComponent, 1, 2>;
} // namespace kv::img::older

namespace kv::img::jc2 {

using CMedianBaseComp = older::MedianBaseOf<CComponent>;
using CMedianComp = older::MedianOf<CComponent, 1, 2>;

// The median's mode for a median switch word: 0 (off) for -1, else 1.
constexpr int32_t medianModeOf(int16_t medianSwitch) {
    return medianSwitch == -1 ? 0 : older::kMedianMode;
}

} // namespace kv::img::jc2

#endif
