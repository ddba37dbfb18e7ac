#include "JC2/jc2ApcStages.h"

#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>

namespace kv::img::jc2 {

namespace {

// Where the detail stages' settings lie in the detail row (bytes).
constexpr uint32_t kVApcCodeByte = 6;
constexpr uint32_t kVApcCheckByte = 8;
constexpr uint32_t kRApcVerticalByte = 10;
constexpr uint32_t kRApcHorizontal0Byte = 12;
constexpr uint32_t kRApcHorizontal1Byte = 14;
constexpr uint32_t kRApcWeightByte = 16;
constexpr uint32_t kHApcSpec0Byte = 20;
constexpr uint32_t kHApcSpec1Byte = 36;
constexpr uint32_t kVApcSpecByte = 52;
constexpr uint32_t kRApcSpecByte = 68;
constexpr uint32_t kBcTableByte = 150;
constexpr uint32_t kBcCheckByte = 168;
constexpr uint32_t kBcIndexLimitByte = 170;
constexpr uint32_t kBcBandFactorByte = 172;
constexpr uint32_t kBcReducedFactorByte = 174;

constexpr int32_t kMaxQuotient = kApcLutEntries - 1;

using older::clamp32;

// The low 16 bits as a signed value.
inline int32_t sx16(int64_t v) { return kvWrap16(v); }

} // namespace

ApcLutSpec apcLutSpecAt(const TableSlice<176> &row, uint32_t byte) {
    ApcLutSpec s{};
    for (uint32_t k = 0; k < 8; ++k) s[k] = row.at(byte + 2 * k);
    return s;
}

void BuildApcLut(const ApcLutSpec &s, int16_t *table) {
    // The segment ends as the words give them; only the loops' bounds are
    // kept inside the table, the products take the ends as they are (a
    // negative first end starts the second segment part way up its line).
    const int32_t e1 = 32 * int32_t(s[2]), e2 = 32 * int32_t(s[5]);
    const int32_t firstEnd = clamp32(e1, 0, kApcLutEntries);
    const int32_t secondEnd = std::max(firstEnd, clamp32(e2, 0, kApcLutEntries));
    for (int32_t k = 0; k < firstEnd; ++k) table[k] = int16_t(sx16((2 * s[1] * k) / 8) / 4);
    // 2 s3 (k - e1) and 2 s6 (k - e2) can pass 32 bits for ends far below
    // 0: they wrap there before they are divided.
    for (int32_t k = firstEnd; k < secondEnd; ++k)
        table[k] =
            int16_t(sx16(kvWrapDiv32(2 * int64_t{s[3]} * (int64_t{k} - e1), 8) + 32 * s[4]) / 4);
    for (int32_t k = secondEnd; k < kApcLutEntries; ++k)
        table[k] =
            int16_t(sx16(kvWrapDiv32(2 * int64_t{s[6]} * (int64_t{k} - e2), 4096) + 32 * s[7]) / 4);
}

namespace {

// The lookup with the quotient's divisor known to the compiler (no
// division instruction per column).
template <int32_t Half>
void applyLut(int32_t width, const int16_t *table, const int32_t *source, int32_t *target,
              const int32_t *coring, int32_t strength) {
    for (int32_t x = 0; x < width; ++x) {
        const int32_t q = clamp32(source[x] / Half, -kApcLutEntries, kMaxQuotient);
        const int32_t c = kvWrapMul32(strength, coring[x]) / 8;
        const int32_t sign = q >> 31; // -1 or 0: a mask, not a branch
        const int32_t i = clamp32(kvWrapSub32((q ^ sign) - sign, c), 0, kMaxQuotient);
        const int32_t entry = table[i];
        target[x] = (entry ^ sign) - sign;
    }
}

#ifdef KV_X86_SIMD
using kv::lanes::LaneVector;

using kv::lanes::lookUp;

// The table indexes of N details as applyLut forms them, and their signs
// (-1 or 0 a lane): the quotient by a power of two truncates toward zero
// explicitly, the coring's product wraps as the 32-bit register does.
template <int N, int Shift>
KV_LANES_INLINE LaneVector<N> lutIndexes(LaneVector<N> detail, LaneVector<N> coring,
                                         LaneVector<N> strength, LaneVector<N> &sign) {
    using namespace kv::lanes;
    const LaneVector<N> q = clampLanes<N>(divPow2<N>(detail, Shift), -kApcLutEntries, kMaxQuotient);
    const LaneVector<N> c = divPow2<N>(mulWrap<N>(strength, coring), 3);
    sign = q >> 31;
    return clampLanes<N>(subWrap<N>((q ^ sign) - sign, c), 0, kMaxQuotient);
}

// Columns x.. of applyLut four at a time, the lookups per column; returns
// the first column not done.
template <int Shift>
KV_LANES_INLINE int32_t applyLutLanes4(int32_t x, int32_t width, const int16_t *table,
                                       const int32_t *source, int32_t *target,
                                       const int32_t *coring, int32_t strength) {
    using namespace kv::lanes;
    using V = LaneVector<4>;
    const V k = splat<4>(strength);
    for (; x + 4 <= width; x += 4) {
        V sign;
        const V i = lutIndexes<4, Shift>(load<4>(source + x), load<4>(coring + x), k, sign);
        // Details the coring takes whole (index 0 in every lane) need no
        // lookups.
        const V entry = noneSet<4>(i) ? splat<4>(table[0]) : lookUp<4>(table, i);
        store<4>(target + x, (entry ^ sign) - sign);
    }
    return x;
}

// Four entries of a 16-bit table at the indexes (each within 0..2^31 - 1)
// of a half vector, packed into one word with the first lowest.
KV_AVX2_TARGET KV_LANES_INLINE uint64_t fourEntries(const int16_t *table, __m128i at) {
    const uint64_t a = uint64_t(_mm_cvtsi128_si64(at)), b = uint64_t(_mm_extract_epi64(at, 1));
    return uint64_t(uint16_t(table[uint32_t(a)])) | uint64_t(uint16_t(table[a >> 32])) << 16 |
           uint64_t(uint16_t(table[uint32_t(b)])) << 32 | uint64_t(uint16_t(table[b >> 32])) << 48;
}

// The entries at eight such indexes, sign-extended. The indexes leave the
// vector two at a time and the entries come back four at a time, where a
// lane insert per entry would queue every one on the one shuffle port.
KV_AVX2_TARGET KV_LANES_INLINE __m256i lookUp16Avx2(const int16_t *table, __m256i at) {
    const __m128i packed =
        _mm_set_epi64x(int64_t(fourEntries(table, _mm256_extracti128_si256(at, 1))),
                       int64_t(fourEntries(table, _mm256_castsi256_si128(at))));
    return _mm256_cvtepi16_epi32(packed);
}

// v / 2^S truncated toward zero in eight lanes: negative values first take
// 2^S - 1.
template <int S> KV_AVX2_TARGET KV_LANES_INLINE __m256i quotientAvx2(__m256i v) {
    if constexpr (S == 0)
        return v;
    else
        return _mm256_srai_epi32(
            _mm256_add_epi32(v, _mm256_srli_epi32(_mm256_srai_epi32(v, 31), 32 - S)), S);
}

// lutIndexes in eight lanes, with the clamps as lane minima and maxima and
// the magnitude as one instruction.
template <int Shift>
KV_AVX2_TARGET KV_LANES_INLINE __m256i lutIndexesAvx2(__m256i detail, __m256i coring,
                                                      __m256i strength, __m256i &sign) {
    const __m256i q = _mm256_min_epi32(
        _mm256_max_epi32(quotientAvx2<Shift>(detail), _mm256_set1_epi32(-kApcLutEntries)),
        _mm256_set1_epi32(kMaxQuotient));
    const __m256i c = quotientAvx2<3>(_mm256_mullo_epi32(strength, coring));
    sign = _mm256_srai_epi32(q, 31);
    return _mm256_min_epi32(
        _mm256_max_epi32(_mm256_sub_epi32(_mm256_abs_epi32(q), c), _mm256_setzero_si256()),
        _mm256_set1_epi32(kMaxQuotient));
}

// Eight details through the table as applyLut, an index 0 in every lane
// without lookups as in four.
template <int Shift>
KV_AVX2_TARGET KV_LANES_INLINE __m256i lutAvx2(const int16_t *table, __m256i detail, __m256i coring,
                                               __m256i strength) {
    __m256i sign;
    const __m256i i = lutIndexesAvx2<Shift>(detail, coring, strength, sign);
    const __m256i entry =
        _mm256_testz_si256(i, i) ? _mm256_set1_epi32(table[0]) : lookUp16Avx2(table, i);
    return _mm256_sub_epi32(_mm256_xor_si256(entry, sign), sign);
}

KV_AVX2_TARGET KV_LANES_INLINE __m256i loadAvx2(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
KV_AVX2_TARGET KV_LANES_INLINE void storeAvx2(int32_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// Columns x.. of applyLut eight at a time.
template <int Shift>
KV_AVX2_TARGET KV_LANES_INLINE int32_t applyLutLanes8(int32_t x, int32_t width,
                                                      const int16_t *table, const int32_t *source,
                                                      int32_t *target, const int32_t *coring,
                                                      int32_t strength) {
    const __m256i k = _mm256_set1_epi32(strength);
    for (; x + 8 <= width; x += 8)
        storeAvx2(target + x, lutAvx2<Shift>(table, loadAvx2(source + x), loadAvx2(coring + x), k));
    return x;
}

#endif

// The lookup of columns x..: the four- and eight-lane forms take the
// divisors 2 and 8 (the stages' own), with the lookups per column, the
// eight lanes' a 16-bit table's entries four at a time.
struct ApcLut {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, int32_t width, const int16_t *table, const int32_t *source,
                             int32_t *target, const int32_t *coring, int32_t divisor,
                             int32_t strength) {
        return divisor == 2 ? applyLutLanes4<0>(x, width, table, source, target, coring, strength)
                            : applyLutLanes4<2>(x, width, table, source, target, coring, strength);
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, int32_t width, const int16_t *table,
                                            const int32_t *source, int32_t *target,
                                            const int32_t *coring, int32_t divisor,
                                            int32_t strength) {
        return divisor == 2 ? applyLutLanes8<0>(x, width, table, source, target, coring, strength)
                            : applyLutLanes8<2>(x, width, table, source, target, coring, strength);
    }
#endif
    static void plain(int32_t x, int32_t width, const int16_t *table, const int32_t *source,
                      int32_t *target, const int32_t *coring, int32_t divisor, int32_t strength) {
        const int32_t half = divisor / 2;
        source += x, target += x, coring += x, width -= x;
        switch (half) {
        case 1: applyLut<1>(width, table, source, target, coring, strength); return;
        case 4: applyLut<4>(width, table, source, target, coring, strength); return;
        default: break;
        }
        for (int32_t x = 0; x < width; ++x) {
            const int32_t q = clamp32(source[x] / half, -kApcLutEntries, kMaxQuotient);
            const int32_t c = kvWrapMul32(strength, coring[x]) / 8;
            const int32_t sign = q >> 31; // -1 or 0: a mask, not a branch
            const int32_t i = clamp32(kvWrapSub32((q ^ sign) - sign, c), 0, kMaxQuotient);
            const int32_t entry = table[i];
            target[x] = (entry ^ sign) - sign;
        }
    }
};

} // namespace

namespace {

#ifdef KV_X86_SIMD
// BcApcLine's three passes N columns at a time. Each returns the first
// column it has not done.
template <int N>
KV_LANES_INLINE int32_t bcApcLineLanes(int32_t x, int32_t w, const int32_t *const (&l)[7],
                                       int32_t *p) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    for (; x + N <= w; x += N) {
        const V inner = subWrap<N>(
            subWrap<N>(addWrap<N>(load<N>(l[3] + x), load<N>(l[3] + x)), load<N>(l[1] + x)),
            load<N>(l[5] + x));
        const V wide =
            subWrap<N>(addWrap<N>(inner, inner), addWrap<N>(load<N>(l[0] + x), load<N>(l[6] + x)));
        store<N>(p + x, addWrap<N>(wide, addWrap<N>(load<N>(l[2] + x), load<N>(l[4] + x))) >> 3);
    }
    return x;
}

// The band-pass from column 2 on, short of the last two.
template <int N>
KV_LANES_INLINE int32_t bcApcBandLanes(int32_t x, int32_t w, const int32_t *p, int32_t *b) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    for (; x + N <= w - 2; x += N) {
        const V centre = load<N>(p + x);
        const V sides = addWrap<N>(load<N>(p + x - 2), load<N>(p + x + 2));
        store<N>(b + x, divPow2<N>(subWrap<N>(addWrap<N>(centre, centre), sides), 1));
    }
    return x;
}

// The gains from column 1 on, short of the last two (whose band means are
// one-sided).
template <int N>
KV_LANES_INLINE int32_t bcApcGainLanes(int32_t x, int32_t w, const int32_t *luma,
                                       const int16_t *table, int32_t limit, int32_t bandFactor,
                                       int32_t reducedFactor, const int32_t *b, int32_t *p) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const V bandBy = splat<N>(bandFactor), reducedBy = splat<N>(reducedFactor);
    const V limits = splat<N>(limit);
    for (; x + N <= w - 2; x += N) {
        const V sum = addWrap<N>(addWrap<N>(load<N>(b + x - 1), load<N>(b + x)),
                                 addWrap<N>(load<N>(b + x + 1), load<N>(b + x + 2)));
        const V s = divPow2<N>(sum, 2);
        const V i = clampLanes<N>(load<N>(luma + x) >> 6, 0, kBcApcBuffer - 1);
        const V g = lookUp<N>(table, i);
        const V band = mulWrap<N>(bandBy, g) >> 3;
        const V reduced = mulWrap<N>(reducedBy, g) >> 3;
        // Above the band with the index within the limit: the reduced gain.
        store<N>(p + x, select<N>((s > band) & ~(i > limits), reduced, g));
    }
    return x;
}

