/*
 * Blends two values with integer weights that total 4096, so equal inputs below 0x40000 come back
 * unchanged.
 */
#include "older/lerpByDistance.h"

#include "support/fixedWidth.h"

namespace kv::img::older {

int32_t LerpByDistance(int32_t a, int32_t b, int32_t dA, int32_t dB) {
    int64_t da = dA, db = dB;
    if (da + db == 0) da = db = 1;
    if (da > 0x40000) {
        da >>= 2;
        db = kvShiftRight(int32_t(db), 2);
    }
    const int64_t sum = da + db;
    const int64_t wA = sum == 0 ? 2048 : da * 4096 / sum;
    const int64_t wB = 4096 - wA;
    if (a <= 0x3FFFF && b <= 0x3FFFF) return kvWrap32((a * wA + b * wB) / 4096);
    // Above 0x3FFFF the division comes first and drops the remainder: 266239 at weight 2048 gives
    // 64 * 2048 = 131072.
    auto term = [](int64_t v, int64_t w) { return v > 0x3FFFF ? (v / 4096) * w : v * w / 4096; };
    return kvWrap32(term(a, wA) + term(b, wB));
}

} // namespace kv::img::older
