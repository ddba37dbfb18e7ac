/*
 * Runs the per-column arithmetic of image development over one line at a time: weighted sums,
 * detail gains, colour conversions, medians and packing into bytes. The functions at the end are
 * the way in; each hands its arguments to a kernel struct, whose lane form returns the first
 * column it left for the scalar form. Both forms must give the same bits, so a change to one needs
 * its match in the other. Bounds x0..x1 are inclusive, and kernels that look at neighbours,
 * apcGain excepted, read past them, so lines need that margin. Four functions first look for a
 * weight set with code of its own.
 */
#include "core/lineKernels.h"

#include "core/weightRampLanes.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>
#include <cstring>

namespace kv::img::core::kernels {

// Each kernel is a struct run through kv::lanes::run: `plain` is the
// stages' arithmetic one column at a time (the whole kernel, or the tail
// after the lanes), `lanes<N>` the same values over N 32-bit lanes, written
// once and compiled for SSE2 (N = 4) and AVX2 (N = 8). Products wrap to 32
// bits in the lanes as the plain forms' wrapped 64-bit sums do; every other
// step stays inside 32 bits. Every kernel's arguments follow its first
// column: the lines, the last column and the kernel's settings.

namespace {

using i64 = int64_t;

#ifdef KV_X86_SIMD
using namespace kv::lanes;
#endif

// --- Helpers of the plain forms ---

inline int64_t clamp12(int64_t v) { return std::clamp<int64_t>(v, -2048, 2047); }

// The low `bits` bits of v read as a two's-complement number.
inline int64_t signedBits(int64_t v, uint32_t bits) {
    // Flipping the sign bit and subtracting its value extends the sign. Example with 10 bits: 1023
    // ^ 512 = 511, less 512 is -1, while 511 becomes 1023 - 512 = 511 again. Bits above the field
    // are dropped first, so the result depends on the field alone.
    const int64_t low = v & ((int64_t{1} << bits) - 1), sign = int64_t{1} << (bits - 1);
    return (low ^ sign) - sign;
}

// Rounds down to a multiple of 2^bits, toward minus infinity for negative values too: with 2 bits,
// 7 becomes 4 and -5 becomes -8.
inline i64 clearLow(i64 v, int bits) { return v & ~((i64{1} << bits) - 1); }

// A gain code c applied to a sample: whole with bit 3, else c & 7 eighths.
inline int32_t applyGainCode(uint32_t code, int32_t a) {
    // Example: code 3 takes 10 to 30 >> 3 = 3, and code 8 leaves it at 10. Bits above bit 3 have
    // no effect, and with bit 3 set the low three bits do not count either. gainCodeLanes must
    // follow the same rule.
    return (code & 8) != 0 ? a : kvShiftRight(kvWrap32(i64{a} * i64(code & 7)), 3);
}

inline void order(int32_t &a, int32_t &b) {
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
}

// Rows and weights of the 4 x 3 matrix.
enum : int {
    // Each value is the start of its row (0 for Cr, 4 for Y, 8 for Cb) plus the number of its
    // plane, so it indexes the flat array of 12 weights directly. MatrixPlanes uses the same row
    // starts as plain numbers, and the two must stay in step.
    CrR = 0,
    CrB = 2,
    CrG2 = 3,
    YR = 4,
    YG1 = 5,
    YB = 6,
    YG2 = 7,
    CbR = 8,
    CbB = 10,
    CbG2 = 11
};

// --- The 3 x 5 median's sorting networks of 5 and 7 values ---

// The network steps are written once over any value type with an order()
// that leaves the smaller in its first argument: the plain form's scalars
// and the lane forms' vectors. They are inlined into every form, so the lane
// forms' 32-byte vectors cross no call boundary.
#define KV_NETWORK_INLINE inline __attribute__((always_inline))
template <class T, class Order>
KV_NETWORK_INLINE T middleOf7(T v0, T v1, T v2, T v3, T v4, T v5, T v6, Order o) {
    // Sixteen compare-and-exchange steps that sort all seven values, after which the fourth is the
    // median: 9, 1, 8, 2, 7, 3, 5 gives 5. The steps depend on one another and must keep their
    // order. Which pairs are compared does not depend on the data, and that is what lets vectors
    // run the same code. The values come in by copy, so the caller's stay as they were.
    o(v0, v6);
    o(v2, v3);
    o(v4, v5);
    o(v0, v2);
    o(v1, v4);
    o(v3, v6);
    o(v0, v1);
    o(v2, v5);
    o(v3, v4);
    o(v1, v2);
    o(v4, v6);
    o(v2, v3);
    o(v4, v5);
    o(v1, v2);
    o(v3, v4);
    o(v5, v6);
    return v3;
}

// The two largest of five values, in b and d (in either order): the
// largest of the first four and the larger of the others, then e.
template <class T, class Order>
KV_NETWORK_INLINE void largestTwoOf5(T &a, T &b, T &c, T &d, T &e, Order o) {
    // Traced with 3, 9, 4, 7, 8: the first two steps leave the pairs 3, 9 and 4, 7; then b is 9
    // and d is 7; the last two steps bring in e, and b ends as 9 and d as 8. The other three
    // variables hold leftovers that must not be used as results.
    o(a, b);
    o(c, d);
    o(d, b); // b the largest of four, d the smaller pair's top
    o(a, c); // c the larger of the pairs' bottoms
    o(c, d); // d the second of four
    o(e, b); // b the largest of five, e the other
    o(e, d);
}

// The two smallest of five values, in a and c (in either order).
template <class T, class Order>
KV_NETWORK_INLINE void smallestTwoOf5(T &a, T &b, T &c, T &d, T &e, Order o) {
    // The mirror of largestTwoOf5. The same 3, 9, 4, 7, 8 ends with a as 3 and c as 4. The caller
    // picks its results by position, so a reordering of the steps here must still leave them in a
    // and c.
    o(a, b);
    o(c, d);
    o(a, c); // a the smallest of four, c the larger pair's bottom
    o(b, d); // b the smaller of the pairs' tops
    o(c, b); // c the second of four
    o(a, e); // a the smallest of five, e the other
    o(c, e);
}

// The middle three of five values (all but the smallest and the largest),
// in b, c and e (in any order).
template <class T, class Order>
KV_NETWORK_INLINE void middleThreeOf5(T &a, T &b, T &c, T &d, T &e, Order o) {
    // With 3, 9, 4, 7, 8 the extremes 3 and 9 end in a and d, and b, c and e hold 7, 4 and 8. Six
    // exchanges are enough because the three survivors need no order among themselves.
    o(a, b);
    o(c, d);
    o(a, c); // a the smallest of four
    o(b, d); // d the largest of four, b and c between
    o(e, d); // e now at most the largest
    o(a, e); // and at least the smallest: the middle of a, e and d
}

// Of a window's sorted rows only the two largest lows, the three middle
// middles and the two smallest highs can be the median; the middle of seven
// takes them in any order.
template <class T, class Order>
KV_NETWORK_INLINE T medianOfSortedColumns(T l0, T l1, T l2, T l3, T l4, T m0, T m1, T m2, T m3,
                                          T m4, T h0, T h1, T h2, T h3, T h4, Order o) {
    // Why the rest can be dropped: each column is sorted, so the third largest low has at least
    // eight other values of the 15 at or above it and cannot rank above the median. The same holds
    // for the smaller lows and the smallest middle, and mirrored for three highs and the largest
    // middle. That drops four values from below and four from above, so the middle of the
    // remaining seven is the median of the window. Columns that are not sorted low, middle, high
    // break this.
    largestTwoOf5(l0, l1, l2, l3, l4, o);
    middleThreeOf5(m0, m1, m2, m3, m4, o);
    smallestTwoOf5(h0, h1, h2, h3, h4, o);
    return middleOf7(l1, l3, m1, m2, m4, h0, h2, o);
}
#undef KV_NETWORK_INLINE

#ifdef KV_X86_SIMD
// --- Helpers of the lane forms ---

// Whether every sample of the lines over x0..x1 lies in -bound..bound - 1.
template <int N>
KV_LANES_INLINE bool withinLanes(const int32_t *const *lines, int32_t count, int32_t x0, int32_t x1,
                                 int32_t bound) {
    // Adding the bound maps -bound..bound - 1 onto 0..2 x bound - 1, and a value outside wraps or
    // lands above that, so one unsigned comparison tests both ends. For example -bound - 1 becomes
    // 0xFFFFFFFF. Twice the bound must fit an int32_t. The marks of all the vectors gather in one
    // mask that is read once at the end.
    LaneVector<N> outside{};
    int32_t x = x0;
    for (; x + N - 1 <= x1; x += N)
        for (int32_t k = 0; k < count; ++k)
            outside |= LaneVector<N>(ULaneVector<N>(load<N>(lines[k] + x)) + uint32_t(bound) >=
                                     uint32_t(2 * bound));
    int32_t any = 0;
    for (int32_t j = 0; j < N; ++j) any |= outside[j];
    // The columns short of a whole vector are tested as well, so the answer holds for the full
    // range and not just for the part the lanes would work.
    for (; x <= x1; ++x)
        for (int32_t k = 0; k < count; ++k)
            any |= lines[k][x] < -bound || lines[k][x] >= bound ? 1 : 0;
    return any == 0;
}

// Samples below 2^28 in magnitude keep every sum of the YCC and RGB steps
// inside 32 bits; below 2^19 the hue turn's products.
constexpr int32_t kColourBound = 1 << 28, kHueBound = 1 << 19;

// Row r of the matrix on the four planes' lanes, shifted right by 11.
template <int N>
KV_LANES_INLINE LaneVector<N> matrixRow(const LaneVector<N> (&v)[4], const int16_t *m, int r) {
    // The weights have 11 fraction bits, so 2048 stands for 1: a row of 2048, 0, 0, 0 gives the
    // first plane unchanged. The shift comes after the sum; shifting each product instead would
    // lose its fraction four times.
    LaneVector<N> sum{};
    for (int k = 0; k < 4; ++k) sum = addWrap<N>(sum, mulWrap<N>(splat<N>(m[r + k]), v[k]));
    return sum >> 11;
}

// Weight k times v / 4 (floored), shifted right by 9; and a value made even.
template <int N> KV_LANES_INLINE LaneVector<N> weighted(const int16_t *m, int k, LaneVector<N> v) {
    // The two shifts add up to 11, so 2048 is again a weight of 1: for v = 1000, 250 x 2048 >> 9 =
    // 1000. Dropping two bits before the product is part of the result, as 1003 gives 1000 too,
    // and must not be merged into one shift.
    return mulWrap<N>(splat<N>(m[k]), v >> 2) >> 9;
}
template <int N> KV_LANES_INLINE LaneVector<N> madeEven(LaneVector<N> v) {
    // Odd values go up to the next even one: 5 becomes 6, 4 stays, -3 becomes -2. The mask works
    // on the two's-complement bits, so it needs no case for negative values.
    return addWrap<N>(v, splat<N>(1)) & ~1;
}

// A colour difference times its gain, scaled as the row asks.
template <int N>
KV_LANES_INLINE LaneVector<N> chromaScaled(LaneVector<N> c, LaneVector<N> gain, bool sixteen) {
    // A gain of 128 stands for 1 in both forms. The 16-bit form rounds to the nearest unit: c =
    // 100 gives 12800 >> 6 = 200, and 201 >> 1 = 100. The other drops two bits first and ends on a
    // multiple of 4: 25 x 128 >> 5 = 100, and (100 + 2) & ~3 = 100. ChromaFullRow's scalar lambda
    // must match both.
    if (sixteen) return ((mulWrap<N>(c, gain) >> 6) + 1) >> 1;
    const LaneVector<N> v = mulWrap<N>(c >> 2, gain) >> 5;
    return addWrap<N>(v & ~1, splat<N>(2)) & ~3;
}

// The weight of a ramp at each lane's index, 32 (the whole weight) where
// the index, read unsigned, lies past the ramp's 256 entries.
template <int N>
KV_LANES_INLINE LaneVector<N> weightOf(const RampLanes<N> &ramp, LaneVector<N> index) {
    // The unsigned reading also sends a negative index to the whole weight. That case is real: the
    // magnitude of the most negative int32_t wraps back to itself and stays negative. What the
    // ramp answers for an index past its end is thrown away by the select.
    const LaneVector<N> inside = LaneVector<N>(ULaneVector<N>(index) <= 255u);
    return select<N>(inside, ramp(index), splat<N>(kWholeWeight));
}

template <int N> KV_LANES_INLINE LaneVector<N> gainCodeLanes(uint32_t code, LaneVector<N> t) {
    return (code & 8) != 0 ? t : mulWrap<N>(t, splat<N>(int32_t(code & 7))) >> 3;
}

template <int N> struct OrderLanes {
    KV_LANES_INLINE void operator()(LaneVector<N> &a, LaneVector<N> &b) const {
        const LaneVector<N> lo = a < b ? a : b, hi = a < b ? b : a;
        a = lo;
        b = hi;
    }
};
#endif

// --- The kernels ---

struct WeighLines {
    // Sums seven lines column by column. A line whose weight is 0 is not read in either form. The
    // rounding matters for negative sums that do not divide evenly: -5 with a shift of 2 gives -2
    // under Floor and -1 otherwise. The sum is wrapped to 32 bits before it is scaled, because the
    // lanes hold no more than that.
    static void plain(int32_t x, const int32_t *const *lines, const SevenWeights &k, int32_t *out,
                      int32_t x1) {
        for (; x <= x1; ++x) {
            i64 sum = 0;
            for (int32_t t = 0; t < 7; ++t)
                if (k.w[t] != 0) sum += i64{k.w[t]} * lines[t][x];
            out[x] = k.rounding == Rounding::Floor
                         ? kvShiftRight(kvWrap32(sum), k.shift)
                         : kvDivTrunc(kvWrap32(sum), int32_t{1} << k.shift);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *lines,
                                         const SevenWeights &k, int32_t *out, int32_t x1) {
        // The weights that are not 0 are gathered once for the line, together with their line
        // pointers, so that the inner loop spends neither a test nor a load on a line that adds
        // nothing. The order of the terms is kept but has no effect on a wrapped sum.
        int32_t taps[7], used = 0;
        const int32_t *src[7];
        for (int32_t t = 0; t < 7; ++t)
            if (k.w[t] != 0) {
                taps[used] = k.w[t];
                src[used++] = lines[t];
            }
        for (; x + N - 1 <= x1; x += N) {
            // The sum is kept unsigned so that an overflow wraps as defined behaviour, and is read
            // as signed again before the shift, which has to carry the sign.
            ULaneVector<N> sum{};
            for (int32_t t = 0; t < used; ++t)
                sum += ULaneVector<N>(load<N>(src[t] + x)) * uint32_t(taps[t]);
            const LaneVector<N> v = LaneVector<N>(sum);
            store<N>(out + x, k.rounding == Rounding::Floor ? v >> int32_t(k.shift)
                                                            : divPow2<N>(v, k.shift));
        }
        return x;
    }
#endif
};

// Sends the magnitude of a detail signal through a curve and gives the sign back afterwards, so
// the curve acts alike on both sides of 0. Before the lookup the magnitude is lowered by an amount
// that grows with the luminance, which mutes small details more in bright areas when the factor is
// positive.
struct ApcCurve {
    static void plain(int32_t x, const ApcCurveTable &curve, const int32_t *source,
                      int32_t *destination, const int32_t *luminance, int32_t x1) {
        const int32_t *const table = curve.table;
        // The factor is read through its low 16 bits as a signed number; the lane form narrows it
        // in the same way, and the two must agree.
        const i64 k = int16_t(curve.coreFactor);
        for (; x <= x1; ++x) {
            const i64 e = std::clamp<i64>(source[x], -65536, 65535);
            const i64 magnitude = e < 0 ? -e : e;
            // Example: a source of -1000 with factor 4 and luminance 200 is lowered by 800 / 8 =
            // 100, so entry 900 is read and negated. A magnitude below the reduction is held at
            // entry 0, and the clamp to 65535 keeps the index inside a table of 65536 entries.
            const uint32_t t = uint32_t(table[std::clamp<i64>(
                kvWrap32(magnitude - kvDivTrunc(kvWrap32(k * luminance[x]), 8)), 0, 65535)]);
            // Negation happens on the unsigned value, where it is defined for every entry, and the
            // wrap then reads the result as signed.
            destination[x] = kvWrap32(e < 0 ? 0u - t : t);
        }
    }
#ifdef KV_X86_SIMD
    // The entries at the indexes (0..65535), from the curve's pieces: the
    // first piece alone where it covers every lane (small details, the
    // common case), else each lane's own piece.
    template <int N>
    KV_LANES_INLINE static LaneVector<N> entries(const ApcCurvePieces &p, LaneVector<N> j) {
        using V = LaneVector<N>;
        const V first = j < p.firstEnd;
        // The lanes compute the entry instead of reading it, so the pieces must describe exactly
        // the curve the table holds. The result carries three fraction bits until the last shift:
        // with slope1 = 64, j = 100 gives 6400 / 8 = 800, and 800 >> 3 = 100. The division
        // truncates toward zero and the final shift floors, and both matter for a falling slope.
        const V one = divPow2<N>(mulWrap<N>(j, splat<N>(p.slope1)), 3) >> 3;
        if (noneSet<N>(~first)) return one;
        const V two = addWrap<N>(splat<N>(p.base2),
                                 divPow2<N>(mulWrap<N>(j - p.firstEnd, splat<N>(p.slope2)), 3)) >>
                      3;
        // The third slope is divided by 2^12 and not by 2^3, so it holds finer steps; a slope of
        // 32768 there climbs as fast as 64 does in the first piece. The second and third formulas
        // are also worked for lanes that lie before their start, and the select drops those
        // values.
        const V three =
            addWrap<N>(splat<N>(p.base3),
                       divPow2<N>(mulWrap<N>(j - p.secondEnd, splat<N>(p.slope3)), 12)) >>
            3;
        return select<N>(first, one, select<N>(j < p.secondEnd, two, three));
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const ApcCurveTable &curve,
                                         const int32_t *source, int32_t *destination,
                                         const int32_t *luminance, int32_t x1) {
        const ApcCurvePieces pieces = curve.pieces;
        const int32_t coreFactor = int16_t(curve.coreFactor);
        for (; x + N - 1 <= x1; x += N) {
            const LaneVector<N> e = clampLanes<N>(load<N>(source + x), -65536, 65535);
            // The sign mask is 0 or -1. Exclusive-or followed by subtraction of the mask gives the
            // magnitude here and, applied to the entry below, puts the sign back. The clamp just
            // before keeps the magnitude at 65536 or less, so this step cannot overflow.
            const LaneVector<N> sign = e >> 31;
            const LaneVector<N> magnitude = (e ^ sign) - sign;
            const LaneVector<N> product = LaneVector<N>(ULaneVector<N>(load<N>(luminance + x)) *
                                                        uint32_t(int32_t{coreFactor}));
            const LaneVector<N> index = clampLanes<N>(
                LaneVector<N>(ULaneVector<N>(magnitude) - ULaneVector<N>(divPow2<N>(product, 3))),
                0, 65535);
            const LaneVector<N> t = entries<N>(pieces, index);
            store<N>(destination + x, LaneVector<N>((ULaneVector<N>(t) ^ ULaneVector<N>(sign)) -
                                                    ULaneVector<N>(sign)));
        }
        return x;
    }
#endif
};

struct SevenTap {
    // A symmetric low-pass over in[x - 3] to in[x + 3] built from halvings. Without the rounding
    // its weights in 64ths are 3, 8, 13, 16, 13, 8, 3, which add up to 64, so a flat line keeps
    // its level: 400 gives c = 100, t = 75, u = 125, w = 100 and again 400. Each shift drops its
    // own fraction, so the steps may not be merged or reordered. The input and output must be
    // different lines, as later columns read samples to their left.
    static int32_t column(const int32_t *in, int32_t x) {
        const auto c = [in](int32_t i) {
            return ((int64_t{in[i - 1]} >> 2) + (in[i + 1] >> 2) + 1) >> 1;
        };
        const i64 s = c(x - 2) + c(x + 2);
        const i64 t = (s - (s >> 2)) >> 1;
        const i64 cx = c(x);
        const i64 u = ((cx >> 1) + 2 * cx) >> 1;
        const i64 w = (c(x - 1) + c(x + 1)) >> 1;
        // The clamp works at a quarter of the sample scale, so the output lies between -8192 and
        // 8188 and is a multiple of 4.
        return int32_t(4 * std::clamp<i64>((((t + u) >> 1) + w) >> 1, -2048, 2047));
    }
    static void plain(int32_t x, const int32_t *in, int32_t *out, int32_t x1) {
        for (; x <= x1; ++x) out[x] = column(in, x);
    }
#ifdef KV_X86_SIMD
    template <int N> KV_LANES_INLINE static LaneVector<N> block(const int32_t *in, int32_t x) {
        using V = LaneVector<N>;
        const V one = splat<N>(1);
        V q[7]; // in[x + j - 3] >> 2
        // Seven loads serve all five averages of the block. Dropping two bits first also leaves
        // the lanes enough headroom for every later sum, so unlike the colour steps this kernel
        // needs no range test of the line.
        for (int32_t j = 0; j < 7; ++j) q[j] = load<N>(in + x + j - 3) >> 2;
        V c[5]; // c(x + j - 2)
        for (int32_t j = 0; j < 5; ++j) c[j] = (q[j] + q[j + 2] + one) >> 1;
        const V s = c[0] + c[4];
        const V t = (s - (s >> 2)) >> 1;
        const V u = ((c[2] >> 1) + 2 * c[2]) >> 1;
        const V w = (c[1] + c[3]) >> 1;
        return 4 * clampLanes<N>((((t + u) >> 1) + w) >> 1, -2048, 2047);
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *in, int32_t *out, int32_t x1) {
        for (; x + N - 1 <= x1; x += N) store<N>(out + x, block<N>(in, x));
        return x;
    }
#endif
};

// The colour system's steps, each a column's arithmetic (`column`, on
// 64-bit sums) and a block's (`block`, on the lanes), run over a line. The
// lanes take a line only where every sample keeps their 32-bit sums exact,
// and leave it to the plain form otherwise.
struct YccToRgb {
    static void column(int32_t &v0, int32_t &v1, int32_t &v2, const RgbOffsets &off) {
        // Works in place: luma, red difference and blue difference become red, green and blue.
        // Apart from rounding, green is a - c1 / 2 - 3 x c2 / 16 less its offset. Check with v0 =
        // 3200 and no colour or offsets: a = 800, mix = 2201 >> 1 = 1100, green = (2400 + 300 -
        // 1100 + 1) >> 1 = 800, and all three samples come out as 3200.
        const int64_t a = v0 >> 2, c1 = v1 >> 2, c2 = v2 >> 2;
        const int64_t red = a + c1, blue = a + c2;
        const int64_t mix = (((blue + (blue >> 1)) >> 1) + 2 * red + 1) >> 1;
        const int64_t green = (3 * a + ((3 * a) >> 3) - mix - 2 * int64_t{off.g} + 1) >> 1;
        // All three inputs were read at the top, so overwriting them here is sound. The offsets
        // for red and blue come off after the mix was formed, so they do not leak into green.
        v0 = int32_t(4 * clamp12(red - off.r));
        v1 = int32_t(4 * clamp12(green));
        v2 = int32_t(4 * clamp12(blue - off.b));
    }
    static void plain(int32_t x, int32_t *o0, int32_t *o1, int32_t *o2, int32_t x1,
                      const RgbOffsets &off) {
        for (; x <= x1; ++x) column(o0[x], o1[x], o2[x], off);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static void block(LaneVector<N> &v0, LaneVector<N> &v1, LaneVector<N> &v2,
                                      const RgbOffsets &off) {
        using V = LaneVector<N>;
        const V a = v0 >> 2, c1 = v1 >> 2, c2 = v2 >> 2;
        const V red = a + c1, blue = a + c2;
        const V mix = (((blue + (blue >> 1)) >> 1) + 2 * red + 1) >> 1;
        const V green = (3 * a + ((3 * a) >> 3) - mix - 2 * int32_t{off.g} + 1) >> 1;
        v0 = 4 * clampLanes<N>(red - int32_t{off.r}, -2048, 2047);
        v1 = 4 * clampLanes<N>(green, -2048, 2047);
        v2 = 4 * clampLanes<N>(blue - int32_t{off.b}, -2048, 2047);
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *o0, int32_t *o1, int32_t *o2,
                                         int32_t x1, const RgbOffsets &off) {
        const int32_t *const lines[3] = {o0, o1, o2};
        // A single sample out of range leaves the whole line to the scalar form: returning x
        // unchanged says that no column has been done. Nothing has been stored by then, which
        // matters because the kernel works in place and a column must not be converted twice.
        if (!withinLanes<N>(lines, 3, x, x1, kColourBound)) return x;
        for (; x + N - 1 <= x1; x += N) {
            LaneVector<N> v0 = load<N>(o0 + x), v1 = load<N>(o1 + x), v2 = load<N>(o2 + x);
            block<N>(v0, v1, v2, off);
            store<N>(o0 + x, v0);
            store<N>(o1 + x, v1);
            store<N>(o2 + x, v2);
        }
        return x;
    }
#endif
};

struct RgbToColorDiff {
    // R stays; G and B become the red-side and blue-side differences.
    static void column(int32_t v0, int32_t &v1, int32_t &v2, int32_t gain) {
        // The gain applies to the blue side alone and counts in eighths, so 8 leaves the
        // difference as it is; the 4 added before the shift rounds to nearest. The clamp runs
        // before and after it, so a large gain meets a bounded value and its result is bounded
        // again.
        const int64_t k = gain;
        const int64_t r = v0 >> 5, g = v1 >> 5, b = v2 >> 5;
        // The shifts build fractions of 32nds. In both differences the weights of the three
        // colours add up to 0, so grey has no colour: with r = g = b = 100 each bracket comes to
        // 2, and 2 >> 2 = 0. The weights are spread over separate floored shifts, so rewriting
        // them as one product would change low bits.
        const int64_t cb0 = std::clamp<int64_t>((4 * b - 2 * g - (r >> 1) + (r >> 5) + (r >> 3) -
                                                 (g >> 1) - (g >> 3) - (g >> 5) - r + 2) >>
                                                    2,
                                                -512, 511);
        const int64_t cb = std::clamp<int64_t>((cb0 * k + 4) >> 3, -512, 511);
        const int64_t cr = std::clamp<int64_t>(
            (4 * r - (b >> 5) - (b >> 3) - (b >> 1) - 4 * g + (g >> 1) + (g >> 3) + (g >> 5) + 2) >>
                2,
            -512, 511);
        // Multiplying by 32 undoes the shift by 5 at the top. The red difference takes green's
        // place and the blue difference blue's, so the line order becomes luma side, Cr, Cb.
        v1 = int32_t(cr * 32);
        v2 = int32_t(cb * 32);
    }
    static void plain(int32_t x, int32_t *o0, int32_t *o1, int32_t *o2, int32_t x1, int32_t gain) {
        for (; x <= x1; ++x) column(o0[x], o1[x], o2[x], gain);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static void block(LaneVector<N> v0, LaneVector<N> &v1, LaneVector<N> &v2,
                                      int32_t k) {
        using V = LaneVector<N>;
        const V r = v0 >> 5, g = v1 >> 5, b = v2 >> 5;
        const V cb0 = clampLanes<N>((4 * b - 2 * g - (r >> 1) + (r >> 5) + (r >> 3) - (g >> 1) -
                                     (g >> 3) - (g >> 5) - r + 2) >>
                                        2,
                                    -512, 511);
        const V cb = clampLanes<N>((cb0 * k + 4) >> 3, -512, 511);
        const V cr = clampLanes<N>(
            (4 * r - (b >> 5) - (b >> 3) - (b >> 1) - 4 * g + (g >> 1) + (g >> 3) + (g >> 5) + 2) >>
                2,
            -512, 511);
        v1 = cr * 32;
        v2 = cb * 32;
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *o0, int32_t *o1, int32_t *o2,
                                         int32_t x1, int32_t k) {
        const int32_t *const lines[3] = {o0, o1, o2};
        if (!withinLanes<N>(lines, 3, x, x1, kColourBound)) return x;
        for (; x + N - 1 <= x1; x += N) {
            LaneVector<N> v1 = load<N>(o1 + x), v2 = load<N>(o2 + x);
            // Red goes in by value and has no store below, which is how its line stays untouched.
            block<N>(load<N>(o0 + x), v1, v2, k);
            store<N>(o1 + x, v1);
            store<N>(o2 + x, v2);
        }
        return x;
    }
#endif
};

struct LimitChroma {
    // Scales both colour differences by one common gain that depends on the stronger of the two,
    // so their ratio, and with it the hue, is kept apart from rounding and the final clamp.
    static void column(int32_t &v1, int32_t &v2, const ChromaLimit &c) {
        const int64_t most = c.most, base = c.base, slopeLow = c.slopeLow, slopeHigh = c.slopeHigh;
        const int64_t knee = c.knee, knee2 = c.knee2, rise = c.rise;
        // Half the magnitude, formed as the complement for negative values so that the result
        // stays within 0..255 even for -512. Both 5 and -5 give 2; 6 gives 3 while -6 gives 2. The
        // lanes get the same from an exclusive-or with the sign.
        const auto magnitude = [](int64_t v) { return v >= 0 ? v >> 1 : -(v >> 1) - 1; };
        // Bits 5..14 of each colour difference, a 10-bit signed number.
        const int64_t cr = signedBits(v1 >> 5, 10), cb = signedBits(v2 >> 5, 10);
        const int64_t m = std::max(magnitude(cr), magnitude(cb));
        const int64_t slope = m < knee ? slopeLow : slopeHigh;
        // The gain is in 256ths. With base 100, knee 64, knee2 128 and slopeHigh 8, a pair whose
        // larger difference is 192 has m = 96 and a gain of 100 - (8 x 32 >> 4) = 84; the
        // difference becomes 192 x 84 >> 8 = 63, stored as 2016. Below the knee the last term
        // turns negative, so a positive slopeLow raises the gain above the base.
        int64_t g =
            base + ((std::max<int64_t>(m - knee2, 0) * rise) >> 6) - ((slope * (m - knee)) >> 4);
        g = std::min(std::clamp<int64_t>(g, 0, 255), most);
        v1 = int32_t(std::clamp<int64_t>((g * cr) >> 8, -128, 127) * 32);
        v2 = int32_t(std::clamp<int64_t>((g * cb) >> 8, -128, 127) * 32);
    }
    static void plain(int32_t x, int32_t *o1, int32_t *o2, int32_t x1, const ChromaLimit &c) {
        for (; x <= x1; ++x) column(o1[x], o2[x], c);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static void block(LaneVector<N> &v1, LaneVector<N> &v2, const ChromaLimit &c) {
        using V = LaneVector<N>;
        const V cr = wrapBits<N>(v1 >> 5, 10), cb = wrapBits<N>(v2 >> 5, 10);
        const V mr = (cr >> 1) ^ (cr >> 31), mb = (cb >> 1) ^ (cb >> 31);
        const V m = select<N>(mr > mb, mr, mb);
        const V slope = select<N>(m < c.knee, splat<N>(c.slopeLow), splat<N>(c.slopeHigh));
        // The mask with the inverted sign turns a negative excess into 0 without a comparison,
        // which is the maximum with 0 of the scalar form.
        const V above = m - c.knee2;
        V g = c.base + (((above & ~(above >> 31)) * c.rise) >> 6) - ((slope * (m - c.knee)) >> 4);
        g = clampLanes<N>(g, 0, 255);
        g = select<N>(g > c.most, splat<N>(c.most), g);
        v1 = clampLanes<N>((g * cr) >> 8, -128, 127) * 32;
        v2 = clampLanes<N>((g * cb) >> 8, -128, 127) * 32;
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *o1, int32_t *o2, int32_t x1,
                                         const ChromaLimit &c) {
        // No range test of the line is needed: ten bits are cut out of each sample first, so
        // whatever the line carries, the differences start between -512 and 511.
        for (; x + N - 1 <= x1; x += N) {
            LaneVector<N> v1 = load<N>(o1 + x), v2 = load<N>(o2 + x);
            block<N>(v1, v2, c);
            store<N>(o1 + x, v1);
            store<N>(o2 + x, v2);
        }
        return x;
    }
#endif
};

struct AdjustHue {
    static void column(int32_t &v1, int32_t &v2, const HueTurn &h) {
        // Turns the colour plane by adding a share of each difference to the other, in 128ths:
        // with a factor of 32, cb = 100 and cr = 50 give 3200 >> 6 = 50, and (50 + 100 + 1) >> 1 =
        // 75. Both results use the old pair, so cr and cb must be read before v1 is written. With
        // factors of 0 a sample just loses its low five bits.
        const int64_t cr = v1 >> 5, cb = v2 >> 5;
        const int64_t kr = h.cbToCr + (cb < 0 ? h.cbToCrNeg : 0);
        const int64_t kb = h.crToCb + (cr < 0 ? h.crToCbNeg : 0);
        v1 = kvWrap32(((((kr * cb) >> 6) + 2 * cr + 1) >> 1) * 32);
        v2 = kvWrap32(((((kb * cr) >> 6) + 2 * cb + 1) >> 1) * 32);
    }
    static void plain(int32_t x, int32_t *o1, int32_t *o2, int32_t x1, const HueTurn &h) {
        for (; x <= x1; ++x) column(o1[x], o2[x], h);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static void block(LaneVector<N> &v1, LaneVector<N> &v2, const HueTurn &h) {
        using V = LaneVector<N>;
        const V cr = v1 >> 5, cb = v2 >> 5;
        // The sign mask lets the extra factor through in the lanes where the other difference is
        // negative and adds 0 elsewhere, in place of the scalar form's condition.
        const V kr = int32_t{h.cbToCr} + ((cb >> 31) & int32_t{h.cbToCrNeg});
        const V kb = int32_t{h.crToCb} + ((cr >> 31) & int32_t{h.crToCbNeg});
        v1 = ((((kr * cb) >> 6) + 2 * cr + 1) >> 1) * 32;
        v2 = ((((kb * cr) >> 6) + 2 * cb + 1) >> 1) * 32;
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *o1, int32_t *o2, int32_t x1,
                                         const HueTurn &h) {
        const int32_t *const lines[2] = {o1, o2};
        if (!withinLanes<N>(lines, 2, x, x1, kHueBound)) return x;
        for (; x + N - 1 <= x1; x += N) {
            LaneVector<N> v1 = load<N>(o1 + x), v2 = load<N>(o2 + x);
            block<N>(v1, v2, h);
            store<N>(o1 + x, v1);
            store<N>(o2 + x, v2);
        }
        return x;
    }
#endif
};

struct ToneMap8 {
    static int32_t column(int32_t v, const int32_t *table, int32_t entries) {
        // The table is centred: a sample of 0 reads entry 2048, -8192 reads entry 0 and 8188 entry
        // 4095. Anything further out, or past a shorter table, takes the nearest end entry. The
        // table needs at least one entry for the clamp to make sense.
        return kvWrap32(i64{table[std::clamp((v >> 2) + 2048, 0, entries - 1)]} * 32);
    }
    static void plain(int32_t x, int32_t *line, int32_t x1, const int32_t *table, int32_t entries) {
        for (; x <= x1; ++x) line[x] = column(line[x], table, entries);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static LaneVector<N> block(LaneVector<N> v, const int32_t *table,
                                               int32_t entries) {
        const LaneVector<N> index = clampLanes<N>((v >> 2) + 2048, 0, entries - 1);
        return mulWrap<N>(lookUp<N>(table, index), splat<N>(32));
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *line, int32_t x1, const int32_t *table,
                                         int32_t entries) {
        for (; x + N - 1 <= x1; x += N)
            store<N>(line + x, block<N>(load<N>(line + x), table, entries));
        return x;
    }
#endif
};

// Blends two versions of a value by the sign and size of a direction signal, in place in the first
// line. A clearly negative direction keeps the first line, a clearly positive one moves to the
// scaled second, and a direction near 0 can stay close to their average, as far as the ramp's
// weights and the mode allow.
struct VApcBlend {
    static void plain(int32_t x, const int32_t *d, int32_t *out0, const int32_t *out1, int32_t x1,
                      const RampWeights &weights, int32_t secondGain, int32_t blendMode) {
        const uint8_t *const w = weights.table;
        for (; x <= x1; ++x) {
            // The second line's gain counts in 32nds: bit 5 means the whole value, otherwise the
            // low five bits scale it, so 16 takes half. Further bits are ignored.
            const int32_t f = (secondGain & 32) != 0
                                  ? out1[x]
                                  : kvShiftRight(kvWrap32(i64{secondGain & 31} * out1[x]), 5);
            const int32_t u = kvWrap16(i64{out0[x]} + f);
            const i64 t = d[x];
            const i64 size = t < 0 ? -t : t;
            const int32_t a = size > 255 ? 32 : w[size];
            // The output is half of sum plus weighted difference. With out0 = 100, f = 60 and full
            // weight, a negative direction gives (160 + 40) >> 1 = 100 and a positive one (160 -
            // 41) >> 1 = 59, one below f because of the extra -1. At weight 16 the negative case
            // gives (160 + 20) >> 1 = 90.
            const int32_t v = t < 0 ? kvWrap16(i64{out0[x]} - f) : kvWrap16(i64{f} - out0[x] - 1);
            const bool full = (blendMode & 1) == 0 || (a & 32) != 0;
            // A weight of 32 has no low five bits, so scaling by a & 31 would yield 0; it has to
            // take the unscaled path. With bit 0 of the mode clear the ramp is ignored and each
            // column takes one side in full.
            const int32_t h = full ? v : kvWrap16(kvShiftRight((a & 31) * v, 5));
            out0[x] = kvClamp(kvShiftRight(u + h, 1), -16384, 16383);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *d, int32_t *out0,
                                         const int32_t *out1, int32_t x1, const RampWeights &w,
                                         int32_t secondGain, int32_t blendMode) {
        using V = LaneVector<N>;
        // The lanes read the weights from the ramp form and the scalar code from the table form of
        // the same structure, so both must hold the same values.
        const RampLanes<N> ramp(w.ramp);
        const bool scaled = (secondGain & 32) == 0, weighed = (blendMode & 1) != 0;
        for (; x + N - 1 <= x1; x += N) {
            const V o0 = load<N>(out0 + x), o1 = load<N>(out1 + x);
            const V f = scaled ? mulWrap<N>(o1, splat<N>(secondGain & 31)) >> 5 : o1;
            const V u = wrapBits<N>(addWrap<N>(o0, f), 16);
            const V t = load<N>(d + x);
            const V size = subWrap<N>(t ^ (t >> 31), t >> 31);
            const V a = weightOf<N>(ramp, size);
            const V v = select<N>(t < 0, wrapBits<N>(subWrap<N>(o0, f), 16),
                                  wrapBits<N>(subWrap<N>(subWrap<N>(f, o0), splat<N>(1)), 16));
            V h = v;
            if (weighed) {
                const V part = wrapBits<N>(((a & 31) * v) >> 5, 16);
                h = select<N>((a & 32) != 0, v, part);
            }
            store<N>(out0 + x, clampLanes<N>((u + h) >> 1, -16384, 16383));
        }
        return x;
    }
#endif
};

struct YMainLine {
    static void plain(int32_t x, const int32_t *luma, const int32_t *d, int32_t *out, int32_t x1) {
        // A null detail line is allowed and means that the luma is just held to 16 bits. With
        // detail, the sum is wrapped to 32 bits before the clamp, as in the lanes.
        for (; x <= x1; ++x)
            out[x] = kvClamp(d != nullptr ? kvWrap32(i64{luma[x]} + d[x]) : luma[x], 0, 65535);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *luma, const int32_t *d,
                                         int32_t *out, int32_t x1) {
        for (; x + N - 1 <= x1; x += N) {
            LaneVector<N> v = load<N>(luma + x);
            if (d != nullptr) v = addWrap<N>(v, load<N>(d + x));
            store<N>(out + x, clampLanes<N>(v, 0, 65535));
        }
        return x;
    }
#endif
};

struct SampleBytes {
    static void plain(int32_t i, const int32_t *from, uint8_t *row, int32_t count, bool twoBytes) {
        // Here the bound is a count and not a last column, so a count of 0 writes nothing. Samples
        // are cut and not clamped: 256 would be written as 0 in the one-byte form, so they must
        // already be in range. Two-byte samples go low byte first: 40000, or 0x9C40, becomes 40
        // 9C.
        for (; i < count; ++i) {
            const auto v = uint32_t(from[i]);
            if (twoBytes) {
                row[2 * i] = uint8_t(v & 0xFF);
                row[2 * i + 1] = uint8_t((v >> 8) & 0xFF);
            } else {
                row[i] = uint8_t(v & 0xFF);
            }
        }
    }
#ifdef KV_X86_SIMD
    // Sixteen samples at a time: their low bits packed without saturation
    // (the values are made to fit the narrower lanes first).
    static __m128i low16(__m128i a, __m128i b) {
        // The shift up and back extends the sign of bit 15, so the signed pack finds every value
        // in range and keeps its bit pattern. Without it, 40000 would saturate to 32767; with it,
        // it travels as -25536, whose 16 bits are the same.
        const auto held = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
        return _mm_packs_epi32(held(a), held(b));
    }
    static int32_t sse2Lanes(int32_t i, const int32_t *from, uint8_t *row, int32_t count,
                             bool twoBytes) {
        const auto at = [from](int32_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k));
        };
        for (; i + 15 < count; i += 16) {
            const __m128i a = low16(at(i), at(i + 4)), b = low16(at(i + 8), at(i + 12));
            if (twoBytes) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i), a);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i + 16), b);
            } else {
                // The mask keeps each 16-bit value within 0..255, where the unsigned pack copies
                // it as it is. Unmasked, a value with high bits set would saturate to 0 or 255 and
                // differ from the scalar form.
                const __m128i byte = _mm_set1_epi16(0xFF);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i),
                                 _mm_packus_epi16(_mm_and_si128(a, byte), _mm_and_si128(b, byte)));
            }
        }
        return i;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t i, const int32_t *from, uint8_t *row,
                                            int32_t count, bool twoBytes) {
        // The packing stays at 16 samples a step on 128-bit registers; this form exists so that
        // the AVX2 choice has an entry to call, and its results are those of the other by
        // construction.
        return sse2Lanes(i, from, row, count, twoBytes);
    }
#endif
};

