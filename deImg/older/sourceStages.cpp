#include "older/sourceStages.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneKernels.h"

#include <cmath>
#include <cstring>

namespace kv::img::older {

namespace {

#ifdef KV_X86_SIMD
// N columns at a time from an even column (N even, so each lane keeps its
// column's parity): the product's low 32 bits, its quotient by 1024 toward
// zero (within -2^21..2^21, so adding 128 cannot wrap), at most clip.
// Returns the first column not done.
template <int N> KV_LANES_INLINE kv::lanes::LaneVector<N> samplesAt(const int32_t *s) {
    return kv::lanes::load<N>(s);
}
// N plane samples widened.
template <int N> KV_LANES_INLINE kv::lanes::LaneVector<N> samplesAt(const uint16_t *s) {
    typedef uint16_t Narrow __attribute__((vector_size(2 * N)));
    Narrow v;
    std::memcpy(&v, s, sizeof v);
    return __builtin_convertvector(v, kv::lanes::LaneVector<N>);
}

template <int N, class Sample>
KV_LANES_INLINE int32_t whiteBalanceLanes(int32_t x, const Sample *s, int32_t *t, int32_t w,
                                          int32_t evenGain, int32_t oddGain, int32_t clip) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const V gain = select<N>(oddLanes<N>(), splat<N>(oddGain), splat<N>(evenGain));
    const V offset = splat<N>(wb_detail::kPipelineOffset), ceiling = splat<N>(clip);
    for (; x + N <= w; x += N) {
        const V out = divPow2<N>(mulWrap<N>(samplesAt<N>(s + x), gain), 10) + offset;
        store<N>(t + x, out > ceiling ? ceiling : out);
    }
    return x;
}

#endif

// The white balance of columns x.. without an exposure table.
struct WhiteBalanceRow {
#ifdef KV_X86_SIMD
    template <int N, class Sample>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const Sample *s, int32_t *t, int32_t w,
                                         int32_t evenGain, int32_t oddGain, int32_t clip) {
        return whiteBalanceLanes<N>(x, s, t, w, evenGain, oddGain, clip);
    }
#endif
    template <class Sample>
    static void plain(int32_t x, const Sample *s, int32_t *t, int32_t w, int32_t evenGain,
                      int32_t oddGain, int32_t clip) {
        const int32_t *none = nullptr; // no exposure table
        for (; x < w; ++x)
            t[x] =
                wb_detail::balanced(int32_t(s[x]), (x & 1) != 0 ? oddGain : evenGain, none, clip);
    }
};

} // namespace

void whiteBalanceRow(const int32_t *s, int32_t *t, int32_t w, int32_t evenGain, int32_t oddGain,
                     int32_t clip, KvLaneSet set) {
    kv::lanes::run<WhiteBalanceRow>(set, 0, s, t, w, evenGain, oddGain, clip);
}

void whiteBalanceRow(const uint16_t *s, int32_t *t, int32_t w, int32_t evenGain, int32_t oddGain,
                     int32_t clip, KvLaneSet set) {
    kv::lanes::run<WhiteBalanceRow>(set, 0, s, t, w, evenGain, oddGain, clip);
}

} // namespace kv::img::older
