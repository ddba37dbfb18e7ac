#include "JC2/jc2LuminanceStages.h"

#include "older/luminanceStages.h"
#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>

namespace kv::img::jc2 {

namespace {

constexpr int32_t kMaxLuma = kLumaLevels - 1;
constexpr int32_t kMaxIndex = kLumaIndexes - 1;
constexpr int32_t kLevelBOff = 3;

// Where the luminance stages' settings lie in their slices (bytes).
constexpr uint32_t kYMixShareByte = 14; // filter level values
constexpr uint32_t kYMixRemovedByte = 16;
constexpr uint32_t kOffsetP0Byte = 0; // Ramen values
constexpr uint32_t kOffsetP3Byte = 2;
constexpr uint32_t kOffsetMainByte = 4;
constexpr uint32_t kPositiveGainByte = 100; // detail row
constexpr uint32_t kNegativeGainByte = 122;
constexpr uint32_t kLevelFlagByte = 0; // YMain level word
constexpr uint32_t kLevelScaleByte = 2;

using older::clamp32;

// The smoothed VH term (P[x-1] + 2 P[x] + P[x+1]) >> 2, less o, >> 1.
inline int32_t smoothedTerm(const int32_t *p, int32_t x, int32_t o) {
    const int32_t sum = kvWrapAdd32(kvWrapAdd32(p[x - 1], kvWrapMul32(2, p[x])), p[x + 1]);
    return kvShiftRight(kvWrapSub32(kvShiftRight(sum, 2), o), 1);
}

// One middle column of a YMIX line from its A-Filter mix: its index
// stored, its mix returned.
inline int32_t middleColumn(int32_t x, int32_t mixed, const int32_t *p0, const int32_t *p3,
                            int32_t om, int32_t o0, int32_t o3, const YMixTone &tone,
                            const YMixWeights &weights, int32_t *index) {
    const uint16_t *t = tone.table;
    const int32_t wm = weights.base, w0 = weights.plane0, w3 = weights.plane3;
    const int32_t m = kvShiftRight(kvWrapSub32(kvShiftRight(mixed, 2), om), 1);
    const int32_t t0 = smoothedTerm(p0, x, o0), t3 = smoothedTerm(p3, x, o3);
    const int32_t sum = kvWrapAdd32(
        kvWrapMul32(kvWrapAdd32(kvWrapMul32(2, kvShiftRight(m, 3)), kvShiftRight(t0, 3)), 19),
        kvWrapMul32(7, kvShiftRight(t3, 3)));
    index[x] = clamp32(kvShiftRight(sum, 6), 0, kMaxIndex);
    const int32_t toneM = t[clamp32(m, 0, kMaxLuma)];
    const int32_t tone0 = t[clamp32(t0, 0, kMaxLuma)];
    const int32_t tone3 = t[clamp32(t3, 0, kMaxLuma)];
    return weights.exact ? (wm * toneM + w0 * tone0 + w3 * tone3) / 32
                         : (((toneM >> 5) * wm & ~63) + ((tone0 >> 5) * w0 & ~63) +
                            ((tone3 >> 5) * w3 & ~63)) &
                               ~255;
}

#ifdef KV_X86_SIMD
// The columns a chunked lookup stores the indexes of before it reads the
// table: a few lines of L1.
constexpr int32_t kLookUpChunk = 256;

// Every index in at[0..n) replaced by its entry, one scalar load each,
// out of line so that the lanes around it keep their registers.
__attribute__((noinline)) void entriesInPlace(const uint16_t *table, int32_t *at, int32_t n) {
#pragma GCC unroll 4
    for (int32_t i = 0; i < n; ++i) at[i] = table[at[i]];
}

using kv::lanes::LaneVector;
using kv::lanes::ULaneVector;

// The A-Filter terms of N columns from x on: withDetail stored, the
// clamped mix returned. Weights of 0 (the detail off) leave h as it is.
template <int N> struct AFilterTermLanes {
    LaneVector<N> share, removed;
    bool detail;
    KV_LANES_INLINE AFilterTermLanes(int32_t c, int32_t b)
        : share(kv::lanes::splat<N>(c)), removed(kv::lanes::splat<N>(b)), detail(c != 0 || b != 0) {
    }
    KV_LANES_INLINE LaneVector<N> operator()(const int32_t *h, const int32_t *a, int32_t x,
                                             int32_t *withDetail) const {
        using namespace kv::lanes;
        const LaneVector<N> hv = load<N>(h + x);
        if (!detail) {
            store<N>(withDetail + x, hv);
            return clampLanes<N>(hv, -65535, 65534);
        }
        const LaneVector<N> av = load<N>(a + x);
        const LaneVector<N> with = addWrap<N>(hv, divPow2<N>(mulWrap<N>(share, av), 3));
        store<N>(withDetail + x, with);
        const LaneVector<N> less = subWrap<N>(with, divPow2<N>(mulWrap<N>(removed, av), 3));
        return clampLanes<N>(less, -65535, 65534);
    }
};

// v x 19 and v x 7 on 32-bit registers.
template <int N> KV_LANES_INLINE LaneVector<N> times19(LaneVector<N> v) {
    const ULaneVector<N> u = ULaneVector<N>(v);
    return LaneVector<N>((u << 4) + (u << 1) + u);
}
template <int N> KV_LANES_INLINE LaneVector<N> times7(LaneVector<N> v) {
    const ULaneVector<N> u = ULaneVector<N>(v);
    return LaneVector<N>((u << 3) - u);
}

// The smoothed VH term of N columns from x on, less the offset o.
template <int N>
KV_LANES_INLINE LaneVector<N> smoothedTerms(const int32_t *p, int32_t x, LaneVector<N> o) {
    using namespace kv::lanes;
    using U = ULaneVector<N>;
    const U sum = U(load<N>(p + x - 1)) + (U(load<N>(p + x)) << 1) + U(load<N>(p + x + 1));
    return subWrap<N>(LaneVector<N>(sum) >> 2, o) >> 1;
}

// The tone of N terms: the term itself within 0..8191 for an identity
// table, else its entry.
template <int N> KV_LANES_INLINE LaneVector<N> toneOf(const YMixTone &tone, LaneVector<N> term) {
    const LaneVector<N> at = kv::lanes::clampLanes<N>(term, 0, kMaxLuma);
    return tone.identity ? at : kv::lanes::lookUp<N>(tone.table, at);
}

// The middle columns of N columns from x on, from their A-Filter mix: the
// terms and the index (stored) in lanes, then the tones and the mix
// (returned; a term of weight 0 adds 0 and is not looked up).
template <int N> struct MiddleColumnLanes {
    using V = LaneVector<N>;
    // Copies, which the stores cannot change.
    const int32_t *p0, *p3;
    YMixTone tone;
    YMixWeights weights;
    int32_t *index;
    V offsetM, offset0, offset3, wm, w0, w3;
    bool with0, with3;
    KV_LANES_INLINE MiddleColumnLanes(const int32_t *p0, const int32_t *p3, int32_t om, int32_t o0,
                                      int32_t o3, const YMixTone &tone, const YMixWeights &weights,
                                      int32_t *index)
        : p0(p0), p3(p3), tone(tone), weights(weights), index(index),
          offsetM(kv::lanes::splat<N>(om)), offset0(kv::lanes::splat<N>(o0)),
          offset3(kv::lanes::splat<N>(o3)), wm(kv::lanes::splat<N>(weights.base)),
          w0(kv::lanes::splat<N>(weights.plane0)), w3(kv::lanes::splat<N>(weights.plane3)),
          with0(weights.plane0 != 0), with3(weights.plane3 != 0) {}
    // The three terms of N columns from their A-Filter mix, the index
    // stored.
    KV_LANES_INLINE void terms(V mixed, int32_t x, V &m, V &t0, V &t3) const {
        using namespace kv::lanes;
        m = subWrap<N>(mixed >> 2, offsetM) >> 1;
        t0 = smoothedTerms<N>(p0, x, offset0), t3 = smoothedTerms<N>(p3, x, offset3);
        const V inner = addWrap<N>(V(ULaneVector<N>(m >> 3) << 1), t0 >> 3);
        const V sum = addWrap<N>(times19<N>(inner), times7<N>(t3 >> 3));
        store<N>(index + x, clampLanes<N>(sum >> 6, 0, kMaxIndex));
    }
    KV_LANES_INLINE V operator()(V mixed, int32_t x) const {
        V m, t0, t3;
        terms(mixed, x, m, t0, t3);
        // The weighted tones, each term of weight 0 left out (it adds 0).
        V mix = weighted(toneOf<N>(tone, m), wm);
        if (with0) mix += weighted(toneOf<N>(tone, t0), w0);
        if (with3) mix += weighted(toneOf<N>(tone, t3), w3);
        return finished(mix);
    }
    // The mix of the tones the chunked form has looked up.
    KV_LANES_INLINE V ofTones(V toneM, V tone0, V tone3) const {
        V mix = weighted(toneM, wm);
        if (with0) mix += weighted(tone0, w0);
        if (with3) mix += weighted(tone3, w3);
        return finished(mix);
    }
    KV_LANES_INLINE V finished(V mix) const {
        return weights.exact ? kv::lanes::divPow2<N>(mix, 5) : mix & kv::lanes::splat<N>(~255);
    }
    // A tone by its weight, in 8-bit steps less its low six bits unless
    // exact.
    KV_LANES_INLINE V weighted(V t, V weight) const {
        return weights.exact ? weight * t : (t >> 5) * weight & kv::lanes::splat<N>(~63);
    }
};

// YMixTermsAndMiddleColumns N columns at a time from column 1, each mixed
// from its A-Filter terms in registers; returns the first column not done.
// A tone table that is not the identity is read in chunks: the terms of a
// chunk stored as indexes, their entries looked up in one scalar loop,
// then the chunk mixed.
template <int N>
KV_LANES_INLINE int32_t termsAndMiddleLanes(int32_t x, int32_t w, const YMixLineRows &rows,
                                            const YMixLineSettings &s) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const YMixLineRows l = rows;
    const AFilterTermLanes<N> terms(s.share, s.removed);
    const MiddleColumnLanes<N> middle(l.p0, l.p3, s.offsetMixed, s.offset0, s.offset3, s.tone,
                                      s.weights, l.index);
    if (s.tone.identity) {
        for (; x + N <= w - 1; x += N)
            store<N>(l.mixed + x, middle(terms(l.h, l.a, x, l.withDetail), x));
        return x;
    }
    alignas(32) int32_t at[3][kLookUpChunk];
    while (x + N <= w - 1) {
        int32_t n = 0;
        for (; n + N <= kLookUpChunk && x + n + N <= w - 1; n += N) {
            V m, t0, t3;
            middle.terms(terms(l.h, l.a, x + n, l.withDetail), x + n, m, t0, t3);
            store<N>(at[0] + n, clampLanes<N>(m, 0, kMaxLuma));
            store<N>(at[1] + n, clampLanes<N>(t0, 0, kMaxLuma));
            store<N>(at[2] + n, clampLanes<N>(t3, 0, kMaxLuma));
        }
        entriesInPlace(s.tone.table, at[0], n);
        if (middle.with0) entriesInPlace(s.tone.table, at[1], n);
        if (middle.with3) entriesInPlace(s.tone.table, at[2], n);
        for (int32_t i = 0; i < n; i += N)
            store<N>(l.mixed + x + i,
                     middle.ofTones(load<N>(at[0] + i), load<N>(at[1] + i), load<N>(at[2] + i)));
        x += n;
    }
    return x;
}

#endif

// YMixTermsAndMiddleColumns from column x (1): the lanes N middle columns
// at a time; the plain form the first column's terms, the terms of the
// columns from x and the middle ones among them.
struct TermsAndMiddle {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, const YMixLineRows &rows,
                                         const YMixLineSettings &s) {
        return termsAndMiddleLanes<N>(x, w, rows, s);
    }
#endif
    static void plain(int32_t x, int32_t w, const YMixLineRows &rows, const YMixLineSettings &s) {
        const auto terms = [&](int32_t from, int32_t n) {
            YMixAFilterTerms(n, rows.h + from, rows.a + from, s.share, s.removed,
                             rows.withDetail + from, rows.mixed + from);
        };
        terms(0, std::min(w, 1));
        terms(x, std::max(w - x, 0));
        for (; x < w - 1; ++x)
            rows.mixed[x] = middleColumn(x, rows.mixed[x], rows.p0, rows.p3, s.offsetMixed,
                                         s.offset0, s.offset3, s.tone, s.weights, rows.index);
    }
};