struct HApcBand {
    static void plain(int32_t j, const int32_t *p, int32_t *out, int32_t j1) {
        // A band-pass with the weights 1, -4, -1, 8, -1, -4, 1 over 16. They add up to 0, so a
        // flat line gives 0, while a lone sample of 16 gives 128 >> 4 = 8 at its own column. Three
        // samples on each side are read, and the output must be a line of its own.
        for (; j <= j1; ++j)
            out[j] = kvWrapShiftRight32(i64{p[j - 3]} - 4 * i64{p[j - 2]} - p[j - 1] +
                                            8 * i64{p[j]} - p[j + 1] - 4 * i64{p[j + 2]} + p[j + 3],
                                        4);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t j, const int32_t *p, int32_t *out, int32_t j1) {
        using V = LaneVector<N>;
        for (; j + N - 1 <= j1; j += N) {
            const V outer = addWrap<N>(load<N>(p + j - 3), load<N>(p + j + 3));
            const V second = addWrap<N>(load<N>(p + j - 2), load<N>(p + j + 2));
            const V inner = addWrap<N>(load<N>(p + j - 1), load<N>(p + j + 1));
            // The positive terms and the negative terms are gathered apart, with the mirrored
            // columns folded into one addition each. In wrapped arithmetic the order of the terms
            // does not change the result.
            const V sum = subWrap<N>(addWrap<N>(outer, mulWrap<N>(load<N>(p + j), splat<N>(8))),
                                     addWrap<N>(mulWrap<N>(second, splat<N>(4)), inner));
            store<N>(out + j, sum >> 4);
        }
        return j;
    }
#endif
};

