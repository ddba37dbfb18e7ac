/*
 * Does the per-column arithmetic of four line kernels, each a struct with a plain form and a lanes
 * form. The lanes take whole blocks of N columns and return the first column they have not done,
 * from which the plain form can finish the line. Both forms have to give the same bits, so a
 * change to rounding or wrapping in one needs the same change in the other. The kernels keep no
 * state between calls. The white balance takes a count of columns; the other three take an
 * inclusive last column.
 */
#include "core/frontKernels.h"

#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>

namespace kv::img::core::kernels {

namespace {

using i64 = int64_t;

#ifdef KV_X86_SIMD
using namespace kv::lanes;
#endif

// A brightness table must hold 4096 entries, as indexes are clamped to 0..4095.
constexpr int32_t kBrightnessIndexes = 4096, kLargestSample = 65535;

// A 32-bit register's magnitude: -2^31 stays itself.
inline int32_t wrappedMagnitude(int32_t v) { return v < 0 ? kvWrap32(-i64{v}) : v; }

struct WhiteBalanceLine {
    // With a gain of 2048, a sample of 1000 gives 2000 + 128 = 2128, and one of 2000 gives 4128,
    // held to 4095. Only the top is limited here: a negative product stays negative.
    static int32_t scaled(int32_t t, int32_t gain, const int32_t *brightness) {
        if (brightness != nullptr) t = brightness[std::clamp(t, 0, kBrightnessIndexes - 1)];
        // Clamped again after the look-up, since a table value may itself lie outside 0..65535.
        t = std::clamp(t, 0, kLargestSample);
        return std::min(kvWrap32(i64{kvWrapDiv32(i64{t} * gain, 1024)} + 128), 4095);
    }
    static void plain(int32_t x, const int32_t *in, int32_t *out, int32_t n, const int32_t *gains,
                      const int32_t *brightness) {
        // The gain goes by the absolute column, so a line finished from the middle keeps its
        // pattern only if x still counts from column 0.
        for (; x < n; ++x) out[x] = scaled(in[x], gains[x & 1], brightness);
    }
#ifdef KV_X86_SIMD
    // The blocks start at column 0: a lane's column parity is its index's.
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *in, int32_t *out, int32_t n,
                                         const int32_t *gains, const int32_t *brightness) {
        using V = LaneVector<N>;
        const V gain = select<N>(oddLanes<N>(), splat<N>(gains[1]), splat<N>(gains[0]));
        for (; x + N <= n; x += N) {
            V t = load<N>(in + x);
            if (brightness != nullptr)
                t = lookUp<N>(brightness, clampLanes<N>(t, 0, kBrightnessIndexes - 1));
            t = clampLanes<N>(t, 0, kLargestSample);
            // Divides toward zero as the plain form does; a shift would turn a product of -1 into
            // -1 instead of 0.
            const V v = divPow2<N>(mulWrap<N>(t, gain), 10) + 128;
            store<N>(out + x, minLanes<N>(v, splat<N>(4095)));
        }
        return x;
    }
#endif
};

// Positive where the samples change more vertically than horizontally. With a centre line of 100
// throughout, 100 two lines away, 140 above and 60 below, the vertical part is 0 + 80 and the
// horizontal 0, so the result is 80. The output must not be the centre line, because later columns
// still read the samples to their left.
struct DirectionDifference {
    static void plain(int32_t x, const int32_t *const *s, int32_t *out, int32_t x1) {
        const int32_t *up2 = s[0], *up = s[1], *mid = s[2], *down = s[3], *down2 = s[4];
        for (; x <= x1; ++x) {
            const i64 c2 = 2 * i64{mid[x]};
            // Each difference is wrapped before its magnitude is taken, as a magnitude does not
            // survive a later wrap. The sums of magnitudes can wait for the single wrap at the
            // end, which gives what the lanes get by wrapping at each step.
            const i64 vertical = i64{wrappedMagnitude(kvWrap32(c2 - up2[x] - down2[x]))} +
                                 wrappedMagnitude(kvWrap32(i64{up[x]} - down[x]));
            const i64 horizontal = i64{wrappedMagnitude(kvWrap32(c2 - mid[x - 2] - mid[x + 2]))} +
                                   wrappedMagnitude(kvWrap32(i64{mid[x - 1]} - mid[x + 1]));
            out[x] = kvWrap32(vertical - horizontal);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *s, int32_t *out,
                                         int32_t x1) {
        using V = LaneVector<N>;
        const int32_t *up2 = s[0], *up = s[1], *mid = s[2], *down = s[3], *down2 = s[4];
        // x1 is the last column, so a block fits when its own last column, x + N - 1, does not
        // pass it.
        for (; x + N - 1 <= x1; x += N) {
            const V c2 = addWrap<N>(load<N>(mid + x), load<N>(mid + x));
            const V vertical = addWrap<N>(
                absLanes<N>(subWrap<N>(subWrap<N>(c2, load<N>(up2 + x)), load<N>(down2 + x))),
                absLanes<N>(subWrap<N>(load<N>(up + x), load<N>(down + x))));
            const V horizontal = addWrap<N>(
                absLanes<N>(subWrap<N>(subWrap<N>(c2, load<N>(mid + x - 2)), load<N>(mid + x + 2))),
                absLanes<N>(subWrap<N>(load<N>(mid + x - 1), load<N>(mid + x + 1))));
            store<N>(out + x, subWrap<N>(vertical, horizontal));
        }
        return x;
    }
#endif
};

struct ExchangeGreens {
    static void plain(int32_t x, const int32_t *d, int32_t *g1, int32_t *g2, int32_t x1,
                      int32_t threshold) {
        // Formed in 64 bits because the negative of -2^31 does not fit in 32. For that threshold
        // the limit is 2^31, every difference is below it and every column is exchanged. The test
        // is strict: with a threshold of 10, -10 stays and -11 is exchanged.
        const i64 below = -i64{threshold};
        for (; x <= x1; ++x) {
            const bool exchange = d[x] < below;
            const int32_t a = g1[x], b = g2[x];
            g1[x] = exchange ? b : a;
            g2[x] = exchange ? a : b;
        }
    }
#ifdef KV_X86_SIMD
    // A threshold of -2^31 leaves every difference in place; the lanes
    // compare with -threshold on 32 bits otherwise.
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *d, int32_t *g1, int32_t *g2,
                                         int32_t x1, int32_t threshold) {
        using V = LaneVector<N>;
        // Returning x untouched leaves the whole line to the plain form, whose 64-bit limit can
        // hold this case.
        if (threshold == INT32_MIN) return x;
        const V below = splat<N>(-threshold);
        for (; x + N - 1 <= x1; x += N) {
            const V exchange = load<N>(d + x) < below;
            // Both lines are loaded before either is stored, since each store may need the other's
            // old values.
            const V a = load<N>(g1 + x), b = load<N>(g2 + x);
            store<N>(g1 + x, select<N>(exchange, b, a));
            store<N>(g2 + x, select<N>(exchange, a, b));
        }
        return x;
    }
#endif
};

struct AlternatingTapsLine {
    // The two roundings differ only for negative sums that 4 does not divide: -5 gives -1 when
    // truncated and -2 when shifted.
    static int32_t quarter(i64 sum, bool truncate) {
        const int32_t v = kvWrap32(sum);
        return truncate ? v / 4 : kvShiftRight(v, 2);
    }
    static void plain(int32_t x, const int32_t *const *r, int32_t *out, int32_t x1, int32_t x0,
                      bool outerFirst, const AlternatingTaps &k) {
        for (; x <= x1; ++x) {
            // Parity is counted from x0, not from the column where this form takes over: with x0 =
            // 3 and outerFirst, columns 3, 5 and 7 are outer, and a line resumed at 11 goes on
            // with outer.
            const bool outer = (((x - x0) & 1) == 0) == outerFirst;
            // The products and their sum wrap to 32 bits, as the lanes' do.
            out[x] = quarter(outer ? kvWrapAdd32(kvWrapMul32(k.t0, i64{r[0][x]} + r[6][x]),
                                                 kvWrapMul32(k.t2, i64{r[2][x]} + r[4][x]))
                                   : kvWrapAdd32(kvWrapMul32(k.t3, r[3][x]),
                                                 kvWrapMul32(k.t1, i64{r[1][x]} + r[5][x])),
                             k.truncate);
        }
    }
#ifdef KV_X86_SIMD
    // The blocks start at x0: a lane's form is its index's parity's.
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *r, int32_t *out,
                                         int32_t x1, int32_t, bool outerFirst,
                                         const AlternatingTaps &k) {
        using V = LaneVector<N>;
        // One mask serves every block because x moves on by N, an even number, so the parity of a
        // lane's distance from x0 does not change.
        const V outerLanes = outerFirst ? ~oddLanes<N>() : oddLanes<N>();
        const V t0 = splat<N>(k.t0), t1 = splat<N>(k.t1), t2 = splat<N>(k.t2), t3 = splat<N>(k.t3);
        const int32_t *const r0 = r[0], *const r1 = r[1], *const r2 = r[2], *const r3 = r[3],
                             *const r4 = r[4], *const r5 = r[5], *const r6 = r[6];
        const bool truncate = k.truncate;
        for (; x + N - 1 <= x1; x += N) {
            // Both forms are worked out for every lane and one is picked afterwards, so all seven
            // rows must be readable over the full range, even in columns whose form does not use
            // them.
            const V outer =
                addWrap<N>(mulWrap<N>(t0, addWrap<N>(load<N>(r0 + x), load<N>(r6 + x))),
                           mulWrap<N>(t2, addWrap<N>(load<N>(r2 + x), load<N>(r4 + x))));
            const V inner =
                addWrap<N>(mulWrap<N>(t3, load<N>(r3 + x)),
                           mulWrap<N>(t1, addWrap<N>(load<N>(r1 + x), load<N>(r5 + x))));
            const V sum = select<N>(outerLanes, outer, inner);
            store<N>(out + x, truncate ? divPow2<N>(sum, 2) : sum >> 2);
        }
        return x;
    }
#endif
};

} // namespace