// YMain's smoothed gain index of a middle column: (I[x-2] + I[x+2] + 2
// (I[x-1] + I[x] + I[x+1])) / 8 within 0..1023.
inline int32_t smoothedIndex(const int32_t *idx, int32_t x) {
    const int32_t sum =
        kvWrapAdd32(kvWrapAdd32(idx[x - 2], idx[x + 2]),
                    kvWrapMul32(2, kvWrapAdd32(kvWrapAdd32(idx[x - 1], idx[x]), idx[x + 1])));
    return clamp32(sum / 8, 0, kMaxIndex);
}

// One YMain column of a line of w columns. The gain index is the column's
// own in the first two and the last three columns.
inline int32_t yMainColumn(int32_t x, int32_t w, const YMainRows &l, const YMainLineSettings &s) {
    int32_t out;
    if (s.neutral) {
        out = s.exact ? clamp32(l.luma[x] / 8, 0, kMaxLuma) : clamp32(l.luma[x] / 256, 0, 255);
    } else {
        const int32_t index =
            x >= 2 && x + 3 < w ? smoothedIndex(l.index, x) : clamp32(l.index[x], 0, kMaxIndex);
        // The gain of the detail's sign at the index: t = 4 g S / 3 (|4 g
        // S| < 2^31), then D at the output's precision.
        const auto sum =
            int32_t(kvClamp(int64_t(l.h0[x]) + l.h1[x] + l.r[x] + l.v[x], -4096, 4095));
        const int32_t detail = 4 * s.gains[(sum > 0 ? 0 : kLumaIndexes) + index] * sum / 3;
        out = s.exact
                  ? clamp32(l.luma[x] / 8 + clamp32(kvShiftRight(detail, 5), -16384, 16383), 0,
                            kMaxLuma)
                  : clamp32(l.luma[x] / 256 + clamp32(kvShiftRight(detail, 10), -512, 511), 0, 255);
    }
    // Then on the 13-bit scale in both modes.
    if (!s.lower) return s.exact ? out : 32 * out;
    const int32_t re = std::max(0, kvWrapSub32(l.cr[x], s.redThreshold));
    const int32_t be = std::max(0, kvWrapSub32(l.cb[x], s.blueThreshold));
    const int32_t j = s.exact ? out / 32 : out;
    const int32_t lowered =
        kvWrapSub32(kvWrapSub32(s.exact ? out : 32 * out, kvWrapMul32(s.red[j], re) / 128 / 8),
                    kvWrapMul32(s.blue[j], be) / 128 / 8);
    return std::max(0, lowered);
}