struct RApcBlend {
    static void plain(int32_t x, int32_t *o0, const int32_t *o1, const int32_t *o2, int32_t x1,
                      int32_t blend) {
        // The centre line less a blend of the two others, with the blend in eighths: o0 = 80, o1 =
        // 40, o2 = 100 and a blend of 2 give (800 - 480 - 80) >> 3 = 30, which is 100 less the mix
        // of 70. The result replaces the first line, so a second run over the same columns would
        // work on results instead of inputs.
        for (; x <= x1; ++x)
            o0[x] = kvWrapShiftRight32(
                8 * i64{o2[x]} - (8 - i64{blend}) * o0[x] - blend * i64{o1[x]}, 3);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *o0, const int32_t *o1,
                                         const int32_t *o2, int32_t x1, int32_t blend) {
        using V = LaneVector<N>;
        // The remainder is formed unsigned so that an extreme blend value wraps instead of
        // overflowing, in line with the wrapped sum of the scalar form.
        const V eight = splat<N>(8), rest = splat<N>(int32_t(8u - uint32_t(blend))),
                b = splat<N>(blend);
        for (; x + N - 1 <= x1; x += N) {
            const V sum = subWrap<N>(
                subWrap<N>(mulWrap<N>(eight, load<N>(o2 + x)), mulWrap<N>(rest, load<N>(o0 + x))),
                mulWrap<N>(b, load<N>(o1 + x)));
            store<N>(o0 + x, sum >> 3);
        }
        return x;
    }
#endif
};