using kv::lanes::run;

// Each output depends on its own column alone, so out may be the same line as in.
void whiteBalanceLine(const int32_t *in, int32_t *out, int32_t n, const int32_t gains[2],
                      const int32_t *brightness, KvLaneSet lanes) {
    run<WhiteBalanceLine>(lanes, 0, in, out, n, gains, brightness);
}

// The centre line, lines[2], must be readable from x0 - 2 to x1 + 2; the other four only over
// x0..x1.
void directionDifference(const int32_t *const lines[5], int32_t *out, int32_t x0, int32_t x1,
                         KvLaneSet lanes) {
    run<DirectionDifference>(lanes, x0, lines, out, x1);
}

void exchangeGreens(const int32_t *direction, int32_t *g1, int32_t *g2, int32_t x0, int32_t x1,
                    int32_t threshold, KvLaneSet lanes) {
    run<ExchangeGreens>(lanes, x0, direction, g1, g2, x1, threshold);
}

void alternatingTaps(const int32_t *const rows[7], int32_t *out, int32_t x0, int32_t x1,
                     bool outerFirst, const AlternatingTaps &taps, KvLaneSet lanes) {
    // x0 goes in twice: as the column to start from, which moves on, and as the fixed origin of
    // the alternation.
    run<AlternatingTapsLine>(lanes, x0, rows, out, x1, x0, outerFirst, taps);
}

} // namespace kv::img::core::kernels
