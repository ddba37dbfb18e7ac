// The component framework with ten output planes on the engine core's line
// rings: a ring of n lines of width w takes n x w x 4 + 8 zero bytes and
// starts its lines at the first 8-byte boundary past the block's start.
// Plane names run Component0 to Component9; input slots are ten, as in
// every build.
#ifndef KV_IMG_OLDER_TEN_PLANE_COMPONENT_H
#define KV_IMG_OLDER_TEN_PLANE_COMPONENT_H

#include "core/imgProc.h"
#include "older/componentFramework.h"

namespace kv::img::older {

constexpr int32_t kTenPlanes = 10;

// The core's line ring as the framework takes it: its allocation answers
// the status number.
class CCoreRing : public core::CComponentLines {
public:
    using core::CComponentLines::CComponentLines;
    int32_t Allocate(int32_t lines) { return core::CComponentLines::Allocate(lines).number(); }
};

extern template class CComponentOf<kTenPlanes, CCoreRing>;
using CTenPlaneComponent = CComponentOf<kTenPlanes, CCoreRing>;

} // namespace kv::img::older

#endif