// The aperture gain over the window x0..x1, from column x on.
struct ApcGain {
    // Columns from..to of the window.
    static void columns(int32_t from, int32_t to, const int32_t *const *t, const int32_t *y2,
                        int32_t *out2, int32_t *out1, int32_t x0, int32_t x1,
                        const ApcGainTables &g) {
        // Each column needs the sum of five terms and the local brightness. The sum is stored on
        // its own before the gain is applied, so the ungained detail stays available in out2.
        for (int32_t x = from; x <= to; ++x) {
            const int32_t s =
                kvClamp(i64{t[0][x]} + t[1][x] + t[2][x] + t[3][x] + t[4][x], -4096, 4095);
            out2[x] = s;
            // The brightness is a mean with the weights 1, 2, 2, 2, 1 over 8. In the window's
            // first two and last two columns it is the sample itself, so y2 is not read outside
            // x0..x1. That is why the window's bounds travel along beside the range being worked.
            const int32_t level =
                x >= x0 + 2 && x <= x1 - 2
                    ? kvDivTrunc(kvWrap32(i64{y2[x - 2]} +
                                          2 * (i64{y2[x - 1]} + y2[x] + y2[x + 1]) + y2[x + 2]),
                                 8)
                    : y2[x];
            // The table holds two runs of gains, the first for positive sums and the second for
            // the others. With 1024 entries, a sum of -40 at level 100 reads entry 1124; a gain of
            // 6 there gives -240 >> 2 = -60, so a gain of 4 stands for 1.
            const int32_t at = (s > 0 ? 0 : g.entries) + std::clamp(level, 0, g.entries - 1);
            out1[x] = s == 0 ? 0 : kvShiftRight(s * g.gains[at], 2);
        }
    }
    static void plain(int32_t x, const int32_t *const *t, const int32_t *y2, int32_t *out2,
                      int32_t *out1, int32_t x0, int32_t x1, const ApcGainTables &g) {
        columns(x, x1, t, y2, out2, out1, x0, x1, g);
    }
#ifdef KV_X86_SIMD
    // From the window's first column: its two first columns plain, then the
    // lanes while two columns remain past them; back to the window's first
    // column when a sum of the terms could leave 32 bits (the plain form
    // then works the whole window).
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *t, const int32_t *y2,
                                         int32_t *out2, int32_t *out1, int32_t x0, int32_t x1,
                                         const ApcGainTables &g) {
        using V = LaneVector<N>;
        // A window of fewer than five columns has no column with both neighbours on each side, so
        // it is left to the scalar form.
        if (x1 - x0 < 4) return x;
        columns(x0, x0 + 1, t, y2, out2, out1, x0, x1, g);
        const uint16_t *const gains = g.gains;
        const int32_t entries = g.entries, lastLevel = g.entries - 1;
        V outside{};
        for (x = x0 + 2; x + N - 1 <= x1 - 2; x += N) {
            V total{};
            for (int k = 0; k < 5; ++k) {
                const V term = load<N>(t[k] + x);
                // Five terms below 2^28 in magnitude add up to less than 2^31. Beyond that the
                // lane sum could wrap, while the scalar sum is formed on 64 bits and clamped, so
                // the two would differ. The marks are gathered and judged after the loop.
                outside |= V(ULaneVector<N>(term) + (1u << 28) >= (1u << 29));
                total = addWrap<N>(total, term);
            }
            const V s = clampLanes<N>(total, -4096, 4095);
            store<N>(out2 + x, s);
            const V mean =
                addWrap<N>(addWrap<N>(load<N>(y2 + x - 2), load<N>(y2 + x + 2)),
                           mulWrap<N>(addWrap<N>(addWrap<N>(load<N>(y2 + x - 1), load<N>(y2 + x)),
                                                 load<N>(y2 + x + 1)),
                                      splat<N>(2)));
            const V level = clampLanes<N>(divPow2<N>(mean, 3), 0, lastLevel);
            // Where the sum is not positive the mask is all ones and lets the offset to the second
            // run through. A sum of 0 needs no case of its own, as its product is 0 whatever gain
            // is read.
            const V at = level + (~(s > 0) & entries);
            store<N>(out1 + x, (s * lookUp<N>(gains, at)) >> 2);
        }
        int32_t any = 0;
        for (int j = 0; j < N; ++j) any |= outside[j];
        // Returning the window's start makes the scalar form write every column again. That
        // rereads the terms and the luminance, so neither output may share a line with an input.
        return any != 0 ? x0 : x;
    }
#endif
};

