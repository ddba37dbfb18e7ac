// JC1's median stage: the older engines' median on JC1's components, over
// the interpolation circuit's colour differences in its planes 0 and 3.
#ifndef KV_IMG_JC1_MEDIAN_STAGE_H
#define KV_IMG_JC1_MEDIAN_STAGE_H

#include "JC1/jc1Component.h"
#include "older/medianStage.h"

namespace kv::img::older {
extern template class MedianBaseOf<jc1::CComponent>;
extern template class MedianOf<jc1::CComponent, 0, 3>;
} // namespace kv::img::older

namespace kv::img::jc1 {

using CMedianBaseComp = older::MedianBaseOf<CComponent>;
using CMedianComp = older::MedianOf<CComponent, 0, 3>;

} // namespace kv::img::jc1

#endif
