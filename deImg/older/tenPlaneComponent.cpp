/*
 * Compiles the ten-plane framework's member bodies once, for the header's extern template.
 */
#include "older/tenPlaneComponent.h"

#include "older/componentFrameworkBody.h"

namespace kv::img::older {

template class CComponentOf<kTenPlanes, CSharedRing>;

} // namespace kv::img::older
