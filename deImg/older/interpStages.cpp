#include "older/interpStages.h"

#include "support/laneVectors.h"

#include <climits>

namespace kv::img::older {

namespace {

inline int32_t vhDiffColumn(const int32_t *const (&l)[5], int32_t x) {
    using interp_detail::abs64;
    const int32_t *c = l[2];
    const int64_t twice = 2 * int64_t(c[x]);
    const int64_t h = abs64(twice - c[x - 2] - c[x + 2]) + abs64(int64_t(c[x - 1]) - c[x + 1]);
    const int64_t v = abs64(twice - l[0][x] - l[4][x]) + abs64(int64_t(l[1][x]) - l[3][x]);
    return kvWrap32(v - h);
}

#ifdef KV_X86_SIMD
// v + 2^28 taken unsigned: below 2^29 exactly when v lies within
// -2^28..2^28 - 1, so that one shift of the ORed sums checks a group.
template <int N> KV_LANES_INLINE kv::lanes::ULaneVector<N> lifted(kv::lanes::LaneVector<N> v) {
    return kv::lanes::ULaneVector<N>(v) + (1u << 28);
}

// Columns x..x+N-1 in lanes when every sample they read lies within
// +-2^28, where the lanes hold the exact sums and differences (each
// measure below 3 x 2^29); false, having written nothing, otherwise.
template <int N>
KV_LANES_INLINE bool vhDiffColumns(const int32_t *const (&l)[5], int32_t *out, int32_t x) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const int32_t *c = l[2];
    const V m2 = load<N>(c + x - 2), m1 = load<N>(c + x - 1), centre = load<N>(c + x);
    const V p1 = load<N>(c + x + 1), p2 = load<N>(c + x + 2);
    const V u2 = load<N>(l[0] + x), u1 = load<N>(l[1] + x), d1 = load<N>(l[3] + x);
    const V d2 = load<N>(l[4] + x);
    // m2 and p2 between them hold every sample of the line read (N >= 4).
    if (!noneSet<N>(V((lifted<N>(m2) | lifted<N>(p2) | lifted<N>(u2) | lifted<N>(u1) |
                       lifted<N>(d1) | lifted<N>(d2)) >>
                      29)))
        return false;
    const V twice = 2 * centre;
    const V h = absLanes<N>(twice - m2 - p2) + absLanes<N>(m1 - p1);
    const V v = absLanes<N>(twice - u2 - d2) + absLanes<N>(u1 - d1);
    store<N>(out + x, v - h);
    return true;
}

// Columns 2.. of a line of w in lanes; the first column not done.
template <int N>
KV_LANES_INLINE int32_t vhDiffLanes(const int32_t *const (&rows)[5], int32_t *out, int32_t w) {
    int32_t x = 2;
    for (; x + N <= w - 2; x += N) {
        if (vhDiffColumns<N>(rows, out, x)) continue;
        for (int32_t k = x; k < x + N; ++k) out[k] = vhDiffColumn(rows, k);
    }
    return x;
}

int32_t vhDiffSse2(const int32_t *const (&rows)[5], int32_t *out, int32_t w) {
    return vhDiffLanes<4>(rows, out, w);
}
KV_AVX2_TARGET int32_t vhDiffAvx2(const int32_t *const (&rows)[5], int32_t *out, int32_t w) {
    return vhDiffLanes<8>(rows, out, w);
}

// Columns 1.. of a spread line with both neighbours (up to w - 2): a
// column of the kept parity doubles its sum, one between takes its
// neighbours'; all modulo 2^32, as the plain loop's wrapped 64-bit sums.
// The first column not done.
template <int N, bool Evens>
KV_LANES_INLINE int32_t spreadLanes(int32_t *out, int32_t w, const int32_t *a,
                                    const int32_t *b) {
    using namespace kv::lanes;
    using U = ULaneVector<N>;
    // x is odd at every step: the even lanes hold odd columns.
    const LaneVector<N> kept = Evens ? oddLanes<N>() : ~oddLanes<N>();
    int32_t x = 1;
    for (; x + N <= w - 1; x += N) {
        const U left = U(load<N>(a + x - 1)) + U(load<N>(b + x - 1));
        const U centre = U(load<N>(a + x)) + U(load<N>(b + x));
        const U right = U(load<N>(a + x + 1)) + U(load<N>(b + x + 1));
        store<N>(out + x, select<N>(kept, LaneVector<N>(2u * centre), LaneVector<N>(left + right)));
    }
    return x;
}

// The green exchange N columns at a time where diff < below; the first
// column not done.
template <int N>
KV_LANES_INLINE int32_t exchangeLanes(int32_t *green1, int32_t *green2, const int32_t *diff,
                                      int32_t width, int32_t below) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const V limit = splat<N>(below);
    int32_t x = 0;
    for (; x + N <= width; x += N) {
        const V swap = load<N>(diff + x) < limit;
        const V g1 = load<N>(green1 + x), g2 = load<N>(green2 + x);
        store<N>(green1 + x, select<N>(swap, g2, g1));
        store<N>(green2 + x, select<N>(swap, g1, g2));
    }
    return x;
}

