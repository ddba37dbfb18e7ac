// The rules by which JC1's mosaic planes are made (older/planeRules.h): the
// decoder, the geometry and the reductions are the older engines' shared
// code under these rules.
#ifndef KV_IMG_JC1_PLANE_H
#define KV_IMG_JC1_PLANE_H

#include "older/planeRules.h"

namespace kv::img::jc1 {

// The four black levels at bytes 58 to 65 of record 0x10A9, by colour
// index, on planes whose reductions fill their last rows and columns.
inline constexpr older::PlaneRules kPlaneRules =
    older::fillingPlaneRules({older::BlackSource::ByColour, 0x10A9, 58});
static_assert(older::rulesFit(kPlaneRules), "JC1's cells lie inside their periods");

} // namespace kv::img::jc1

#endif
