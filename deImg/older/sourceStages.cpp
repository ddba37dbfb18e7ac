#include "older/sourceStages.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneVectors.h"

#include <cmath>

namespace kv::img::older {

namespace {

#ifdef KV_X86_SIMD
// N columns at a time from column 0 (N even, so each lane keeps its
// column's parity): the product's low 32 bits, its quotient by 1024 toward
// zero (within -2^21..2^21, so adding 128 cannot wrap), at most clip.
// Returns the first column not done.
template <int N>
KV_LANES_INLINE int32_t whiteBalanceLanes(const int32_t *s, int32_t *t, int32_t w, int32_t evenGain,
                                          int32_t oddGain, int32_t clip) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const V gain = select<N>(oddLanes<N>(), splat<N>(oddGain), splat<N>(evenGain));
    const V offset = splat<N>(wb_detail::kPipelineOffset), ceiling = splat<N>(clip);
    int32_t x = 0;
    for (; x + N <= w; x += N) {
        const V out = divPow2<N>(mulWrap<N>(load<N>(s + x), gain), 10) + offset;
        store<N>(t + x, out > ceiling ? ceiling : out);
    }
    return x;
}

int32_t whiteBalanceSse2(const int32_t *s, int32_t *t, int32_t w, int32_t evenGain, int32_t oddGain,
                         int32_t clip) {
    return whiteBalanceLanes<4>(s, t, w, evenGain, oddGain, clip);
}
KV_AVX2_TARGET int32_t whiteBalanceAvx2(const int32_t *s, int32_t *t, int32_t w, int32_t evenGain,
                                        int32_t oddGain, int32_t clip) {
    return whiteBalanceLanes<8>(s, t, w, evenGain, oddGain, clip);
}
#endif

} // namespace

void whiteBalanceRow(const int32_t *s, int32_t *t, int32_t w, int32_t evenGain, int32_t oddGain,
                     int32_t clip, KvLaneSet set) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        x = whiteBalanceAvx2(s, t, w, evenGain, oddGain, clip);
    else if (set == KvLaneSet::Sse2)
        x = whiteBalanceSse2(s, t, w, evenGain, oddGain, clip);
#endif
    (void)set;
    const int32_t *none = nullptr; // no exposure table
    for (; x < w; ++x)
        t[x] = wb_detail::balanced(s[x], (x & 1) != 0 ? oddGain : evenGain, none, clip);
}

} // namespace kv::img::older
