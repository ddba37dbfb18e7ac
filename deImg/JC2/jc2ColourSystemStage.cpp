#include "JC2/jc2ColourSystemStage.h"

#include "JC2/jc2ColourStages.h"
#include "older/colorSystemStage.h"
#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneKernels.h"

#include <initializer_list>
#include <utility>

namespace kv::img::jc2 {

namespace {

constexpr uint32_t kFilterChoiceByte = 0; // head values
constexpr int32_t kToneZero = 2048;       // the tone table's index of level 0

// v on a 32-bit register shifted right by s (toward minus infinity).
inline int32_t sar(int64_t v, uint32_t s) { return kvShiftRight(kvWrap32(v), s); }

// The rounded mean of the quarters of columns j + 2 and j + 3: the register
// the seven-tap low-pass takes in at column j.
inline int32_t registerMean(const int32_t *a, int32_t j) {
    return sar(int64_t(sar(a[j + 2], 2)) + sar(a[j + 3], 2) + 1, 1);
}

// Columns x..end-1 of the seven-tap running low-pass from the registers r1..r4
// (the oldest first) it holds at column x.
void registerColumns(const int32_t *a, int32_t *out, int32_t x, int32_t end, int32_t r1, int32_t r2,
                     int32_t r3, int32_t r4) {
    for (; x < end; ++x) {
        const int32_t n = registerMean(a, x);
        const int64_t u = int64_t(sar(int64_t(n) - sar(int64_t(n) + r1, 2) + r1, 1)) +
                          sar(int64_t(sar(r3, 1)) + 2 * int64_t(r3), 1);
        const int32_t v = sar(int64_t(sar(u, 1)) + sar(int64_t(r4) + r2, 1), 1);
        out[x] = 4 * kvClamp(v, -2048, 2047);
        r1 = r2;
        r2 = r3;
        r3 = r4;
        r4 = n;
    }
}

#ifdef KV_X86_SIMD
// N columns of the seven-tap low-pass at a time in vector lanes (SSE2 four,
// AVX2 eight), from column 8 on, where the four registers are the means
// taken in at the four columns before: sums wrap in unsigned lanes as the
// 32-bit register does, shifts are arithmetic. Answers the first column not
// done.
namespace register_lanes {

using namespace kv::lanes;

template <int N>
KV_LANES_INLINE int32_t columns(int32_t x, const int32_t *a, int32_t *out, int32_t end) {
    using V = LaneVector<N>;
    const V low = splat<N>(-2048), high = splat<N>(2047);
    for (; x + N <= end; x += N) {
        V q[6]; // the quarters of columns x-2..x+3
        for (int32_t j = 0; j < 6; ++j) q[j] = load<N>(a + x - 2 + j) >> 2;
        // The means taken in at columns x-4..x: mean[4] is the new one.
        V mean[5];
        for (int32_t j = 0; j < 5; ++j)
            mean[j] = addWrap<N>(addWrap<N>(q[j], q[j + 1]), splat<N>(1)) >> 1;
        const V n = mean[4], r1 = mean[0], r2 = mean[1], r3 = mean[2], r4 = mean[3];
        const V t = addWrap<N>(subWrap<N>(n, addWrap<N>(n, r1) >> 2), r1) >> 1;
        const V u = addWrap<N>(t, addWrap<N>(r3 >> 1, addWrap<N>(r3, r3)) >> 1);
        const V v = addWrap<N>(u >> 1, addWrap<N>(r4, r2) >> 1) >> 1;
        const V above = v < low ? low : v;
        store<N>(out + x, (above > high ? high : above) * 4);
    }
    return x;
}

} // namespace register_lanes
#endif

// The seven-tap low-pass of columns x.. up to end (x from 8); the plain
// form takes the registers from the four columns before x.
struct RegisterLowPass {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *a, int32_t *out, int32_t end) {
        return register_lanes::columns<N>(x, a, out, end);
    }
#endif
    static void plain(int32_t x, const int32_t *a, int32_t *out, int32_t end) {
        if (x < end)
            registerColumns(a, out, x, end, registerMean(a, x - 4), registerMean(a, x - 3),
                            registerMean(a, x - 2), registerMean(a, x - 1));
    }
};

using LineConstants = ColourLineConstants;
using older::clamp32;

// Step 2 for one column: R, G and B from quarter samples, less the black
// offsets, each clamped to -512..8191.
inline void toRgb(int32_t luma, int32_t red, int32_t blue, int32_t blackR, int32_t blackG,
                  int32_t blackB, int32_t *r, int32_t *g, int32_t *b) {
    const auto s = [](int32_t v, uint32_t n) { return kvShiftRight(v, n); };
    const int32_t y = s(luma, 2);
    const int32_t rq = kvWrapAdd32(s(red, 2), y);
    const int32_t bq = kvWrapAdd32(s(blue, 2), y);
    const int32_t y3 = kvWrapMul32(3, y);
    const int32_t mixed =
        s(kvWrapAdd32(kvWrapAdd32(s(kvWrapAdd32(s(bq, 1), bq), 1), kvWrapMul32(2, rq)), 1), 1);
    const int32_t gq = s(
        kvWrapAdd32(
            kvWrapSub32(kvWrapSub32(kvWrapAdd32(y3, s(y3, 3)), mixed), kvWrapMul32(2, blackG)), 1),
        1);
    *r = clamp32(kvWrapMul32(4, kvWrapSub32(rq, blackR)), -512, 8191);
    *g = clamp32(kvWrapMul32(4, gq), -512, 8191);
    *b = clamp32(kvWrapMul32(4, kvWrapSub32(bq, blackB)), -512, 8191);
}

// The 8-bit output's colour differences of R, G and B, on R, G, B >> 5.
inline void coarseDifferences(int32_t red, int32_t green, int32_t blue, int32_t *cr, int32_t *cb) {
    const auto s = [](int32_t v, uint32_t n) { return kvShiftRight(v, n); };
    const int32_t r = s(red, 5), g = s(green, 5), b = s(blue, 5); // -512..511
    const int32_t blueSum =
        s(r, 3) + (4 * b - s(g, 5) - 2 * g - s(r, 1) + s(r, 5)) - s(g, 1) - s(g, 3) - r + 2;
    const int32_t redSum =
        (4 * s(g, 3) + 2 * ((g & ~1) + 2 * (4 * (r - g) - s(b, 5) - s(b, 3) - s(b, 1)) + 4) +
         4 * s(g, 5)) &
        ~15;
    *cb = clamp32(s(blueSum, 2) * 16, -4096, 4095);
    *cr = clamp32(redSum, -4096, 4095);
}

// The saturation index of two differences (-4096..4095): the larger
// magnitude / 32, at most 255.
inline int32_t saturationIndex(int32_t cr, int32_t cb) {
    const int32_t a = cr < 0 ? -cr : cr, b = cb < 0 ? -cb : cb;
    const int32_t i = (a > b ? a : b) / 32;
    return i < 255 ? i : 255;
}

// Steps 2 to 6 over columns x..x+N-1 of one low-passed line, step by step
// through local copies that nothing else can reach, so that the steps
// without a table lookup are one vector's work for N = 4. Graded runs the
// tone curve, the saturation and the hue, Exact takes the 16-bit output's
// formulas in steps 4 and 5.
template <bool Graded, bool Exact, int32_t N>
inline void colourColumns(int32_t *p0, int32_t *p1, int32_t *p2, int32_t x,
                          const LineConstants &k) {
    const int32_t blackR = k.blackR, blackG = k.blackG, blackB = k.blackB;
    const older::HueShares hue = k.hue;
    int32_t y[N], r[N], g[N], b[N], cr[N], cb[N], s[N];
    for (int32_t i = 0; i < N; ++i) y[i] = p0[x + i], cr[i] = p1[x + i], cb[i] = p2[x + i];
    for (int32_t i = 0; i < N; ++i)
        toRgb(y[i], cr[i], cb[i], blackR, blackG, blackB, &r[i], &g[i], &b[i]);
    if (Graded) {
        const int32_t *tone = k.tone;
        for (int32_t i = 0; i < N; ++i) {
            r[i] = tone[kvShiftRight(r[i], 2)] * 32;
            g[i] = tone[kvShiftRight(g[i], 2)] * 32;
            b[i] = tone[kvShiftRight(b[i], 2)] * 32;
        }
    }
    for (int32_t i = 0; i < N; ++i) {
        if (Exact)
            older::colourDifferences(r[i], g[i], b[i], &cr[i], &cb[i]);
        else
            coarseDifferences(r[i], g[i], b[i], &cr[i], &cb[i]);
    }
    if (Graded) {
        for (int32_t i = 0; i < N; ++i) s[i] = k.sat[saturationIndex(cr[i], cb[i])];
        for (int32_t i = 0; i < N; ++i) {
            if (Exact) {
                cr[i] = older::saturated(cr[i], s[i]);
                cb[i] = older::saturated(cb[i], s[i]);
            } else {
                cr[i] = kvShiftRight(s[i] * kvShiftRight(cr[i], 4), 8) * 32;
                cb[i] = kvShiftRight(s[i] * kvShiftRight(cb[i], 4), 3) & ~31;
            }
            older::correctHue(hue, &cr[i], &cb[i]);
        }
    }
    for (int32_t i = 0; i < N; ++i) p0[x + i] = r[i], p1[x + i] = cr[i], p2[x + i] = cb[i];
}

#ifdef KV_X86_SIMD
// N columns at a time in vector lanes (SSE2 four, AVX2 eight), step by step
// as colourColumns: sums wrap in unsigned lanes as the 32-bit register
// does, signed lanes shift arithmetically (toward minus infinity, as
// kvShiftRight), divisions by powers of two truncate toward zero
// explicitly. A graded line runs in chunks of columns, each in three
// vector passes with the table lookups between them done in one run of
// scalar loads: R, G and B up to their tone indexes; the tone values back
// to differences and saturation indexes; the gains, saturation and hue.
// Answers the first column not done.
namespace colour_lanes {

using namespace kv::lanes;

constexpr int32_t kChunk = 256; // columns a graded chunk takes, a multiple of 8

// Step 2: R, G and B from quarter samples, less the black offsets.
template <int N>
KV_LANES_INLINE void toRgb(const int32_t *p0, const int32_t *p1, const int32_t *p2, int32_t x,
                           const LineConstants &k, LaneVector<N> &r, LaneVector<N> &g,
                           LaneVector<N> &b) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const V y = load<N>(p0 + x) >> 2;
    const V rq = addWrap<N>(load<N>(p1 + x) >> 2, y);
    const V bq = addWrap<N>(load<N>(p2 + x) >> 2, y);
    const U y3 = 3u * U(y);
    const V half = V(U(bq >> 1) + U(bq)) >> 1;
    const V mixed = V(U(half) + 2u * U(rq) + 1u) >> 1;
    const V gq = V(y3 + U(V(y3) >> 3) - U(mixed) - 2u * uint32_t(k.blackG) + 1u) >> 1;
    r = clampLanes<N>(V(4u * (U(rq) - uint32_t(k.blackR))), -512, 8191);
    g = clampLanes<N>(V(4u * U(gq)), -512, 8191);
    b = clampLanes<N>(V(4u * (U(bq) - uint32_t(k.blackB))), -512, 8191);
}

// The 8-bit output's colour differences of R, G and B >> 5 (-512..511).
template <int N>
KV_LANES_INLINE void coarseDifferencesOf(LaneVector<N> r5, LaneVector<N> g5, LaneVector<N> b5,
                                         LaneVector<N> &cr, LaneVector<N> &cb) {
    using V = LaneVector<N>;
    const V blueSum = (r5 >> 3) + (4 * b5 - (g5 >> 5) - 2 * g5 - (r5 >> 1) + (r5 >> 5)) -
                      (g5 >> 1) - (g5 >> 3) - r5 + 2;
    const V redSum =
        (4 * (g5 >> 3) +
         2 * ((g5 & ~1) + 2 * (4 * (r5 - g5) - (b5 >> 5) - (b5 >> 3) - (b5 >> 1)) + 4) +
         4 * (g5 >> 5)) &
        ~15;
    cb = clampLanes<N>((blueSum >> 2) * 16, -4096, 4095);
    cr = clampLanes<N>(redSum, -4096, 4095);
}

// Step 4: back to colour differences; R, G and B lie within 16 bits.
template <int N, bool Exact>
KV_LANES_INLINE void toDifferences(LaneVector<N> r, LaneVector<N> g, LaneVector<N> b,
                                   LaneVector<N> &cr, LaneVector<N> &cb) {
    if (Exact) {
        cr = clampLanes<N>(divPow2<N>(512 * r - 429 * g - 83 * b, 10), -4096, 4095);
        cb = clampLanes<N>(divPow2<N>(512 * b - 340 * g - 172 * r, 10), -4096, 4095);
    } else {
        coarseDifferencesOf<N>(r >> 5, g >> 5, b >> 5, cr, cb);
    }
}

// Steps 5 and 6 from the saturation gain: the saturation and the hue.
template <int N, bool Exact>
KV_LANES_INLINE void saturateAndHue(LaneVector<N> gain, const LineConstants &k, LaneVector<N> &cr,
                                    LaneVector<N> &cb) {
    using V = LaneVector<N>;
    if (Exact) {
        cr = divPow2<N>(mulWrap<N>(cr, gain), 7);
        cb = divPow2<N>(mulWrap<N>(cb, gain), 7);
    } else {
        // Gains of 0..255 by differences of -256..255: within 32 bits.
        cr = ((gain * (cr >> 4)) >> 8) * 32;
        cb = ((gain * (cb >> 4)) >> 3) & ~31;
    }
    const V crShare = select<N>(cb < 0, splat<N>(k.hue.crFromCb[1]), splat<N>(k.hue.crFromCb[0]));
    const V cbShare = select<N>(cr < 0, splat<N>(k.hue.cbFromCr[1]), splat<N>(k.hue.cbFromCr[0]));
    const V crGain = divPow2<N>(mulWrap<N>(crShare, cb), 10);
    const V cbGain = divPow2<N>(mulWrap<N>(cbShare, cr), 10);
    cr = addWrap<N>(cr, crGain);
    cb = addWrap<N>(cb, cbGain);
}

// The saturation index of two differences: max(|Cr|, |Cb|) / 32, at most
// 255.
template <int N> KV_LANES_INLINE LaneVector<N> saturationIndex(LaneVector<N> cr, LaneVector<N> cb) {
    return minLanes<N>(maxLanes<N>(absLanes<N>(cr), absLanes<N>(cb)) >> 5, splat<N>(255));
}

template <int N, bool Exact>
KV_LANES_INLINE int32_t ungradedColumns(int32_t x, int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                                        const LineConstants &k) {
    using V = LaneVector<N>;
    for (; x + N <= w; x += N) {
        V r, g, b, cr, cb;
        toRgb<N>(p0, p1, p2, x, k, r, g, b);
        toDifferences<N, Exact>(r, g, b, cr, cb);
        store<N>(p0 + x, r);
        store<N>(p1 + x, cr);
        store<N>(p2 + x, cb);
    }
    return x;
}

template <int N, bool Exact>
KV_LANES_INLINE int32_t gradedColumns(int32_t from, int32_t *p0, int32_t *p1, int32_t *p2,
                                      int32_t w, const LineConstants &k) {
    using V = LaneVector<N>;
    alignas(32) int32_t tone[3 * kChunk]; // R, G and B's tone indexes, then their values
    alignas(32) int32_t gains[kChunk];    // saturation indexes, then the gains
    const int32_t end = from + (w - from) / N * N;
    for (int32_t x0 = from; x0 < end; x0 += kChunk) {
        const int32_t n = end - x0 < kChunk ? end - x0 : kChunk;
        int32_t *p0c = p0 + x0, *p1c = p1 + x0, *p2c = p2 + x0;
        for (int32_t i = 0; i < n; i += N) {
            V r, g, b;
            toRgb<N>(p0c, p1c, p2c, i, k, r, g, b);
            store<N>(tone + i, r >> 2);
            store<N>(tone + n + i, g >> 2);
            store<N>(tone + 2 * n + i, b >> 2);
        }
        // Step 3: the tone curve; its values lie in -512..511.
        tableEntriesInPlace(k.tone, tone, 3 * n);
        for (int32_t i = 0; i < n; i += N) {
            // R, G and B are the tone values x 32; the 8-bit output's
            // differences take the tone values themselves.
            const V r = load<N>(tone + i), g = load<N>(tone + n + i), b = load<N>(tone + 2 * n + i);
            V cr, cb;
            if (Exact)
                toDifferences<N, true>(r * 32, g * 32, b * 32, cr, cb);
            else
                coarseDifferencesOf<N>(r, g, b, cr, cb);
            store<N>(p0c + i, r * 32);
            store<N>(p1c + i, cr);
            store<N>(p2c + i, cb);
            store<N>(gains + i, saturationIndex<N>(cr, cb));
        }
        tableEntriesInPlace(k.sat, gains, n);
        for (int32_t i = 0; i < n; i += N) {
            V cr = load<N>(p1c + i), cb = load<N>(p2c + i);
            saturateAndHue<N, Exact>(load<N>(gains + i), k, cr, cb);
            store<N>(p1c + i, cr);
            store<N>(p2c + i, cb);
        }
    }
    return end;
}

} // namespace colour_lanes
#endif