#ifdef KV_X86_SIMD
// m / 3 for 0 <= m < 2^30 on 32-bit lanes: m = a 2^14 + b with 2^14 = 3 x
// 5461 + 1 gives a x 5461 + (a + b) / 3, and (a + b) / 3 = ((a + b) x
// 43691) >> 17 holds for a + b < 2^17, whose product stays below 2^32.
template <int N> KV_LANES_INLINE kv::lanes::LaneVector<N> thirdOf(kv::lanes::LaneVector<N> m) {
    using U = kv::lanes::ULaneVector<N>;
    const U a = U(m) >> 14, b = U(m) & 0x3FFFu;
    return kv::lanes::LaneVector<N>(a * 5461u + (((a + b) * 43691u) >> 17));
}

// Whether the four details of N columns from x on each lie within
// -2^28..2^28 - 1, so that their sum cannot pass 32 bits.
template <int N> KV_LANES_INLINE bool detailsFit(const YMainRows &l, int32_t x) {
    using namespace kv::lanes;
    using U = ULaneVector<N>;
    // Each within the range: its sum with 2^28, unsigned, below 2^29.
    constexpr uint32_t lift = 1u << 28;
    const U fit = (U(load<N>(l.h0 + x)) + lift) | (U(load<N>(l.h1 + x)) + lift) |
                  (U(load<N>(l.r + x)) + lift) | (U(load<N>(l.v + x)) + lift);
    return noneSet<N>(LaneVector<N>(fit >> 29));
}

