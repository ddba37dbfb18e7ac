// JC1's median stage: the older engines' median on JC1's components, over
// the interpolation circuit's colour differences in its planes 0 and 3.
#ifndef KV_IMG_JC1_MEDIAN_STAGE_H
#define KV_IMG_JC1_MEDIAN_STAGE_H

#include "older/medianStage.h"

namespace kv::img::older {

extern template class MedianBaseOf<CComponent>;
extern template class MedianOf<CComponent, 0, 3>;
using CMedianBaseComp = MedianBaseOf<CComponent>;
using CMedianComp = MedianOf<CComponent, 0, 3>;

} // namespace kv::img::older

#endif
