#include "JC2/jc2ColourStages.h"

#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneKernels.h"

#include <cassert>
#include <cmath>
#include <initializer_list>

namespace kv::img::jc2 {

namespace {

constexpr int16_t kMedianOff = -1;
constexpr int32_t kExposureLimit = 20;

// Where the chroma suppression's settings lie in their slices (bytes).
constexpr uint32_t kPositiveBlueByte = 0; // chroma level values
constexpr uint32_t kPositiveRedByte = 2;
constexpr uint32_t kOtherBlueByte = 4;
constexpr uint32_t kOtherRedByte = 6;
constexpr uint32_t kWeightingByte = 0; // chroma values
constexpr uint32_t kOffsetP0Byte = 8;
constexpr uint32_t kOffsetHByte = 10;
constexpr uint32_t kOffsetP3Byte = 12;

using older::clamp32;

// a x m on a 32-bit register, shifted right by s (toward minus infinity).
inline int32_t mulShift(int32_t a, int32_t m, uint32_t s) {
    return kvShiftRight(kvWrapMul32(a, m), s);
}

inline int32_t quarter(int32_t v) { return kvShiftRight(v, 2); }

// v rounded up to even: (v + 1) & ~1, on a 32-bit register.
inline int32_t evenUp(int32_t v) { return kvWrapAdd32(v, 1) & ~1; }

// The median path's coefficients: m0, m2, m8, m10 for the differences,
// m4..m7 for the luminance.
struct QuarterMatrix {
    int32_t m0, m2, m8, m10, m4, m5, m6, m7;
};

// Column x of the median path on quarter samples: the differences in
// 1/2048 and the luminance terms in 1/512 of a quarter, each term rounded up
// to even before the sum is brought down to a multiple of 4.
inline void quarterMatrixColumn(const int32_t *m0, const int32_t *m1, const int32_t *p0,
                                const int32_t *p1, const int32_t *p2, const int32_t *p3,
                                QuarterMatrix c, int32_t *luma, int32_t *cr, int32_t *cb,
                                int32_t x) {
    const int32_t q0 = quarter(m0[x]), q1 = quarter(m1[x]);
    cr[x] = kvWrapMul32(kvWrapAdd32(mulShift(q0, c.m0, 11), mulShift(q1, c.m2, 11)), 4);
    cb[x] = kvWrapMul32(kvWrapAdd32(mulShift(q0, c.m8, 11), mulShift(q1, c.m10, 11)), 4);
    const int32_t t4 = mulShift(quarter(p0[x]), c.m4, 9);
    const int32_t t5 = mulShift(quarter(p1[x]), c.m5, 9);
    const int32_t t6 = mulShift(quarter(p3[x]), c.m6, 9);
    const int32_t t7 = mulShift(quarter(p2[x]), c.m7, 9);
    const int32_t high = kvWrapAdd32(kvWrapAdd32(evenUp(t6), t7), 1) & ~3;
    luma[x] = kvWrapAdd32(kvWrapAdd32(high, evenUp(t5)), evenUp(t4)) & ~3;
}

#ifdef KV_X86_SIMD
// The median path N columns at a time in vector lanes (SSE2 four, AVX2
// eight), as quarterMatrixColumn: products and sums wrap in unsigned lanes
// as the 32-bit register does, shifts are arithmetic. Answers the first
// column not done.
namespace matrix_lanes {

using namespace kv::lanes;

// q(v) x m >> s, the product on a 32-bit register.
template <int N>
KV_LANES_INLINE LaneVector<N> term(const int32_t *v, int32_t x, LaneVector<N> m, int32_t s) {
    return mulWrap<N>(load<N>(v + x) >> 2, m) >> s;
}
template <int N> KV_LANES_INLINE LaneVector<N> evenUp(LaneVector<N> v) {
    return addWrap<N>(v, splat<N>(1)) & ~1;
}

template <int N>
KV_LANES_INLINE int32_t columns(int32_t x, const int32_t *m0, const int32_t *m1,
                                const int32_t *const (&p)[4], QuarterMatrix c, int32_t w,
                                int32_t *luma, int32_t *cr, int32_t *cb) {
    using V = LaneVector<N>;
    const int32_t *p0 = p[0], *p1 = p[1], *p2 = p[2], *p3 = p[3];
    const V k0 = splat<N>(c.m0), k2 = splat<N>(c.m2), k8 = splat<N>(c.m8), k10 = splat<N>(c.m10);
    const V k4 = splat<N>(c.m4), k5 = splat<N>(c.m5), k6 = splat<N>(c.m6), k7 = splat<N>(c.m7);
    for (; x + N <= w; x += N) {
        const V red = addWrap<N>(term<N>(m0, x, k0, 11), term<N>(m1, x, k2, 11));
        const V blue = addWrap<N>(term<N>(m0, x, k8, 11), term<N>(m1, x, k10, 11));
        store<N>(cr + x, LaneVector<N>(ULaneVector<N>(red) << 2));
        store<N>(cb + x, LaneVector<N>(ULaneVector<N>(blue) << 2));
        const V t4 = term<N>(p0, x, k4, 9), t5 = term<N>(p1, x, k5, 9);
        const V t6 = term<N>(p3, x, k6, 9), t7 = term<N>(p2, x, k7, 9);
        const V high = addWrap<N>(addWrap<N>(evenUp<N>(t6), t7), splat<N>(1)) & ~3;
        store<N>(luma + x, addWrap<N>(addWrap<N>(high, evenUp<N>(t5)), evenUp<N>(t4)) & ~3);
    }
    return x;
}

} // namespace matrix_lanes
#endif

// The median path over columns x..
struct QuarterMatrixLine {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *m0, const int32_t *m1,
                                         const int32_t *const (&p)[4], QuarterMatrix c, int32_t w,
                                         int32_t *luma, int32_t *cr, int32_t *cb) {
        return matrix_lanes::columns<N>(x, m0, m1, p, c, w, luma, cr, cb);
    }
#endif
    static void plain(int32_t x, const int32_t *m0, const int32_t *m1, const int32_t *const (&p)[4],
                      QuarterMatrix c, int32_t w, int32_t *luma, int32_t *cr, int32_t *cb) {
        for (; x < w; ++x) quarterMatrixColumn(m0, m1, p[0], p[1], p[2], p[3], c, luma, cr, cb, x);
    }
};

// A luminance offset of the chroma values: the word x 64, modulo 65536.
inline int32_t offsetOf(int16_t word) {
    return int32_t((uint32_t(uint16_t(word)) * 64u) & 0xFFFFu);
}

// (s[x-1] + 2 s[x] + s[x+1] - o) / 64 on a 32-bit register.
inline int32_t smoothed(const int32_t *s, int32_t x, int32_t o) {
    const uint32_t sum = uint32_t(s[x - 1]) + 2 * uint32_t(s[x]) + uint32_t(s[x + 1]) - uint32_t(o);
    return int32_t(sum) / 64;
}

// A colour difference times its sign's level gain and the curve's gain G,
// brought to a multiple of 4.
inline int32_t suppressed(int32_t c, int32_t positiveGain, int32_t otherGain, int32_t curveGain) {
    const int32_t g = c > 0 ? positiveGain : otherGain;
    const int32_t t = kvShiftRight(kvWrapMul32(g, curveGain), 7);
    const int32_t v = mulShift(quarter(c), t, 5);
    return kvWrapAdd32(v & ~1, 2) & ~3;
}

using ChromaLine = ChromaSuppressLine;
using ChromaConstants = ChromaSuppressConstants;

// Columns x..x+N-1 (inside 1..W-2), step by step through local copies that
// nothing else can reach, so that the steps without the curve's lookup are
// one vector's work for N = 4.
template <int32_t N>
inline void chromaColumns(const ChromaLine &l, int32_t x, const ChromaConstants &k) {
    const int32_t o0 = k.o0, oH = k.oH, o3 = k.o3;
    int32_t h[N], level[N], gain[N], cr[N], cb[N];
    for (int32_t i = 0; i < N; ++i) {
        const int32_t a = smoothed(l.p0, x + i, o0);
        const int32_t c = smoothed(l.p3, x + i, o3);
        h[i] = kvWrapSub32(l.h[x + i], oH);
        const int32_t sum =
            k.weighted ? kvWrapAdd32(kvWrapMul32(kvWrapAdd32(a, kvWrapMul32(2, h[i] / 64)), 19),
                                     kvWrapMul32(7, c)) /
                             64
                       : kvWrapAdd32(kvWrapAdd32(h[i] / 64, kvWrapMul32(2, c)), a) / 4;
        level[i] = clamp32(sum, 0, CChromaSuppressComp::kTableSize - 1);
    }
    for (int32_t i = 0; i < N; ++i) gain[i] = k.table[level[i]];
    const int32_t redUp = k.redUp, redOther = k.redOther;
    const int32_t blueUp = k.blueUp, blueOther = k.blueOther;
    for (int32_t i = 0; i < N; ++i) {
        cr[i] = suppressed(l.c1[x + i], redUp, redOther, gain[i]);
        cb[i] = suppressed(l.c2[x + i], blueUp, blueOther, gain[i]);
    }
    for (int32_t i = 0; i < N; ++i) l.cr[x + i] = cr[i], l.cb[x + i] = cb[i], l.third[x + i] = h[i];
}

#ifdef KV_X86_SIMD
// N columns at a time in vector lanes (SSE2 four, AVX2 eight), step by
// step as chromaColumns: sums and products wrap in unsigned lanes as the
// 32-bit register does, divisions by powers of two truncate toward zero
// explicitly, shifts are arithmetic. The curve's lookup stays per column.
namespace chroma_lanes {

using namespace kv::lanes;

// (s[x-1] + 2 s[x] + s[x+1] - o) / 64.
template <int N> KV_LANES_INLINE LaneVector<N> smoothed(const int32_t *s, int32_t x, uint32_t o) {
    using U = ULaneVector<N>;
    return divPow2<N>(
        LaneVector<N>(U(load<N>(s + x - 1)) + 2u * U(load<N>(s + x)) + U(load<N>(s + x + 1)) - o),
        6);
}

template <int N>
KV_LANES_INLINE LaneVector<N> suppressed(LaneVector<N> c, LaneVector<N> positiveGain,
                                         LaneVector<N> otherGain, LaneVector<N> curveGain) {
    const LaneVector<N> g = select<N>(c > 0, positiveGain, otherGain);
    const LaneVector<N> t = mulWrap<N>(g, curveGain) >> 7;
    const LaneVector<N> v = mulWrap<N>(c >> 2, t) >> 5;
    return addWrap<N>(v & ~1, splat<N>(2)) & ~3;
}

constexpr int32_t kChunk = 256; // columns taken between two lookups, a multiple of 8

// Columns from 1 to the last whole vector inside 1..w-2, in chunks: the
// curve's levels of a chunk, their gains in one run of scalar loads, then
// the suppression. Answers the first column not done.
template <int N>
KV_LANES_INLINE int32_t columns(int32_t from, const ChromaLine &l, int32_t w,
                                const ChromaConstants &k) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const V redUp = splat<N>(k.redUp), redOther = splat<N>(k.redOther);
    const V blueUp = splat<N>(k.blueUp), blueOther = splat<N>(k.blueOther);
    const V lowest = splat<N>(0), highest = splat<N>(CChromaSuppressComp::kTableSize - 1);
    alignas(32) int32_t gains[kChunk]; // the curve's levels, then its gains
    const int32_t inside = w - 1 - from;
    const int32_t end = from + (inside > 0 ? inside - inside % N : 0);
    for (int32_t x0 = from; x0 < end; x0 += kChunk) {
        const int32_t n = end - x0 < kChunk ? end - x0 : kChunk;
        for (int32_t i = 0; i < n; i += N) {
            const int32_t x = x0 + i;
            const V a = smoothed<N>(l.p0, x, uint32_t(k.o0));
            const V c = smoothed<N>(l.p3, x, uint32_t(k.o3));
            const V h = V(U(load<N>(l.h + x)) - uint32_t(k.oH));
            const U h64 = U(divPow2<N>(h, 6));
            const V sum = k.weighted ? divPow2<N>(V((U(a) + 2u * h64) * 19u + 7u * U(c)), 6)
                                     : divPow2<N>(V(h64 + 2u * U(c) + U(a)), 2);
            const V above = sum > lowest ? sum : lowest;
            store<N>(gains + i, above < highest ? above : highest);
            store<N>(l.third + x, h);
        }
        tableEntriesInPlace(k.table, gains, n);
        for (int32_t i = 0; i < n; i += N) {
            const int32_t x = x0 + i;
            const V g = load<N>(gains + i);
            store<N>(l.cr + x, suppressed<N>(load<N>(l.c1 + x), redUp, redOther, g));
            store<N>(l.cb + x, suppressed<N>(load<N>(l.c2 + x), blueUp, blueOther, g));
        }
    }
    return end;
}

} // namespace chroma_lanes
#endif