// The four details of N columns from x on summed and clamped to
// -4096..4095.
template <int N>
KV_LANES_INLINE kv::lanes::LaneVector<N> detailSums(const YMainRows &l, int32_t x) {
    using namespace kv::lanes;
    return clampLanes<N>(
        load<N>(l.h0 + x) + load<N>(l.h1 + x) + load<N>(l.r + x) + load<N>(l.v + x), -4096, 4095);
}

// The level of N columns with their detail at the output's precision.
template <int N, bool Exact>
KV_LANES_INLINE kv::lanes::LaneVector<N> levelWithDetail(kv::lanes::LaneVector<N> luma,
                                                         kv::lanes::LaneVector<N> detail) {
    using namespace kv::lanes;
    return Exact ? clampLanes<N>(divPow2<N>(luma, 3) + clampLanes<N>(detail >> 5, -16384, 16383), 0,
                                 kMaxLuma)
                 : clampLanes<N>(divPow2<N>(luma, 8) + clampLanes<N>(detail >> 10, -512, 511), 0,
                                 255);
}

// The level of N columns of a neutral develop at the output's precision.
template <int N, bool Exact>
KV_LANES_INLINE kv::lanes::LaneVector<N> neutralLevel(kv::lanes::LaneVector<N> luma) {
    using namespace kv::lanes;
    return Exact ? clampLanes<N>(divPow2<N>(luma, 3), 0, kMaxLuma)
                 : clampLanes<N>(divPow2<N>(luma, 8), 0, 255);
}

// The end of YMain's middle columns: N levels from x on lowered where
// their colours are saturated (when Lowers), on the 13-bit scale, stored.
// Flat colour tables give their one value.
template <int N, bool Exact, bool Lowers>
KV_LANES_INLINE void finishYMain(const YMainRows &l, const YMainLineSettings &s, int32_t x,
                                 LaneVector<N> level) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    if constexpr (Lowers) {
        const V zero = splat<N>(0);
        const V re = maxLanes<N>(zero, subWrap<N>(load<N>(l.cr + x), splat<N>(s.redThreshold)));
        const V be = maxLanes<N>(zero, subWrap<N>(load<N>(l.cb + x), splat<N>(s.blueThreshold)));
        const V j = Exact ? level >> 5 : level;
        const V scaled = Exact ? level : level << 5;
        // Colours below both thresholds in every lane keep the level.
        if (noneSet<N>(re | be)) {
            store<N>(l.out + x, scaled);
        } else {
            const V r = s.flatColours ? splat<N>(s.red[0]) : lookUp<N>(s.red, j);
            const V b = s.flatColours ? splat<N>(s.blue[0]) : lookUp<N>(s.blue, j);
            const V lowered = subWrap<N>(subWrap<N>(scaled, divPow2<N>(mulWrap<N>(r, re), 10)),
                                         divPow2<N>(mulWrap<N>(b, be), 10));
            store<N>(l.out + x, maxLanes<N>(zero, lowered));
        }
    } else {
        store<N>(l.out + x, Exact ? level : level << 5);
    }
}

