/*
 * Makes the one copy of the median templates' code for JC1's components.
 */
#include "JC1/jc1MedianStage.h"

namespace kv::img::older {
template class MedianBaseOf<jc1::CComponent>;
template class MedianOf<jc1::CComponent, 0, 3>;
} // namespace kv::img::older