// The suppression of columns x.. short of the last.
struct ChromaSuppress {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const ChromaLine &l, int32_t w,
                                         const ChromaConstants &k) {
        return chroma_lanes::columns<N>(x, l, w, k);
    }
#endif
    static void plain(int32_t x, const ChromaLine &l, int32_t w, const ChromaConstants &k) {
        for (; x + 4 <= w - 1; x += 4) chromaColumns<4>(l, x, k);
        for (; x < w - 1; ++x) chromaColumns<1>(l, x, k);
    }
};

} // namespace

// Out of line, so that the lanes that call it do not turn it into a
// hardware gather (slower here than the loads).
__attribute__((noinline)) void tableEntriesInPlace(const int32_t *table, int32_t *at, int32_t n) {
#pragma GCC unroll 4
    for (int32_t i = 0; i < n; ++i) at[i] = table[at[i]];
}

void quarterMatrixLine(const int32_t *m0, const int32_t *m1, const int32_t *const (&p)[4],
                       const int16_t (&m)[12], int32_t w, int32_t *luma, int32_t *cr, int32_t *cb,
                       KvLaneSet set) {
    const QuarterMatrix c = {m[0], m[2], m[8], m[10], m[4], m[5], m[6], m[7]};
    kv::lanes::run<QuarterMatrixLine>(set, 0, m0, m1, p, c, w, luma, cr, cb);
}