int32_t exchangeSse2(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                     int32_t below) {
    return exchangeLanes<4>(green1, green2, diff, width, below);
}
KV_AVX2_TARGET int32_t exchangeAvx2(int32_t *green1, int32_t *green2, const int32_t *diff,
                                    int32_t width, int32_t below) {
    return exchangeLanes<8>(green1, green2, diff, width, below);
}

// Both spreads of a pair of spreadVhPlanes over columns 1.. up to w - 2 in
// one pass: the sums a + b (twice a where Own, b being a) spread as evens
// into evens and as odds into odds. At each column one of the two doubles
// the sum and the other takes its neighbours'. A pass writes two planes
// only: the lines of a ring lie whole pages apart, so that more streams at
// once would contend for the same cache sets. The first column not done.
template <int N, bool Own>
KV_LANES_INLINE int32_t vhSpreadPairLanes(int32_t *evens, int32_t *odds, int32_t w,
                                          const int32_t *a, const int32_t *b) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    // x is odd at every step: the odd lanes hold even columns.
    const V evenColumns = oddLanes<N>();
    const auto sum = [a, b](int32_t x) {
        return Own ? 2u * U(load<N>(a + x)) : U(load<N>(a + x)) + U(load<N>(b + x));
    };
    int32_t x = 1;
    for (; x + N <= w - 1; x += N) {
        const V doubled = V(2u * sum(x)), between = V(sum(x - 1) + sum(x + 1));
        store<N>(evens + x, select<N>(evenColumns, doubled, between));
        store<N>(odds + x, select<N>(evenColumns, between, doubled));
    }
    return x;
}

template <bool Own>
int32_t vhSpreadPairSse2(int32_t *evens, int32_t *odds, int32_t w, const int32_t *a,
                         const int32_t *b) {
    return vhSpreadPairLanes<4, Own>(evens, odds, w, a, b);
}
template <bool Own>
KV_AVX2_TARGET int32_t vhSpreadPairAvx2(int32_t *evens, int32_t *odds, int32_t w,
                                        const int32_t *a, const int32_t *b) {
    return vhSpreadPairLanes<8, Own>(evens, odds, w, a, b);
}

template <bool Evens>
int32_t spreadSse2(int32_t *out, int32_t w, const int32_t *a, const int32_t *b) {
    return spreadLanes<4, Evens>(out, w, a, b);
}
template <bool Evens>
KV_AVX2_TARGET int32_t spreadAvx2(int32_t *out, int32_t w, const int32_t *a, const int32_t *b) {
    return spreadLanes<8, Evens>(out, w, a, b);
}
#endif

} // namespace