// The gains eight at a time as in four, with the index clamped by lane
// minima and maxima and the table read as applyLut's.
KV_AVX2_TARGET KV_LANES_INLINE int32_t bcApcGainAvx2(int32_t x, int32_t w, const int32_t *luma,
                                                     const int16_t *table, int32_t limit,
                                                     int32_t bandFactor, int32_t reducedFactor,
                                                     const int32_t *b, int32_t *p) {
    const __m256i bandBy = _mm256_set1_epi32(bandFactor);
    const __m256i reducedBy = _mm256_set1_epi32(reducedFactor);
    const __m256i limits = _mm256_set1_epi32(limit);
    const __m256i last = _mm256_set1_epi32(kBcApcBuffer - 1);
    for (; x + 8 <= w - 2; x += 8) {
        const __m256i sum =
            _mm256_add_epi32(_mm256_add_epi32(loadAvx2(b + x - 1), loadAvx2(b + x)),
                             _mm256_add_epi32(loadAvx2(b + x + 1), loadAvx2(b + x + 2)));
        const __m256i s = quotientAvx2<2>(sum);
        const __m256i i = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_srai_epi32(loadAvx2(luma + x), 6), _mm256_setzero_si256()),
            last);
        const __m256i g = lookUp16Avx2(table, i);
        const __m256i band = _mm256_srai_epi32(_mm256_mullo_epi32(bandBy, g), 3);
        const __m256i reduced = _mm256_srai_epi32(_mm256_mullo_epi32(reducedBy, g), 3);
        // Above the band with the index within the limit: the reduced gain.
        const __m256i useReduced =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(i, limits), _mm256_cmpgt_epi32(s, band));
        storeAvx2(p + x, _mm256_blendv_epi8(g, reduced, useReduced));
    }
    return x;
}

