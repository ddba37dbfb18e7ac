#include "core/apcCurve.h"

#include "support/fixedWidth.h"

#include <algorithm>

namespace kv::img::core {

void BuildApcCurve(const int16_t *group, int32_t *table) {
    using i64 = int64_t;
    const i64 slope1 = group[1], knee1 = group[2], level1 = group[3], slope2 = group[4],
              knee2 = group[5], slope3 = group[6], level2 = group[7];
    const i64 h = 64 * knee1, m = 64 * knee2, end = apc::kCurveEntries;
    i64 j = 0;
    for (; j < std::min(h, end); ++j) table[j] = kvShiftRight(kvWrapMul32(j, slope1) / 8, 3);
    for (j = std::max<i64>(h, 0); j < std::min(m, end); ++j)
        table[j] = kvWrapShiftRight32(64 * level1 + kvWrapMul32(j - h, slope2) / 8, 3);
    for (j = std::max<i64>({h, m, 0}); j < end; ++j)
        table[j] = kvWrapShiftRight32(64 * level2 + kvWrapMul32(j - m, slope3) / 4096, 3);
}

} // namespace kv::img::core