void chromaSuppressLine(const ChromaSuppressLine &l, int32_t w, const ChromaSuppressConstants &k,
                        KvLaneSet set) {
    if (w <= 0) return;
    for (int32_t x : {0, w - 1}) {
        l.cr[x] = l.cb[x] = 0;
        l.third[x] = kvWrapSub32(l.h[x], k.oH);
    }
    kv::lanes::run<ChromaSuppress>(set, 1, l, w, k);
}

CMatrix4x3Comp::CMatrix4x3Comp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                               const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 3), settings_(settings) {
    kind_ = kKindMatrix4x3;
}

Status CMatrix4x3Comp::Process(int32_t first, int32_t last) {
    int16_t m[12];
    for (int32_t i = 0; i < 12; ++i) {
        m[i] = settings_.develop.neutral == 1 ? older::kNeutralMatrix[i]
                                              : settings_.colorMatrix[size_t(i)];
    }
    const bool fromMedian = settings_.develop.medianSwitch != kMedianOff;
    return older::matrixLines(*this, m, fromMedian, first, last, quarterMatrixLine);
}

older::ChromaSuppressFields chromaFieldsOf(const TableSlice<16> &row) {
    int32_t words[9] = {0};
    for (uint32_t k = 0; k < 8; ++k) words[k + 1] = row.words[k];
    return older::chromaFieldsFromRow(words);
}