// V-APC's vertical band-pass of code 0 or 5, N columns at a time; returns
// the columns done.
template <int N>
KV_LANES_INLINE int32_t vApcVerticalLanes(int32_t x, int32_t w, int32_t code,
                                          const int32_t *const (&l)[7], int32_t *v) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    for (; x + N <= w; x += N) {
        const V centre = load<N>(l[3] + x), near = addWrap<N>(load<N>(l[1] + x), load<N>(l[5] + x));
        if (code == 0) {
            store<N>(v + x, divPow2<N>(subWrap<N>(addWrap<N>(centre, centre), near), 1));
        } else {
            const V outer = subWrap<N>(addWrap<N>(load<N>(l[0] + x), load<N>(l[6] + x)),
                                       addWrap<N>(load<N>(l[2] + x), load<N>(l[4] + x)));
            const V sum = subWrap<N>(addWrap<N>(mulWrap<N>(centre, splat<N>(8)), outer),
                                     mulWrap<N>(near, splat<N>(4)));
            store<N>(v + x, divPow2<N>(sum, 3));
        }
    }
    return x;
}

// V-APC's smoothing of the N columns from x. They come back through a
// reference: a 32-byte vector returned by value from a helper without AVX2
// into an AVX2 kernel would change the calling convention.
template <int N>
KV_LANES_INLINE void vApcSmoothed(const int32_t *v, int32_t x, LaneVector<N> &smoothed) {
    using namespace kv::lanes;
    const LaneVector<N> centre = load<N>(v + x);
    smoothed = divPow2<N>(
        addWrap<N>(addWrap<N>(load<N>(v + x - 1), load<N>(v + x + 1)), addWrap<N>(centre, centre)),
        1);
}
// V-APC's smoothing from column 2, short of the last two; returns the
// first column not done.
template <int N>
KV_LANES_INLINE int32_t vApcSmoothLanes(int32_t x, int32_t w, const int32_t *v, int32_t *out) {
    for (; x + N <= w - 2; x += N) {
        LaneVector<N> smoothed;
        vApcSmoothed<N>(v, x, smoothed);
        kv::lanes::store<N>(out + x, smoothed);
    }
    return x;
}

