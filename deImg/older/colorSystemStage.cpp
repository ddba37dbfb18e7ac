#include "older/colorSystemStage.h"

#include "older/stageHelpers.h"
#include "support/divide604.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneKernels.h"

#include <initializer_list>

namespace kv::img::older {

namespace {

// One output of a filter whose taps are symmetric around a[x]: the centre
// tap and the taps at distances 1, 2, ... N, the sum taken modulo 2^32
// (unsigned) as a 32-bit register holds it, divided by 2^Shift toward zero.
template <int32_t N, int32_t Shift>
inline int32_t symmetricTap(const int32_t *a, int32_t x, const uint32_t (&taps)[N + 1]) {
    uint32_t sum = taps[0] * uint32_t(a[x]);
    for (int32_t d = 1; d <= N; ++d) sum += taps[d] * (uint32_t(a[x - d]) + uint32_t(a[x + d]));
    return int32_t(sum) / (1 << Shift); // the conversion is modulo 2^32
}

// Outputs x..x+3 at once, tap by tap: with the line and its output apart,
// each step is one vector's work.
template <int32_t N, int32_t Shift>
inline void symmetricTaps4(const int32_t *__restrict a, int32_t *__restrict out, int32_t x,
                           const uint32_t (&taps)[N + 1]) {
    uint32_t sum[4];
    for (int32_t k = 0; k < 4; ++k) sum[k] = taps[0] * uint32_t(a[x + k]);
    for (int32_t d = 1; d <= N; ++d) {
        for (int32_t k = 0; k < 4; ++k)
            sum[k] += taps[d] * (uint32_t(a[x + k - d]) + uint32_t(a[x + k + d]));
    }
    for (int32_t k = 0; k < 4; ++k) out[x + k] = int32_t(sum[k]) / (1 << Shift);
}

constexpr uint32_t kNineTaps[5] = {28, 21, 18, 7, 4}; // over 128
constexpr uint32_t kSevenTaps[4] = {16, 13, 8, 3};    // over 64

#ifdef KV_X86_SIMD
template <int N>
KV_LANES_INLINE kv::lanes::ULaneVector<N> pairAt(const int32_t *a, int32_t x, int32_t d) {
    using U = kv::lanes::ULaneVector<N>;
    return U(kv::lanes::load<N>(a + x - d)) + U(kv::lanes::load<N>(a + x + d));
}
#endif

// Columns x.. of a line of w short of the last four, by the nine-tap
// filter over 128 (Nine) or the seven-tap one over 64. The lanes wrap
// their sums in unsigned lanes as symmetricTap does, the taps as
// constants, which the compiler turns into shifts and additions.
template <bool Nine> struct LowPass {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *a, int32_t *out, int32_t w) {
        using namespace kv::lanes;
        using U = ULaneVector<N>;
        for (; x + N <= w - 4; x += N) {
            const U centre = U(load<N>(a + x));
            if (Nine) {
                const U sum = 28u * centre + 21u * pairAt<N>(a, x, 1) + 18u * pairAt<N>(a, x, 2) +
                              7u * pairAt<N>(a, x, 3) + 4u * pairAt<N>(a, x, 4);
                store<N>(out + x, divPow2<N>(LaneVector<N>(sum), 7));
            } else {
                const U sum = 16u * centre + 13u * pairAt<N>(a, x, 1) + 8u * pairAt<N>(a, x, 2) +
                              3u * pairAt<N>(a, x, 3);
                store<N>(out + x, divPow2<N>(LaneVector<N>(sum), 6));
            }
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *a, int32_t *out, int32_t w) {
        if constexpr (Nine) {
            for (; x + 4 <= w - 4; x += 4) symmetricTaps4<4, 7>(a, out, x, kNineTaps);
            for (; x < w - 4; ++x) out[x] = symmetricTap<4, 7>(a, x, kNineTaps);
        } else {
            for (; x + 4 <= w - 4; x += 4) symmetricTaps4<3, 6>(a, out, x, kSevenTaps);
            for (; x < w - 4; ++x) out[x] = symmetricTap<3, 6>(a, x, kSevenTaps);
        }
    }
};

} // namespace

void lowPassLine(const int32_t *a, int32_t *out, int32_t w, bool nineTaps, KvLaneSet set) {
    for (int32_t x = 0; x < w && x < 4; ++x) out[x] = a[x];
    for (int32_t x = w - 4 > 4 ? w - 4 : 4; x < w; ++x) out[x] = a[x];
    if (nineTaps)
        kv::lanes::run<LowPass<true>>(set, 4, a, out, w);
    else
        kv::lanes::run<LowPass<false>>(set, 4, a, out, w);
}

namespace {

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; } // v lies in -4096..4095

// Steps 2 to 7 for column x of a low-passed line, in place: to R, G and B,
// black offsets, the tone curve, back to colour differences, saturation
// and hue (the last three only when Graded).
template <bool Graded>
inline void colourColumn(int32_t *p0, int32_t *p1, int32_t *p2, int32_t x,
                         const ColourLineConstants &k) {
    const int64_t ly = p0[x], lcr = p1[x], lcb = p2[x];
    const int64_t green = kvWrap32(604 * ly - 307 * lcr - 113 * lcb) / 604;
    int32_t r = kvClamp(kvWrap32(ly + lcr - k.blackR), -512, 8191);
    int32_t g = kvClamp(kvWrap32(green - k.blackG), -512, 8191);
    int32_t b = kvClamp(kvWrap32(ly + lcb - k.blackB), -512, 8191);
    if (Graded) {
        r = k.tone[r + 512];
        g = k.tone[g + 512];
        b = k.tone[b + 512];
    }
    // R, G and B are 16-bit values here, so these sums stay far inside
    // 32 bits.
    int32_t cr, cb;
    colourDifferences(r, g, b, &cr, &cb);
    p0[x] = r;
    if (Graded) {
        const int32_t i = (abs32(cr) > abs32(cb) ? abs32(cr) : abs32(cb)) / 32;
        cr = saturated(cr, k.sat[i]);
        cb = saturated(cb, k.sat[i]);
        correctHue(k.hue, &cr, &cb);
    }
    p1[x] = cr;
    p2[x] = cb;
}

#ifdef KV_X86_SIMD
// Four columns at a time in SSE2 lanes, step by step as colourColumn: the
// sums wrap in unsigned lanes as the 32-bit register does, divisions by
// powers of two truncate toward zero explicitly, and the division of a
// 32-bit sum by 604 is a product with the double nearest 1/604, truncated
// (the quotient of every 32-bit value, checked over all of them: one that
// is not whole lies at least 1/604 from a whole number, far beyond the
// product's error, and a whole one rounds back to itself). The table
// lookups stay per column.
namespace colour_lanes {

using namespace kv::lanes;
using Lanes = LaneVector<4>;
using Wraps = ULaneVector<4>;

// a x b for lanes that both lie within signed 16 bits: pmaddwd multiplies
// the low halves and, with b's high halves cleared, adds nothing more.
inline Lanes mul16(Lanes a, Lanes b) {
    return Lanes(_mm_madd_epi16(__m128i(a), _mm_and_si128(__m128i(b), _mm_set1_epi32(0xFFFF))));
}
// a and b (each within signed 16 bits) side by side in the 16-bit halves,
// for pairTimes.
inline __m128i pairOf(Lanes a, Lanes b) {
    return _mm_or_si128(_mm_and_si128(__m128i(a), _mm_set1_epi32(0xFFFF)),
                        _mm_slli_epi32(__m128i(b), 16));
}
// ka a + kb b of a pair, exact in 32 bits.
template <int16_t Ka, int16_t Kb> inline Lanes pairTimes(__m128i pair) {
    constexpr uint32_t k = uint32_t(uint16_t(Ka)) | uint32_t(uint16_t(Kb)) << 16;
    return Lanes(_mm_madd_epi16(pair, _mm_set1_epi32(int32_t(k))));
}
inline bool within16(Lanes a, Lanes b, Lanes c) {
    return noneSet<4>(outsideBits<4>(a, 15) | outsideBits<4>(b, 15) | outsideBits<4>(c, 15));
}

inline Lanes div604(Lanes v) { return Lanes(kvDivide604(__m128i(v))); }

// Narrow: the saturation gains lie within -1023..1023 and the hue shares
// within signed 16 bits, so the saturated differences (at most 4096 x 1023
// / 128) and the shares' products are taken by 16-bit multiply-adds.
template <bool Graded, bool Narrow>
inline void fourColumns(int32_t *p0, int32_t *p1, int32_t *p2, int32_t x,
                        const ColourLineConstants &k) {
    const Wraps uy = Wraps(load<4>(p0 + x)), ucr = Wraps(load<4>(p1 + x)),
                ucb = Wraps(load<4>(p2 + x));
    const Lanes green = div604(Lanes(604u * uy - 307u * ucr - 113u * ucb));
    Lanes r = clampLanes<4>(Lanes(uy + ucr - uint32_t(k.blackR)), -512, 8191);
    Lanes g = clampLanes<4>(Lanes(Wraps(green) - uint32_t(k.blackG)), -512, 8191);
    Lanes b = clampLanes<4>(Lanes(uy + ucb - uint32_t(k.blackB)), -512, 8191);
    if (Graded) {
        // The twelve levels through memory, each looked up on its own.
        alignas(16) int32_t level[12];
        store<4>(level, r + splat<4>(512));
        store<4>(level + 4, g + splat<4>(512));
        store<4>(level + 8, b + splat<4>(512));
        for (int32_t i = 0; i < 12; ++i) level[i] = k.tone[level[i]];
        r = load<4>(level);
        g = load<4>(level + 4);
        b = load<4>(level + 8);
    }
    // Clamped, R, G and B lie within -512..8191; the tone table's entries
    // are 16-bit values, which is checked before the multiply-adds.
    Lanes crSum, cbSum;
    if (!Graded || within16(r, g, b)) {
        const __m128i rg = pairOf(r, g);
        crSum = pairTimes<512, -429>(rg) - mul16(b, splat<4>(83));
        cbSum = pairTimes<-172, -340>(rg) + Lanes(Wraps(b) << 9);
    } else {
        const Wraps ur = Wraps(r), ug = Wraps(g), ub = Wraps(b);
        crSum = Lanes(512u * ur - 429u * ug - 83u * ub);
        cbSum = Lanes(512u * ub - 340u * ug - 172u * ur);
    }
    Lanes cr = clampLanes<4>(divPow2<4>(crSum, 10), -4096, 4095);
    Lanes cb = clampLanes<4>(divPow2<4>(cbSum, 10), -4096, 4095);
    store<4>(p0 + x, r);
    if (Graded) {
        const Lanes index = maxLanes<4>(absLanes<4>(cr), absLanes<4>(cb)) >> 5;
        alignas(16) int32_t gains[4];
        store<4>(gains, index);
        for (int32_t i = 0; i < 4; ++i) gains[i] = k.sat[gains[i]];
        const Lanes gain = load<4>(gains);
        cr = divPow2<4>(Narrow ? mul16(cr, gain) : mulWrap<4>(cr, gain), 7);
        cb = divPow2<4>(Narrow ? mul16(cb, gain) : mulWrap<4>(cb, gain), 7);
        const Lanes crShare =
            select<4>(cb < splat<4>(0), splat<4>(k.hue.crFromCb[1]), splat<4>(k.hue.crFromCb[0]));
        const Lanes cbShare =
            select<4>(cr < splat<4>(0), splat<4>(k.hue.cbFromCr[1]), splat<4>(k.hue.cbFromCr[0]));
        const Lanes crGain = divPow2<4>(Narrow ? mul16(crShare, cb) : mulWrap<4>(crShare, cb), 10);
        const Lanes cbGain = divPow2<4>(Narrow ? mul16(cbShare, cr) : mulWrap<4>(cbShare, cr), 10);
        cr = addWrap<4>(cr, crGain);
        cb = addWrap<4>(cb, cbGain);
    }
    store<4>(p1 + x, cr);
    store<4>(p2 + x, cb);
}

} // namespace colour_lanes

#endif

#ifdef KV_X86_SIMD
// Eight columns of the colour step in vector lanes (compiled into the AVX2
// entry), step by step as the plain colour column: the sums and products
// wrap in unsigned lanes as the 32-bit registers do (R, G and B are 16-bit
// values after the tone curve, so the differences' sums are exact),
// divisions by powers of two truncate toward zero, and the division by 604
// is kvDivide604's product, written in the lanes' own vector type.
namespace colour_wide {

using namespace kv::lanes;
using V = LaneVector<8>;
using U = ULaneVector<8>;
typedef double Doubles __attribute__((vector_size(8 * sizeof(double))));

// The table's entries at the lanes' indexes, built lane by lane in the
// registers (faster here than kv::lanes::lookUp's pass through memory).
template <class T> KV_LANES_INLINE V lookUp8(const T *table, V at) {
    return V{table[at[0]], table[at[1]], table[at[2]], table[at[3]],
             table[at[4]], table[at[5]], table[at[6]], table[at[7]]};
}

// v / 604 toward zero: the product with the double nearest 1/604, truncated.
KV_LANES_INLINE V divide604(V v) {
    const Doubles quotient = __builtin_convertvector(v, Doubles) * (1.0 / 604.0);
    return __builtin_convertvector(quotient, V);
}

template <bool Graded>
KV_LANES_INLINE void eightColumns(int32_t *p0, int32_t *p1, int32_t *p2, int32_t x,
                                  const ColourLineConstants &k) {
    const U y = U(load<8>(p0 + x)), cr0 = U(load<8>(p1 + x)), cb0 = U(load<8>(p2 + x));
    const V green = divide604(V(604u * y - 307u * cr0 - 113u * cb0));
    V r = clampLanes<8>(V(y + cr0 - uint32_t(k.blackR)), -512, 8191);
    V g = clampLanes<8>(V(U(green) - uint32_t(k.blackG)), -512, 8191);
    V b = clampLanes<8>(V(y + cb0 - uint32_t(k.blackB)), -512, 8191);
    if (Graded) {
        r = lookUp8(k.tone, r + 512);
        g = lookUp8(k.tone, g + 512);
        b = lookUp8(k.tone, b + 512);
    }
    const U ur = U(r), ug = U(g), ub = U(b);
    V cr = clampLanes<8>(divPow2<8>(V(512u * ur - 429u * ug - 83u * ub), 10), -4096, 4095);
    V cb = clampLanes<8>(divPow2<8>(V(512u * ub - 340u * ug - 172u * ur), 10), -4096, 4095);
    store<8>(p0 + x, r);
    if (Graded) {
        const V gain = lookUp8(k.sat, maxLanes<8>(absLanes<8>(cr), absLanes<8>(cb)) >> 5);
        cr = divPow2<8>(mulWrap<8>(cr, gain), 7);
        cb = divPow2<8>(mulWrap<8>(cb, gain), 7);
        const V crShare =
            select<8>(cb < splat<8>(0), splat<8>(k.hue.crFromCb[1]), splat<8>(k.hue.crFromCb[0]));
        const V cbShare =
            select<8>(cr < splat<8>(0), splat<8>(k.hue.cbFromCr[1]), splat<8>(k.hue.cbFromCr[0]));
        const V crGain = divPow2<8>(mulWrap<8>(crShare, cb), 10);
        const V cbGain = divPow2<8>(mulWrap<8>(cbShare, cr), 10);
        cr = addWrap<8>(cr, crGain);
        cb = addWrap<8>(cb, cbGain);
    }
    store<8>(p1 + x, cr);
    store<8>(p2 + x, cb);
}

} // namespace colour_wide
#endif

// Steps 2 to 7 over columns x.. of a line: the lanes four columns at a
// time (the narrow multiply-adds where the constants allow them), AVX2's
// eight at a time first; the table lookups bound the line.
template <bool Graded> struct ColourLine {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                             const ColourLineConstants &k) {
        if (Graded && k.narrow) {
            for (; x + 4 <= w; x += 4) colour_lanes::fourColumns<Graded, true>(p0, p1, p2, x, k);
        } else {
            for (; x + 4 <= w; x += 4) colour_lanes::fourColumns<Graded, false>(p0, p1, p2, x, k);
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, int32_t *p0, int32_t *p1, int32_t *p2,
                                            int32_t w, const ColourLineConstants k) {
        for (; x + 8 <= w; x += 8) colour_wide::eightColumns<Graded>(p0, p1, p2, x, k);
        return sse2Lanes(x, p0, p1, p2, w, k);
    }
#endif
    static void plain(int32_t x, int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                      const ColourLineConstants &k) {
        for (; x < w; ++x) colourColumn<Graded>(p0, p1, p2, x, k);
    }
};

} // namespace

bool narrowGrading(const HueShares &hue, const int32_t *sat) {
    for (const int32_t share : {hue.crFromCb[0], hue.crFromCb[1], hue.cbFromCr[0], hue.cbFromCr[1]})
        if (share < -32768 || share > 32767) return false;
    int32_t outside = 0;
    for (int32_t i = 0; i < 256; ++i) outside |= (sat[i] < -1023) | (sat[i] > 1023);
    return outside == 0;
}

void colourSystemLine(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                      const ColourLineConstants &k, bool graded, KvLaneSet set) {
    if (graded)
        kv::lanes::run<ColourLine<true>>(set, 0, p0, p1, p2, w, k);
    else
        kv::lanes::run<ColourLine<false>>(set, 0, p0, p1, p2, w, k);
}

} // namespace kv::img::older