// Steps 2 to 6 in place over columns x.. of one low-passed line; the plain
// form takes four columns at a time, then the rest.
template <bool Graded, bool Exact> struct ColourLine {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *p0, int32_t *p1, int32_t *p2,
                                         int32_t w, const LineConstants &k) {
        return Graded ? colour_lanes::gradedColumns<N, Exact>(x, p0, p1, p2, w, k)
                      : colour_lanes::ungradedColumns<N, Exact>(x, p0, p1, p2, w, k);
    }
#endif
    static void plain(int32_t x, int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                      const LineConstants &k) {
        for (; x + 4 <= w; x += 4) colourColumns<Graded, Exact, 4>(p0, p1, p2, x, k);
        for (; x < w; ++x) colourColumns<Graded, Exact, 1>(p0, p1, p2, x, k);
    }
};

template <bool Graded, bool Exact>
void colourLine(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w, const LineConstants &k,
                KvLaneSet set) {
    kv::lanes::run<ColourLine<Graded, Exact>>(set, 0, p0, p1, p2, w, k);
}

} // namespace

void colourSystemLine(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                      const ColourLineConstants &k, bool graded, bool exact, KvLaneSet set) {
    if (graded)
        exact ? colourLine<true, true>(p0, p1, p2, w, k, set)
              : colourLine<true, false>(p0, p1, p2, w, k, set);
    else
        exact ? colourLine<false, true>(p0, p1, p2, w, k, set)
              : colourLine<false, false>(p0, p1, p2, w, k, set);
}