// The smoothing eight columns at a time from column x, short of the last
// two, straight through the table (a divisor of 2); returns the first
// column not done.
KV_AVX2_TARGET KV_LANES_INLINE int32_t vApcSmoothLutAvx2(int32_t x, int32_t w, const int32_t *v,
                                                         const int32_t *m, const int16_t *table,
                                                         int32_t strength, int32_t *out) {
    const __m256i k = _mm256_set1_epi32(strength);
    for (; x + 8 <= w - 2; x += 8) {
        LaneVector<8> smoothed;
        vApcSmoothed<8>(v, x, smoothed);
        storeAvx2(out + x, lutAvx2<0>(table, __m256i(smoothed), loadAvx2(m + x), k));
    }
    return x;
}

// H-APC's two band-passes of the N columns from x (at least 3 from either
// end).
template <int N>
KV_LANES_INLINE void hApcBands(const int32_t *p, int32_t x, LaneVector<N> &wide,
                               LaneVector<N> &narrow) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const V centre = load<N>(p + x);
    const V n =
        subWrap<N>(addWrap<N>(centre, centre), addWrap<N>(load<N>(p + x - 2), load<N>(p + x + 2)));
    const V sides = subWrap<N>(addWrap<N>(load<N>(p + x - 3), load<N>(p + x + 3)),
                               addWrap<N>(load<N>(p + x - 1), load<N>(p + x + 1)));
    wide = divPow2<N>(addWrap<N>(mulWrap<N>(n, splat<N>(8)), sides), 4);
    narrow = divPow2<N>(n, 2);
}

// The band-passes N columns at a time from column 3, short of the last
// three; returns the first column not done.
template <int N>
KV_LANES_INLINE int32_t hApcBandLanes(int32_t x, int32_t w, const int32_t *p, int32_t *wide,
                                      int32_t *narrow) {
    for (; x + N <= w - 3; x += N) {
        LaneVector<N> wideBand, narrowBand;
        hApcBands<N>(p, x, wideBand, narrowBand);
        kv::lanes::store<N>(wide + x, wideBand);
        kv::lanes::store<N>(narrow + x, narrowBand);
    }
    return x;
}

// The band-passes eight columns at a time from column 3, short of the last
// three, each straight through its table (a divisor of 8); returns the
// first column not done.
KV_AVX2_TARGET KV_LANES_INLINE int32_t hApcLineAvx2(int32_t x, int32_t w, const int32_t *p,
                                                    const int32_t *m, const int16_t *wideTable,
                                                    int32_t wideStrength,
                                                    const int16_t *narrowTable,
                                                    int32_t narrowStrength, int32_t *wide,
                                                    int32_t *narrow) {
    const __m256i wideBy = _mm256_set1_epi32(wideStrength);
    const __m256i narrowBy = _mm256_set1_epi32(narrowStrength);
    for (; x + 8 <= w - 3; x += 8) {
        LaneVector<8> wideBand, narrowBand;
        hApcBands<8>(p, x, wideBand, narrowBand);
        const __m256i coring = loadAvx2(m + x);
        storeAvx2(wide + x, lutAvx2<2>(wideTable, __m256i(wideBand), coring, wideBy));
        storeAvx2(narrow + x, lutAvx2<2>(narrowTable, __m256i(narrowBand), coring, narrowBy));
    }
    return x;
}

#endif