CChromaSuppressComp::CChromaSuppressComp(const char *name, int32_t width, int32_t height,
                                         const StageSettings &settings)
    : CComponent(name, 1, width, height, 4, 3), settings_(settings) {
    kind_ = kKindChromaSuppress;
}

CChromaSuppressComp::~CChromaSuppressComp() { (void)kvlFree(table_); }

Status CChromaSuppressComp::SetExposure(int32_t e) {
    if (e < -kExposureLimit || e > kExposureLimit) return status::BadArgument;
    if (e < 0) exposure_ = float(std::pow(2.0, e / 10.0));
    return status::Ok;
}

int32_t *CChromaSuppressComp::allocateTable() {
    return static_cast<int32_t *>(kvlAllocUninit(kTableSize * sizeof(int32_t)));
}

Status CChromaSuppressComp::BuildGainTable() {
    older::ChromaGainCurve curve;
    const Status set = curve.Set(chromaFieldsOf(settings_.chromaSuppressRow), kJc2ChromaCurve);
    if (set != status::Ok) return set;
    int32_t *t = allocateTable();
    if (t == nullptr) return status::NoMemory;
    curve.Fill(t);
    // A negative exposure squeezes the curve toward lower luminance: entry
    // i moves to trunc(i x f), the later of two entries landing on one
    // place winning, and the places beyond the last are 0. The factor lies
    // inside (0, 1), so every entry moves to a place at or below its own.
    const double f = exposure_;
    if (f != 0) {
        assert(f > 0 && f < 1);
        double r = 0;
        for (int32_t i = 0; i < kTableSize; ++i) {
            const auto to = int32_t(r);
            if (to <= i) t[to] = t[i];
            r += f;
        }
        for (int64_t j = int64_t(r); j < kTableSize; ++j) t[j] = 0;
    }
    table_ = t;
    return status::Ok;
}

