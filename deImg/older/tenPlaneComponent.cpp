#include "older/tenPlaneComponent.h"

#include "older/componentFrameworkBody.h"

namespace kv::img::older {

template class CComponentOf<kTenPlanes, CCoreRing>;

} // namespace kv::img::older