// BcApcLine's line p from the seven lines, columns x..
struct BcApcLinePass {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, const int32_t *const (&l)[7],
                                         int32_t *p) {
        const older::SevenLinePointers lines(l);
        return bcApcLineLanes<N>(x, w, lines.at, p);
    }
#endif
    static void plain(int32_t x, int32_t w, const int32_t *const (&l)[7], int32_t *p) {
        for (; x < w; ++x) {
            const int32_t wide = kvWrapSub32(
                kvWrapMul32(kvWrapSub32(kvWrapSub32(kvWrapMul32(2, l[3][x]), l[1][x]), l[5][x]), 2),
                kvWrapAdd32(l[0][x], l[6][x]));
            p[x] = kvShiftRight(kvWrapAdd32(wide, kvWrapAdd32(l[2][x], l[4][x])), 3);
        }
    }
};

// BcApcLine's band-pass of columns x.. (x from 2) short of the last two.
struct BcApcBand {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, const int32_t *p, int32_t *b) {
        return bcApcBandLanes<N>(x, w, p, b);
    }
#endif
    static void plain(int32_t x, int32_t w, const int32_t *p, int32_t *b) {
        for (; x < w - 2; ++x)
            b[x] = kvWrapSub32(kvWrapMul32(2, p[x]), kvWrapAdd32(p[x - 2], p[x + 2])) / 2;
    }
};

// BcApcLine's gain of column x of a line of w (the band of a line of four
// or more).
inline void bcApcGainColumn(int32_t x, int32_t w, const int32_t *luma, const int16_t *table,
                            int32_t limit, int32_t bandFactor, int32_t reducedFactor,
                            const int32_t *b, int32_t *p) {
    const int32_t i = clamp32(kvShiftRight(luma[x], 6), 0, kBcApcBuffer - 1);
    const int32_t g = table[i];
    int32_t s = 0;
    if (w >= 4) {
        if (x == 0)
            s = kvWrapAdd32(kvWrapAdd32(b[0], kvWrapMul32(2, b[1])), b[2]) / 4;
        else if (x <= w - 3)
            s = kvWrapAdd32(kvWrapAdd32(b[x - 1], b[x]), kvWrapAdd32(b[x + 1], b[x + 2])) / 4;
        else if (x == w - 2)
            s = kvWrapAdd32(kvWrapAdd32(b[w - 4], b[w - 3]), kvWrapAdd32(b[w - 2], b[w - 1])) / 4;
        else
            s = kvWrapAdd32(kvWrapAdd32(b[w - 3], kvWrapMul32(2, b[w - 2])), b[w - 1]) / 4;
    }
    if (s <= kvShiftRight(bandFactor * g, 3))
        p[x] = g;
    else
        p[x] = i <= limit ? kvShiftRight(reducedFactor * g, 3) : g;
}

// BcApcLine's gains of columns x.. (x from 1, on a line of four or more),
// the lanes short of the last two (whose band means are one-sided); the
// eight lanes clamp the index by lane minima and maxima and read the table
// as the lookups' eight lanes do.
struct BcApcGain {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, int32_t w, const int32_t *luma, const int16_t *table,
                             int32_t limit, int32_t bandFactor, int32_t reducedFactor,
                             const int32_t *b, int32_t *p) {
        return bcApcGainLanes<4>(x, w, luma, table, limit, bandFactor, reducedFactor, b, p);
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, int32_t w, const int32_t *luma,
                                            const int16_t *table, int32_t limit, int32_t bandFactor,
                                            int32_t reducedFactor, const int32_t *b, int32_t *p) {
        return bcApcGainAvx2(x, w, luma, table, limit, bandFactor, reducedFactor, b, p);
    }
#endif
    static void plain(int32_t x, int32_t w, const int32_t *luma, const int16_t *table,
                      int32_t limit, int32_t bandFactor, int32_t reducedFactor, const int32_t *b,
                      int32_t *p) {
        for (; x < w; ++x)
            bcApcGainColumn(x, w, luma, table, limit, bandFactor, reducedFactor, b, p);
    }
};

// V-APC's vertical band-pass of columns x.. into v: the lanes for codes 0
// and 5 (a code without a band-pass gives 0, by the plain steps).
struct VApcVertical {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, int32_t code,
                                         const int32_t *const (&l)[7], int32_t *v) {
        if (code != 0 && code != 5) return x;
        const older::SevenLinePointers lines(l);
        return vApcVerticalLanes<N>(x, w, code, lines.at, v);
    }
#endif
    static void plain(int32_t x, int32_t w, int32_t code, const int32_t *const (&l)[7],
                      int32_t *v) {
        for (; x < w; ++x) v[x] = older::vApcVertical(code, l, x);
    }
};

// V-APC's smoothing of the first two columns (v as it is) and of the
// columns from `from` on.
void vApcSmoothOutsideLanes(int32_t w, const int32_t *v, int32_t *out, int32_t from) {
    for (int32_t x = 0; x < std::min(w, 2); ++x) out[x] = v[x];
    for (int32_t x = std::max(from, 2); x < w; ++x) {
        out[x] = x < w - 2 ? kvWrapAdd32(kvWrapAdd32(v[x - 1], kvWrapMul32(2, v[x])), v[x + 1]) / 2
                           : v[x];
    }
}

// V-APC's smoothing of columns x.. (x from 2).
struct VApcSmooth {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, const int32_t *v, int32_t *out) {
        return vApcSmoothLanes<N>(x, w, v, out);
    }