void registerLowPassLine(const int32_t *a, int32_t *out, int32_t w, KvLaneSet set) {
    for (int32_t x = 0; x < w && x < 4; ++x) out[x] = a[x];
    for (int32_t x = w - 4 > 4 ? w - 4 : 4; x < w; ++x) out[x] = a[x];
    if (w < 9) return;
    const int32_t end = w - 4;
    // The registers start as the raw quarters of columns 0..3; from column
    // 8 on they hold the means taken in at the four columns before.
    const int32_t x = end < 8 ? end : 8;
    registerColumns(a, out, 4, x, sar(a[0], 2), sar(a[1], 2), sar(a[2], 2), sar(a[3], 2));
    kv::lanes::run<RegisterLowPass>(set, x, a, out, end);
}

// The segment of a level, its base b and its parameters: offset f, linear
// factor d, quadratic factor e, mode l, shift code g and quarter flag h.
int32_t ToneCurve12(int32_t level, const ToneWords &t) {
    const int32_t x = kvWrapBits(level, 12);
    int32_t b, at;
    if (x < 0)
        b = t[0], at = 1;
    else if (x < t[7])
        b = 0, at = 8;
    else if (x < 252)
        b = t[7], at = 14;
    else if (x < 480)
        b = 252, at = 20;
    else if (x < 828)
        b = 480, at = 26;
    else if (x < t[38])
        b = 828, at = 32;
    else if (x < t[45])
        b = t[38], at = 39;
    else if (x < t[52])
        b = t[45], at = 46;
    else
        b = t[52], at = 53;
    const int32_t f = t[size_t(at)], d = t[size_t(at) + 1], e = t[size_t(at) + 2];
    const int32_t l = t[size_t(at) + 3], g = t[size_t(at) + 4], h = t[size_t(at) + 5];
    int32_t m = x - kvWrapBits(b, 12);
    if (m < 0) m = 0;
    const int32_t m11 = m & 0x7FF, m10 = m11 & 0x3FF;
    const int32_t q = m10 * kvWrapBits(e, 9);
    const int32_t qs = kvWrapBits(kvShiftRight(q, (uint32_t(l) & 1) != 0 ? 6 : 7), 12);
    const auto w = int32_t((uint32_t(d) + uint32_t(qs)) & 0x7FF);
    const int32_t k = (uint32_t(h) & 1) != 0 ? m11 >> 2 : m10;
    const int32_t v = (((k * w) >> 9) & 0xFFF) >> (uint32_t(g) & 3) & 0x1FF;
    return kvClamp(int64_t(v) + kvWrapBits(f, 10), -512, 511);
}

