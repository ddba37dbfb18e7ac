// The component framework with ten output planes on the line rings both
// engine families share (graph/lineRing.h): a ring of n lines of width w
// takes n x w x 4 + 8 zero bytes and starts its lines at the first 8-byte
// boundary past the block's start.
// Plane names run Component0 to Component9; input slots are ten, as in
// every build.
#ifndef KV_IMG_OLDER_TEN_PLANE_COMPONENT_H
#define KV_IMG_OLDER_TEN_PLANE_COMPONENT_H

#include "graph/lineRing.h"
#include "older/componentFramework.h"

namespace kv::img::older {

constexpr int32_t kTenPlanes = 10;

// The line ring both families share, as the framework takes it.
using CSharedRing = graph::LineRing;

extern template class CComponentOf<kTenPlanes, CSharedRing>;
using CTenPlaneComponent = CComponentOf<kTenPlanes, CSharedRing>;

} // namespace kv::img::older

#endif