#endif
    static void plain(int32_t x, int32_t w, const int32_t *v, int32_t *out) {
        vApcSmoothOutsideLanes(w, v, out, x);
    }
};

// V-APC's smoothing straight through its table from column x (2), eight
// lanes on a line of twelve columns or more (where they take at least
// eight, so 2 < x <= w - 2 after them). Other sets and shorter lines leave
// the line to the smoothing and the lookup apart: the plain form does
// nothing and answers x.
struct VApcSmoothLut {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
#ifdef KV_X86_SIMD
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, int32_t w, const int32_t *v,
                                            const int32_t *m, const int16_t *table,
                                            int32_t strength, int32_t *out) {
        return w < 12 ? x : vApcSmoothLutAvx2(x, w, v, m, table, strength, out);
    }
#endif
    static int32_t plain(int32_t x, int32_t, const int32_t *, const int32_t *, const int16_t *,
                         int32_t, int32_t *) {
        return x;
    }
};

// The first and last three columns of H-APC's band-passes, which are 0,
// and its columns from `from` on short of the last three.
void hApcBandsOutsideLanes(int32_t w, const int32_t *p, int32_t *wide, int32_t *narrow,
                           int32_t from) {
    for (int32_t x = 0; x < std::min(w, 3); ++x) wide[x] = narrow[x] = 0;
    for (int32_t x = std::max(w - 3, 3); x < w; ++x) wide[x] = narrow[x] = 0;
    for (int32_t x = from; x < w - 3; ++x) {
        const int32_t n = kvWrapSub32(kvWrapMul32(2, p[x]), kvWrapAdd32(p[x - 2], p[x + 2]));
        const int32_t sides =
            kvWrapSub32(kvWrapAdd32(p[x - 3], p[x + 3]), kvWrapAdd32(p[x - 1], p[x + 1]));
        wide[x] = kvWrapAdd32(kvWrapMul32(8, n), sides) / 16;
        narrow[x] = n / 4;
    }
}

// H-APC's band-passes of columns x.. (x from 3) short of the last three.
struct HApcBand {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t w, const int32_t *p, int32_t *wide,
                                         int32_t *narrow) {
        return hApcBandLanes<N>(x, w, p, wide, narrow);
    }
#endif
    static void plain(int32_t x, int32_t w, const int32_t *p, int32_t *wide, int32_t *narrow) {
        hApcBandsOutsideLanes(w, p, wide, narrow, x);
    }
};

// H-APC's band-passes straight through their tables from column x (3),
// eight lanes; other sets leave the line to the band-passes and the
// lookups apart: the plain form does nothing and answers x.
struct HApcBandLut {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
#ifdef KV_X86_SIMD
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, int32_t w, const int32_t *p,
                                            const int32_t *m, const int16_t *wideTable,
                                            int32_t wideStrength, const int16_t *narrowTable,
                                            int32_t narrowStrength, int32_t *wide,
                                            int32_t *narrow) {
        return hApcLineAvx2(x, w, p, m, wideTable, wideStrength, narrowTable, narrowStrength, wide,
                            narrow);
    }
#endif
    static int32_t plain(int32_t x, int32_t, const int32_t *, const int32_t *, const int16_t *,
                         int32_t, const int16_t *, int32_t, int32_t *, int32_t *) {
        return x;
    }
};
} // namespace

void ApplyApcLut(int32_t width, const int16_t *table, const int32_t *source, int32_t *target,
                 const int32_t *coring, int32_t divisor, int32_t strength, KvLaneSet set) {
    kv::lanes::run<ApcLut>(set, 0, width, table, source, target, coring, divisor, strength);
}

void BuildBcApcTable(const std::array<int16_t, 9> &t, int16_t *table) {
    std::fill(table, table + kBcApcBuffer, int16_t(0));
    // Each segment: base + ((slope x (k - start)) >> shift), modulo 2^16.
    const auto segment = [&](int32_t from, int32_t to, int32_t base, int32_t slope,
                             uint32_t shift) {
        for (int32_t k = from; k < to; ++k)
            table[k] = int16_t(sx16(base + kvShiftRight(kvWrapMul32(slope, k - from), shift)));
    };
    segment(0, 64, t[0], t[1], 5);
    segment(64, 256, t[2], t[3], 6);
    segment(256, 512, t[4], t[5], 6);
    segment(512, kBcApcEntries, t[6], t[7], 7);
    for (int32_t k = 0; k < kBcApcEntries; ++k) {
        const int32_t e = table[k];
        table[k] = int16_t(sx16(t[8] == 0 ? 2 * e : 2 * kvShiftRight(e * t[8], 6)));
    }
}

Status CJc2ApcStage::lut(Lut &lut, uint32_t specByte) {
    if (lut.strength != 0xFFFF) return status::Ok;
    const TableSlice<176> &row = settings_.apcParamRow;
    if (row.at(0) == 0) return status::BadArgument;
    const ApcLutSpec spec = apcLutSpecAt(row, specByte);
    if (spec[0] == 0) return status::BadArgument;
    if (const Status got = lut.table.allocate(kApcLutEntries); got != status::Ok) return got;
    BuildApcLut(spec, lut.table.get());
    lut.table.markBuilt();
    lut.strength = uint16_t(spec[0]);
    return status::Ok;
}

