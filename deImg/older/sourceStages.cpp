#include "older/sourceStages.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <cmath>

namespace kv::img::older {

namespace {} // namespace

} // namespace kv::img::older