// YMain's middle columns N at a time from column 2 (while the smoothed
// index has its five columns) for a neutral develop or flat gain tables;
// returns the first column not done, early where a detail sum could pass
// 32 bits. Flat gain tables give the gain by the detail's sign alone (the
// index is not read); flat colour tables give their one value, and a
// lowering by 0 in both leaves every (non-negative) level as it is. The
// precision and whether the colours are lowered are template arguments,
// each a loop of its own (see yMainBySwitches); the rows and settings are
// copied so that the stores cannot change them.
template <int N, bool Exact, bool Lowers>
KV_LANES_INLINE int32_t yMainLanes(int32_t x, int32_t w, const YMainRows &rows,
                                   const YMainLineSettings &settings) {
    const YMainRows l = rows;
    const YMainLineSettings s = settings;
    using namespace kv::lanes;
    using V = LaneVector<N>;
    // A flat gain g as 4 g = 3 q + r: q, and 43691 r.
    const int32_t positive4 = 4 * s.gains[0], negative4 = 4 * s.gains[kLumaIndexes];
    const V positiveThird = splat<N>(positive4 / 3), negativeThird = splat<N>(negative4 / 3);
    const V positiveRest = splat<N>(positive4 % 3 * 43691),
            negativeRest = splat<N>(negative4 % 3 * 43691);
    for (; x + N + 3 <= w; x += N) {
        const V luma = load<N>(l.luma + x);
        V out;
        if (s.neutral) {
            out = neutralLevel<N, Exact>(luma);
        } else {
            if (!detailsFit<N>(l, x)) break;
            const V sum = detailSums<N>(l, x);
            // 4 g |S| / 3 with 4 g = 3 q + r: q |S| + r |S| / 3, the latter
            // (r |S| < 2^17) by 43691 r |S| >> 17; the sign of S (a gain of
            // 0 gives 0 either way).
            const V positive = sum > splat<N>(0);
            const V size = absLanes<N>(sum);
            const V third = select<N>(positive, positiveThird, negativeThird) * size +
                            ((select<N>(positive, positiveRest, negativeRest) * size) >> 17);
            const V sign = sum >> 31;
            out = levelWithDetail<N, Exact>(luma, (third ^ sign) - sign);
        }
        finishYMain<N, Exact, Lowers>(l, s, x, out);
    }
    return x;
}

// yMainLanes for gain tables that follow no rule (and a develop that is not
// neutral), which are read in chunks: the gain indexes of a chunk stored,
// their entries looked up in one scalar loop, then the chunk's details
// worked out.
template <int N, bool Exact, bool Lowers>
KV_LANES_INLINE int32_t yMainLookedUpLanes(int32_t x, int32_t w, const YMainRows &rows,
                                           const YMainLineSettings &settings) {
    const YMainRows l = rows;
    const YMainLineSettings s = settings;
    using namespace kv::lanes;
    using V = LaneVector<N>;
    alignas(32) int32_t gains[kLookUpChunk], sums[kLookUpChunk];
    while (x + N + 3 <= w) {
        int32_t n = 0;
        bool wide = false;
        for (; n + N <= kLookUpChunk && x + n + N + 3 <= w; n += N) {
            if (!detailsFit<N>(l, x + n)) {
                wide = true;
                break;
            }
            const V sum = detailSums<N>(l, x + n);
            const int32_t *idx = l.index + x + n;
            const V middle =
                addWrap<N>(addWrap<N>(load<N>(idx - 1), load<N>(idx)), load<N>(idx + 1));
            const V spread = addWrap<N>(addWrap<N>(load<N>(idx - 2), load<N>(idx + 2)),
                                        addWrap<N>(middle, middle));
            const V index = clampLanes<N>(divPow2<N>(spread, 3), 0, kMaxIndex);
            store<N>(gains + n, index + (~(sum > 0) & splat<N>(kLumaIndexes)));
            store<N>(sums + n, sum);
        }
        entriesInPlace(s.gains, gains, n);
        for (int32_t i = 0; i < n; i += N) {
            const V t = load<N>(gains + i) * load<N>(sums + i) * 4; // |t| < 2^30
            const V sign = t >> 31;
            const V detail = (thirdOf<N>((t ^ sign) - sign) ^ sign) - sign;
            finishYMain<N, Exact, Lowers>(
                l, s, x + i, levelWithDetail<N, Exact>(load<N>(l.luma + x + i), detail));
        }
        x += n;
        if (wide) break;
    }
    return x;
}

// yMainLanes or yMainLookedUpLanes for the line's switches; a lowering by
// flat colour tables of 0 is none.
template <int N, bool LookedUp, bool Exact>
KV_LANES_INLINE int32_t yMainByLowering(int32_t x, int32_t w, const YMainRows &l,
                                        const YMainLineSettings &s) {
    const bool lowers = s.lower && !(s.flatColours && s.red[0] == 0 && s.blue[0] == 0);
    if constexpr (LookedUp)
        return lowers ? yMainLookedUpLanes<N, Exact, true>(x, w, l, s)
                      : yMainLookedUpLanes<N, Exact, false>(x, w, l, s);
    else
        return lowers ? yMainLanes<N, Exact, true>(x, w, l, s)
                      : yMainLanes<N, Exact, false>(x, w, l, s);
}
#endif

