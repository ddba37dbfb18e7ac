/*
 * Splits a parameter group into three straight pieces once, then evaluates them at each index to
 * fill the table.
 */
#include "core/apcCurve.h"

#include "support/fixedWidth.h"

namespace kv::img::core {

ApcCurvePieces apcCurvePieces(const int16_t *group) {
    ApcCurvePieces p;
    p.slope1 = group[1];
    p.firstEnd = 64 * int32_t{group[2]};
    p.base2 = 64 * int32_t{group[3]};
    p.slope2 = group[4];
    p.secondEnd = 64 * int32_t{group[5]};
    p.slope3 = group[6];
    p.base3 = 64 * int32_t{group[7]};
    return p;
}

int32_t apcCurveEntry(const ApcCurvePieces &p, int32_t j) {
    using i64 = int64_t;
    // The division truncates, the shift floors: j = 1 with slope1 = -9 gives -1, then -1.
    if (j < p.firstEnd) return kvShiftRight(kvWrapMul32(j, p.slope1) / 8, 3);
    // When secondEnd is not above firstEnd this piece is empty and the third follows directly.
    if (j < p.secondEnd)
        return kvWrapShiftRight32(i64{p.base2} + kvWrapMul32(i64{j} - p.firstEnd, p.slope2) / 8, 3);
    return kvWrapShiftRight32(i64{p.base3} + kvWrapMul32(i64{j} - p.secondEnd, p.slope3) / 4096, 3);
}

void BuildApcCurve(const int16_t *group, int32_t *table) {
    const ApcCurvePieces pieces = apcCurvePieces(group);
    for (int32_t j = 0; j < apc::kCurveEntries; ++j) table[j] = apcCurveEntry(pieces, j);
}

} // namespace kv::img::core
