#include "older/interpStages.h"

#include "support/laneKernels.h"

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
#endif

// VHDiff of columns x.. up to w - 3, in lanes for each group of columns
// whose samples the lanes hold exactly.
struct VhDiff {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const (&rows)[5], int32_t *out,
                                         int32_t w) {
        for (; x + N <= w - 2; x += N) {
            if (vhDiffColumns<N>(rows, out, x)) continue;
            for (int32_t k = x; k < x + N; ++k) out[k] = vhDiffColumn(rows, k);
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *const (&rows)[5], int32_t *out, int32_t w) {
        for (; x < w - 2; ++x) out[x] = vhDiffColumn(rows, x);
    }
};

// A spread line from the sums a[x] + b[x], the lanes from column 1 while
// both neighbours are in the line: a column of the kept parity doubles its
// sum, one between takes its neighbours'; all modulo 2^32, as the plain
// loop's wrapped 64-bit sums. The plain form spreads the whole line where
// no lanes ran (x is 1), else the rest from x and the two ends.
template <bool Evens> struct SpreadSums {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *out, int32_t w, const int32_t *a,
                                         const int32_t *b) {
        using namespace kv::lanes;
        using U = ULaneVector<N>;
        // x is odd at every step: the even lanes hold odd columns.
        const LaneVector<N> kept = Evens ? oddLanes<N>() : ~oddLanes<N>();
        for (; x + N <= w - 1; x += N) {
            const U left = U(load<N>(a + x - 1)) + U(load<N>(b + x - 1));
            const U centre = U(load<N>(a + x)) + U(load<N>(b + x));
            const U right = U(load<N>(a + x + 1)) + U(load<N>(b + x + 1));
            store<N>(out + x,
                     select<N>(kept, LaneVector<N>(2u * centre), LaneVector<N>(left + right)));
        }
        return x;
    }
#endif
    static void plain(int32_t x, int32_t *out, int32_t w, const int32_t *a, const int32_t *b) {
        if (x > 1) {
            interp_detail::spreadSumsRest<Evens>(out, w, a, b, x);
            return;
        }
        const auto s = [a, b](int32_t x) { return int64_t(a[x]) + b[x]; };
        if (Evens)
            interp_detail::spreadEvens(out, w, s);
        else
            interp_detail::spreadOdds(out, w, s);
    }
};

// Both spreads of a pair of spreadVhPlanes from column 1 while both
// neighbours are in the line, in one pass: the sums a + b (twice a where
// Own, b being a) spread as evens into evens and as odds into odds. At each
// column one of the two doubles the sum and the other takes its
// neighbours'. A pass writes two planes only: the lines of a ring lie whole
// pages apart, so that more streams at once would contend for the same
// cache sets. The plain form spreads both lines whole where no lanes ran
// (x is 1), else the rest of each from x.
template <bool Own> struct VhSpreadPair {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *evens, int32_t *odds, int32_t w,
                                         const int32_t *a, const int32_t *b) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        using U = ULaneVector<N>;
        // x is odd at every step: the odd lanes hold even columns.
        const V evenColumns = oddLanes<N>();
        const auto sum = [a, b](int32_t x) {
            return Own ? 2u * U(load<N>(a + x)) : U(load<N>(a + x)) + U(load<N>(b + x));
        };
        for (; x + N <= w - 1; x += N) {
            const V doubled = V(2u * sum(x)), between = V(sum(x - 1) + sum(x + 1));
            store<N>(evens + x, select<N>(evenColumns, doubled, between));
            store<N>(odds + x, select<N>(evenColumns, between, doubled));
        }
        return x;
    }
#endif
    static void plain(int32_t x, int32_t *evens, int32_t *odds, int32_t w, const int32_t *a,
                      const int32_t *b) {
        SpreadSums<true>::plain(x, evens, w, a, b);
        SpreadSums<false>::plain(x, odds, w, a, b);
    }
};

// The green exchange of columns x.. where diff < -threshold; the lanes
// compare in 32 bits.
struct ExchangeGreens {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *green1, int32_t *green2,
                                         const int32_t *diff, int32_t width, int64_t threshold) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        const V limit = splat<N>(int32_t(-threshold));
        for (; x + N <= width; x += N) {
            const V swap = load<N>(diff + x) < limit;
            const V g1 = load<N>(green1 + x), g2 = load<N>(green2 + x);
            store<N>(green1 + x, select<N>(swap, g2, g1));
            store<N>(green2 + x, select<N>(swap, g1, g2));
        }
        return x;
    }
#endif
    static void plain(int32_t x, int32_t *green1, int32_t *green2, const int32_t *diff,
                      int32_t width, int64_t threshold) {
        for (; x < width; ++x) {
            if (diff[x] < -threshold) {
                const int32_t g = green1[x];
                green1[x] = green2[x];
                green2[x] = g;
            }
        }
    }
};

} // namespace

void vhDiffInterior(const int32_t *const (&rows)[5], int32_t *out, int32_t w, KvLaneSet set) {
    kv::lanes::run<VhDiff>(set, 2, rows, out, w);
}

namespace interp_detail {

template <bool Evens>
void spreadSums(int32_t *out, int32_t w, const int32_t *a, const int32_t *b, KvLaneSet set) {
    kv::lanes::run<SpreadSums<Evens>>(set, 1, out, w, a, b);
}
template void spreadSums<true>(int32_t *, int32_t, const int32_t *, const int32_t *, KvLaneSet);
template void spreadSums<false>(int32_t *, int32_t, const int32_t *, const int32_t *, KvLaneSet);

void spreadVhPlanes(int32_t *const p[4], int32_t w, const int32_t *c, const int32_t *u,
                    const int32_t *d, bool oddLine, KvLaneSet set) {
    // Plane pairs: (0, 1) and (2, 3); the line's own pair first.
    int32_t *const ownEvens = oddLine ? p[2] : p[0], *const ownOdds = oddLine ? p[3] : p[1];
    int32_t *const aroundEvens = oddLine ? p[0] : p[2], *const aroundOdds = oddLine ? p[1] : p[3];
    kv::lanes::run<VhSpreadPair<true>>(set, 1, ownEvens, ownOdds, w, c, c);
    kv::lanes::run<VhSpreadPair<false>>(set, 1, aroundEvens, aroundOdds, w, u, d);
}

} // namespace interp_detail

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold, KvLaneSet set) {
    kv::lanes::run<ExchangeGreens>(set, 0, green1, green2, diff, width, threshold);
}

} // namespace kv::img::older