// YMain's columns x.. (x from 2): the lanes while the smoothed index has its
// five columns, by the gains' rule (for a neutral develop or flat gain
// tables) or looked up (LookedUp). Each kind is a kernel of its own, so
// that the loops of one kind do not share registers with those of the
// other.
template <bool LookedUp> struct YMainColumns {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, const YMainRows &l,
                                         const YMainLineSettings &s) {
        return s.exact ? yMainByLowering<N, LookedUp, true>(x, w, l, s)
                       : yMainByLowering<N, LookedUp, false>(x, w, l, s);
    }
#endif
    static void plain(int32_t x, int32_t w, const YMainRows &rows, const YMainLineSettings &s) {
        for (; x < w; ++x) rows.out[x] = yMainColumn(x, w, rows, s);
    }
};

} // namespace

void YMainLine(int32_t w, const YMainRows &rows, const YMainLineSettings &s, KvLaneSet set) {
    // The first two columns take their own gain index.
    const int32_t from = w < 2 ? w : 2;
    for (int32_t x = 0; x < from; ++x) rows.out[x] = yMainColumn(x, w, rows, s);
    if (s.neutral || s.flatGains)
        kv::lanes::run<YMainColumns<false>>(set, from, w, rows, s);
    else
        kv::lanes::run<YMainColumns<true>>(set, from, w, rows, s);
}

int32_t RamenToneValue(int32_t i, const TableSlice<80> &g) {
    const auto word = [&g](int32_t k) { return int32_t(g.at(2 * uint32_t(k))); };
    const int32_t seventh = word(32);
    const older::LumaToneSegment segment = older::lumaToneSegment(i, word(0), word(26), &seventh);
    const int32_t k = segment.first;
    const double m = double(i - 4 * segment.base);
    const double d = word(k + 2), c = word(k + 1);
    // Each step on its own so that nothing is fused: (d m / 32768 + c / 64) m.
    const double quadratic = d * m / 32768.0;
    const double linear = c / 64.0;
    const double slope = quadratic + linear;
    const double value = slope * m;
    const auto v = int64_t(value); // |value| < 2^36: exact and in range
    return older::lumaToneFinish(v, word(k), word(k + 3), word(k + 4));
}

CRamenToYMixComp::CRamenToYMixComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, int16_t value, int32_t outputSampleSize,
                                   const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 3), settings_(settings), value_(value),
      outputSampleSize_(outputSampleSize) {
    kind_ = kKindYMix;
}

Status CRamenToYMixComp::Process(int32_t first, int32_t last) {
    const bool detailOff = settings_.develop.levelB == kLevelBOff;
    const int64_t c = detailOff ? 0 : uint16_t(settings_.filterLevelValues.at(kYMixShareByte));
    const int64_t b = detailOff ? 0 : uint16_t(settings_.filterLevelValues.at(kYMixRemovedByte));
    CComponent *hor = older::lastInputOfKind(*this, kKindHorLpf, older::kMaxInputs);
    CComponent *body = older::lastInputOfKind(*this, kKindAFilterBody, older::kMaxInputs);
    if (hor == nullptr || body == nullptr) return status::BadArgument;
    if (!tone_.built()) {
        if (const Status got = tone_.allocate(kLumaLevels); got != status::Ok) return got;
        uint16_t *t = tone_.get();
        const bool identity = settings_.develop.neutral != 0;
        for (int32_t i = 0; i < kLumaLevels; ++i)
            t[i] = uint16_t(identity ? i : RamenToneValue(i, settings_.ramenRow));
        tone_.markBuilt();
        toneIdentity_ = yMixToneOf(t).identity;
    }
    CComponent *vh = inputOfKind(kKindVHInterp);
    if (vh == nullptr) return status::BadArgument;
    const int32_t o0 = settings_.ramenValues.at(kOffsetP0Byte);
    const int32_t o3 = settings_.ramenValues.at(kOffsetP3Byte);
    const int32_t om = settings_.ramenValues.at(kOffsetMainByte);
    const int32_t w0 = settings_.tempValues[0], wm = settings_.tempValues[1];
    const int32_t w3 = settings_.tempValues[2];
    const bool exact = outputSampleSize_ == 2;
    const uint16_t *t = tone_.get();
    return older::yMixLines<3>(
        *this, *hor, *body, *vh, first, last, [&](const older::YMixRows &l, int32_t w) -> Status {
            if (w <= 0) return status::Ok;
            const int32_t *h = l.h, *a = l.a, *v0 = l.p0, *v3 = l.p3;
            int32_t *mixed = l.mixed, *luma = l.withDetail, *index = l.third;
            YMixTermsAndMiddleColumns(
                w, {h, a, v0, v3, luma, mixed, index},
                {int32_t(c), int32_t(b), om, o0, o3, {t, toneIdentity_}, {wm, w0, w3, exact}},
                laneSet());
            // The three terms, the index and the mix of one column.
            const auto column = [&](int32_t x, int32_t m, int32_t p0, int32_t p3, int32_t sum,
                                    bool exactMix) {
                index[x] = clamp32(sum, 0, kMaxIndex);
                const int32_t tm = t[clamp32(m, 0, kMaxLuma)];
                const int32_t t0 = t[clamp32(p0, 0, kMaxLuma)];
                const int32_t t3 = t[clamp32(p3, 0, kMaxLuma)];
                if (exactMix) {
                    mixed[x] = (wm * tm + w0 * t0 + w3 * t3) / 32;
                } else {
                    mixed[x] =
                        (((tm >> 5) * wm & ~63) + ((t0 >> 5) * w0 & ~63) + ((t3 >> 5) * w3 & ~63)) &
                        ~255;
                }
            };
            const auto end = [&](int32_t x) {
                const int32_t m = mixed[x] / 8 - om;
                const int32_t p0 = kvWrapSub32(v0[x] / 2, o0), p3 = kvWrapSub32(v3[x] / 2, o3);
                column(x, m, p0, p3,
                       kvWrapAdd32(kvWrapMul32(kvWrapAdd32(p0, kvWrapMul32(2, m)), 19),
                                   kvWrapMul32(7, p3)) /
                           512,
                       true);
            };
            if (w > 0) end(0);
            if (w > 1) end(w - 1);
            return status::Ok;
        });
}