Status CChromaSuppressComp::Process(int32_t first, int32_t last) {
    const bool neutral = settings_.develop.neutral == 1;
    const TableSlice<8> &levels = settings_.chromaLevelValues;
    const int32_t blueUp = neutral ? 128 : levels.at(kPositiveBlueByte);
    const int32_t redUp = neutral ? 128 : levels.at(kPositiveRedByte);
    const int32_t blueOther = neutral ? 128 : levels.at(kOtherBlueByte);
    const int32_t redOther = neutral ? 128 : levels.at(kOtherRedByte);
    if (table_ == nullptr) {
        if (buildStatus_ != status::Ok) return buildStatus_;
        buildStatus_ = BuildGainTable();
        if (buildStatus_ != status::Ok) return buildStatus_;
    }
    const TableSlice<24> &values = settings_.chromaValues;
    const bool weighted = values.at(kWeightingByte) != 0;
    const int32_t o0 = offsetOf(values.at(kOffsetP0Byte));
    const int32_t oH = offsetOf(values.at(kOffsetHByte));
    const int32_t o3 = offsetOf(values.at(kOffsetP3Byte));
    const ChromaConstants k = {o0, oH, o3, weighted, redUp, redOther, blueUp, blueOther, table_};
    return older::chromaSuppressLines<3>(
        *this, first, last, [&](const older::ChromaSuppressRows &l, int32_t w) -> Status {
            chromaSuppressLine(l, w, k, laneSet());
            return status::Ok;
        });
}

} // namespace kv::img::jc2
