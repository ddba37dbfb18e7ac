/*
 * Integer white-balance arithmetic in two independent, stateless functions, each of which steers
 * around a zero divisor before it divides.
 */
#include "older/wbArithmetic.h"

#include "support/fixedWidth.h"

namespace kv::img::older {

namespace {
constexpr int32_t kLargeValue = 1 << 21;
constexpr int32_t kCoordOne = 2048;
} // namespace

int32_t FixedRatio(int32_t value, int32_t divisor) {
    // 2^21 x 1024 is 2^31, one more than an int32_t holds.
    if (value >= kLargeValue) {
        value /= 1024;
        divisor /= 1024;
    }
    if (divisor == 0) return value;
    return kvWrapDiv32(int64_t{value} * 1024, divisor);
}

std::array<int32_t, 4> WbChannelsFromCoords(ChromaPoint p, int32_t g1, int32_t g2) {
    // Every step on a 32-bit register: unsigned arithmetic wraps as it does.
    const uint32_t x = uint32_t(p.x), y = uint32_t(p.y), one = kCoordOne;
    const uint32_t gr = uint32_t(g1), gb = uint32_t(g2);
    const int32_t d = p.y == kCoordOne ? 1 : kvWrap32(one - y);
    // The wrapped sum is read back as signed, so a negative numerator divides as negative. With x
    // = 512, y = 0 and both greens 1000, R is 3072000 / 2048 = 1500 and B is 1024000 / 2048 = 500.
    const int32_t r = kvDivTrunc(kvWrap32((y + x) * gr + (x + one) * gb), d);
    const int32_t b = kvDivTrunc(kvWrap32((y - x) * gb + (one - x) * gr), d);
    return {r, g1, g2, b};
}

} // namespace kv::img::older