void BcApcLine(int32_t w, const int32_t *const (&l)[7], const int32_t *luma, const int16_t *table,
               int32_t limit, int32_t bandFactor, int32_t reducedFactor, int32_t *b, int32_t *p,
               KvLaneSet set) {
    kv::lanes::run<BcApcLinePass>(set, 0, w, l, p);
    // The band-pass of the line just made; each end by its one-sided
    // difference (a line narrower than four has none).
    if (w < 4) {
        std::fill(b, b + w, 0);
        for (int32_t x = 0; x < w; ++x)
            bcApcGainColumn(x, w, luma, table, limit, bandFactor, reducedFactor, b, p);
        return;
    }
    b[0] = kvWrapSub32(p[0], p[2]);
    b[1] = kvWrapSub32(p[1], p[3]);
    kv::lanes::run<BcApcBand>(set, 2, w, p, b);
    b[w - 2] = kvWrapSub32(p[w - 2], p[w - 4]);
    b[w - 1] = kvWrapSub32(p[w - 1], p[w - 3]);
    bcApcGainColumn(0, w, luma, table, limit, bandFactor, reducedFactor, b, p);
    kv::lanes::run<BcApcGain>(set, 1, w, luma, table, limit, bandFactor, reducedFactor, b, p);
}

void VApcLine(int32_t w, int32_t code, const int32_t *const (&l)[7], int32_t *v, int32_t *out,
              KvLaneSet set) {
    kv::lanes::run<VApcVertical>(set, 0, w, code, l, v);
    kv::lanes::run<VApcSmooth>(set, 2, w, v, out);
}

void VApcLutLine(int32_t w, int32_t code, const int32_t *const (&l)[7], const int32_t *m,
                 const int16_t *table, int32_t strength, int32_t *v, int32_t *out, KvLaneSet set) {
    kv::lanes::run<VApcVertical>(set, 0, w, code, l, v);
    // The columns 2.. the fused lanes took through the table.
    const int32_t x = kv::lanes::run<VApcSmoothLut>(set, 2, w, v, m, table, strength, out);
    if (x == 2) {
        kv::lanes::run<VApcSmooth>(set, 2, w, v, out);
        ApplyApcLut(w, table, out, out, m, 2, strength, set);
        return;
    }
    vApcSmoothOutsideLanes(w, v, out, x);
    ApplyApcLut(2, table, out, out, m, 2, strength, set);
    ApplyApcLut(w - x, table, out + x, out + x, m + x, 2, strength, set);
}

void HApcBandLine(int32_t w, const int32_t *p, int32_t *wide, int32_t *narrow, KvLaneSet set) {
    kv::lanes::run<HApcBand>(set, 3, w, p, wide, narrow);
}

void HApcLine(int32_t w, const int32_t *p, const int32_t *m, const int16_t *wideTable,
              int32_t wideStrength, const int16_t *narrowTable, int32_t narrowStrength,
              int32_t *wide, int32_t *narrow, KvLaneSet set) {
    // The columns 3.. the fused lanes took through the tables.
    const int32_t x = kv::lanes::run<HApcBandLut>(set, 3, w, p, m, wideTable, wideStrength,
                                                  narrowTable, narrowStrength, wide, narrow);
    if (x == 3) {
        HApcBandLine(w, p, wide, narrow, set);
        ApplyApcLut(w, wideTable, wide, wide, m, 8, wideStrength, set);
        ApplyApcLut(w, narrowTable, narrow, narrow, m, 8, narrowStrength, set);
        return;
    }
    // The lanes ran, so 3 <= x <= w - 3: the columns before 3 and from x on.
    hApcBandsOutsideLanes(w, p, wide, narrow, x);
    for (const int32_t from : {0, x}) {
        const int32_t n = from == 0 ? 3 : w - x;
        ApplyApcLut(n, wideTable, wide + from, wide + from, m + from, 8, wideStrength, set);
        ApplyApcLut(n, narrowTable, narrow + from, narrow + from, m + from, 8, narrowStrength, set);
    }
}

CBCApcComp::CBCApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                       const StageSettings &settings)
    : CJc2ApcStage(name, 7, width, height, sampleSize, 2, kKindBcApc, settings) {}

Status CBCApcComp::Process(int32_t first, int32_t last) {
    if (idle()) return status::Ok;
    CComponent *in = inputOfKind(kKindHNotchLpf);
    CComponent *chroma = inputOfKind(kKindChromaSuppress);
    if (in == nullptr || chroma == nullptr) return status::BadArgument;
    const TableSlice<176> &row = settings_.apcParamRow;
    if (row.at(0) == 0 || row.at(kBcCheckByte) == 0) return status::BadArgument;
    if (!table_.built()) {
        std::array<int16_t, 9> t{};
        for (uint32_t k = 0; k < 9; ++k) t[k] = row.at(kBcTableByte + 2 * k);
        if (t[0] == 0) return status::BadArgument;
        if (const Status got = table_.allocate(kBcApcBuffer); got != status::Ok) return got;
        BuildBcApcTable(t, table_.get());
        table_.markBuilt();
    }
    const int32_t limit = row.at(kBcIndexLimitByte);
    const int32_t bandFactor = row.at(kBcBandFactorByte);
    const int32_t reducedFactor = row.at(kBcReducedFactorByte);
    const int16_t *table = table_.get();
    const int32_t w = std::min({width_, in->width(), chroma->width()});
    return older::sevenLineApcLines<2>(
        *this, *in, first, last,
        [&](int32_t y, const int32_t *const(&l)[7], int32_t *const(&out)[2]) -> Status {
            const int32_t *luma = chroma->LinePointer(y, 2);
            if (luma == nullptr) return status::MissingInput;
            BcApcLine(w, l, luma, table, limit, bandFactor, reducedFactor, out[0], out[1],
                      laneSet());
            return status::Ok;
        });
}