ClrRow<7> styleValuesOf(const StageSettings &settings) {
    const ClrRow<7> &s = settings.styleEntry;
    return {s[0], s[4], s[3], s[1], s[2], s[5], s[6]};
}

void BuildSaturationTable(const ClrRow<7> &e, int32_t (&table)[256]) {
    const int32_t ceiling = int32_t(uint32_t(e[0]) & 0xFF);
    const int32_t kneeGain = int32_t(uint32_t(e[1]) & 0xFF);
    const int32_t below = int32_t(uint32_t(e[3]) & 0xF), above = int32_t(uint32_t(e[4]) & 0xF);
    const int32_t boostStart = int32_t(uint32_t(e[5]) & 0xFF);
    const int32_t boostSlope = int32_t(uint32_t(e[6]) & 0x3F);
    for (int32_t i = 0; i < 256; ++i) {
        int32_t a = kvWrap16(i - boostStart);
        if (a < 0) a = 0;
        const int32_t boost = ((a & 0xFF) * boostSlope) >> 6;
        // Bit 8 of the distance from the knee picks the slope: set for the
        // 256 steps below the knee, and again from 256 above it.
        const int32_t c = i - e[2];
        const int32_t slope = (uint32_t(c) & 0x100) != 0 ? below : above;
        const int32_t v = kvClamp(kvWrap16(kneeGain - kvShiftRight(slope * c, 4) + boost), 0, 255);
        table[i] = v < ceiling ? v : ceiling;
    }
}

