#include "JC1/jc1MedianStage.h"

namespace kv::img::older {

template class MedianBaseOf<CComponent>;
template class MedianOf<CComponent, 0, 3>;

} // namespace kv::img::older