void YMixAFilterTerms(int32_t w, const int32_t *h, const int32_t *a, int32_t c, int32_t b,
                      int32_t *withDetail, int32_t *mixed) {
    for (int32_t x = 0; x < w; ++x) {
        const older::AFilterLuma terms = older::aFilterLuma(h[x], a[x], c, b);
        withDetail[x] = terms.withDetail;
        mixed[x] = clamp32(terms.mixed, -65535, 65534);
    }
}

YMixTone yMixToneOf(const uint16_t *table) {
    bool identity = true;
    for (int32_t i = 0; i < kLumaLevels; ++i) identity = identity && table[i] == i;
    return {table, identity};
}

void YMixMiddleColumns(int32_t w, int32_t *mixed, const int32_t *p0, const int32_t *p3, int32_t om,
                       int32_t o0, int32_t o3, const YMixTone &tone, const YMixWeights &weights,
                       int32_t *index) {
    for (int32_t x = 1; x < w - 1; ++x)
        mixed[x] = middleColumn(x, mixed[x], p0, p3, om, o0, o3, tone, weights, index);
}

void YMixTermsAndMiddleColumns(int32_t w, const YMixLineRows &rows, const YMixLineSettings &s,
                               KvLaneSet set) {
    kv::lanes::run<TermsAndMiddle>(set, 1, w, rows, s);
}

namespace {
template <class T> bool holdsOneValue(const T *table, int32_t n) {
    return std::all_of(table, table + n, [table](T v) { return v == table[0]; });
}
} // namespace

bool YMainGainsFlat(const uint16_t *gains) {
    return holdsOneValue(gains, kLumaIndexes) && holdsOneValue(gains + kLumaIndexes, kLumaIndexes);
}

bool YMainColoursFlat(const int16_t *red, const int16_t *blue) {
    return holdsOneValue(red, 256) && holdsOneValue(blue, 256);
}

void BuildYMainGainTable(const int16_t (&p)[11], int32_t s, uint16_t *table) {
    constexpr int32_t n = kLumaIndexes;
    const int32_t k1 = p[9] < 8 ? 32 * (p[9] + 5) : 16 * (p[9] - 6);
    const int32_t k2 = p[10] >= 8 ? 32 * (p[10] - 4) : 32 * (p[10] + 12);
    const int32_t floorStep = p[4] == 1 ? 16 : p[4] == 2 ? 8 : p[4] == 3 ? 4 : 0;
    const int32_t tailStep = p[5] == 1 ? -4 : p[5] == 2 ? -2 : p[5] == 3 ? -1 : 0;
    const int32_t z = p[6] == 0 ? 1024 : 32 * (p[6] + 24);
    // ((term) / 16 + offset) x s / 256, the product on a 32-bit register.
    const auto entry = [s](int64_t term, int32_t offset) {
        return kvParseLow16(uint32_t(kvWrapDiv32((term / 16 + offset) * s, 256)));
    };
    const int32_t end1 = std::clamp(k1, 0, n), end2 = std::clamp(k2, end1, n);
    for (int32_t i = 0; i < end1; ++i) table[i] = entry(-int64_t(p[1]) * i, p[0]);
    for (int32_t i = end1; i < end2; ++i) table[i] = entry(int64_t(p[2]) * (k1 - i), p[7]);
    for (int32_t i = end2; i < n; ++i) table[i] = entry(int64_t(p[3]) * (k2 - i), p[8]);
    if (floorStep != 0) {
        // The first entry not above the ramp ends the floor; so does the
        // table's end when every entry stays above it.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t ramp = kvWrapDiv32(int64_t(i) * s * floorStep, 256);
            if (int32_t(table[i]) <= ramp) break;
            table[i] = kvParseLow16(uint32_t(ramp));
        }
    }
    if (tailStep != 0) {
        int32_t start = n - 1;
        if (z < n - 1) {
            for (int32_t i = std::max(z + 1, 0); i < n; ++i) table[i] = 0;
            start = z;
        }
        for (int32_t i = start; i >= 513; --i) {
            const int32_t r = kvWrapDiv32(int64_t((tailStep * (i - z)) / 4) * s, 256);
            if (int32_t(table[i]) <= r) break;
            table[i] = kvParseLow16(uint32_t(r));
        }
    }
}