CHApcComp::CHApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings)
    : CJc2ApcStage(name, 1, width, height, sampleSize, 2, kKindHApc, settings) {}

Status CHApcComp::Process(int32_t first, int32_t last) {
    if (idle()) return status::Ok;
    CComponent *in = inputOfKind(kKindYMix);
    CComponent *bc = inputOfKind(kKindBcApc);
    if (in == nullptr || bc == nullptr) return status::BadArgument;
    Status result = lut(luts_[0], kHApcSpec0Byte);
    if (result == status::Ok) result = lut(luts_[1], kHApcSpec1Byte);
    if (result != status::Ok) return result;
    const int32_t w = std::min({width_, in->width(), bc->width()});
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *p = in->LinePointer(y, 1);
        const int32_t *m = bc->LinePointer(y, 1);
        int32_t *wide = LinePointer(y, 0);
        int32_t *narrow = LinePointer(y, 1);
        if (!p || !m || !wide || !narrow) return status::MissingInput;
        HApcLine(w, p, m, luts_[0].table.get(), int16_t(luts_[0].strength), luts_[1].table.get(),
                 int16_t(luts_[1].strength), wide, narrow, laneSet());
    }
    return status::Ok;
}

Status CJc2SevenLineApcStage::prepare(uint32_t specByte) {
    const Status result = lut(lut_, specByte);
    if (result != status::Ok || width_ <= 0) return result;
    return scratch_.allocate(uint32_t(width_));
}

CVApcComp::CVApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings)
    : CJc2SevenLineApcStage(name, width, height, sampleSize, 1, kKindVApc, settings) {}

Status CVApcComp::Process(int32_t first, int32_t last) {
    if (idle()) return status::Ok;
    const TableSlice<176> &row = settings_.apcParamRow;
    if (row.at(0) == 0) return status::BadArgument;
    CComponent *in = inputOfKind(kKindHNotchLpf);
    CComponent *bc = inputOfKind(kKindBcApc);
    if (in == nullptr || bc == nullptr) return status::BadArgument;
    if (row.at(kVApcCheckByte) != 6) return status::StageSetting;
    if (const Status result = prepare(kVApcSpecByte); result != status::Ok) return result;
    const int32_t code = row.at(kVApcCodeByte);
    int32_t *v = scratch_.get();
    const int32_t w = std::min({width_, in->width(), bc->width()});
    return older::sevenLineApcLines<1>(
        *this, *in, first, last,
        [&](int32_t y, const int32_t *const(&l)[7], int32_t *const(&planes)[1]) -> Status {
            const int32_t *m = bc->LinePointer(y, 1);
            if (m == nullptr) return status::MissingInput;
            int32_t *out = planes[0];
            VApcLutLine(w, code, l, m, lut_.table.get(), int16_t(lut_.strength), v, out, laneSet());
            return status::Ok;
        });
}

CRApcComp::CRApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings)
    : CJc2SevenLineApcStage(name, width, height, sampleSize, 3, kKindRApc, settings) {}

Status CRApcComp::Process(int32_t first, int32_t last) {
    if (idle()) return status::Ok;
    const TableSlice<176> &row = settings_.apcParamRow;
    if (row.at(0) == 0) return status::BadArgument;
    CComponent *in = inputOfKind(kKindHNotchLpf);
    CComponent *bc = inputOfKind(kKindBcApc);
    if (in == nullptr || bc == nullptr) return status::BadArgument;
    // The refusals in the order of the steps that meet them.
    const auto horizontal = [](int32_t code) { return code == 0 || code == 2 || code == 3; };
    const int32_t code0 = uint16_t(row.at(kRApcHorizontal0Byte));
    const int32_t vertical1 = row.at(kRApcVerticalByte);
    const int32_t code1 = row.at(kRApcHorizontal1Byte);
    const int32_t weight = row.at(kRApcWeightByte);
    if (!horizontal(code0)) return status::BadArgument;
    if (vertical1 < 0 || vertical1 > 2) return status::StageSetting;
    if (!horizontal(code1)) return status::BadArgument;
    if (weight < -8 || weight > 7) return status::StageSetting;
    if (const Status result = prepare(kRApcSpecByte); result != status::Ok) return result;
    int32_t *v = scratch_.get();
    const int32_t w = std::min({width_, in->width(), bc->width()});
    return older::sevenLineApcLines<3>(
        *this, *in, first, last,
        [&](int32_t y, const int32_t *const(&l)[7], int32_t *const(&p)[3]) -> Status {
            const int32_t *m = bc->LinePointer(y, 1);
            if (m == nullptr) return status::MissingInput;
            older::rApcPlanes(l, v, w, code0, vertical1, code1, weight, p[0], p[1], p[2],
                              laneSet());
            ApplyApcLut(w, lut_.table.get(), p[0], p[0], m, 2, int16_t(lut_.strength), laneSet());
            return status::Ok;
        });
}

} // namespace kv::img::jc2