struct MixLuma8 {
    static void plain(int32_t x, const int32_t *rs, const int32_t *gs, const int32_t *bs,
                      int32_t *out0, int32_t *out2, int32_t x1, const LumaMix &m) {
        const i64 wR = m.wR, wG = m.wG, wB = m.wB;
        const uint16_t *curve = m.curve;
        for (; x <= x1; ++x) {
            // Offsets come off before the halving. Green is at four times the scale of the others
            // unless greenWhole is set, and loses two bits first to match them.
            i64 r = kvShiftRight(kvWrap32(i64{rs[x]} - m.offR), 1);
            i64 b = kvShiftRight(kvWrap32(i64{bs[x]} - m.offB), 1);
            i64 g =
                kvShiftRight(kvWrap32((m.greenWhole ? i64{gs[x]} : i64{gs[x]} >> 2) - m.offG), 1);
            // A brightness index with the weights 19, 38 and 7 in 64ths: red, green and blue at
            // 800 give 19 x 300 + 7 x 100 = 6400, and 6400 >> 6 = 100. It uses the values before
            // the clamp below, so a channel that its offset made negative still pulls the index
            // down.
            const i64 index =
                kvShiftRight(kvWrap32(19 * ((r >> 3) + 2 * (g >> 3)) + 7 * (b >> 3)), 6);
            out2[x] = int32_t(std::clamp<i64>(index, 0, 1023));
            // These clamps make the values valid indexes, so the curve must have 8192 entries. The
            // neutral path works on the clamped values too.
            r = std::clamp<i64>(r, 0, 8191);
            g = std::clamp<i64>(g, 0, 8191);
            b = std::clamp<i64>(b, 0, 8191);
            i64 y;
            if (m.neutral) {
                y = (wR * r + wG * g + wB * b) >> 5;
            } else {
                constexpr i64 kLow6 = ~i64{63};
                // Each product loses its low six bits on its own, then 128 is added and the low
                // eight bits are cleared, which rounds the sum to the nearest multiple of 256.
                // Clearing once after the sum would give other values, so the three masks have to
                // stay separate.
                y = ((wR * curve[r]) & kLow6) + ((wG * curve[g]) & kLow6) +
                    ((wB * curve[b]) & kLow6) + 128;
                y &= ~i64{255};
            }
            out0[x] = kvWrap32(y);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *rs, const int32_t *gs,
                                         const int32_t *bs, int32_t *out0, int32_t *out2,
                                         int32_t x1, const LumaMix &m) {
        using V = LaneVector<N>;
        for (; x + N - 1 <= x1; x += N) {
            V r = subWrap<N>(load<N>(rs + x), splat<N>(m.offR)) >> 1;
            V b = subWrap<N>(load<N>(bs + x), splat<N>(m.offB)) >> 1;
            const V green = load<N>(gs + x);
            V g = subWrap<N>(m.greenWhole ? green : green >> 2, splat<N>(m.offG)) >> 1;
            const V sum = addWrap<N>(mulWrap<N>(splat<N>(19), addWrap<N>(r >> 3, (g >> 3) * 2)),
                                     mulWrap<N>(splat<N>(7), b >> 3));
            store<N>(out2 + x, clampLanes<N>(sum >> 6, 0, 1023));
            r = clampLanes<N>(r, 0, 8191);
            g = clampLanes<N>(g, 0, 8191);
            b = clampLanes<N>(b, 0, 8191);
            if (m.neutral) {
                store<N>(out0 + x,
                         (r * int32_t{m.wR} + g * int32_t{m.wG} + b * int32_t{m.wB}) >> 5);
                continue;
            }
            // The curve is read one lane at a time through small arrays, as the clamped values are
            // already valid indexes. Only the lookups leave the vectors; the products and the
            // rounding go back to lanes.
            int32_t ri[N], gi[N], bi[N], rc[N], gc[N], bc[N];
            store<N>(ri, r);
            store<N>(gi, g);
            store<N>(bi, b);
            for (int j = 0; j < N; ++j) {
                rc[j] = m.curve[ri[j]];
                gc[j] = m.curve[gi[j]];
                bc[j] = m.curve[bi[j]];
            }
            const V y = addWrap<N>(addWrap<N>((load<N>(rc) * int32_t{m.wR}) & ~63,
                                              (load<N>(gc) * int32_t{m.wG}) & ~63),
                                   addWrap<N>((load<N>(bc) * int32_t{m.wB}) & ~63, splat<N>(128)));
            store<N>(out0 + x, y & ~255);
        }
        return x;
    }
#endif
};

struct MatrixPlanes {
    static void plain(int32_t x, const int32_t *const *in, int32_t *y, int32_t *cr, int32_t *cb,
                      int32_t x1, const int16_t *m) {
        for (; x <= x1; ++x) {
            // Each call reads the four input planes again, and y is written before the rows of Cr
            // and Cb are worked, so the outputs must not be input lines. The lanes load all four
            // planes first and would hide such a mistake.
            const auto row = [&](int r) {
                return kvShiftRight(kvWrap32(i64{m[r]} * in[0][x] + i64{m[r + 1]} * in[1][x] +
                                             i64{m[r + 2]} * in[2][x] + i64{m[r + 3]} * in[3][x]),
                                    11);
            };
            y[x] = row(4);
            cr[x] = row(0);
            cb[x] = row(8);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *in, int32_t *y,
                                         int32_t *cr, int32_t *cb, int32_t x1, const int16_t *m) {
        using V = LaneVector<N>;
        for (; x + N - 1 <= x1; x += N) {
            V v[4];
            for (int k = 0; k < 4; ++k) v[k] = load<N>(in[k] + x);
            store<N>(y + x, matrixRow<N>(v, m, 4));
            store<N>(cr + x, matrixRow<N>(v, m, 0));
            store<N>(cb + x, matrixRow<N>(v, m, 8));
        }
        return x;
    }
#endif
};

struct MatrixMedian8 {
    static void plain(int32_t x, const int32_t *const *in, int32_t *y, int32_t *cr, int32_t *cb,
                      int32_t x1, const int16_t *m, bool reduced) {
        // One weighted sample at the reduced precision of this kernel: two bits go before the
        // product and nine after it. The lane helper called weighted is its counterpart.
        const auto p = [m](int k, int32_t v) {
            return i64{kvShiftRight(kvWrap32(i64{m[k]} * kvShiftRight(v, 2)), 9)};
        };
        const auto even = [](i64 v) { return clearLow(v + 1, 1); };
        // The last plane, in[5], is weighed by a different matrix column depending on the flag.
        // The choice concerns the two colour rows; the luma row reads the same weights either way.
        const int crBlue = reduced ? CrB : CrG2, cbBlue = reduced ? CbB : CbG2;
        for (; x <= x1; ++x) {
            // Luma is summed in two stages, and the rounding sits between them: a blue part of 101
            // is made 102, plus 50 and 1 is 153, cleared to 152, before red and the other green
            // join in. Adding all four first would change the low bits, so the grouping has to
            // stay.
            const i64 blueGreen = clearLow(even(p(YB, in[2][x])) + p(YG2, in[3][x]) + 1, 2);
            y[x] =
                kvWrap32(clearLow(blueGreen + even(p(YR, in[0][x])) + even(p(YG1, in[1][x])), 2));
            const int32_t red = in[4][x], blue = in[5][x];
            // Each product is brought down to a multiple of 4 before the addition, so both colour
            // outputs are multiples of 4. They come from in[4] and in[5], while luma comes from
            // in[0] to in[3]; the caller must supply all six lines.
            cr[x] = kvWrap32(clearLow(p(CrR, red), 2) + clearLow(p(crBlue, blue), 2));
            cb[x] = kvWrap32(clearLow(p(CbR, red), 2) + clearLow(p(cbBlue, blue), 2));
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *in, int32_t *y,
                                         int32_t *cr, int32_t *cb, int32_t x1, const int16_t *m,
                                         bool reduced) {
        using V = LaneVector<N>;
        const int crBlue = reduced ? CrB : CrG2, cbBlue = reduced ? CbB : CbG2;
        for (; x + N - 1 <= x1; x += N) {
            const V blueGreen =
                addWrap<N>(addWrap<N>(madeEven<N>(weighted<N>(m, YB, load<N>(in[2] + x))),
                                      weighted<N>(m, YG2, load<N>(in[3] + x))),
                           splat<N>(1)) &
                ~3;
            store<N>(y + x,
                     addWrap<N>(
                         addWrap<N>(blueGreen, madeEven<N>(weighted<N>(m, YR, load<N>(in[0] + x)))),
                         madeEven<N>(weighted<N>(m, YG1, load<N>(in[1] + x)))) &
                         ~3);
            const V red = load<N>(in[4] + x), blue = load<N>(in[5] + x);
            store<N>(cr + x,
                     addWrap<N>(weighted<N>(m, CrR, red) & ~3, weighted<N>(m, crBlue, blue) & ~3));
            store<N>(cb + x,
                     addWrap<N>(weighted<N>(m, CbR, red) & ~3, weighted<N>(m, cbBlue, blue) & ~3));
        }
        return x;
    }
#endif
};

// Answers the first column it did not work: the lanes stop at the vector
// holding a difference outside the table's reach, and the plain form stops
// at that column.
struct ChromaFullRow {
    static int32_t plain(int32_t x, const ChromaRow &r, int32_t x1) {
        for (; x <= x1; ++x) {
            // Red and blue are smoothed with 1, 2, 1 and left undivided, so they stand at four
            // times their sample scale when they are compared with luma. One column on each side
            // of the range is read.
            const i64 s0 = i64{r.red[x - 1]} + 2 * i64{r.red[x]} + r.red[x + 1];
            const i64 s2 = i64{r.blue[x - 1]} + 2 * i64{r.blue[x]} + r.blue[x + 1];
            const i64 p0 = kvShiftRight(kvWrap32(s0 - r.offset[0]), 6);
            const i64 p1 = kvShiftRight(kvWrap32(i64{r.luma[x]} - r.offset[1]), 6);
            const i64 p2 = kvShiftRight(kvWrap32(s2 - r.offset[2]), 6);
            // A level with the weights 1, 1, 2 over 4, truncated toward zero and held to the level
            // table: parts of 40, 60 and 50 give 200 / 4 = 50.
            const i64 level =
                std::clamp<i64>(kvDivTrunc(kvWrap32(p0 + p1 + 2 * p2), 4), 0, r.entries - 1);
            const i64 diff = p1 - p0;
            // The difference plus the reach is the index into diffHalf, so a reach of 256 accepts
            // -256..255 and reads entries 0..511. The return comes before anything of this column
            // is stored, and the columns before it are complete.
            if (diff < -r.reach || diff >= r.reach) return x;
            // The smaller of the two table values wins, so either an extreme level or a large
            // difference is enough to pull the colour down. It is then scaled by a gain that
            // depends on the sign of each colour difference, where 128 stands for 1.
            const i64 g = std::min(r.levelHalf[level], r.diffHalf[diff + r.reach]);
            const i64 c1 = r.c1[x], c2 = r.c2[x];
            const i64 g1 = ((c1 > 0 ? r.pos1 : r.neg1) * g) >> 7;
            const i64 g2 = ((c2 > 0 ? r.pos2 : r.neg2) * g) >> 7;
            const auto scaled = [&r](i64 c, i64 gain) {
                if (r.sixteen) return kvShiftRight(kvShiftRight(kvWrap32(c * gain), 6) + 1, 1);
                const i64 v = kvShiftRight(kvWrap32((c >> 2) * gain), 5);
                return kvWrap32(((v & ~i64{1}) + 2) & ~i64{3});
            };
            r.out0[x] = scaled(c1, g1);
            r.out1[x] = scaled(c2, g2);
            // The low six bits go before the offset comes off and the low eight after it. The
            // first mask matters when the offset is no multiple of 64, so the two cannot be
            // merged.
            r.out2[x] = kvWrap32(((r.luma[x] & ~i64{63}) - r.offset[1]) & ~i64{255});
        }
        return x1 + 1;
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const ChromaRow &r, int32_t x1) {
        using V = LaneVector<N>;
        // The row's settings in locals: the stores to the output lines
        // could otherwise alias them and have them read again each block.
        const int32_t *const red = r.red, *const blue = r.blue, *const luma = r.luma;
        const int32_t *const c1s = r.c1, *const c2s = r.c2;
        int32_t *const out0 = r.out0, *const out1 = r.out1, *const out2 = r.out2;
        const uint8_t *const levelHalf = r.levelHalf, *const diffHalf = r.diffHalf;
        const V off0 = splat<N>(r.offset[0]), off1 = splat<N>(r.offset[1]);
        const V off2 = splat<N>(r.offset[2]), reach = splat<N>(r.reach);
        const V pos1 = splat<N>(r.pos1), neg1 = splat<N>(r.neg1);
        const V pos2 = splat<N>(r.pos2), neg2 = splat<N>(r.neg2);
        const int32_t lastLevel = r.entries - 1;
        const uint32_t span = uint32_t(2 * r.reach);
        const bool sixteen = r.sixteen;
        for (; x + N - 1 <= x1; x += N) {
            const V s0 = addWrap<N>(addWrap<N>(load<N>(red + x - 1), load<N>(red + x + 1)),
                                    mulWrap<N>(load<N>(red + x), splat<N>(2)));
            const V s2 = addWrap<N>(addWrap<N>(load<N>(blue + x - 1), load<N>(blue + x + 1)),
                                    mulWrap<N>(load<N>(blue + x), splat<N>(2)));
            const V y = load<N>(luma + x);
            const V p0 = subWrap<N>(s0, off0) >> 6;
            const V p1 = subWrap<N>(y, off1) >> 6;
            const V p2 = subWrap<N>(s2, off2) >> 6;
            const V level =
                clampLanes<N>(divPow2<N>(addWrap<N>(addWrap<N>(p0, p1), p2 * 2), 2), 0, lastLevel);
            const V at = p1 - p0 + reach; // the differences fit: p0 and p1 are below 2^26
            // The unsigned comparison catches a difference on either side of the reach. Leaving
            // before the lookups keeps the index inside diffHalf, and leaving before the stores
            // lets the scalar form start at the head of this vector and find the exact column.
            if (!noneSet<N>(V(ULaneVector<N>(at) >= span))) return x;
            const V g = minLanes<N>(lookUp<N>(levelHalf, level), lookUp<N>(diffHalf, at));
            const V c1 = load<N>(c1s + x), c2 = load<N>(c2s + x);
            const V g1 = (select<N>(c1 > 0, pos1, neg1) * g) >> 7;
            const V g2 = (select<N>(c2 > 0, pos2, neg2) * g) >> 7;
            store<N>(out0 + x, chromaScaled<N>(c1, g1, sixteen));
            store<N>(out1 + x, chromaScaled<N>(c2, g2, sixteen));
            store<N>(out2 + x, subWrap<N>(y & ~63, off1) & ~255);
        }
        return x;
    }
#endif
};

struct YComp8 {
    static void plain(int32_t x, const int32_t *y, const int32_t *cr, const int32_t *cb,
                      int32_t *out, int32_t x1, const YCompTables &t) {
        const i64 th1 = t.cbThreshold, th2 = t.crThreshold;
        for (; x <= x1; ++x) {
            // The gains are picked by the brightness of the column, one table step for every 256
            // of luma, with the ends held.
            const int32_t j = std::clamp(kvShiftRight(y[x], 8), 0, t.entries - 1);
            const i64 e1 = cb[x] > th1 ? cb[x] - th1 : 0;
            const i64 e2 = cr[x] > th2 ? cr[x] - th2 : 0;
            // Luma is brought to an eighth and lowered by a quarter of gain times excess for each
            // strong colour difference. For y = 8000, a gain of 2 and a blue difference 40 past
            // its threshold: 1000 - 2 x 256 x 40 / 128 / 8 = 1000 - 20 = 980. A difference below
            // its threshold takes nothing away, and the result does not go below 0.
            const i64 less1 = kvWrap32(t.cbGain[j] * 256 * e1) / 128 / 8;
            const i64 less2 = kvWrap32(t.crGain[j] * 256 * e2) / 128 / 8;
            out[x] = std::max(kvWrap32(kvShiftRight(y[x], 3) - less1 - less2), 0);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *y, const int32_t *cr,
                                         const int32_t *cb, int32_t *out, int32_t x1,
                                         const YCompTables &t) {
        using V = LaneVector<N>;
        // The tables' settings in locals: the stores to the output line could
        // otherwise alias them and have them read again each block.
        const int16_t *const cbGain = t.cbGain, *const crGain = t.crGain;
        const int32_t last = t.entries - 1;
        const V cbThreshold = splat<N>(t.cbThreshold), crThreshold = splat<N>(t.crThreshold);
        for (; x + N - 1 <= x1; x += N) {
            const V luma = load<N>(y + x);
            const V j = clampLanes<N>(luma >> 8, 0, last);
            const V b = load<N>(cb + x), r = load<N>(cr + x);
            // Past its threshold (at least 0) a difference's excess fits 32 bits.
            const V e1 = select<N>(b > cbThreshold, subWrap<N>(b, cbThreshold), V{});
            const V e2 = select<N>(r > crThreshold, subWrap<N>(r, crThreshold), V{});
            // Dividing by 128 and then by 8, both toward zero, equals one truncating division by
            // 1024, hence the single step by 10 bits. The product wraps before it, as in the
            // scalar form.
            const V less1 = divPow2<N>(mulWrap<N>(lookUp<N>(cbGain, j) * 256, e1), 10);
            const V less2 = divPow2<N>(mulWrap<N>(lookUp<N>(crGain, j) * 256, e2), 10);
            const V v = subWrap<N>(subWrap<N>(luma >> 3, less1), less2);
            // The inverted sign mask turns a negative result into 0, which is the maximum with 0.
            store<N>(out + x, v & ~(v >> 31));
        }
        return x;
    }
#endif
};

struct YccToRgb8 {
    // The same conversion as the 8-bit last stage without curves, and a change to one needs the
    // same change in the other. The output holds three values a column and is indexed from the
    // line's start, so column x0 lands at rgb[3 * x0] and not at the front.
    static void plain(int32_t x, const int32_t *y, const int32_t *cr, const int32_t *cb,
                      int32_t *rgb, int32_t x1) {
        for (; x <= x1; ++x) {
            const i64 y5 = kvShiftRight(y[x], 5), cr5 = kvShiftRight(cr[x], 5),
                      cb5 = kvShiftRight(cb[x], 5);
            const i64 sums[3] = {kvWrap32(256 * y5 + 358 * cr5 + 128),
                                 kvWrap32(256 * y5 - 182 * cr5 - 88 * cb5 + 128),
                                 kvWrap32(256 * y5 + 454 * cb5 + 128)};
            for (int c = 0; c < 3; ++c)
                rgb[3 * x + c] = int32_t(std::clamp<i64>(sums[c] >> 8, 0, 255));
        }
    }
#ifdef KV_X86_SIMD
    // R, G and B of the lanes at x.
    template <int N> struct Rgb { LaneVector<N> r, g, b; };
    template <int N>
    KV_LANES_INLINE static Rgb<N> rgbAt(int32_t x, const int32_t *y, const int32_t *cr,
                                        const int32_t *cb) {
        using V = LaneVector<N>;
        // The luma part, with the rounding 128 already in it, is shared by all three colours. The
        // floor shift by 8 comes after the sum, so a negative sum ends below 0 and is clamped
        // there, not rounded up to it.
        const V y8 = addWrap<N>(mulWrap<N>(load<N>(y + x) >> 5, splat<N>(256)), splat<N>(128));
        const V r5 = load<N>(cr + x) >> 5, b5 = load<N>(cb + x) >> 5;
        const V red = addWrap<N>(y8, mulWrap<N>(r5, splat<N>(358))) >> 8;
        const V green = addWrap<N>(y8, addWrap<N>(mulWrap<N>(r5, splat<N>(-182)),
                                                  mulWrap<N>(b5, splat<N>(-88)))) >>
                        8;
        const V blue = addWrap<N>(y8, mulWrap<N>(b5, splat<N>(454))) >> 8;
        return {clampLanes<N>(red, 0, 255), clampLanes<N>(green, 0, 255),
                clampLanes<N>(blue, 0, 255)};
    }
    // Four lanes: the three values of each column stored one by one.
    static int32_t sse2Lanes(int32_t x, const int32_t *y, const int32_t *cr, const int32_t *cb,
                             int32_t *rgb, int32_t x1) {
        // The interleaving differs between the two vector widths, so this kernel writes out both
        // forms and shares rgbAt between them.
        for (; x + 3 <= x1; x += 4) {
            const Rgb<4> c = rgbAt<4>(x, y, cr, cb);
            int32_t *to = rgb + 3 * x;
            for (int j = 0; j < 4; ++j) {
                to[3 * j] = c.r[j];
                to[3 * j + 1] = c.g[j];
                to[3 * j + 2] = c.b[j];
            }
        }
        return x;
    }
    // Eight lanes: interleaved in the vectors by permutations.
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const int32_t *y, const int32_t *cr,
                                            const int32_t *cb, int32_t *rgb, int32_t x1) {
        for (; x + 7 <= x1; x += 8) {
            const Rgb<8> c = rgbAt<8>(x, y, cr, cb);
            storeInterleaved3(rgb + 3 * x, c.r, c.g, c.b);
        }
        return x;
    }
#endif
};

struct AFilterBody {
    static void plain(int32_t x, const AFilterLines &n, int32_t x1, const RampWeights &w,
                      bool unscaled) {
        const uint8_t *const weights = w.table;
        for (; x <= x1; ++x) {
            const int32_t dx = n.d[x];
            int32_t t = kvWrap32(dx < 0 ? -i64{dx} : i64{dx});
            // Unless the flag is set, the size is reduced as the local level rises. The three
            // pieces join without a jump: the factor is one half up to w = 16, falls to a quarter
            // at 32 and to an eighth at 64. Example: a size of 200 at w = 24 gives 200 x 96 >> 8 =
            // 75. The local w hides the weights parameter here, which is why the table pointer is
            // taken before the loop.
            if (!unscaled) {
                const int32_t w = std::clamp(kvShiftRight(n.lv[x], 8), 0, 64);
                if (w <= 16)
                    t = kvShiftRight(t, 1);
                else if (w <= 32)
                    t = kvShiftRight(kvWrap32(i64{t} * (192 - 4 * w)), 8);
                else
                    t = kvShiftRight(kvWrap32(i64{t} * (192 - 2 * w)), 9);
            }
            // A size above 255 takes the whole weight of 32. Reading it unsigned covers the one
            // size that stays negative after the wrap, so the table is not read outside its 256
            // entries.
            const i64 k = uint32_t(t) <= 255 ? weights[t] : 32;
            // The sign of the direction picks the line to steer toward, each with its own scale:
            // four times v or eight times a. The output is the step from h toward it, weighted in
            // 32nds, so at full weight it is the whole difference and at weight 0 it is 0.
            const i64 directional = dx < 0 ? 4 * i64{n.v[x]} : 8 * i64{n.a[x]};
            n.out[x] = kvDivTrunc(kvWrap32((directional - n.h[x]) * k), 32);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const AFilterLines &n, int32_t x1,
                                         const RampWeights &w, bool unscaled) {
        using V = LaneVector<N>;
        // Built before the loop, where w still means the weights; inside the block the name is
        // taken by the level.
        const RampLanes<N> ramp(w.ramp);
        for (; x + N - 1 <= x1; x += N) {
            const V d = load<N>(n.d + x);
            V t = subWrap<N>(d ^ (d >> 31), d >> 31);
            if (!unscaled) {
                const V w = clampLanes<N>(load<N>(n.lv + x) >> 8, 0, 64);
                const V low = t >> 1;
                const V mid = mulWrap<N>(t, 192 - 4 * w) >> 8;
                const V high = mulWrap<N>(t, 192 - 2 * w) >> 9;
                t = select<N>(w <= 16, low, select<N>(w <= 32, mid, high));
            }
            const V weight = weightOf<N>(ramp, t);
            const V directional = select<N>(d < 0, mulWrap<N>(load<N>(n.v + x), splat<N>(4)),
                                            mulWrap<N>(load<N>(n.a + x), splat<N>(8)));
            const V product = mulWrap<N>(subWrap<N>(directional, load<N>(n.h + x)), weight);
            store<N>(n.out + x, divPow2<N>(product, 5));
        }
        return x;
    }
#endif
};

struct BcBandSize {
    static void plain(int32_t j, const int32_t *p, int32_t *q, int32_t j1) {
        for (; j <= j1; ++j) {
            // The size of the second difference at a distance of two columns: with 10, 20 and 14
            // at j - 2, j and j + 2 it is (40 - 24) / 2 = 8. Flat and evenly rising stretches give
            // 0. The division truncates toward zero, so a dip and a peak of equal height give the
            // same size, and after the halving the negation cannot overflow.
            const int32_t v = kvDivTrunc(kvWrap32(2 * i64{p[j]} - p[j - 2] - p[j + 2]), 2);
            q[j] = v < 0 ? -v : v;
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t j, const int32_t *p, int32_t *q, int32_t j1) {
        using V = LaneVector<N>;
        for (; j + N - 1 <= j1; j += N) {
            const V sum =
                subWrap<N>(subWrap<N>(mulWrap<N>(load<N>(p + j), splat<N>(2)), load<N>(p + j - 2)),
                           load<N>(p + j + 2));
            const V v = divPow2<N>(sum, 1);
            store<N>(q + j, (v ^ (v >> 31)) - (v >> 31));
        }
        return j;
    }
#endif
};

struct BcApcGate {
    static void plain(int32_t j, const int32_t *a, const int32_t *c, int32_t *out, int32_t j1,
                      const BcGate &k) {
        for (; j <= j1; ++j) {
            // The activity is the mean of four samples from j - 1 to j + 2, so the window leans
            // one column to the right, and the lines need one sample before and two after the
            // range.
            const i64 sum = i64{a[j - 1]} + a[j] + a[j + 1] + a[j + 2];
            const int32_t i = std::clamp(kvShiftRight(c[j], 6), 0, k.entries - 1);
            const int32_t g = k.lumTable[i] * 8;
            // The gate lowers the gain where the activity is high and the brightness index is at
            // or below its limit. With a table value of 10, g is 80; a factor of 3 sets the
            // threshold at 240 >> 3 = 30, so a mean of 31 passes it, and a reducedGain of 4 then
            // gives 320 >> 3 = 40 instead of 80.
            const bool busyDark = kvDivTrunc(kvWrap32(sum), 4) >
                                      kvShiftRight(kvWrap32(i64{k.activityFactor} * g), 3) &&
                                  i <= k.lumLimit;
            out[j] = busyDark ? kvShiftRight(kvWrap32(i64{k.reducedGain} * g), 3) : g;
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t j, const int32_t *a, const int32_t *c,
                                         int32_t *out, int32_t j1, const BcGate &k) {
        using V = LaneVector<N>;
        const int16_t *const table = k.lumTable;
        const int32_t last = k.entries - 1;
        const V limit = splat<N>(k.lumLimit), factor = splat<N>(k.activityFactor),
                reduced = splat<N>(k.reducedGain);
        for (; j + N - 1 <= j1; j += N) {
            const V sum = addWrap<N>(addWrap<N>(load<N>(a + j - 1), load<N>(a + j)),
                                     addWrap<N>(load<N>(a + j + 1), load<N>(a + j + 2)));
            const V i = clampLanes<N>(load<N>(c + j) >> 6, 0, last);
            const V g = lookUp<N>(table, i) * 8;
            const V busyDark = (divPow2<N>(sum, 2) > (mulWrap<N>(factor, g) >> 3)) & (i <= limit);
            store<N>(out + j, select<N>(busyDark, mulWrap<N>(reduced, g) >> 3, g));
        }
        return j;
    }
#endif
};

// The lanes take a divisor that is a positive power of two
// (horizontalTapsLanesTake).
struct HorizontalTaps {
    static void plain(int32_t x, const int32_t *in, int32_t *out, int32_t x1, const int32_t *w,
                      int32_t taps, int32_t divisor) {
        // The weights are centred on the column for an odd count: three taps read x - 1 to x + 1.
        // The input needs taps / 2 samples before the range, and the output must be another line,
        // as samples to the left are read again for later columns.
        const int32_t m = taps / 2;
        for (; x <= x1; ++x) {
            i64 acc = 0;
            for (int32_t j = 0; j < taps; ++j) acc += i64{w[j]} * in[x - m + j];
            out[x] = kvDivTrunc(kvWrap32(acc), divisor);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *in, int32_t *out, int32_t x1,
                                         const int32_t *w, int32_t taps, int32_t divisor) {
        using V = LaneVector<N>;
        // The count of trailing zero bits is the shift that equals the division: a divisor of 8
        // gives 3. For a divisor that is no power of two the shift would stand for another number,
        // so such a call must not reach the lanes.
        const auto shift = uint32_t(__builtin_ctz(uint32_t(divisor)));
        const int32_t m = taps / 2;
        for (; x + N - 1 <= x1; x += N) {
            V acc{};
            for (int32_t j = 0; j < taps; ++j)
                acc = addWrap<N>(acc, mulWrap<N>(splat<N>(w[j]), load<N>(in + x - m + j)));
            store<N>(out + x, divPow2<N>(acc, shift));
        }
        return x;
    }
#endif
};

// The column phase counts from `start`, where the lanes begin (their
// blocks are of an even count, so a lane's phase is its index's).
struct GreenLowPass {
    static void plain(int32_t x, const int32_t *in, int32_t *out, int32_t x1, int32_t start,
                      bool neighbourEven, const GreenTaps &k) {
        for (; x <= x1; ++x) {
            // Green sits on alternating columns, and the flag says whether the even phase takes
            // the side samples. At those columns the two direct neighbours are weighted by k1; at
            // the others the column's own sample and the two at a distance of two are used. With
            // the set 1, 4, 6 and a shift of 2, a flat 100 gives 200 on both kinds of column, so
            // no pattern appears.
            const bool neighbour = (((x - start) & 1) == 0) == neighbourEven;
            out[x] = neighbour
                         ? kvShiftRight(kvWrap32((i64{in[x - 1]} + in[x + 1]) * k.k1), k.shift)
                         : kvShiftRight(
                               kvWrap32((i64{in[x - 2]} + in[x + 2]) * k.k0 + i64{k.k2} * in[x]),
                               k.shift);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *in, int32_t *out, int32_t x1,
                                         int32_t, bool neighbourEven, const GreenTaps &k) {
        using V = LaneVector<N>;
        const V oddMask = oddLanes<N>();
        // The mask is all ones in the lanes that take the side samples. It is fixed for the line,
        // since every block starts at the same phase.
        const V neighbourLanes = neighbourEven ? ~oddMask : oddMask;
        // A lane has 32 bits, and a shift by 31 already leaves nothing but the sign, so larger
        // counts are held there.
        const int32_t shift = int32_t(k.shift > 31 ? 31 : k.shift);
        for (; x + N - 1 <= x1; x += N) {
            const V pair = addWrap<N>(load<N>(in + x - 1), load<N>(in + x + 1));
            const V outer = addWrap<N>(load<N>(in + x - 2), load<N>(in + x + 2));
            const V neighbour = mulWrap<N>(pair, splat<N>(k.k1)) >> shift;
            const V centre = addWrap<N>(mulWrap<N>(outer, splat<N>(k.k0)),
                                        mulWrap<N>(load<N>(in + x), splat<N>(k.k2))) >>
                             shift;
            store<N>(out + x, select<N>(neighbourLanes, neighbour, centre));
        }
        return x;
    }
#endif
};

struct MixAFilter {
    static void plain(int32_t x, const int32_t *h, const int32_t *a, int32_t *out0, int32_t *out1,
                      int32_t x1, uint32_t added, uint32_t subtracted) {
        for (; x <= x1; ++x) {
            // Both outputs start from the green line plus a share of the term, at a quarter of the
            // sample scale. With h = 4000, a = 400, an added code of 8 and a subtracted code of 4:
            // mixed is 1000 + 100 = 1100, out1 is 2 x 2200 = 4400 and out0 is 4 x (1100 - 50) =
            // 4200.
            const int32_t green = kvShiftRight(h[x], 2), term = kvShiftRight(a[x], 2);
            const int32_t mixed = kvWrap32(i64{green} + applyGainCode(added, term));
            // Negative values end at 0 here, while out0 may go negative. Both clamps come before
            // the last doubling or quadrupling, which brings the values back to the scale of h.
            out1[x] = 2 * kvClamp(kvWrap32(2 * i64{mixed}), 0, 65535);
            out0[x] =
                4 * kvClamp(kvWrap32(i64{mixed} - applyGainCode(subtracted, term)), -65536, 65535);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *h, const int32_t *a,
                                         int32_t *out0, int32_t *out1, int32_t x1, uint32_t added,
                                         uint32_t subtracted) {
        using V = LaneVector<N>;
        for (; x + N - 1 <= x1; x += N) {
            const V green = load<N>(h + x) >> 2, term = load<N>(a + x) >> 2;
            const V mixed = addWrap<N>(green, gainCodeLanes<N>(added, term));
            store<N>(out1 + x, clampLanes<N>(addWrap<N>(mixed, mixed), 0, 65535) * 2);
            store<N>(out0 + x, clampLanes<N>(subWrap<N>(mixed, gainCodeLanes<N>(subtracted, term)),
                                             -65536, 65535) *
                                   4);
        }
        return x;
    }
#endif
};

struct SplitVhPlanes {
    static void plain(int32_t x, const int32_t *own, const int32_t *cross, int32_t x1,
                      const VhPlanes &p) {
        for (; x <= x1; ++x) {
            // Splits each line into a plane of its even columns and one of its odd columns, both
            // filled at full width. At its own parity a column gives its sample doubled; at the
            // other it gives the sum of its two neighbours, so both carry the weight 2. Samples
            // 10, 20, 30 at columns 4, 5, 6 give an even plane of 10 + 30 = 40 and an odd plane of
            // 40 at column 5. These sums are plain int32_t, so samples must stay below 2^30 in
            // magnitude.
            const int32_t ownSame = 2 * own[x], ownPair = own[x - 1] + own[x + 1];
            const int32_t crossSame = 2 * cross[x], crossPair = cross[x - 1] + cross[x + 1];
            const bool evenColumn = (x & 1) == 0;
            p.ownEven[x] = evenColumn ? ownSame : ownPair;
            p.ownOdd[x] = evenColumn ? ownPair : ownSame;
            p.crossEven[x] = evenColumn ? crossSame : crossPair;
            p.crossOdd[x] = evenColumn ? crossPair : crossSame;
        }
    }
#ifdef KV_X86_SIMD
    // The vector blocks start at an even column, so a lane's column parity
    // is its index's.
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *own, const int32_t *cross,
                                         int32_t x1, const VhPlanes &p) {
        using V = LaneVector<N>;
        // An odd first column is worked alone to reach an even one. Without it the fixed mask
        // below would swap the even and odd planes for the whole line. An empty range is left as
        // it is.
        if ((x & 1) != 0 && x <= x1) {
            plain(x, own, cross, x, p);
            ++x;
        }
        const V oddMask = oddLanes<N>();
        for (; x + N - 1 <= x1; x += N) {
            const V ownSame = addWrap<N>(load<N>(own + x), load<N>(own + x));
            const V ownPair = addWrap<N>(load<N>(own + x - 1), load<N>(own + x + 1));
            const V crossSame = addWrap<N>(load<N>(cross + x), load<N>(cross + x));
            const V crossPair = addWrap<N>(load<N>(cross + x - 1), load<N>(cross + x + 1));
            store<N>(p.ownEven + x, select<N>(oddMask, ownPair, ownSame));
            store<N>(p.ownOdd + x, select<N>(oddMask, ownSame, ownPair));
            store<N>(p.crossEven + x, select<N>(oddMask, crossPair, crossSame));
            store<N>(p.crossOdd + x, select<N>(oddMask, crossSame, crossPair));
        }
        return x;
    }
#endif
};

struct FiveTapFilter {
    static void plain(int32_t j, const int32_t *in, int32_t *out, int32_t j1, const FiveTaps &t) {
        for (; j <= j1; ++j) {
            i64 sum = 0;
            // Two samples on each side are read, and in and out must be different lines. The
            // result is floored, so -5 with a shift of 1 gives -3.
            for (int k = 0; k < 5; ++k) sum += i64{t.w[k]} * in[j - 2 + k];
            out[j] = kvShiftRight(kvWrap32(sum), t.shift);
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t j, const int32_t *in, int32_t *out, int32_t j1,
                                         const FiveTaps &t) {
        using V = LaneVector<N>;
        // Holds the count within the width of a lane, where 31 already leaves nothing but the
        // sign.
        const int32_t shift = int32_t(t.shift > 31 ? 31 : t.shift);
        for (; j + N - 1 <= j1; j += N) {
            V sum{};
            for (int k = 0; k < 5; ++k)
                if (t.w[k] != 0)
                    sum = addWrap<N>(sum, mulWrap<N>(splat<N>(t.w[k]), load<N>(in + j - 2 + k)));
            store<N>(out + j, sum >> shift);
        }
        return j;
    }
#endif
};

// The stages' own symmetric weight sets, known when the kernels compile:
// their lanes fold the mirrored lines or columns into one sum before the
// product, leave zero weights out and let the compiler make shifts and sums
// of the products. The plain forms are the general kernels'.
template <int32_t W0, int32_t W1, int32_t W2, int32_t W3, Rounding R, uint32_t Shift>
struct FixedSevenWeights {
    // This set is what runFixed compares with the weights asked for and what the scalar form runs
    // with, so the template arguments are the one place where the numbers stand.
    static constexpr SevenWeights kSet{{W0, W1, W2, W3, W2, W1, W0}, R, Shift};
    static void plain(int32_t x, const int32_t *const *lines, int32_t *out, int32_t x1) {
        WeighLines::plain(x, lines, kSet, out, x1);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *lines, int32_t *out,
                                         int32_t x1) {
        using U = ULaneVector<N>;
        const int32_t *const l0 = lines[0], *const l1 = lines[1], *const l2 = lines[2],
                             *const l3 = lines[3], *const l4 = lines[4], *const l5 = lines[5],
                             *const l6 = lines[6];
        for (; x + N - 1 <= x1; x += N) {
            // Folding mirrored lines changes the order of wrapped additions and nothing else, so
            // the 32 bits equal those of the general kernel. The centre line is read in any case;
            // a pair whose weight is 0 is dropped when the code is compiled.
            U sum = U(load<N>(l3 + x)) * uint32_t(W3);
            if constexpr (W2 != 0) sum += (U(load<N>(l2 + x)) + U(load<N>(l4 + x))) * uint32_t(W2);
            if constexpr (W1 != 0) sum += (U(load<N>(l1 + x)) + U(load<N>(l5 + x))) * uint32_t(W1);
            if constexpr (W0 != 0) sum += (U(load<N>(l0 + x)) + U(load<N>(l6 + x))) * uint32_t(W0);
            const LaneVector<N> v = LaneVector<N>(sum);
            store<N>(out + x, R == Rounding::Floor ? v >> int32_t(Shift) : divPow2<N>(v, Shift));
        }
        return x;
    }
#endif
};

template <int32_t W0, int32_t W1, int32_t W2, uint32_t Shift> struct FixedFiveTaps {
    // Written out in full mirrored form, so that the comparison also turns down an asymmetric
    // request whose first three weights happen to match.
    static constexpr FiveTaps kSet{{W0, W1, W2, W1, W0}, Shift};
    static void plain(int32_t j, const int32_t *in, int32_t *out, int32_t j1) {
        FiveTapFilter::plain(j, in, out, j1, kSet);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t j, const int32_t *in, int32_t *out, int32_t j1) {
        using U = ULaneVector<N>;
        for (; j + N - 1 <= j1; j += N) {
            // Taken unsigned, so a negative weight such as -1 works through wraparound and the
            // cast before the shift restores the sign.
            U sum = U(load<N>(in + j)) * uint32_t(W2);
            if constexpr (W1 != 0)
                sum += (U(load<N>(in + j - 1)) + U(load<N>(in + j + 1))) * uint32_t(W1);
            if constexpr (W0 != 0)
                sum += (U(load<N>(in + j - 2)) + U(load<N>(in + j + 2))) * uint32_t(W0);
            store<N>(out + j, LaneVector<N>(sum) >> int32_t(Shift));
        }
        return j;
    }
#endif
};

// The horizontal low-pass 1, 2, 1 of the anti-alias filter, undivided.
struct FixedOneTwoOne {
    static constexpr int32_t kWeights[3] = {1, 2, 1};
    static void plain(int32_t x, const int32_t *in, int32_t *out, int32_t x1) {
        HorizontalTaps::plain(x, in, out, x1, kWeights, 3, 1);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *in, int32_t *out, int32_t x1) {
        using U = ULaneVector<N>;
        for (; x + N - 1 <= x1; x += N) {
            // The centre is added twice in place of a product by 2. The divisor is 1, so the sum
            // is stored with no shift, and a flat line comes out at four times its level.
            const U centre = U(load<N>(in + x));
            store<N>(out + x, LaneVector<N>(U(load<N>(in + x - 1)) + U(load<N>(in + x + 1)) +
                                            centre + centre));
        }
        return x;
    }
#endif
};

template <int32_t K0, int32_t K1, int32_t K2, uint32_t Shift> struct FixedGreenTaps {
    // The starting column is passed on to the scalar form alone, which needs it for the phase of
    // the columns after the last whole vector. The lanes take their phase from the lane index and
    // leave the parameter unnamed.
    static constexpr GreenTaps kSet{K0, K1, K2, Shift};
    static void plain(int32_t x, const int32_t *in, int32_t *out, int32_t x1, int32_t start,
                      bool neighbourEven) {
        GreenLowPass::plain(x, in, out, x1, start, neighbourEven, kSet);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *in, int32_t *out, int32_t x1,
                                         int32_t, bool neighbourEven) {
        using U = ULaneVector<N>;
        const LaneVector<N> neighbourLanes = neighbourEven ? ~oddLanes<N>() : oddLanes<N>();
        for (; x + N - 1 <= x1; x += N) {
            const U pair = U(load<N>(in + x - 1)) + U(load<N>(in + x + 1));
            U centre = U(load<N>(in + x)) * uint32_t(K2);
            if constexpr (K0 != 0)
                centre += (U(load<N>(in + x - 2)) + U(load<N>(in + x + 2))) * uint32_t(K0);
            const LaneVector<N> neighbour = LaneVector<N>(pair * uint32_t(K1)) >> int32_t(Shift);
            store<N>(out + x,
                     select<N>(neighbourLanes, neighbour, LaneVector<N>(centre) >> int32_t(Shift)));
        }
        return x;
    }
#endif
};

// The shift has to match as well as the weights, because a fixed kernel replaces the request as a
// whole.
bool sameWeights(const GreenTaps &a, const GreenTaps &b) {
    return a.k0 == b.k0 && a.k1 == b.k1 && a.k2 == b.k2 && a.shift == b.shift;
}

// The rounding counts too, even with a shift of 0, where both kinds give the same result; such a
// request goes to the general kernel and gets equal values there.
bool sameWeights(const SevenWeights &a, const SevenWeights &b) {
    return std::equal(a.w, a.w + 7, b.w) && a.rounding == b.rounding && a.shift == b.shift;
}
bool sameWeights(const FiveTaps &a, const FiveTaps &b) {
    return std::equal(a.w, a.w + 5, b.w) && a.shift == b.shift;
}

// Runs the first fixed kernel of the list whose weights are the ones asked
// for; false when none has them.
template <class... Fixed, class Weights, class... A>
bool runFixed(const Weights &asked, KvLaneSet lanes, int32_t x, A &&...a) {
    // The fold tries the sets in turn. A match runs its kernel, the comma makes the term true, and
    // the short circuit skips the rest, so at most one kernel runs. That matters for the
    // arguments, which every term of the fold names. The caller must run the general kernel when
    // the answer is false.
    return ((sameWeights(Fixed::kSet, asked) && (kv::lanes::run<Fixed>(lanes, x, a...), true)) ||
            ...);
}

struct SortColumns3 {
    static void plain(int32_t x, const int32_t *const *lines, int32_t *lo, int32_t *md, int32_t *hi,
                      int32_t x1) {
        for (; x <= x1; ++x) {
            // Three exchanges sort the column, and the third is needed: 3, 2, 1 becomes 2, 3, 1,
            // then 2, 1, 3, and then 1, 2, 3. Every column is sorted by itself, which is exactly
            // the order Median3x5 depends on.
            int32_t a = lines[0][x], b = lines[1][x], c = lines[2][x];
            order(a, b);
            order(b, c);
            order(a, b);
            lo[x] = a;
            md[x] = b;
            hi[x] = c;
        }
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const *lines, int32_t *lo,
                                         int32_t *md, int32_t *hi, int32_t x1) {
        const OrderLanes<N> o;
        for (; x + N - 1 <= x1; x += N) {
            LaneVector<N> a = load<N>(lines[0] + x), b = load<N>(lines[1] + x),
                          c = load<N>(lines[2] + x);
            o(a, b);
            o(b, c);
            o(a, b);
            store<N>(lo + x, a);
            store<N>(md + x, b);
            store<N>(hi + x, c);
        }
        return x;
    }
#endif
};

struct Median3x5 {
    static void plain(int32_t x, const int32_t *lo, const int32_t *md, const int32_t *hi,
                      int32_t *out, int32_t x1) {
        // Reads the sorted lines two columns to each side, so sortColumns3 must have covered x0 -
        // 2 to x1 + 2 first. Each sorted column serves five windows, which is why the sorting is a
        // pass of its own. The output must be a fourth line, since its columns would otherwise
        // feed later windows.
        const auto o = [](int32_t &a, int32_t &b) { order(a, b); };
        for (; x <= x1; ++x)
            out[x] = medianOfSortedColumns(lo[x - 2], lo[x - 1], lo[x], lo[x + 1], lo[x + 2],
                                           md[x - 2], md[x - 1], md[x], md[x + 1], md[x + 2],
                                           hi[x - 2], hi[x - 1], hi[x], hi[x + 1], hi[x + 2], o);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *lo, const int32_t *md,
                                         const int32_t *hi, int32_t *out, int32_t x1) {
        const OrderLanes<N> o;
        for (; x + N - 1 <= x1; x += N)
            store<N>(out + x, medianOfSortedColumns(
                                  load<N>(lo + x - 2), load<N>(lo + x - 1), load<N>(lo + x),
                                  load<N>(lo + x + 1), load<N>(lo + x + 2), load<N>(md + x - 2),
                                  load<N>(md + x - 1), load<N>(md + x), load<N>(md + x + 1),
                                  load<N>(md + x + 2), load<N>(hi + x - 2), load<N>(hi + x - 1),
                                  load<N>(hi + x), load<N>(hi + x + 1), load<N>(hi + x + 2), o));
        return x;
    }
#endif
};

} // namespace

using kv::lanes::run;

void weighLines(const int32_t *const lines[7], const SevenWeights &weights, int32_t *out,
                int32_t x0, int32_t x1, KvLaneSet lanes) {
    using R = Rounding;
    // The sets behave differently on a flat area. The first four give 32 times the sample, for
    // example 2 x (8 + 32) + 48 = 128, and 128 / 4 = 32; the fifth gives 128 times. The weights of
    // the last three add up to 0, so they give 0 there and pass changes between lines.
    if (runFixed<FixedSevenWeights<0, 2, 8, 12, R::Floor, 0>,
                 FixedSevenWeights<-8, 16, 136, 224, R::TowardZero, 4>,
                 FixedSevenWeights<8, 48, 120, 160, R::TowardZero, 4>,
                 FixedSevenWeights<0, 8, 32, 48, R::TowardZero, 2>,
                 FixedSevenWeights<0, 0, 32, 64, R::Floor, 0>,
                 FixedSevenWeights<0, -1, 0, 2, R::Floor, 1>,
                 FixedSevenWeights<1, -4, -1, 8, R::Floor, 3>,
                 FixedSevenWeights<-1, -2, 1, 4, R::Floor, 3>>(weights, lanes, x0, lines, out, x1))
        return;
    // Any other set runs here with its weights read at run time. A fixed set must give the same
    // bits as this call would.
    run<WeighLines>(lanes, x0, lines, weights, out, x1);
}

void apcCurve(const ApcCurveTable &curve, const int32_t *source, int32_t *destination,
              const int32_t *luminance, int32_t x0, int32_t x1, KvLaneSet lanes) {
    // The argument order changes on the way: the range's end goes last, behind the lines, as every
    // kernel expects its first column in front.
    run<ApcCurve>(lanes, x0, curve, source, destination, luminance, x1);
}

void sevenTapLowPass(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, KvLaneSet lanes) {
    run<SevenTap>(lanes, x0, in, out, x1);
}

void yccToRgb(int32_t *y, int32_t *cr, int32_t *cb, int32_t x0, int32_t x1,
              const RgbOffsets &offsets, KvLaneSet lanes) {
    // All three lines are both input and output; on return they hold red, green and blue in the
    // places of y, cr and cb.
    run<YccToRgb>(lanes, x0, y, cr, cb, x1, offsets);
}

void rgbToColorDiff(int32_t *r, int32_t *g, int32_t *b, int32_t x0, int32_t x1, int32_t k,
                    KvLaneSet lanes) {
    // The line passed as g holds the red-side difference afterwards and the one passed as b the
    // blue-side difference, while r is unchanged. The next colour steps take the pair in that
    // order.
    run<RgbToColorDiff>(lanes, x0, r, g, b, x1, k);
}

void limitChroma(int32_t *cr, int32_t *cb, int32_t x0, int32_t x1, const ChromaLimit &limit,
                 KvLaneSet lanes) {
    run<LimitChroma>(lanes, x0, cr, cb, x1, limit);
}

void adjustHue(int32_t *cr, int32_t *cb, int32_t x0, int32_t x1, const HueTurn &turn,
               KvLaneSet lanes) {
    run<AdjustHue>(lanes, x0, cr, cb, x1, turn);
}

void vApcBlend(const int32_t *direction, int32_t *first, const int32_t *second, int32_t x0,
               int32_t x1, const RampWeights &weights, int32_t secondGain, int32_t blendMode,
               KvLaneSet lanes) {
    // The first line is input and result, and the second is read without being changed, so a
    // caller that still needs the first must copy it beforehand.
    run<VApcBlend>(lanes, x0, direction, first, second, x1, weights, secondGain, blendMode);
}

void yMainLine(const int32_t *luma, const int32_t *detail, int32_t *out, int32_t x0, int32_t x1,
               KvLaneSet lanes) {
    run<YMainLine>(lanes, x0, luma, detail, out, x1);
}

void sampleBytes(const int32_t *samples, uint8_t *row, int32_t count, bool twoBytes,
                 KvLaneSet lanes) {
    // Starts at sample 0 of the pointer given; a caller that wants a part of a line moves the
    // pointer. The row must hold count bytes, or twice that for two-byte samples.
    run<SampleBytes>(lanes, 0, samples, row, count, twoBytes);
}

void hApcBand(const int32_t *in, int32_t *out, int32_t j0, int32_t j1, KvLaneSet lanes) {
    run<HApcBand>(lanes, j0, in, out, j1);
}

void rApcBlend(int32_t *first, const int32_t *second, const int32_t *centre, int32_t x0, int32_t x1,
               int32_t blend, KvLaneSet lanes) {
    // The centre line comes last among the lines and is the one the blend is subtracted from; the
    // result overwrites the first.
    run<RApcBlend>(lanes, x0, first, second, centre, x1, blend);
}

void apcGain(const int32_t *const terms[5], const int32_t *luminance, int32_t *sum, int32_t *gained,
             int32_t x0, int32_t x1, const ApcGainTables &tables, KvLaneSet lanes) {
    // The window's start goes in twice, once as the column to begin at and once as the edge. The
    // first moves on when the lanes hand over to the scalar form, while the edge must stay where
    // it is for the treatment of the border columns.
    run<ApcGain>(lanes, x0, terms, luminance, sum, gained, x0, x1, tables);
}

void mixLuma8(const int32_t *red, const int32_t *green, const int32_t *blue, int32_t *luma,
              int32_t *index, int32_t x0, int32_t x1, const LumaMix &mix, KvLaneSet lanes) {
    run<MixLuma8>(lanes, x0, red, green, blue, luma, index, x1, mix);
}

void matrixPlanes(const int32_t *const planes[4], int32_t *y, int32_t *cr, int32_t *cb, int32_t x0,
                  int32_t x1, const int16_t matrix[12], KvLaneSet lanes) {
    run<MatrixPlanes>(lanes, x0, planes, y, cr, cb, x1, matrix);
}

void matrixMedian8(const int32_t *const in[6], int32_t *y, int32_t *cr, int32_t *cb, int32_t x0,
                   int32_t x1, const int16_t matrix[12], bool reduced, KvLaneSet lanes) {
    run<MatrixMedian8>(lanes, x0, in, y, cr, cb, x1, matrix, reduced);
}

int32_t chromaFullRow(const ChromaRow &row, int32_t x0, int32_t x1, KvLaneSet lanes) {
    // A result of x1 + 1 means that the whole range was done. A smaller one names the column whose
    // difference lies out of reach; the columns before it are finished, and it and the ones after
    // it are not written.
    return run<ChromaFullRow>(lanes, x0, row, x1);
}

void yComp8(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t *out, int32_t x0,
            int32_t x1, const YCompTables &tables, KvLaneSet lanes) {
    run<YComp8>(lanes, x0, y, cr, cb, out, x1, tables);
}

void yccToRgb8(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t *rgb, int32_t x0,
               int32_t x1, KvLaneSet lanes) {
    run<YccToRgb8>(lanes, x0, y, cr, cb, rgb, x1);
}

void aFilterBody(const AFilterLines &lines, int32_t x0, int32_t x1, const RampWeights &weights,
                 bool unscaled, KvLaneSet lanes) {
    run<AFilterBody>(lanes, x0, lines, x1, weights, unscaled);
}

void bcBandSize(const int32_t *p, int32_t *q, int32_t j0, int32_t j1, KvLaneSet lanes) {
    run<BcBandSize>(lanes, j0, p, q, j1);
}

void bcApcGate(const int32_t *activity, const int32_t *luma, int32_t *out, int32_t j0, int32_t j1,
               const BcGate &gate, KvLaneSet lanes) {
    run<BcApcGate>(lanes, j0, activity, luma, out, j1, gate);
}

void toneMap8(int32_t *line, int32_t x0, int32_t x1, const int32_t *table, int32_t entries,
              KvLaneSet lanes) {
    run<ToneMap8>(lanes, x0, line, x1, table, entries);
}

void horizontalTaps(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, const int32_t *weights,
                    int32_t taps, int32_t divisor, KvLaneSet lanes) {
    // The undivided 1, 2, 1 is picked out by its count, divisor and weights. The count is tested
    // first, so three weights are read only when there are three.
    if (taps == 3 && divisor == 1 && std::equal(weights, weights + 3, FixedOneTwoOne::kWeights)) {
        run<FixedOneTwoOne>(lanes, x0, in, out, x1);
        return;
    }
    // The lane form treats the divisor as a power of two without a test, so a call with any other
    // divisor must come with the plain lane set.
    run<HorizontalTaps>(lanes, x0, in, out, x1, weights, taps, divisor);
}

void greenTaps(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, bool neighbourEven,
               const GreenTaps &taps, KvLaneSet lanes) {
    // x0 goes in both as the first column and as the start of the phase, which is what makes a
    // lane's index agree with the scalar form's parity. Each of the three sets gives twice the
    // sample on a flat area, at both kinds of column: for 0, 4, 8 with a shift of 2 that is 2 x 4
    // / 4 and 8 / 4.
    if (runFixed<FixedGreenTaps<0, 4, 8, 2>, FixedGreenTaps<1, 4, 6, 2>,
                 FixedGreenTaps<0, 1, 2, 0>>(taps, lanes, x0, in, out, x1, x0, neighbourEven))
        return;
    run<GreenLowPass>(lanes, x0, in, out, x1, x0, neighbourEven, taps);
}

void mixAFilter(const int32_t *h, const int32_t *a, int32_t *lowered, int32_t *doubled, int32_t x0,
                int32_t x1, uint32_t addedCode, uint32_t subtractedCode, KvLaneSet lanes) {
    // The outputs come in the order of the kernel's out0 and out1: first the line with the term
    // subtracted again, then the one that was doubled before its clamp. Swapping them would
    // compile without complaint.
    run<MixAFilter>(lanes, x0, h, a, lowered, doubled, x1, addedCode, subtractedCode);
}

void vhPlanes(const int32_t *own, const int32_t *cross, int32_t x0, int32_t x1,
              const VhPlanes &planes, KvLaneSet lanes) {
    run<SplitVhPlanes>(lanes, x0, own, cross, x1, planes);
}

void fiveTaps(const int32_t *in, int32_t *out, int32_t j0, int32_t j1, const FiveTaps &taps,
              KvLaneSet lanes) {
    // On a flat area these sets give 4, 2, 4, 4, 1 and 0 times the sample. The third and fourth
    // are (-1 + 4 + 10 + 4 - 1) / 4 = 4 and (1 + 4 + 6 + 4 + 1) / 4 = 4. Two pairs differ in
    // nothing but the shift, which is why the comparison has to include it.
    if (runFixed<FixedFiveTaps<0, 1, 2, 0>, FixedFiveTaps<0, 1, 2, 1>, FixedFiveTaps<-1, 4, 10, 2>,
                 FixedFiveTaps<1, 4, 6, 2>, FixedFiveTaps<1, 4, 6, 4>, FixedFiveTaps<-1, 0, 2, 2>>(
            taps, lanes, j0, in, out, j1))
        return;
    run<FiveTapFilter>(lanes, j0, in, out, j1, taps);
}

void sortColumns3(const int32_t *const lines[3], int32_t *lo, int32_t *md, int32_t *hi, int32_t x0,
                  int32_t x1, KvLaneSet lanes) {
    // The first of the two steps of the 3 x 5 median. Its range must reach two columns further on
    // each side than that of median3x5, which reads the results there.
    run<SortColumns3>(lanes, x0, lines, lo, md, hi, x1);
}

void median3x5(const int32_t *lo, const int32_t *md, const int32_t *hi, int32_t *out, int32_t x0,
               int32_t x1, KvLaneSet lanes) {
    run<Median3x5>(lanes, x0, lo, md, hi, out, x1);
}

} // namespace kv::img::core::kernels