void BuildSaturatedTable(int32_t base, int32_t span, int32_t slope, int32_t start, int32_t shift,
                         int16_t *table) {
    const int32_t lo = kvWrapMul32(base, 8), hi = kvWrapAdd32(lo, kvWrapMul32(span, 8));
    const uint32_t q = uint32_t(clamp32(shift, 0, 31));
    for (int32_t j = 0; j < 256; ++j) {
        const int32_t ramp = kvWrapSub32(kvWrapMul32(kvWrapMul32(8, slope), j),
                                         kvWrapMul32(kvWrapMul32(8, slope), start)) /
                             16;
        int32_t v = kvWrapAdd32(lo, kvShiftRight(ramp, q));
        v = std::min(std::max(v, lo), hi);
        table[j] = int16_t(kvWrap16(v));
    }
}

CYMainComp::CYMainComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                       int16_t plain, int32_t outputSampleSize, const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 1), settings_(settings), plain_(plain),
      outputSampleSize_(outputSampleSize) {
    kind_ = kKindYMain;
}

Status CYMainComp::BuildGainTables() {
    const TableSlice<176> &row = settings_.apcParamRow;
    if (row.at(0) == 0) return status::BadArgument;
    if (const Status got = gains_.allocate(2 * kLumaIndexes); got != status::Ok) return got;
    const int32_t s = settings_.yMainLevelWord.at(kLevelFlagByte) == 1
                          ? 256
                          : settings_.yMainLevelWord.at(kLevelScaleByte);
    int16_t positive[11], negative[11];
    for (uint32_t k = 0; k < 11; ++k) {
        positive[k] = row.at(kPositiveGainByte + 2 * k);
        negative[k] = row.at(kNegativeGainByte + 2 * k);
    }
    BuildYMainGainTable(positive, s, gains_.get());
    BuildYMainGainTable(negative, s, gains_.get() + kLumaIndexes);
    gains_.markBuilt();
    gainsFlat_ = YMainGainsFlat(gains_.get());
    return status::Ok;
}

Status CYMainComp::BuildColourTables() {
    if (const Status got = colour_.allocate(512); got != status::Ok) return got;
    const auto q = [this](uint32_t k) { return int32_t(settings_.yMainColorValues.at(2 * k)); };
    BuildSaturatedTable(q(8), q(9), q(10), q(7), q(11), colour_.get());
    BuildSaturatedTable(q(2), q(3), q(4), q(1), q(5), colour_.get() + 256);
    colour_.markBuilt();
    coloursFlat_ = YMainColoursFlat(colour_.get(), colour_.get() + 256);
    return status::Ok;
}

Status CYMainComp::Process(int32_t first, int32_t last) {
    CComponent *hApc = inputOfKind(kKindHApc);
    CComponent *rApc = inputOfKind(kKindRApc);
    CComponent *vApc = inputOfKind(kKindVApc);
    CComponent *yMix = inputOfKind(kKindYMix);
    if (!hApc || !rApc || !vApc || !yMix) return status::BadArgument;
    const bool neutral = settings_.develop.neutral != 0;
    if (!gains_.built()) {
        if (const Status built = BuildGainTables(); built != status::Ok) return built;
    }
    if (!colour_.built()) {
        if (const Status built = BuildColourTables(); built != status::Ok) return built;
    }
    CComponent *colour = inputOfKind(kKindColourSystem);
    if (colour == nullptr) return status::BadArgument;
    int32_t w = width_;
    for (const CComponent *in : {hApc, rApc, vApc, yMix, colour}) w = std::min(w, in->width());
    const auto threshold = [this](uint32_t k) {
        const int32_t v = settings_.yMainColorValues.at(2 * k);
        return 32 * (v == 3 ? 4 : v);
    };
    const YMainLineSettings line = {
        gains_.get(),           colour_.get(), colour_.get() + 256, threshold(6), threshold(0),
        outputSampleSize_ == 2, neutral,       plain_ == 0,         gainsFlat_,   coloursFlat_};
    for (int32_t o = first; o <= last; ++o) {
        YMainRows rows = {yMix->LinePointer(o, 0),
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          colour->LinePointer(o, 1),
                          colour->LinePointer(o, 2),
                          LinePointer(o, 0)};
        if (!rows.luma || !rows.out || !rows.cr || !rows.cb) return status::MissingInput;
        if (!neutral) {
            rows.h0 = hApc->LinePointer(o, 0), rows.h1 = hApc->LinePointer(o, 1);
            rows.r = rApc->LinePointer(o, 0), rows.v = vApc->LinePointer(o, 0);
            rows.index = yMix->LinePointer(o, 2);
            if (!rows.h0 || !rows.h1 || !rows.r || !rows.v || !rows.index)
                return status::MissingInput;
        }
        YMainLine(w, rows, line, laneSet());
    }
    return status::Ok;
}

} // namespace kv::img::jc2