CColorSystemComp::CColorSystemComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, int32_t outputSampleSize,
                                   const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 3), settings_(settings),
      outputSampleSize_(outputSampleSize) {
    kind_ = kKindColourSystem;
}

CColorSystemComp::~CColorSystemComp() { (void)kvlFree(toneLut_); }

int32_t *CColorSystemComp::allocateToneTable() {
    return static_cast<int32_t *>(kvlAllocUninit(kToneLevels * sizeof(int32_t)));
}

Status CColorSystemComp::BuildTables() {
    if (toneLut_ == nullptr) {
        int32_t *lut = allocateToneTable();
        if (lut == nullptr) return status::NoMemory;
        ToneWords t;
        for (size_t i = 0; i < t.size(); ++i) t[i] = settings_.toneCurveRecord.words[i];
        for (int32_t j = 0; j < kToneLevels; ++j) lut[j] = ToneCurve12(j - kToneZero, t);
        toneLut_ = lut;
    }
    if (!satBuilt_) {
        BuildSaturationTable(styleValuesOf(settings_), satTable_);
        satBuilt_ = true;
    }
    return status::Ok;
}

Status CColorSystemComp::Process(int32_t first, int32_t last) {
    CComponent *matrix = older::lastInputOfKind(*this, kKindMatrix4x3, older::kMaxInputs);
    CComponent *chroma = older::lastInputOfKind(*this, kKindChromaSuppress, older::kMaxInputs);
    if (matrix == nullptr || chroma == nullptr) return status::BadArgument;
    const bool graded = settings_.develop.neutral == 0;
    if (graded && toneLut_ == nullptr) {
        if (buildStatus_ != status::Ok) return buildStatus_;
        buildStatus_ = BuildTables();
        if (buildStatus_ != status::Ok) return buildStatus_;
    }
    // The tone values are stored as t2, t3, t0, t1.
    const ClrRow<4> &tone = settings_.toneValues;
    const LineConstants k = {settings_.colorIsoValues.words[0],
                             settings_.colorIsoValues.words[1],
                             settings_.colorIsoValues.words[2],
                             older::hueSharesOf(tone[2], tone[3], tone[0], tone[1]),
                             toneLut_ != nullptr ? toneLut_ + kToneZero : nullptr,
                             satTable_};
    const bool exact = outputSampleSize_ == kExactOutput;
    const bool nineTaps = settings_.headValues.at(kFilterChoiceByte) == 0;
    return older::colourSystemLines<CComponent>(
        *this, *matrix, *chroma, first, last,
        [&](const int32_t *luma, const int32_t *cr, const int32_t *cb, int32_t *p0, int32_t *p1,
            int32_t *p2, int32_t w) {
            for (const auto &[in, out] : {std::pair{luma, p0}, {cr, p1}, {cb, p2}}) {
                if (nineTaps)
                    older::lowPassLine(in, out, w, true, laneSet());
                else
                    registerLowPassLine(in, out, w, laneSet());
            }
            colourSystemLine(p0, p1, p2, w, k, graded, exact, laneSet());
        });
}

} // namespace kv::img::jc2
