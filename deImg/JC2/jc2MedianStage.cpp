/*
 * Emits the shared median templates' code once, matching the header's extern declarations.
 */
#include "JC2/jc2MedianStage.h"

namespace kv::img::older {
template class MedianBaseOf<CTenPlaneComponent>;
template class MedianOf<CTenPlaneComponent, 1, 2>;
} // namespace kv::img::older