void vhDiffInterior(const int32_t *const (&rows)[5], int32_t *out, int32_t w,
                    KvRowKernelForm form) {
    vhDiffInterior(rows, out, w, kvLaneSetOf(form));
}

void vhDiffInterior(const int32_t *const (&rows)[5], int32_t *out, int32_t w, KvLaneSet set) {
    int32_t x = 2;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        x = vhDiffAvx2(rows, out, w);
    else if (set == KvLaneSet::Sse2)
        x = vhDiffSse2(rows, out, w);
#endif
    (void)set;
    for (; x < w - 2; ++x) out[x] = vhDiffColumn(rows, x);
}

namespace interp_detail {

int32_t spreadSumsInterior(int32_t *out, int32_t w, const int32_t *a, const int32_t *b,
                           bool evens, KvLaneSet set) {
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        return evens ? spreadAvx2<true>(out, w, a, b) : spreadAvx2<false>(out, w, a, b);
    if (set == KvLaneSet::Sse2)
        return evens ? spreadSse2<true>(out, w, a, b) : spreadSse2<false>(out, w, a, b);
#endif
    (void)out, (void)w, (void)a, (void)b, (void)evens, (void)set;
    return 1;
}

void spreadVhPlanes(int32_t *const p[4], int32_t w, const int32_t *c, const int32_t *u,
                    const int32_t *d, bool oddLine, KvLaneSet set) {
    // Plane pairs: (0, 1) and (2, 3); the line's own pair first.
    int32_t *const ownEvens = oddLine ? p[2] : p[0], *const ownOdds = oddLine ? p[3] : p[1];
    int32_t *const aroundEvens = oddLine ? p[0] : p[2], *const aroundOdds = oddLine ? p[1] : p[3];
#ifdef KV_X86_SIMD
    if (set != KvLaneSet::Plain && w >= 3) {
        const bool avx2 = set == KvLaneSet::Avx2;
        const int32_t own = avx2 ? vhSpreadPairAvx2<true>(ownEvens, ownOdds, w, c, c)
                                 : vhSpreadPairSse2<true>(ownEvens, ownOdds, w, c, c);
        spreadSumsRest<true>(ownEvens, w, c, c, own);
        spreadSumsRest<false>(ownOdds, w, c, c, own);
        const int32_t around = avx2 ? vhSpreadPairAvx2<false>(aroundEvens, aroundOdds, w, u, d)
                                    : vhSpreadPairSse2<false>(aroundEvens, aroundOdds, w, u, d);
        spreadSumsRest<true>(aroundEvens, w, u, d, around);
        spreadSumsRest<false>(aroundOdds, w, u, d, around);
        return;
    }
#endif
    spreadSums<true>(ownEvens, w, c, c, set);
    spreadSums<false>(ownOdds, w, c, c, set);
    spreadSums<true>(aroundEvens, w, u, d, set);
    spreadSums<false>(aroundOdds, w, u, d, set);
}

} // namespace interp_detail

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold) {
    exchangeGreens(green1, green2, diff, width, threshold, KvRowKernelForm::Lanes);
}

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold, KvRowKernelForm form) {
    exchangeGreens(green1, green2, diff, width, threshold, kvLaneSetOf(form));
}

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold, KvLaneSet set) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    // The lanes compare with -threshold in 32 bits.
    if (threshold > INT32_MIN && threshold <= INT32_MAX) {
        if (set == KvLaneSet::Avx2)
            x = exchangeAvx2(green1, green2, diff, width, int32_t(-threshold));
        else if (set == KvLaneSet::Sse2)
            x = exchangeSse2(green1, green2, diff, width, int32_t(-threshold));
    }
#endif
    (void)set;
    for (; x < width; ++x) {
        if (diff[x] < -threshold) {
            const int32_t g = green1[x];
            green1[x] = green2[x];
            green2[x] = g;
        }
    }
}

} // namespace kv::img::older
