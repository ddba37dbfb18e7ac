/*
 * Evaluates a tone curve segment's quadratic at the level's distance from its base.
 */
#include "older/luminanceStages.h"

#include "support/fixedWidth.h"

namespace kv::img::older {

int32_t LumaToneCurve(int32_t x, const int32_t (&s)[32]) {
    const LumaToneSegment segment = lumaToneSegment(x, s[0], s[26]);
    const int32_t k = segment.first;
    // Bases count in steps of four levels: with base 252, level 1010 gives m = 2.
    const int64_t m = x - 4 * segment.base;
    const int64_t v = floorShift(kvWrap32(kvWrapDiv32(s[k + 2] * m * m, 512) + s[k + 1] * m), 6);
    return lumaToneFinish(v, s[k], s[k + 3], s[k + 4]);
}

} // namespace kv::img::older
