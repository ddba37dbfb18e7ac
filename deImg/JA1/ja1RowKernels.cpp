#include "JA1/ja1RowKernels.h"

#include "records/engineStatus.h"
#include "support/divide604.h"
#include "support/laneKernels.h"

#include <cstring>

namespace kv::img::ja1 {

namespace {

inline int32_t s16(Sample v) { return int16_t(v); }
// A value kept to its low 16 bits.
inline Sample toSample(int32_t v) { return Sample(uint32_t(v) & 0xFFFFu); }
inline int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline int32_t absOf(int32_t v) { return v < 0 ? -v : v; }
// A sum of products on a 32-bit register: the sum wraps, then divides.
inline int32_t wrapDiv(int64_t sum, int32_t d) { return kvWrapDiv32(sum, d); }
// Whether two rows of n samples do not overlap. The lane forms of the
// filters along a row read ahead of what they write; where the output lies
// over the input, the plain loop runs, reading what it wrote before.
inline bool apart(const Sample *a, const Sample *b, int32_t n) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(a), q = reinterpret_cast<uintptr_t>(b),
                    bytes = uintptr_t(n < 0 ? 0 : n) * sizeof(Sample);
    return p + bytes <= q || q + bytes <= p;
}
// The set a call runs at: the one handed, or Plain where its rows overlap.
inline KvLaneSet apartOr(KvLaneSet set, bool rowsApart) {
    return rowsApart ? set : KvLaneSet::Plain;
}
// v >> s on a 32-bit register, arithmetic.
inline int32_t sar(int32_t v, int32_t s) { return v >= 0 ? v >> s : -1 - ((-1 - v) >> s); }
// Whether a divisor is one the lanes' division takes: any but 0 and -1,
// whose quotients kvDivTrunc defines apart.
inline bool lanesDivide(int32_t d) { return d != 0 && d != -1; }

} // namespace

#ifdef KV_X86_SIMD
// Rows of samples read as signed 16-bit values by the lanes.
namespace {
inline const int16_t *signedRow(const Sample *p) { return reinterpret_cast<const int16_t *>(p); }
} // namespace

// The SSE2 forms' own lanes: eight 16-bit samples at a time for taps that
// fit 16 bits. pmaddwd multiplies two interleaved rows by a pair of taps
// and adds the two products in 32 bits, which is exact modulo 2^32 (its one
// overflow, four inputs of -32768, gives the wrapped 2^31), so the sums
// wrap as the register does.
namespace sse2 {

using Values = kv::lanes::LaneVector<4>;
using Sums = kv::lanes::ULaneVector<4>;

// The taps ka (for the first row) and kb (for the second) in every pair.
KV_LANES_INLINE __m128i tapPair(int32_t ka, int32_t kb) {
    return _mm_set1_epi32(int32_t((uint32_t(ka) & 0xFFFFu) | (uint32_t(kb) << 16)));
}
KV_LANES_INLINE __m128i eightAt(const Sample *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
KV_LANES_INLINE void put8(Sample *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
// The sums of positions x .. x + 3 and x + 4 .. x + 7.
struct EightSums {
    Sums lo, hi;
};
// ka a[i] + kb b[i] for eight positions, with the taps of tapPair(ka, kb).
KV_LANES_INLINE EightSums pairProducts(__m128i a, __m128i b, __m128i taps) {
    return {Sums(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), taps)),
            Sums(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), taps))};
}
KV_LANES_INLINE EightSums operator+(EightSums a, EightSums b) { return {a.lo + b.lo, a.hi + b.hi}; }
// Unsigned samples go in as their differences from 32768 (the top bit
// flipped); 32768 times the sum of the taps, added once, gives back the
// sum of their products modulo 2^32.
KV_LANES_INLINE __m128i centredAt(const Sample *p) {
    return _mm_xor_si128(eightAt(p), _mm_set1_epi16(int16_t(-32768)));
}
template <size_t N> KV_LANES_INLINE EightSums centringBias(const std::array<int32_t, N> &k) {
    uint32_t sum = 0;
    for (const int32_t t : k) sum += uint32_t(t);
    const Sums bias = Sums(_mm_set1_epi32(int32_t(32768u * sum)));
    return {bias, bias};
}
// The low 16 bits of each lane of lo and hi into eight samples at p.
KV_LANES_INLINE void storeLow16(Sample *p, Values lo, Values hi) {
    const __m128i l = _mm_srai_epi32(_mm_slli_epi32(__m128i(lo), 16), 16);
    const __m128i h = _mm_srai_epi32(_mm_slli_epi32(__m128i(hi), 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packs_epi32(l, h));
}

// Seven taps that fit 16 bits over eight positions: the sum of k[j] times
// the eight samples at at(j), j = 0 .. 6, in pairs of rows. Signed samples
// go in as they are; unsigned ones centred, with the bias that undoes it.
class SevenTaps {
public:
    explicit SevenTaps(const std::array<int32_t, 7> &k)
        : t01_(tapPair(k[0], k[1])), t23_(tapPair(k[2], k[3])), t45_(tapPair(k[4], k[5])),
          t6_(tapPair(k[6], 0)), bias_(centringBias(k)) {}

    template <class At> KV_LANES_INLINE EightSums Signed(const At &at) const {
        return sum(at, eightAt);
    }
    template <class At> KV_LANES_INLINE EightSums Unsigned(const At &at) const {
        return bias_ + sum(at, centredAt);
    }

private:
    template <class At, class Load>
    KV_LANES_INLINE EightSums sum(const At &at, const Load &load) const {
        const __m128i last = load(at(6));
        return pairProducts(load(at(0)), load(at(1)), t01_) +
               pairProducts(load(at(2)), load(at(3)), t23_) +
               pairProducts(load(at(4)), load(at(5)), t45_) + pairProducts(last, last, t6_);
    }

    __m128i t01_, t23_, t45_, t6_;
    EightSums bias_;
};

// Division with truncation toward zero by a divisor the lanes take: a
// power of two by a biased shift, any other by a division of doubles, whose
// truncation is exact for every 32-bit dividend (the quotient's rounding
// error stays below the distance 1 / |d| of a non-integer quotient from the
// next integer).
class Divisor {
public:
    explicit Divisor(int32_t d)
        : shift_(d > 0 && (d & (d - 1)) == 0 ? __builtin_ctz(uint32_t(d)) : -1),
          divisor_(_mm_set1_pd(double(d))) {}
    KV_LANES_INLINE Values Divide(Values n) const {
        if (shift_ >= 0) return kv::lanes::divPow2<4>(n, uint32_t(shift_));
        const __m128i v = __m128i(n);
        const __m128d lo = _mm_div_pd(_mm_cvtepi32_pd(v), divisor_);
        const __m128d hi = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE)), divisor_);
        return Values(_mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)));
    }

private:
    int32_t shift_;
    __m128d divisor_;
};

// The sums of eight positions divided into eight samples, limited to
// lo .. hi when asked.
KV_LANES_INLINE void storeDivided(Sample *p, const Divisor &d, EightSums s) {
    storeLow16(p, d.Divide(Values(s.lo)), d.Divide(Values(s.hi)));
}
KV_LANES_INLINE void storeDividedClamped(Sample *p, const Divisor &d, EightSums s, int32_t lo,
                                         int32_t hi) {
    storeLow16(p, kv::lanes::clampLanes<4>(d.Divide(Values(s.lo)), lo, hi),
               kv::lanes::clampLanes<4>(d.Divide(Values(s.hi)), lo, hi));
}

} // namespace sse2

// The AVX2 forms' own lanes: eight 32-bit or sixteen 16-bit lanes, every
// helper inlined into a function compiled for AVX2, which runs only where
// the processor has it.
namespace avx2 {

KV_AVX2_TARGET KV_LANES_INLINE __m256i splat8(int32_t v) { return _mm256_set1_epi32(v); }
KV_AVX2_TARGET KV_LANES_INLINE __m256i signed8(const Sample *p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i unsigned8(const Sample *p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
// Eight lanes within signed 16 bits into eight samples.
KV_AVX2_TARGET KV_LANES_INLINE void store8(Sample *p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i clamp8(__m256i v, int32_t lo, int32_t hi) {
    return _mm256_min_epi32(_mm256_max_epi32(v, splat8(lo)), splat8(hi));
}
// mask ? a : b.
KV_AVX2_TARGET KV_LANES_INLINE __m256i select8(__m256i mask, __m256i a, __m256i b) {
    return _mm256_blendv_epi8(b, a, mask);
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i add8(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
KV_AVX2_TARGET KV_LANES_INLINE __m256i sub8(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
KV_AVX2_TARGET KV_LANES_INLINE __m256i mul8(int32_t k, __m256i v) {
    return _mm256_mullo_epi32(splat8(k), v);
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i mul8(__m256i a, __m256i b) {
    return _mm256_mullo_epi32(a, b);
}
// k v for lanes within signed 16 bits (k too), by 16-bit multiply-adds.
KV_AVX2_TARGET KV_LANES_INLINE __m256i mul16x8(int32_t k, __m256i v) {
    return _mm256_madd_epi16(v, splat8(k & 0xFFFF));
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i mul16x8(__m256i a, __m256i b) {
    return _mm256_madd_epi16(a, _mm256_and_si256(b, splat8(0xFFFF)));
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i times1024x8(__m256i v) { return _mm256_slli_epi32(v, 10); }
KV_AVX2_TARGET KV_LANES_INLINE __m256i div1024x8(__m256i v) {
    return _mm256_srai_epi32(add8(v, _mm256_and_si256(_mm256_srai_epi32(v, 31), splat8(1023))), 10);
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i abs8(__m256i v) { return _mm256_abs_epi32(v); }
// v with the sign of s (s >> 31 all ones: negated).
KV_AVX2_TARGET KV_LANES_INLINE __m256i signOf8(__m256i v, __m256i sign) {
    return sub8(_mm256_xor_si256(v, sign), sign);
}

// The entries at eight indices of a table of 16-bit entries (signed or
// not), looked up one lane at a time: on the processors measured, faster
// than their gathers.
template <class Entry>
KV_AVX2_TARGET KV_LANES_INLINE __m256i lookup8(const Entry *table, __m256i i) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(at), i);
    for (int32_t k = 0; k < 8; ++k) at[k] = table[at[k]];
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(at));
}

// ---- Sixteen 16-bit lanes ----

KV_AVX2_TARGET KV_LANES_INLINE __m256i sixteenAt(const Sample *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
KV_AVX2_TARGET KV_LANES_INLINE void putSixteen(Sample *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
// The sums of sixteen positions by pmaddwd on interleaved rows: lo holds
// positions 0-3 and 8-11, hi 4-7 and 12-15 (the halves of each 128-bit
// lane), as storeSixteen puts them back.
struct SixteenSums {
    __m256i lo, hi;
};
KV_AVX2_TARGET KV_LANES_INLINE SixteenSums operator+(SixteenSums a, SixteenSums b) {
    return {add8(a.lo, b.lo), add8(a.hi, b.hi)};
}
// ka a[i] + kb b[i] for sixteen positions, with the taps of tapPair(ka, kb)
// in every 32-bit lane.
KV_AVX2_TARGET KV_LANES_INLINE SixteenSums pairProducts(__m256i a, __m256i b, __m256i taps) {
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), taps),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), taps)};
}
KV_AVX2_TARGET KV_LANES_INLINE __m256i tapPair(int32_t ka, int32_t kb) {
    return splat8(int32_t((uint32_t(ka) & 0xFFFFu) | (uint32_t(kb) << 16)));
}
// The low 16 bits of each lane, sign-extended, so that a signed pack keeps
// them.
KV_AVX2_TARGET KV_LANES_INLINE __m256i low16(__m256i v) {
    return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}
// The low 16 bits of the sums of sixteen positions into sixteen samples.
KV_AVX2_TARGET KV_LANES_INLINE void storeSixteen(Sample *p, __m256i lo, __m256i hi) {
    putSixteen(p, _mm256_packs_epi32(low16(lo), low16(hi)));
}
// The low 16 bits of two sets of eight positions in order (positions 0-7 in
// a, 8-15 in b) into sixteen samples.
KV_AVX2_TARGET KV_LANES_INLINE void storeEightPairs(Sample *p, __m256i a, __m256i b) {
    putSixteen(p, _mm256_permute4x64_epi64(_mm256_packs_epi32(low16(a), low16(b)), 0xD8));
}

// Unsigned samples go in as their differences from 32768 (the top bit
// flipped); 32768 times the sum of the taps, added once, gives back the sum
// of their products modulo 2^32, as in the SSE2 lanes.
KV_AVX2_TARGET KV_LANES_INLINE __m256i centredAt(const Sample *p) {
    return _mm256_xor_si256(sixteenAt(p), _mm256_set1_epi16(int16_t(-32768)));
}
template <size_t N>
KV_AVX2_TARGET KV_LANES_INLINE __m256i centringBias(const std::array<int32_t, N> &k) {
    uint32_t sum = 0;
    for (const int32_t t : k) sum += uint32_t(t);
    return splat8(int32_t(32768u * sum));
}
KV_AVX2_TARGET KV_LANES_INLINE SixteenSums plus(SixteenSums s, __m256i bias) {
    return {add8(s.lo, bias), add8(s.hi, bias)};
}

// Seven taps that fit 16 bits over sixteen positions: the sum of k[j] times
// the sixteen samples at at[j], j = 0 .. 6, in pairs of rows; unsigned
// samples centred, with the bias that undoes it.
struct SevenTaps {
    __m256i t01, t23, t45, t6, bias;
};
KV_AVX2_TARGET KV_LANES_INLINE SevenTaps sevenTaps(const std::array<int32_t, 7> &k) {
    return {tapPair(k[0], k[1]), tapPair(k[2], k[3]), tapPair(k[4], k[5]), tapPair(k[6], 0),
            centringBias(k)};
}
KV_AVX2_TARGET KV_LANES_INLINE SixteenSums sevenSigned(const SevenTaps &t,
                                                       const Sample *const at[7]) {
    const __m256i last = sixteenAt(at[6]);
    return pairProducts(sixteenAt(at[0]), sixteenAt(at[1]), t.t01) +
           pairProducts(sixteenAt(at[2]), sixteenAt(at[3]), t.t23) +
           pairProducts(sixteenAt(at[4]), sixteenAt(at[5]), t.t45) + pairProducts(last, last, t.t6);
}
KV_AVX2_TARGET KV_LANES_INLINE SixteenSums sevenUnsigned(const SevenTaps &t,
                                                         const Sample *const at[7]) {
    const __m256i last = centredAt(at[6]);
    return plus(pairProducts(centredAt(at[0]), centredAt(at[1]), t.t01) +
                    pairProducts(centredAt(at[2]), centredAt(at[3]), t.t23) +
                    pairProducts(centredAt(at[4]), centredAt(at[5]), t.t45) +
                    pairProducts(last, last, t.t6),
                t.bias);
}

// A division of 32-bit lanes truncated toward zero, exact, by a divisor the
// lanes take: a shift for a power of two, else the quotient of doubles,
// truncated.
struct Divisor {
    explicit Divisor(int32_t d)
        : shift(d > 0 && (d & (d - 1)) == 0 ? __builtin_ctz(uint32_t(d)) : -1), divisor(d) {}
    int32_t shift;
    double divisor;
};
KV_AVX2_TARGET KV_LANES_INLINE __m256i divide8(const Divisor &d, __m256i v) {
    if (d.shift >= 0) {
        const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(v, 31), splat8((1 << d.shift) - 1));
        return _mm256_srai_epi32(add8(v, bias), d.shift);
    }
    const __m256d by = _mm256_set1_pd(d.divisor);
    const __m128i lo =
        _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), by));
    const __m128i hi =
        _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), by));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The sums of sixteen positions divided, limited to lo .. hi when asked,
// into sixteen samples.
KV_AVX2_TARGET KV_LANES_INLINE void storeDivided(Sample *p, const Divisor &d, SixteenSums s) {
    storeSixteen(p, divide8(d, s.lo), divide8(d, s.hi));
}
KV_AVX2_TARGET KV_LANES_INLINE void storeDividedClamped(Sample *p, const Divisor &d, SixteenSums s,
                                                        int32_t lo, int32_t hi) {
    storeSixteen(p, clamp8(divide8(d, s.lo), lo, hi), clamp8(divide8(d, s.hi), lo, hi));
}

// The seven-tap filters sixteen positions at a time from x on, their taps
// within 16 bits; the next x. Along a row: positions up to last, reading
// from x - 3 on; across rows: the rows from `rows` on, up to n.
KV_AVX2_TARGET KV_LANES_INLINE int32_t along(const Sample *in, int32_t x, int32_t last,
                                             const std::array<int32_t, 7> &k, bool isSigned,
                                             const Divisor &d, Sample *out) {
    const SevenTaps taps = sevenTaps(k);
    for (; x + 15 <= last; x += 16) {
        const Sample *const at[7] = {in + x - 3, in + x - 2, in + x - 1, in + x,
                                     in + x + 1, in + x + 2, in + x + 3};
        storeDivided(out + x, d, isSigned ? sevenSigned(taps, at) : sevenUnsigned(taps, at));
    }
    return x;
}
KV_AVX2_TARGET KV_LANES_INLINE int32_t across(const Sample *const rows[7], int32_t x, int32_t n,
                                              const std::array<int32_t, 7> &k, const Divisor &d,
                                              int32_t lo, int32_t hi, Sample *out) {
    const SevenTaps taps = sevenTaps(k);
    for (; x + 16 <= n; x += 16) {
        const Sample *const at[7] = {rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x,
                                     rows[4] + x, rows[5] + x, rows[6] + x};
        storeDividedClamped(out + x, d, sevenUnsigned(taps, at), lo, hi);
    }
    return x;
}

} // namespace avx2
#endif

// ---- Row arithmetic ----

void BlackRow(Sample *row, int32_t n, int32_t rowParity, const std::array<int32_t, 4> &level) {
    const int32_t even = level[size_t(CfaIndex(rowParity, 0))];
    const int32_t odd = level[size_t(CfaIndex(rowParity, 1))];
    for (int32_t x = 0; x < n; ++x) {
        const int32_t l = (x & 1) ? odd : even;
        const int32_t v = row[x];
        row[x] = v > l ? toSample(int32_t(uint32_t(v) - uint32_t(l))) : 0;
    }
}

void GainRow(Sample *row, int32_t n, int32_t rowParity, const std::array<int32_t, 4> &gain) {
    const uint32_t even = uint32_t(gain[size_t(CfaIndex(rowParity, 0))]);
    const uint32_t odd = uint32_t(gain[size_t(CfaIndex(rowParity, 1))]);
    for (int32_t x = 0; x < n; ++x) {
        const uint32_t g = (x & 1) ? odd : even;
        row[x] = GainStep(row[x], g);
    }
}

void ScaleUpUnsigned(Sample *row, int32_t n, int32_t k) {
    for (int32_t x = 0; x < n; ++x) row[x] = Sample((uint32_t{row[x]} * uint32_t(k)) & 0xFFFFu);
}

// Whether k is a power of two, 2^shift.
inline bool powerOfTwo(int32_t k, int32_t *shift) {
    if (k <= 0 || (k & (k - 1)) != 0) return false;
    *shift = __builtin_ctz(uint32_t(k));
    return true;
}

void ScaleDownUnsigned(Sample *row, int32_t n, int32_t k) {
    if (k == 0) return;
    if (int32_t shift = 0; powerOfTwo(k, &shift)) {
        for (int32_t x = 0; x < n; ++x) row[x] = Sample(row[x] >> shift);
        return;
    }
    for (int32_t x = 0; x < n; ++x) row[x] = toSample(kvDivTrunc(row[x], k));
}

void ScaleDownSigned(Sample *row, int32_t n, int32_t k) {
    if (k == 0) return;
    if (int32_t shift = 0; powerOfTwo(k, &shift)) {
        // Toward zero: negative values biased by 2^shift - 1 first.
        for (int32_t x = 0; x < n; ++x) {
            const int32_t v = s16(row[x]);
            row[x] = toSample((v + ((v >> 31) & (k - 1))) >> shift);
        }
        return;
    }
    for (int32_t x = 0; x < n; ++x) row[x] = toSample(kvDivTrunc(s16(row[x]), k));
}

KvLaneSet ClampLanes(KvLaneSet set, int32_t lo, int32_t hi) {
    return lo <= hi && FitsSixteenBits(lo) && FitsSixteenBits(hi) ? set : KvLaneSet::Plain;
}

KvLaneSet OffsetClampLanes(KvLaneSet set, int32_t offset, int32_t lo, int32_t hi) {
    return lo <= hi && FitsSixteenBits(int64_t{lo} + offset) &&
                   FitsSixteenBits(int64_t{hi} + offset)
               ? set
               : KvLaneSet::Plain;
}

namespace {

// The limits in 16-bit lanes: v - offset below lo is v below lo + offset,
// so the lanes limit v to lo + offset .. hi + offset (which ClampLanes and
// OffsetClampLanes hold within 16 bits) and take the offset off after,
// wrapping as the sample keeps its low 16 bits.
struct OffsetClampLine {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, Sample *row, int32_t n, int32_t offset,
                                         int32_t lo, int32_t hi) {
        using namespace kv::lanes;
        const SampleLanes<N> l = splatSamples<N>(lo + offset), h = splatSamples<N>(hi + offset);
        const SampleLanes<N> o = splatSamples<N>(offset);
        for (; x + 2 * N <= n; x += 2 * N)
            storeSamples<N>(
                row + x,
                subSamples<N>(minSamples<N>(maxSamples<N>(loadSamples<N>(row + x), l), h), o));
        return x;
    }
#endif
    static void plain(int32_t x, Sample *row, int32_t n, int32_t offset, int32_t lo, int32_t hi) {
        for (; x < n; ++x) row[x] = toSample(kvClamp(int64_t{s16(row[x])} - offset, lo, hi));
    }
};

struct ClampLine {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, Sample *row, int32_t n, int32_t lo,
                                         int32_t hi) {
        using namespace kv::lanes;
        const SampleLanes<N> l = splatSamples<N>(lo), h = splatSamples<N>(hi);
        for (; x + 2 * N <= n; x += 2 * N)
            storeSamples<N>(row + x, minSamples<N>(maxSamples<N>(loadSamples<N>(row + x), l), h));
        return x;
    }
#endif
    static void plain(int32_t x, Sample *row, int32_t n, int32_t lo, int32_t hi) {
        for (; x < n; ++x) row[x] = toSample(clampTo(s16(row[x]), lo, hi));
    }
};

// a + b saturated in 16-bit lanes keeps its order beyond 16 bits, so the
// limits (within 16 bits) give what limiting the exact sum does.
struct AddClampLine {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, Sample *a, const Sample *b, int32_t n, int32_t lo,
                             int32_t hi) {
        using namespace sse2;
        const __m128i l = _mm_set1_epi16(int16_t(lo)), h = _mm_set1_epi16(int16_t(hi));
        for (; x + 8 <= n; x += 8)
            put8(a + x, _mm_min_epi16(
                            _mm_max_epi16(_mm_adds_epi16(eightAt(a + x), eightAt(b + x)), l), h));
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, Sample *a, const Sample *b, int32_t n,
                                            int32_t lo, int32_t hi) {
        using namespace avx2;
        const __m256i l = _mm256_set1_epi16(int16_t(lo)), h = _mm256_set1_epi16(int16_t(hi));
        for (; x + 16 <= n; x += 16)
            putSixteen(
                a + x,
                _mm256_min_epi16(
                    _mm256_max_epi16(_mm256_adds_epi16(sixteenAt(a + x), sixteenAt(b + x)), l), h));
        return sse2Lanes(x, a, b, n, lo, hi);
    }
#endif
    static void plain(int32_t x, Sample *a, const Sample *b, int32_t n, int32_t lo, int32_t hi) {
        for (; x < n; ++x) a[x] = toSample(clampTo(s16(a[x]) + s16(b[x]), lo, hi));
    }
};

// The magnitudes limited in 16-bit lanes (|-32768| read unsigned), the
// lookups per position, the signs put back in the lanes.
struct OddCurveLine {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, Sample *row, int32_t n,
                                         const EdgeCurveTable &curve) {
        using namespace kv::lanes;
        // The unsigned minimum by the signed one on values offset by 32768.
        const SampleLanes<N> bias = splatSamples<N>(-32768);
        const SampleLanes<N> top = splatSamples<N>(int32_t(kCurveSize) - 1) ^ bias;
        uint16_t index[2 * N], value[2 * N];
        for (; x + 2 * N <= n; x += 2 * N) {
            const SampleLanes<N> v = loadSamples<N>(row + x);
            const SampleLanes<N> sign = v >> 15;
            const SampleLanes<N> magnitude = subSamples<N>(v ^ sign, sign);
            storeSamples<N>(index, minSamples<N>(magnitude ^ bias, top) ^ bias);
            for (int32_t k = 0; k < 2 * N; ++k) value[k] = curve[index[k]];
            storeSamples<N>(row + x, subSamples<N>(loadSamples<N>(value) ^ sign, sign));
        }
        return x;
    }
#endif
    // The sign taken as a mask rather than a branch: edge values change sign
    // at random.
    static void plain(int32_t x, Sample *row, int32_t n, const EdgeCurveTable &curve) {
        for (; x < n; ++x) {
            const int32_t v = s16(row[x]);
            const int32_t sign = v >> 31; // -1 or 0
            const int32_t magnitude = (v ^ sign) - sign;
            const int32_t i = magnitude < int32_t(kCurveSize) ? magnitude : int32_t(kCurveSize) - 1;
            const int32_t c = curve[size_t(i)];
            row[x] = toSample((c ^ sign) - sign);
        }
    }
};

} // namespace

void OffsetClampSigned(Sample *row, int32_t n, int32_t offset, int32_t lo, int32_t hi,
                       KvLaneSet set) {
    kv::lanes::run<OffsetClampLine>(set, 0, row, n, offset, lo, hi);
}

void ClampSigned(Sample *row, int32_t n, int32_t lo, int32_t hi, KvLaneSet set) {
    kv::lanes::run<ClampLine>(set, 0, row, n, lo, hi);
}

void AddClampSigned(Sample *a, const Sample *b, int32_t n, int32_t lo, int32_t hi, KvLaneSet set) {
    // Position by position, so b may be a itself or lie apart from it.
    kv::lanes::run<AddClampLine>(apartOr(set, a == b || apart(a, b, n)), 0, a, b, n, lo, hi);
}

void OddCurveSigned(Sample *row, int32_t n, const EdgeCurveTable &curve, KvLaneSet set) {
    kv::lanes::run<OddCurveLine>(set, 0, row, n, curve);
}

void LumaToneUnsigned(Sample *row, int32_t n, const LumaToneCurve &curve) {
    for (int32_t x = 0; x < n; ++x) row[x] = curve[row[x] < kCurveSize ? row[x] : kCurveSize - 1];
}

void RgbToneSigned(Sample *row, int32_t n, const RgbToneCurve &curve) {
    for (int32_t x = 0; x < n; ++x)
        row[x] = toSample(curve[size_t(512 + clampTo(s16(row[x]), -512, 8191))]);
}

void CopyRow(Sample *out, const Sample *in, int32_t n) {
    if (n > 0) std::memmove(out, in, size_t(n) * sizeof(Sample));
}

// ---- Demosaic ----

void ColourMaskRow(const Sample *in, Sample *out, int32_t n, int32_t rowParity, int32_t colour) {
    const Sample keepEven = CfaIndex(rowParity, 0) == colour ? 0xFFFFu : 0;
    const Sample keepOdd = CfaIndex(rowParity, 1) == colour ? 0xFFFFu : 0;
    // Column pairs, masked, so that the loop runs in vector lanes.
    for (int32_t x = 0; x + 1 < n; x += 2) {
        out[x] = Sample(in[x] & keepEven);
        out[x + 1] = Sample(in[x + 1] & keepOdd);
    }
    if (n > 0 && n % 2 != 0) out[n - 1] = Sample(in[n - 1] & keepEven);
}

void ColourMaskRow(Sample *row, int32_t n, int32_t rowParity, int32_t colour) {
    ColourMaskRow(row, row, n, rowParity, colour);
}

namespace {

// The inner positions 1 .. n - 2: eight at a time in SSE2 (sixteen in
// AVX2), the samples widened to 32-bit lanes (the sum of sixteen 16-bit
// samples needs 20 bits).
struct BilinearLine {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *a, const Sample *b, const Sample *c,
                             int32_t n, Sample *out) {
        using namespace sse2;
        const auto widened = [](const Sample *p) {
            const __m128i v = eightAt(p), zero = _mm_setzero_si128();
            return EightSums{Sums(_mm_unpacklo_epi16(v, zero)), Sums(_mm_unpackhi_epi16(v, zero))};
        };
        for (; x + 9 <= n; x += 8) {
            const EightSums corners =
                widened(a + x - 1) + widened(a + x + 1) + widened(c + x - 1) + widened(c + x + 1);
            const EightSums sides =
                widened(b + x - 1) + widened(b + x + 1) + widened(a + x) + widened(c + x);
            const EightSums centre = widened(b + x);
            const Sums lo = corners.lo + (sides.lo << 1) + (centre.lo << 2);
            const Sums hi = corners.hi + (sides.hi << 1) + (centre.hi << 2);
            storeLow16(out + x, Values(lo >> 2), Values(hi >> 2));
        }
        return x;
    }
    // The bilinear sums of positions at .. at + 7, >> 2.
    KV_AVX2_TARGET KV_LANES_INLINE static __m256i eight(const Sample *a, const Sample *b,
                                                        const Sample *c, int32_t at) {
        using namespace avx2;
        const __m256i corners = add8(add8(unsigned8(a + at - 1), unsigned8(a + at + 1)),
                                     add8(unsigned8(c + at - 1), unsigned8(c + at + 1)));
        const __m256i sides = add8(add8(unsigned8(b + at - 1), unsigned8(b + at + 1)),
                                   add8(unsigned8(a + at), unsigned8(c + at)));
        const __m256i sum = add8(add8(corners, _mm256_slli_epi32(sides, 1)),
                                 _mm256_slli_epi32(unsigned8(b + at), 2));
        return _mm256_srli_epi32(sum, 2);
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *a, const Sample *b,
                                            const Sample *c, int32_t n, Sample *out) {
        for (; x + 17 <= n; x += 16)
            avx2::storeEightPairs(out + x, eight(a, b, c, x), eight(a, b, c, x + 8));
        return sse2Lanes(x, a, b, c, n, out);
    }
#endif
    static void plain(int32_t x, const Sample *a, const Sample *b, const Sample *c, int32_t n,
                      Sample *out) {
        for (; x < n - 1; ++x) {
            const uint32_t sum = uint32_t{a[x - 1]} + a[x + 1] + c[x - 1] + c[x + 1] +
                                 2 * (uint32_t{b[x - 1]} + b[x + 1] + a[x] + c[x]) +
                                 4 * uint32_t{b[x]};
            out[x] = Sample((sum >> 2) & 0xFFFFu);
        }
    }
};

} // namespace

void BilinearRowUnsigned(const Sample *a, const Sample *b, const Sample *c, int32_t n, Sample *out,
                         KvLaneSet set) {
    if (n <= 0) return;
    // The lanes read the three rows ahead of what they write, so only where
    // the output lies apart from them.
    const bool rowsApart = apart(out, a, n) && apart(out, b, n) && apart(out, c, n);
    kv::lanes::run<BilinearLine>(apartOr(set, rowsApart), 1, a, b, c, n, out);
    out[0] = Sample(((uint32_t{a[0]} + c[0]) >> 1) & 0xFFFFu);
    out[n - 1] = Sample(((uint32_t{a[n - 1]} + c[n - 1]) >> 1) & 0xFFFFu);
}

Status DirectionalGreenRow(const Sample *const rows[5], int32_t centreIndex, int32_t rowParity,
                           int32_t n, int32_t k1, int32_t k2, Sample *green, Sample *direction) {
    if (k1 == 0 || k2 < 11 || k2 > 33) return status::BadModel;
    if (n <= 0) return status::Ok;
    const Sample *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    if (centreIndex < 0) {
        CopyRow(green, r2, n);
        std::memset(direction, 0, size_t(n) * sizeof(Sample));
        return status::Ok;
    }
    const int32_t threshold = (int32_t{1} << (k2 - 3)) / k1;
    const int32_t shift = k2 - 11;
    // Green sites: odd columns of even rows, even columns of odd rows.
    const int32_t greenParity = (rowParity & 1) == 0 ? 1 : 0;
    for (int32_t x = 0; x < n && x < 2; ++x) green[x] = r2[x], direction[x] = 0;
    for (int32_t x = n - 2 > 2 ? n - 2 : 2; x < n; ++x) green[x] = r2[x], direction[x] = 0;
    for (int32_t x = 2; x < n - 2; ++x) {
        const int32_t c = r2[x];
        int32_t d = absOf(r2[x - 1] - r2[x + 1]) + absOf(2 * c - r2[x - 2] - r2[x + 2]) -
                    absOf(2 * c - r0[x] - r4[x]) - absOf(r1[x] - r3[x]);
        d = clampTo(d, -32767, 32767);
        direction[x] = toSample(d);
        if ((x & 1) == greenParity) {
            green[x] = r2[x];
            continue;
        }
        const int32_t h = r2[x - 1] + r2[x + 1];
        const int32_t v = r1[x] + r3[x];
        int32_t g;
        if (-threshold < d && d < threshold) {
            const int32_t w = sar(kvWrap32(int64_t{d} * k1 * 2), shift) + 512;
            g = wrapDiv(int64_t{h} * (1024 - int64_t{w}) + int64_t{v} * w, 2048);
        } else if (d == 0) {
            g = (h + v + 2) >> 2;
        } else if (d > 0) {
            g = (v + 1) >> 1;
        } else {
            g = (h + 1) >> 1;
        }
        green[x] = toSample(g);
    }
    return status::Ok;
}

void LumaReconstructRow(const Sample *const green[3], const Sample *const mosaic[3],
                        int32_t centreIndex, int32_t rowParity, int32_t n, Sample *out) {
    const Sample *w0 = green[0], *w1 = green[1], *w2 = green[2];
    const Sample *a2 = mosaic[0], *a3 = mosaic[1], *a4 = mosaic[2];
    if (centreIndex < 0) {
        CopyRow(out, a3, n);
        return;
    }
    for (int32_t x = 0; x < n && x < 2; ++x) out[x] = a3[x];
    for (int32_t x = n - 2 > 2 ? n - 2 : 2; x < n; ++x) out[x] = a3[x];
    for (int32_t x = 2; x < n - 2; ++x) {
        const int32_t g = 4 * int32_t{w1[x]};
        const int32_t centre = 4 * int32_t{a3[x]};
        const int32_t leftRight = g + 2 * (a3[x - 1] + a3[x + 1] - w1[x - 1] - w1[x + 1]) + 2;
        const int32_t upDown = g + 2 * (a2[x] + a4[x] - w0[x] - w2[x]) + 2;
        const int32_t diagonal = g + a2[x - 1] + a2[x + 1] + a4[x - 1] + a4[x + 1] - w0[x - 1] -
                                 w0[x + 1] - w2[x - 1] - w2[x + 1];
        int32_t r, b;
        switch (CfaIndex(rowParity, x)) {
        case kR: r = centre, b = diagonal; break;
        case kB: b = centre, r = diagonal; break;
        case kG1: r = leftRight, b = upDown; break;
        default: r = upDown, b = leftRight; break;
        }
        const int32_t y4 = wrapDiv(308 * int64_t{r} + 604 * int64_t{g} + 112 * int64_t{b}, 1024);
        out[x] = y4 >= 131069 ? Sample(32767) : toSample(sar(y4, 2));
    }
}

void GreenSwapRow(Sample *g1, Sample *g2, const Sample *direction, int32_t n, bool swap1,
                  bool swap2, int32_t threshold) {
    if (!swap1 && !swap2) return;
    for (int32_t x = 0; x < n; ++x) {
        if (swap2 || threshold < s16(direction[x])) {
            const Sample t = g1[x];
            g1[x] = g2[x];
            g2[x] = t;
        }
    }
}

// ---- Filters along a row ----

void Smooth121Unsigned(const Sample *in, int32_t n, Sample *out) {
    if (n <= 0) return;
    for (int32_t x = 1; x <= n - 4; ++x)
        out[x] = Sample((uint32_t{in[x - 1]} + 2 * uint32_t{in[x]} + in[x + 1]) >> 2);
    out[0] = in[0];
    out[n - 1] = in[n - 1];
}

namespace {

// The luminance 7-tap at x .. n - 5, reading from x - 3 on.
struct LumaHorizontalLine {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *in, int32_t n,
                             const std::array<int32_t, 7> &k, Sample *out) {
        const sse2::Divisor d(32);
        const sse2::SevenTaps taps(k);
        for (; x + 7 <= n - 5; x += 8)
            sse2::storeDivided(out + x, d,
                               taps.Unsigned([&](int32_t j) { return in + x - 3 + j; }));
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *in, int32_t n,
                                            const std::array<int32_t, 7> &k, Sample *out) {
        x = avx2::along(in, x, n - 5, k, false, avx2::Divisor(32), out);
        return sse2Lanes(x, in, n, k, out);
    }
#endif
    static void plain(int32_t x, const Sample *in, int32_t n, const std::array<int32_t, 7> &k,
                      Sample *out) {
        for (; x <= n - 5; ++x) {
            const int64_t sum = int64_t{k[0]} * in[x - 3] + int64_t{k[1]} * in[x - 2] +
                                int64_t{k[2]} * in[x - 1] + int64_t{k[3]} * in[x] +
                                int64_t{k[4]} * in[x + 1] + int64_t{k[5]} * in[x + 2] +
                                int64_t{k[6]} * in[x + 3];
            out[x] = toSample(wrapDiv(sum, 32));
        }
    }
};

// The level filter at x .. n - 3, in AVX2 lanes alone.
struct Level5Line {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
#ifdef KV_X86_SIMD
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *in, int32_t n, Sample *out) {
        using namespace avx2;
        for (; x + 7 <= n - 3; x += 8) {
            const __m256i inner =
                add8(add8(unsigned8(in + x - 1), unsigned8(in + x)), unsigned8(in + x + 1));
            const __m256i sum = add8(add8(unsigned8(in + x - 2), unsigned8(in + x + 2)),
                                     _mm256_slli_epi32(inner, 1));
            // sum / 8 (not negative) kept to a signed 16-bit value, / 8.
            const __m256i v = low16(_mm256_srli_epi32(sum, 3));
            store8(out + x, _mm256_srai_epi32(
                                add8(v, _mm256_and_si256(_mm256_srai_epi32(v, 31), splat8(7))), 3));
        }
        return x;
    }
#endif
    static void plain(int32_t x, const Sample *in, int32_t n, Sample *out) {
        for (; x <= n - 3; ++x) {
            const int32_t sum =
                int32_t{in[x - 2]} + 2 * (int32_t{in[x - 1]} + in[x] + in[x + 1]) + in[x + 2];
            out[x] = toSample(kvWrap16(sum / 8) / 8);
        }
    }
};

// The sharpening 5-tap at x .. n - 3, / 32.
struct Sharpen5Line {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *in, int32_t n,
                             const std::array<int32_t, 5> &k, Sample *out) {
        using namespace sse2;
        const Divisor d(32);
        const __m128i t01 = tapPair(k[0], k[1]), t23 = tapPair(k[2], k[3]), t4 = tapPair(k[4], 0);
        for (; x + 8 <= n - 2; x += 8) {
            const __m128i last = eightAt(in + x + 2);
            storeDivided(out + x, d,
                         pairProducts(eightAt(in + x - 2), eightAt(in + x - 1), t01) +
                             pairProducts(eightAt(in + x), eightAt(in + x + 1), t23) +
                             pairProducts(last, last, t4));
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *in, int32_t n,
                                            const std::array<int32_t, 5> &k, Sample *out) {
        using namespace avx2;
        const Divisor d(32);
        const __m256i t01 = tapPair(k[0], k[1]), t23 = tapPair(k[2], k[3]), t4 = tapPair(k[4], 0);
        for (; x + 16 <= n - 2; x += 16) {
            const __m256i last = sixteenAt(in + x + 2);
            storeDivided(out + x, d,
                         pairProducts(sixteenAt(in + x - 2), sixteenAt(in + x - 1), t01) +
                             pairProducts(sixteenAt(in + x), sixteenAt(in + x + 1), t23) +
                             pairProducts(last, last, t4));
        }
        return sse2Lanes(x, in, n, k, out);
    }
#endif
    static void plain(int32_t x, const Sample *in, int32_t n, const std::array<int32_t, 5> &k,
                      Sample *out) {
        for (; x < n - 2; ++x) {
            const int64_t sum = int64_t{k[0]} * s16(in[x - 2]) + int64_t{k[1]} * s16(in[x - 1]) +
                                int64_t{k[2]} * s16(in[x]) + int64_t{k[3]} * s16(in[x + 1]) +
                                int64_t{k[4]} * s16(in[x + 2]);
            out[x] = toSample(wrapDiv(sum, 32));
        }
    }
};

// The detail 7-tap at x .. n - 5, / divisor (a power of two).
struct Detail7Line {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *in, int32_t n,
                             const std::array<int32_t, 7> &k, int32_t divisor, Sample *out) {
        const sse2::Divisor d(divisor);
        const sse2::SevenTaps taps(k);
        for (; x + 7 <= n - 5; x += 8)
            sse2::storeDivided(out + x, d, taps.Signed([&](int32_t j) { return in + x - 3 + j; }));
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *in, int32_t n,
                                            const std::array<int32_t, 7> &k, int32_t divisor,
                                            Sample *out) {
        x = avx2::along(in, x, n - 5, k, true, avx2::Divisor(divisor), out);
        return sse2Lanes(x, in, n, k, divisor, out);
    }
#endif
    static void plain(int32_t x, const Sample *in, int32_t n, const std::array<int32_t, 7> &k,
                      int32_t divisor, Sample *out) {
        for (; x <= n - 5; ++x) {
            int64_t sum = 0;
            for (int32_t j = 0; j < 7; ++j) sum += int64_t{k[size_t(j)]} * s16(in[x - 3 + j]);
            out[x] = toSample(wrapDiv(sum, divisor));
        }
    }
};

// The symmetric 9-tap's inner positions x .. end - 1, whose taps reach
// inside the row, on a 32-bit register.
struct Symmetric9Line {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *in, int32_t end,
                             const std::array<int32_t, 9> &taps, int32_t divisor, Sample *out) {
        using namespace sse2;
        const Divisor d(divisor);
        const __m128i centreTap = tapPair(taps[4], 0);
        const __m128i pairTaps[4] = {tapPair(taps[5], taps[5]), tapPair(taps[6], taps[6]),
                                     tapPair(taps[7], taps[7]), tapPair(taps[8], taps[8])};
        for (; x + 8 <= end; x += 8) {
            const __m128i c = eightAt(in + x);
            EightSums sum = pairProducts(c, c, centreTap);
            for (int32_t j = 1; j <= 4; ++j)
                sum = sum + pairProducts(eightAt(in + x - j), eightAt(in + x + j), pairTaps[j - 1]);
            storeDivided(out + x, d, sum);
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *in, int32_t end,
                                            const std::array<int32_t, 9> &taps, int32_t divisor,
                                            Sample *out) {
        using namespace avx2;
        const Divisor d(divisor);
        const __m256i centreTap = tapPair(taps[4], 0);
        const __m256i pairTaps[4] = {tapPair(taps[5], taps[5]), tapPair(taps[6], taps[6]),
                                     tapPair(taps[7], taps[7]), tapPair(taps[8], taps[8])};
        for (; x + 16 <= end; x += 16) {
            const __m256i c = sixteenAt(in + x);
            SixteenSums sum = pairProducts(c, c, centreTap);
            for (int32_t j = 1; j <= 4; ++j)
                sum = sum +
                      pairProducts(sixteenAt(in + x - j), sixteenAt(in + x + j), pairTaps[j - 1]);
            storeDivided(out + x, d, sum);
        }
        return sse2Lanes(x, in, end, taps, divisor, out);
    }
#endif
    static void plain(int32_t x, const Sample *in, int32_t end, const std::array<int32_t, 9> &taps,
                      int32_t divisor, Sample *out) {
        const uint32_t u0 = uint32_t(taps[4]), u1 = uint32_t(taps[5]), u2 = uint32_t(taps[6]),
                       u3 = uint32_t(taps[7]), u4 = uint32_t(taps[8]);
        auto v = [&](int32_t i) { return uint32_t(s16(in[i])); };
        for (; x < end; ++x) {
            const uint32_t sum = u0 * v(x) + u1 * (v(x - 1) + v(x + 1)) +
                                 u2 * (v(x - 2) + v(x + 2)) + u3 * (v(x - 3) + v(x + 3)) +
                                 u4 * (v(x - 4) + v(x + 4));
            out[x] = toSample(kvDivTrunc(int32_t(sum), divisor));
        }
    }
};

// The fine 11-tap at x .. n - 7, >> s.
struct Fine11Line {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *in, int32_t n,
                             const std::array<int32_t, 11> &k, int32_t s, Sample *out) {
        using namespace sse2;
        __m128i taps[6];
        for (int32_t j = 0; j < 5; ++j) taps[j] = tapPair(k[size_t(2 * j)], k[size_t(2 * j + 1)]);
        taps[5] = tapPair(k[10], 0);
        for (; x + 7 <= n - 7; x += 8) {
            const __m128i last = eightAt(in + x + 5);
            EightSums sum = pairProducts(last, last, taps[5]);
            for (int32_t j = 0; j < 5; ++j)
                sum = sum + pairProducts(eightAt(in + x - 5 + 2 * j), eightAt(in + x - 4 + 2 * j),
                                         taps[j]);
            storeLow16(out + x, Values(sum.lo) >> s, Values(sum.hi) >> s);
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *in, int32_t n,
                                            const std::array<int32_t, 11> &k, int32_t s,
                                            Sample *out) {
        using namespace avx2;
        __m256i taps[6];
        for (int32_t j = 0; j < 5; ++j) taps[j] = tapPair(k[size_t(2 * j)], k[size_t(2 * j + 1)]);
        taps[5] = tapPair(k[10], 0);
        for (; x + 15 <= n - 7; x += 16) {
            const __m256i last = sixteenAt(in + x + 5);
            SixteenSums sum = pairProducts(last, last, taps[5]);
            for (int32_t j = 0; j < 5; ++j)
                sum = sum + pairProducts(sixteenAt(in + x - 5 + 2 * j),
                                         sixteenAt(in + x - 4 + 2 * j), taps[j]);
            storeSixteen(out + x, _mm256_sra_epi32(sum.lo, _mm_cvtsi32_si128(s)),
                         _mm256_sra_epi32(sum.hi, _mm_cvtsi32_si128(s)));
        }
        return sse2Lanes(x, in, n, k, s, out);
    }
#endif
    static void plain(int32_t x, const Sample *in, int32_t n, const std::array<int32_t, 11> &k,
                      int32_t s, Sample *out) {
        for (; x <= n - 7; ++x) {
            int64_t sum = 0;
            for (int32_t j = 0; j < 11; ++j) sum += int64_t{k[size_t(j)]} * s16(in[x - 5 + j]);
            out[x] = toSample(sar(kvWrap32(sum), s));
        }
    }
};

} // namespace

void LumaHorizontal7Unsigned(const Sample *in, int32_t n, const std::array<int32_t, 7> &k,
                             Sample *out, KvLaneSet set) {
    kv::lanes::run<LumaHorizontalLine>(apartOr(set, apart(in, out, n)), 3, in, n, k, out);
}

void Level5Unsigned(const Sample *in, int32_t n, Sample *out, KvLaneSet set) {
    // The ends first, then the middle without a test per position; an
    // output over its input is written in the same order as one loop would
    // (the lanes, which read ahead, only where the output lies apart).
    const auto end = [&](int32_t x) { out[x] = Sample(in[x] >> 3); };
    for (int32_t x = 0; x < n && x < 2; ++x) end(x);
    kv::lanes::run<Level5Line>(apartOr(set, apart(in, out, n)), 2, in, n, out);
    for (int32_t x = n - 2 > 2 ? n - 2 : 2; x < n; ++x) end(x);
}

void Sharpen5Signed(const Sample *in, int32_t n, const std::array<int32_t, 5> &k, Sample *out,
                    KvLaneSet set) {
    for (int32_t x = 0; x < n && x < 2; ++x) out[x] = in[x];
    for (int32_t x = n - 2 > 2 ? n - 2 : 2; x < n; ++x) out[x] = in[x];
    if (k[0] == 0 && k[1] == 0) {
        for (int32_t x = 2; x < n - 2; ++x) out[x] = toSample(2 * s16(in[x]));
        return;
    }
    kv::lanes::run<Sharpen5Line>(apartOr(set, apart(in, out, n)), 2, in, n, k, out);
}

void Detail7Signed(const Sample *in, int32_t n, const std::array<int32_t, 7> &k, int32_t type,
                   Sample *out, KvLaneSet set) {
    kv::lanes::run<Detail7Line>(apartOr(set, apart(in, out, n)), 3, in, n, k, PowerOfType(type),
                                out);
}

KvLaneSet Symmetric9Lanes(KvLaneSet set, const std::array<int32_t, 9> &taps, int32_t divisor) {
    for (size_t j = 4; j < 9; ++j)
        if (!FitsSixteenBits(taps[j])) return KvLaneSet::Plain;
    return lanesDivide(divisor) ? set : KvLaneSet::Plain;
}

void Symmetric9Signed(const Sample *in, int32_t n, const std::array<int32_t, 9> &taps,
                      int32_t divisor, Sample *out, KvLaneSet set) {
    if (n < 10) {
        CopyRow(out, in, n);
        return;
    }
    const int32_t filtered = 9 * ((n - 1) / 9);
    const int32_t k0 = taps[4], k1 = taps[5], k2 = taps[6], k3 = taps[7], k4 = taps[8];
    const int32_t last = n - 1;
    auto at = [&](int32_t i) { return s16(in[i < 0 ? 0 : i > last ? last : i]); };
    auto edge = [&](int32_t x) {
        const int64_t sum = int64_t{k0} * at(x) + int64_t{k1} * (at(x - 1) + at(x + 1)) +
                            int64_t{k2} * (at(x - 2) + at(x + 2)) +
                            int64_t{k3} * (at(x - 3) + at(x + 3)) +
                            int64_t{k4} * (at(x - 4) + at(x + 4));
        out[x] = toSample(wrapDiv(sum, divisor));
    };
    const int32_t innerEnd = filtered < n - 4 ? filtered : n - 4;
    for (int32_t x = 0; x < 4; ++x) edge(x);
    if (divisor == 0) {
        for (int32_t x = 4; x < innerEnd; ++x) out[x] = 0;
    } else {
        kv::lanes::run<Symmetric9Line>(apartOr(set, apart(in, out, n)), 4, in, innerEnd, taps,
                                       divisor, out);
    }
    for (int32_t x = innerEnd; x < filtered; ++x) edge(x);
    CopyRow(out + filtered, in + filtered, n - filtered);
}

void EdgeRowFixup(Sample *row, int32_t n) {
    // -32768 (0x8000) becomes -32767 (0x8001) by adding the comparison,
    // without a branch, so that the loop runs in vector lanes.
    for (int32_t x = 0; x < n; ++x) row[x] = Sample(row[x] + (row[x] == 0x8000u ? 1 : 0));
    for (int32_t x = 0; x < n && x < 4; ++x) row[x] = 0;
    for (int32_t x = n - 4 > 0 ? n - 4 : 0; x < n; ++x) row[x] = 0;
}

void Fine11Signed(const Sample *in, int32_t n, const std::array<int32_t, 11> &k, int32_t shift,
                  Sample *out, KvLaneSet set) {
    const int32_t s = shift < 0 ? 0 : shift > 31 ? 31 : shift;
    kv::lanes::run<Fine11Line>(apartOr(set, apart(in, out, n)), 5, in, n, k, s, out);
}

// ---- Filters across the rows of a ring ----

namespace {

struct LumaVerticalRows {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                             const std::array<int32_t, 7> &k, Sample *out) {
        const sse2::Divisor d(32);
        const sse2::SevenTaps taps(k);
        for (; x + 8 <= n; x += 8)
            sse2::storeDivided(out + x, d, taps.Unsigned([&](int32_t j) { return rows[j] + x; }));
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                                            const std::array<int32_t, 7> &k, Sample *out) {
        x = avx2::across(rows, x, n, k, avx2::Divisor(32), INT32_MIN, INT32_MAX, out);
        return sse2Lanes(x, rows, n, k, out);
    }
#endif
    static void plain(int32_t x, const Sample *const *rows, int32_t n,
                      const std::array<int32_t, 7> &k, Sample *out) {
        for (; x < n; ++x) {
            int64_t sum = 0;
            for (size_t j = 0; j < 7; ++j) sum += int64_t{k[j]} * rows[j][x];
            out[x] = toSample(wrapDiv(sum, 32));
        }
    }
};

// k0 (r1 + r7) + k1 (r2 + r6) + k2 (r3 + r5) + k3 r4 over unsigned rows.
struct SharpenVerticalRows {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                             const std::array<int32_t, 4> &k, int32_t divisor, Sample *out) {
        using namespace sse2;
        const Divisor d(divisor);
        const __m128i t0 = tapPair(k[0], k[0]), t1 = tapPair(k[1], k[1]), t2 = tapPair(k[2], k[2]),
                      t3 = tapPair(k[3], 0);
        const EightSums bias =
            centringBias(std::array<int32_t, 7>{k[0], k[0], k[1], k[1], k[2], k[2], k[3]});
        for (; x + 8 <= n; x += 8) {
            const __m128i centre = centredAt(rows[4] + x);
            const EightSums sum = bias +
                                  pairProducts(centredAt(rows[1] + x), centredAt(rows[7] + x), t0) +
                                  pairProducts(centredAt(rows[2] + x), centredAt(rows[6] + x), t1) +
                                  pairProducts(centredAt(rows[3] + x), centredAt(rows[5] + x), t2) +
                                  pairProducts(centre, centre, t3);
            storeDividedClamped(out + x, d, sum, -32768, 32767);
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                                            const std::array<int32_t, 4> &k, int32_t divisor,
                                            Sample *out) {
        using namespace avx2;
        const Divisor d(divisor);
        const __m256i t0 = tapPair(k[0], k[0]), t1 = tapPair(k[1], k[1]), t2 = tapPair(k[2], k[2]),
                      t3 = tapPair(k[3], 0);
        const __m256i bias =
            centringBias(std::array<int32_t, 7>{k[0], k[0], k[1], k[1], k[2], k[2], k[3]});
        for (; x + 16 <= n; x += 16) {
            const __m256i centre = centredAt(rows[4] + x);
            const SixteenSums sum =
                pairProducts(centredAt(rows[1] + x), centredAt(rows[7] + x), t0) +
                pairProducts(centredAt(rows[2] + x), centredAt(rows[6] + x), t1) +
                pairProducts(centredAt(rows[3] + x), centredAt(rows[5] + x), t2) +
                pairProducts(centre, centre, t3);
            storeDividedClamped(out + x, d, plus(sum, bias), -32768, 32767);
        }
        return sse2Lanes(x, rows, n, k, divisor, out);
    }
#endif
    static void plain(int32_t x, const Sample *const *rows, int32_t n,
                      const std::array<int32_t, 4> &k, int32_t divisor, Sample *out) {
        for (; x < n; ++x) {
            const int64_t sum = int64_t{k[0]} * (int32_t{rows[1][x]} + rows[7][x]) +
                                int64_t{k[1]} * (int32_t{rows[2][x]} + rows[6][x]) +
                                int64_t{k[2]} * (int32_t{rows[3][x]} + rows[5][x]) +
                                int64_t{k[3]} * rows[4][x];
            out[x] = toSample(clampTo(wrapDiv(sum, divisor), -32768, 32767));
        }
    }
};

// The detail 7-tap over r1..r7 of 9, clamped.
struct DetailVerticalRows {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                             const std::array<int32_t, 7> &k, int32_t divisor, Sample *out) {
        const sse2::Divisor d(divisor);
        const sse2::SevenTaps taps(k);
        for (; x + 8 <= n; x += 8)
            sse2::storeDividedClamped(out + x, d,
                                      taps.Unsigned([&](int32_t j) { return rows[j + 1] + x; }),
                                      -32768, 32767);
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                                            const std::array<int32_t, 7> &k, int32_t divisor,
                                            Sample *out) {
        x = avx2::across(rows + 1, x, n, k, avx2::Divisor(divisor), -32768, 32767, out);
        return sse2Lanes(x, rows, n, k, divisor, out);
    }
#endif
    static void plain(int32_t x, const Sample *const *rows, int32_t n,
                      const std::array<int32_t, 7> &k, int32_t divisor, Sample *out) {
        for (; x < n; ++x) {
            int64_t sum = 0;
            for (size_t j = 0; j < 7; ++j) sum += int64_t{k[j]} * rows[j + 1][x];
            out[x] = toSample(clampTo(wrapDiv(sum, divisor), -32768, 32767));
        }
    }
};

// The edge filter over signed rows, / 256; rows 1 and 7 only where k0 is
// not 0.
struct EdgeVerticalRows {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                             const std::array<int32_t, 7> &k, Sample *out) {
        using namespace sse2;
        const Divisor d(256);
        const __m128i t0 = tapPair(k[0], k[0]), t1 = tapPair(k[1], k[1]), t2 = tapPair(k[2], k[2]),
                      t3 = tapPair(k[3], 0);
        for (; x + 8 <= n; x += 8) {
            const __m128i centre = eightAt(rows[4] + x);
            EightSums sum = pairProducts(eightAt(rows[2] + x), eightAt(rows[6] + x), t1) +
                            pairProducts(eightAt(rows[3] + x), eightAt(rows[5] + x), t2) +
                            pairProducts(centre, centre, t3);
            if (k[0] != 0) sum = sum + pairProducts(eightAt(rows[1] + x), eightAt(rows[7] + x), t0);
            storeDivided(out + x, d, sum);
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                                            const std::array<int32_t, 7> &k, Sample *out) {
        using namespace avx2;
        const Divisor d(256);
        const __m256i t0 = tapPair(k[0], k[0]), t1 = tapPair(k[1], k[1]), t2 = tapPair(k[2], k[2]),
                      t3 = tapPair(k[3], 0);
        for (; x + 16 <= n; x += 16) {
            const __m256i centre = sixteenAt(rows[4] + x);
            SixteenSums sum = pairProducts(sixteenAt(rows[2] + x), sixteenAt(rows[6] + x), t1) +
                              pairProducts(sixteenAt(rows[3] + x), sixteenAt(rows[5] + x), t2) +
                              pairProducts(centre, centre, t3);
            if (k[0] != 0)
                sum = sum + pairProducts(sixteenAt(rows[1] + x), sixteenAt(rows[7] + x), t0);
            storeDivided(out + x, d, sum);
        }
        return sse2Lanes(x, rows, n, k, out);
    }
#endif
    static void plain(int32_t x, const Sample *const *rows, int32_t n,
                      const std::array<int32_t, 7> &k, Sample *out) {
        for (; x < n; ++x) {
            int64_t sum = int64_t{k[1]} * (s16(rows[2][x]) + s16(rows[6][x])) +
                          int64_t{k[2]} * (s16(rows[3][x]) + s16(rows[5][x])) +
                          int64_t{k[3]} * s16(rows[4][x]);
            if (k[0] != 0) sum += int64_t{k[0]} * (s16(rows[1][x]) + s16(rows[7][x]));
            out[x] = toSample(wrapDiv(sum, 256));
        }
    }
};

// The chroma filter over nine signed rows (the five middle ones unless
// `nine`), / divisor.
struct ChromaVerticalRows {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                             const std::array<int32_t, 9> &k, bool nine, int32_t divisor,
                             Sample *out) {
        using namespace sse2;
        const Divisor d(divisor);
        const __m128i t0 = tapPair(k[0], k[0]), t1 = tapPair(k[1], k[1]), t2 = tapPair(k[2], k[2]),
                      t3 = tapPair(k[3], k[3]), t4 = tapPair(k[4], 0);
        for (; x + 8 <= n; x += 8) {
            const __m128i centre = eightAt(rows[4] + x);
            EightSums sum = pairProducts(eightAt(rows[2] + x), eightAt(rows[6] + x), t2) +
                            pairProducts(eightAt(rows[3] + x), eightAt(rows[5] + x), t3) +
                            pairProducts(centre, centre, t4);
            if (nine)
                sum = sum + pairProducts(eightAt(rows[0] + x), eightAt(rows[8] + x), t0) +
                      pairProducts(eightAt(rows[1] + x), eightAt(rows[7] + x), t1);
            storeDivided(out + x, d, sum);
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *const *rows, int32_t n,
                                            const std::array<int32_t, 9> &k, bool nine,
                                            int32_t divisor, Sample *out) {
        using namespace avx2;
        const Divisor d(divisor);
        const __m256i t0 = tapPair(k[0], k[0]), t1 = tapPair(k[1], k[1]), t2 = tapPair(k[2], k[2]),
                      t3 = tapPair(k[3], k[3]), t4 = tapPair(k[4], 0);
        for (; x + 16 <= n; x += 16) {
            const __m256i centre = sixteenAt(rows[4] + x);
            SixteenSums sum = pairProducts(sixteenAt(rows[2] + x), sixteenAt(rows[6] + x), t2) +
                              pairProducts(sixteenAt(rows[3] + x), sixteenAt(rows[5] + x), t3) +
                              pairProducts(centre, centre, t4);
            if (nine)
                sum = sum + pairProducts(sixteenAt(rows[0] + x), sixteenAt(rows[8] + x), t0) +
                      pairProducts(sixteenAt(rows[1] + x), sixteenAt(rows[7] + x), t1);
            storeDivided(out + x, d, sum);
        }
        return sse2Lanes(x, rows, n, k, nine, divisor, out);
    }
#endif
    static void plain(int32_t x, const Sample *const *rows, int32_t n,
                      const std::array<int32_t, 9> &k, bool nine, int32_t divisor, Sample *out) {
        for (; x < n; ++x) {
            int64_t sum = int64_t{k[2]} * (s16(rows[2][x]) + s16(rows[6][x])) +
                          int64_t{k[3]} * (s16(rows[3][x]) + s16(rows[5][x])) +
                          int64_t{k[4]} * s16(rows[4][x]);
            if (nine)
                sum += int64_t{k[0]} * (s16(rows[0][x]) + s16(rows[8][x])) +
                       int64_t{k[1]} * (s16(rows[1][x]) + s16(rows[7][x]));
            out[x] = toSample(wrapDiv(sum, divisor));
        }
    }
};

// Whether the chroma filter reads all nine rows, and its divisor.
bool chromaNine(const std::array<int32_t, 9> &k) { return k[0] != 0 || k[1] != 0; }
int32_t chromaDivisor(const std::array<int32_t, 9> &k) {
    return chromaNine(k) ? 2 * (k[0] + k[1] + k[2] + k[3]) + k[4] : 2 * (k[2] + k[3]) + k[4];
}

} // namespace

void LumaVertical7Unsigned(const Sample *const rows[7], int32_t n, const std::array<int32_t, 7> &k,
                           Sample *out, KvLaneSet set) {
    kv::lanes::run<LumaVerticalRows>(set, 0, rows, n, k, out);
}

void SharpenVerticalUnsigned(const Sample *const rows[9], int32_t n,
                             const std::array<int32_t, 4> &k, int32_t type, Sample *out,
                             KvLaneSet set) {
    kv::lanes::run<SharpenVerticalRows>(set, 0, rows, n, k, PowerOfType(type), out);
}

void DetailVerticalUnsigned(const Sample *const rows[9], int32_t n, const std::array<int32_t, 7> &k,
                            int32_t type, Sample *out, KvLaneSet set) {
    kv::lanes::run<DetailVerticalRows>(set, 0, rows, n, k, PowerOfType(type), out);
}

KvLaneSet EdgeVerticalLanes(KvLaneSet set, const std::array<int32_t, 7> &taps) {
    for (size_t j = 0; j < 4; ++j)
        if (!FitsSixteenBits(taps[j])) return KvLaneSet::Plain;
    return set;
}

void EdgeVerticalSigned(const Sample *const rows[9], int32_t n, const std::array<int32_t, 7> &k,
                        Sample *out, KvLaneSet set) {
    kv::lanes::run<EdgeVerticalRows>(set, 0, rows, n, k, out);
}

KvLaneSet ChromaVertical9Lanes(KvLaneSet set, const std::array<int32_t, 9> &taps) {
    for (size_t j = 0; j < 5; ++j)
        if (!FitsSixteenBits(taps[j])) return KvLaneSet::Plain;
    return lanesDivide(chromaDivisor(taps)) ? set : KvLaneSet::Plain;
}

void ChromaVertical9Signed(const Sample *const rows[9], int32_t n, const std::array<int32_t, 9> &k,
                           Sample *out, KvLaneSet set) {
    kv::lanes::run<ChromaVerticalRows>(set, 0, rows, n, k, chromaNine(k), chromaDivisor(k), out);
}

// ---- Colour ----

namespace {

// The colour matrix over unsigned R, G1, B, G2 into N, P and O, the inputs
// centred in 16-bit lanes as the filters across centre them.
struct ColourMatrixRows {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *r, const Sample *g1, const Sample *b,
                             const Sample *g2, int32_t n, const std::array<int32_t, 12> &m,
                             Sample *const *outs) {
        using namespace sse2;
        struct Output {
            __m128i first, second; // (R, G1) and (B, G2) taps
            EightSums bias;
        };
        Output o[3];
        for (size_t k = 0; k < 3; ++k)
            o[k] = {tapPair(m[4 * k], m[4 * k + 1]), tapPair(m[4 * k + 2], m[4 * k + 3]),
                    centringBias(std::array<int32_t, 4>{m[4 * k], m[4 * k + 1], m[4 * k + 2],
                                                        m[4 * k + 3]})};
        for (; x + 8 <= n; x += 8) {
            const __m128i cr = centredAt(r + x), cg1 = centredAt(g1 + x), cb = centredAt(b + x),
                          cg2 = centredAt(g2 + x);
            const __m128i rgLo = _mm_unpacklo_epi16(cr, cg1), rgHi = _mm_unpackhi_epi16(cr, cg1);
            const __m128i bgLo = _mm_unpacklo_epi16(cb, cg2), bgHi = _mm_unpackhi_epi16(cb, cg2);
            for (size_t k = 0; k < 3; ++k) {
                const Sums lo = o[k].bias.lo + Sums(_mm_madd_epi16(rgLo, o[k].first)) +
                                Sums(_mm_madd_epi16(bgLo, o[k].second));
                const Sums hi = o[k].bias.hi + Sums(_mm_madd_epi16(rgHi, o[k].first)) +
                                Sums(_mm_madd_epi16(bgHi, o[k].second));
                storeLow16(outs[k] + x, kv::lanes::clampLanes<4>(Values(lo) >> 10, -32767, 32767),
                           kv::lanes::clampLanes<4>(Values(hi) >> 10, -32767, 32767));
            }
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *r, const Sample *g1,
                                            const Sample *b, const Sample *g2, int32_t n,
                                            const std::array<int32_t, 12> &m, Sample *const *outs) {
        using namespace avx2;
        __m256i first[3], second[3], bias[3];
        for (size_t k = 0; k < 3; ++k) {
            first[k] = tapPair(m[4 * k], m[4 * k + 1]);
            second[k] = tapPair(m[4 * k + 2], m[4 * k + 3]);
            const uint32_t sum = uint32_t(m[4 * k]) + uint32_t(m[4 * k + 1]) +
                                 uint32_t(m[4 * k + 2]) + uint32_t(m[4 * k + 3]);
            bias[k] = splat8(int32_t(32768u * sum));
        }
        for (; x + 16 <= n; x += 16) {
            const __m256i cr = centredAt(r + x), cg1 = centredAt(g1 + x), cb = centredAt(b + x),
                          cg2 = centredAt(g2 + x);
            for (size_t k = 0; k < 3; ++k) {
                const SixteenSums sum =
                    pairProducts(cr, cg1, first[k]) + pairProducts(cb, cg2, second[k]);
                storeSixteen(outs[k] + x,
                             clamp8(_mm256_srai_epi32(add8(sum.lo, bias[k]), 10), -32767, 32767),
                             clamp8(_mm256_srai_epi32(add8(sum.hi, bias[k]), 10), -32767, 32767));
            }
        }
        return sse2Lanes(x, r, g1, b, g2, n, m, outs);
    }
#endif
    static void plain(int32_t x, const Sample *r, const Sample *g1, const Sample *b,
                      const Sample *g2, int32_t n, const std::array<int32_t, 12> &m,
                      Sample *const *outs) {
        auto row = [&](size_t i) {
            const int32_t sum = kvWrap32(int64_t{m[i]} * r[x] + int64_t{m[i + 1]} * g1[x] +
                                         int64_t{m[i + 2]} * b[x] + int64_t{m[i + 3]} * g2[x]);
            return toSample(clampTo(sar(sum, 10), -32767, 32767));
        };
        // An output over an input row is read after the rows before it are
        // written, position by position.
        for (; x < n; ++x) {
            outs[0][x] = row(0);
            outs[1][x] = row(4);
            outs[2][x] = row(8);
        }
    }
};

// The suppression's products: the curve's entries at the spread luminance
// (work) looked up per lane, the products wrapping in the lanes as the
// 32-bit register does (e x gain x 8 modulo 2^32 is e times gain x 8 modulo
// 2^32).
struct SuppressionLine {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, Sample *c1, Sample *c2, const Sample *work, int32_t n,
                             const ShortCurve &curve, int32_t gain1, int32_t gain2) {
        using namespace sse2;
        const Divisor by1024(1024);
        const Sums g1 = Sums(_mm_set1_epi32(int32_t(uint32_t(gain1) * 8u)));
        const Sums g2 = Sums(_mm_set1_epi32(int32_t(uint32_t(gain2) * 8u)));
        const auto scaled = [&](Sample *c, Sums f) {
            const Values v = by1024.Divide(Values(Sums(kv::lanes::load<4>(signedRow(c))) * f));
            kv::lanes::store<4>(c, kv::lanes::clampLanes<4>(v, -32768, 32767));
        };
        for (; x + 4 <= n; x += 4) {
            Sums e = Sums(_mm_setzero_si128());
            for (int32_t k = 0; k < 4; ++k) e[k] = curve[work[x + k]];
            scaled(c1 + x, Sums(by1024.Divide(Values(e * g1))));
            scaled(c2 + x, Sums(by1024.Divide(Values(e * g2))));
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, Sample *c1, Sample *c2, const Sample *work,
                                            int32_t n, const ShortCurve &curve, int32_t gain1,
                                            int32_t gain2) {
        using namespace avx2;
        const __m256i g1 = splat8(int32_t(uint32_t(gain1) * 8u)),
                      g2 = splat8(int32_t(uint32_t(gain2) * 8u));
        for (; x + 8 <= n; x += 8) {
            const __m256i e = lookup8(curve.data(), unsigned8(work + x));
            const __m256i f1 = div1024x8(mul8(e, g1)), f2 = div1024x8(mul8(e, g2));
            store8(c1 + x, clamp8(div1024x8(mul8(signed8(c1 + x), f1)), -32768, 32767));
            store8(c2 + x, clamp8(div1024x8(mul8(signed8(c2 + x), f2)), -32768, 32767));
        }
        return sse2Lanes(x, c1, c2, work, n, curve, gain1, gain2);
    }
#endif
    static void plain(int32_t x, Sample *c1, Sample *c2, const Sample *work, int32_t n,
                      const ShortCurve &curve, int32_t gain1, int32_t gain2) {
        for (; x < n; ++x) {
            const int32_t e = curve[work[x]];
            const int32_t f1 = wrapDiv(int64_t{e} * gain1 * 8, 1024);
            const int32_t f2 = wrapDiv(int64_t{e} * gain2 * 8, 1024);
            c1[x] = toSample(clampTo(wrapDiv(int64_t{s16(c1[x])} * f1, 1024), -32768, 32767));
            c2[x] = toSample(clampTo(wrapDiv(int64_t{s16(c2[x])} * f2, 1024), -32768, 32767));
        }
    }
};

} // namespace

void ColourMatrixRow(const Sample *r, const Sample *g1, const Sample *b, const Sample *g2,
                     int32_t n, const std::array<int32_t, 12> &m, Sample *outN, Sample *outO,
                     Sample *outP, KvLaneSet set) {
    // An output over an input row is read after the rows before it are
    // written, position by position, which the plain loop keeps.
    bool rowsApart = true;
    for (const Sample *o : {outN, outO, outP})
        for (const Sample *i : {r, g1, b, g2}) rowsApart = rowsApart && apart(o, i, n);
    Sample *const outs[3] = {outN, outP, outO};
    kv::lanes::run<ColourMatrixRows>(apartOr(set, rowsApart), 0, r, g1, b, g2, n, m, outs);
}

void ChromaSuppressionRow(Sample *c1, Sample *c2, const Sample *y, int32_t n, int32_t radius,
                          const ShortCurve &curve, int32_t gain1, int32_t gain2, Sample *work,
                          KvLaneSet set) {
    if (n <= 0) return;
    constexpr int32_t kTop = int32_t(kShortCurveSize) - 1;
    auto limited = [&](int32_t x) { return Sample(y[x] < kTop ? y[x] : kTop); };
    const int32_t rad = radius < 0 ? 0 : radius;
    // The spread is a running maximum over windows of 2 rad + 1 of the
    // values that spread (positions rad .. n - rad - 1 with y of 300 or
    // more), taken block by block from prefix maxima (g, in work) and suffix
    // maxima (h, in the second half of work), so that its cost does not
    // grow with the radius.
    if (rad == 0 || int64_t{n} < 2 * int64_t{rad} + 1) {
        for (int32_t x = 0; x < n; ++x) work[x] = limited(x);
    } else {
        const int32_t w = 2 * rad + 1;
        Sample *g = work, *h = work + n;
        auto spreads = [&](int32_t x) {
            return x >= rad && x <= n - rad - 1 && y[x] >= 300 ? limited(x) : Sample(0);
        };
        for (int32_t x = 0; x < n; ++x) {
            const Sample v = spreads(x);
            g[x] = x % w == 0 || v > g[x - 1] ? v : g[x - 1];
        }
        for (int32_t x = n - 1; x >= 0; --x) {
            const Sample v = spreads(x);
            h[x] = x == n - 1 || (x + 1) % w == 0 || v > h[x + 1] ? v : h[x + 1];
        }
        const int32_t lastBlock = (n - 1) / w;
        for (int32_t x = 0; x < n; ++x) {
            const int32_t a = x - rad, b = x + rad;
            Sample m;
            if (a < 0)
                m = g[b];
            else if (b > n - 1)
                m = a / w == lastBlock ? h[a] : (h[a] > g[n - 1] ? h[a] : g[n - 1]);
            else
                m = h[a] > g[b] ? h[a] : g[b];
            const Sample own = limited(x);
            g[x] = m > own ? m : own;
        }
    }
    kv::lanes::run<SuppressionLine>(set, 0, c1, c2, static_cast<const Sample *>(work), n, curve,
                                    gain1, gain2);
}

namespace {

// The final colour step of one position, as FinishColourRow defines it.
inline void finishPixel(const Sample *x1, const Sample *x2, const Sample *x3, const Sample *y,
                        int32_t x, const ColourFinish &f, Sample *r, Sample *g, Sample *b) {
    Rgb c = DifferencesToRgb(s16(x1[x]), s16(x2[x]), s16(x3[x]));
    c.r = kvClamp(int64_t{c.r} - f.rgbOffset[0], -512, 8191);
    c.g = kvClamp(int64_t{c.g} - f.rgbOffset[1], -512, 8191);
    c.b = kvClamp(int64_t{c.b} - f.rgbOffset[2], -512, 8191);
    if (!f.neutral) {
        c.r = (*f.rgbTone)[size_t(512 + c.r)];
        c.g = (*f.rgbTone)[size_t(512 + c.g)];
        c.b = (*f.rgbTone)[size_t(512 + c.b)];
    }
    CrCb d = RgbToCrCb(c);
    int32_t l = y[x] < 8191 ? y[x] : 8191;
    if (!f.neutral) {
        d = HueStep(Saturate(d, *f.saturation), f.hue);
        l = CorrectLuma((*f.lumaTone)[size_t(l)], d, f.correctionA, f.correctionB,
                        f.correctionThreshold);
        d = AxisGains(d, f.gainCb, f.gainCr);
    }
    const Rgb out = YCrCbToRgb(l, d);
    r[x] = toSample(out.r);
    g[x] = toSample(out.g);
    b[x] = toSample(out.b);
}

#ifdef KV_X86_SIMD
// The final colour step in 32-bit lanes, a block of positions at a time.
// Every product, sum and quotient of the step is formed on a 32-bit
// register except the offsets' subtraction and the luminance threshold's
// comparison, which are 64-bit: the lanes take a step whose offsets and
// threshold keep those two exact in 32 bits (FinishLanes).
namespace finish_lanes {

constexpr int32_t kBlock = 64;

// The table lookups of a block, between its lane passes: R, G and B (in
// -512 .. 8191) through the RGB tone curve and the luminance (0 .. 8191)
// through its curve; the saturation factor of each larger magnitude.
void toneLookups(const ColourFinish &f, int32_t (&tone)[3][kBlock], int32_t (&l)[kBlock]) {
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < kBlock; ++i) tone[k][i] = (*f.rgbTone)[size_t(512 + tone[k][i])];
    for (int32_t i = 0; i < kBlock; ++i) l[i] = (*f.lumaTone)[size_t(l[i])];
}
void saturationLookups(const ColourFinish &f, int32_t (&sat)[kBlock]) {
    for (int32_t i = 0; i < kBlock; ++i) sat[i] = (*f.saturation)[size_t(sat[i])];
}

// The hue factors, 8 h3 or 8 (h3 + h1) by the sign of Cb (kr) and 8 h2 or
// 8 (h2 + h0) by the sign of Cr (kb), on 32-bit registers: [0] for a sign
// of 0 or more, [1] below.
struct HueFactors {
    int32_t kr[2], kb[2];
};
HueFactors hueFactorsOf(const ColourFinish &f) {
    const auto times8 = [](int64_t v) { return int32_t(uint32_t(uint64_t(v) * 8u)); };
    return {{times8(f.hue[3]), times8(int64_t{f.hue[3]} + f.hue[1])},
            {times8(f.hue[2]), times8(int64_t{f.hue[2]} + f.hue[0])}};
}

using sse2::Values;
// Products of four lanes whose factors lie within signed 16 bits: pmaddwd
// multiplies the lanes' low halves and their high halves by 0.
KV_LANES_INLINE Values times16(int32_t k, Values b) {
    return Values(_mm_madd_epi16(__m128i(b), _mm_set1_epi32(k & 0xFFFF)));
}
KV_LANES_INLINE Values times16(Values a, Values b) {
    return Values(_mm_madd_epi16(__m128i(a), _mm_and_si128(__m128i(b), _mm_set1_epi32(0xFFFF))));
}
// 1024 v, wrapping as the product does.
KV_LANES_INLINE Values times1024(Values v) { return Values(sse2::Sums(v) << 10); }
// v limited to lo .. hi, both limits compared with v as it comes, which
// SSE2 takes in fewer register copies than one limit after the other.
KV_LANES_INLINE Values limited(Values v, int32_t lo, int32_t hi) {
    using namespace kv::lanes;
    const Values l = splat<4>(lo), h = splat<4>(hi);
    const Values below = v<l, above = v> h;
    return select<4>(above, h, select<4>(below, l, v));
}

// Positions x0 .. x0 + kBlock - 1 in four 32-bit lanes (SSE2), each pass
// over the whole block, the table lookups between the passes.
void block(const Sample *x1, const Sample *x2, const Sample *x3, const Sample *y, int32_t x0,
           const ColourFinish &f, Sample *r, Sample *g, Sample *b) {
    using namespace kv::lanes;
    alignas(16) int32_t cr[kBlock], cb[kBlock], tone[3][kBlock], l[kBlock], sat[kBlock];
    const auto div1024 = [](Values v) { return divPow2<4>(v, 10); };
    // R, G, B of the differences, offset, clamped and (unless neutral) toned.
    for (int32_t i = 0; i < kBlock; i += 4) {
        const int32_t x = x0 + i;
        const Values v1 = load<4>(signedRow(x1 + x)), v2 = load<4>(signedRow(x2 + x)),
                     v3 = load<4>(signedRow(x3 + x));
        const Values rgb[3] = {
            addWrap<4>(v1, v3),
            Values(kvDivide604(__m128i(
                subWrap<4>(subWrap<4>(times16(604, v3), times16(307, v1)), times16(113, v2))))),
            addWrap<4>(v2, v3)};
        for (int32_t k = 0; k < 3; ++k)
            store<4>(tone[k] + i,
                     limited(subWrap<4>(rgb[k], splat<4>(f.rgbOffset[size_t(k)])), -512, 8191));
        const Values luma = load<4>(y + x);
        store<4>(l + i, select<4>(luma < splat<4>(8191), luma, splat<4>(8191)));
    }
    if (!f.neutral) toneLookups(f, tone, l);
    // Cr and Cb, and the index of the saturation curve: R, G and B lie in
    // -512 .. 8191 or are 16-bit table entries.
    for (int32_t i = 0; i < kBlock; i += 4) {
        const Values R = load<4>(tone[0] + i), G = load<4>(tone[1] + i), B = load<4>(tone[2] + i);
        const Values crv = limited(
            div1024(subWrap<4>(subWrap<4>(times16(512, R), times16(429, G)), times16(83, B))),
            -4095, 4095);
        const Values cbv = limited(
            div1024(subWrap<4>(subWrap<4>(times16(512, B), times16(340, G)), times16(172, R))),
            -4095, 4095);
        store<4>(cr + i, crv);
        store<4>(cb + i, cbv);
        const Values ar = (crv ^ (crv >> 31)) - (crv >> 31), ab = (cbv ^ (cbv >> 31)) - (cbv >> 31);
        store<4>(sat + i, select<4>(ar > ab, ar, ab));
    }
    if (!f.neutral) saturationLookups(f, sat);
    const HueFactors hue = hueFactorsOf(f);
    const Values krOf[2] = {splat<4>(hue.kr[0]), splat<4>(hue.kr[1])};
    const Values kbOf[2] = {splat<4>(hue.kb[0]), splat<4>(hue.kb[1])};
    for (int32_t i = 0; i < kBlock; i += 4) {
        Values crv = load<4>(cr + i), cbv = load<4>(cb + i), luma = load<4>(l + i);
        if (!f.neutral) {
            // Saturation: the magnitudes (at most 4095) scaled by 16-bit
            // curve entries, the signs kept.
            const Values s = load<4>(sat + i);
            const Values sr = crv >> 31, sb = cbv >> 31;
            const Values mr = div1024(times16((crv ^ sr) - sr, s)),
                         mb = div1024(times16((cbv ^ sb) - sb, s));
            crv = limited((mr ^ sr) - sr, -32768, 32767);
            cbv = limited((mb ^ sb) - sb, -32768, 32767);
            // Hue, both from the values before the step.
            const Values kr = select<4>(cbv < splat<4>(0), krOf[1], krOf[0]),
                         kb = select<4>(crv < splat<4>(0), kbOf[1], kbOf[0]);
            const Values hueCr = addWrap<4>(crv, div1024(mulWrap<4>(kr, cbv)));
            const Values hueCb = addWrap<4>(cbv, div1024(mulWrap<4>(kb, crv)));
            crv = hueCr;
            cbv = hueCb;
            // The luminance correction.
            const Values t = splat<4>(32 * f.correctionThreshold);
            const Values dr = select<4>(crv > t, subWrap<4>(crv, t), splat<4>(0)),
                         db = select<4>(cbv > t, subWrap<4>(cbv, t), splat<4>(0));
            const Values v = div1024(
                addWrap<4>(addWrap<4>(mulWrap<4>(splat<4>(f.correctionA), dr), times1024(luma)),
                           mulWrap<4>(splat<4>(f.correctionB), db)));
            luma = select<4>((v & splat<4>(1 << 21)) != splat<4>(0), splat<4>(0), v);
            // The axis gains.
            crv = limited(div1024(mulWrap<4>(splat<4>(f.gainCr), crv)), -32768, 32767);
            cbv = limited(div1024(mulWrap<4>(splat<4>(f.gainCb), cbv)), -32768, 32767);
        }
        // Cr and Cb lie within signed 16 bits here, neutral or not.
        const Values y10 = times1024(luma);
        const Values R = limited(div1024(addWrap<4>(y10, times16(1436, crv))), 0, 8191);
        const Values G = limited(
            div1024(subWrap<4>(subWrap<4>(y10, times16(352, cbv)), times16(731, crv))), 0, 8191);
        const Values B =
            limited(div1024(subWrap<4>(addWrap<4>(y10, times16(1814, cbv)), crv)), 0, 8191);
        store<4>(r + x0 + i, R);
        store<4>(g + x0 + i, G);
        store<4>(b + x0 + i, B);
    }
}

// The same step in eight 32-bit lanes (AVX2) at x: the same steps on the
// same 32-bit values, eight positions at a time through all of them, the
// table entries looked up per lane between the steps.
KV_AVX2_TARGET KV_LANES_INLINE void eight(const Sample *x1, const Sample *x2, const Sample *x3,
                                          const Sample *y, int32_t x, const ColourFinish &f,
                                          const HueFactors &hue, Sample *r, Sample *g, Sample *b) {
    using namespace avx2;
    const __m256i zero = _mm256_setzero_si256();
    // R, G, B of the differences, offset, clamped and (unless neutral) toned.
    const __m256i v1 = signed8(x1 + x), v2 = signed8(x2 + x), v3 = signed8(x3 + x);
    const __m256i rgb[3] = {
        add8(v1, v3), kvDivide604(sub8(sub8(mul16x8(604, v3), mul16x8(307, v1)), mul16x8(113, v2))),
        add8(v2, v3)};
    __m256i tone[3];
    for (int32_t k = 0; k < 3; ++k) {
        tone[k] = clamp8(sub8(rgb[k], splat8(f.rgbOffset[size_t(k)])), -512, 8191);
        if (!f.neutral) tone[k] = lookup8(f.rgbTone->data(), add8(tone[k], splat8(512)));
    }
    __m256i luma = _mm256_min_epi32(unsigned8(y + x), splat8(8191));
    if (!f.neutral) luma = lookup8(f.lumaTone->data(), luma);
    // Cr and Cb: R, G and B lie in -512 .. 8191 or are 16-bit table entries.
    const __m256i R = tone[0], G = tone[1], B = tone[2];
    __m256i crv = clamp8(div1024x8(sub8(sub8(mul16x8(512, R), mul16x8(429, G)), mul16x8(83, B))),
                         -4095, 4095);
    __m256i cbv = clamp8(div1024x8(sub8(sub8(mul16x8(512, B), mul16x8(340, G)), mul16x8(172, R))),
                         -4095, 4095);
    if (!f.neutral) {
        // Saturation: the magnitudes (at most 4095) scaled by the 16-bit
        // curve entry of the larger, the signs kept.
        const __m256i s = lookup8(f.saturation->data(), _mm256_max_epi32(abs8(crv), abs8(cbv)));
        const __m256i sr = _mm256_srai_epi32(crv, 31), sb = _mm256_srai_epi32(cbv, 31);
        const __m256i mr = div1024x8(mul16x8(abs8(crv), s)), mb = div1024x8(mul16x8(abs8(cbv), s));
        crv = clamp8(signOf8(mr, sr), -32768, 32767);
        cbv = clamp8(signOf8(mb, sb), -32768, 32767);
        // Hue, both from the values before the step.
        const __m256i kr =
            select8(_mm256_cmpgt_epi32(zero, cbv), splat8(hue.kr[1]), splat8(hue.kr[0]));
        const __m256i kb =
            select8(_mm256_cmpgt_epi32(zero, crv), splat8(hue.kb[1]), splat8(hue.kb[0]));
        const __m256i hueCr = add8(crv, div1024x8(mul8(kr, cbv)));
        const __m256i hueCb = add8(cbv, div1024x8(mul8(kb, crv)));
        crv = hueCr;
        cbv = hueCb;
        // The luminance correction.
        const __m256i t = splat8(32 * f.correctionThreshold);
        const __m256i dr = select8(_mm256_cmpgt_epi32(crv, t), sub8(crv, t), zero),
                      db = select8(_mm256_cmpgt_epi32(cbv, t), sub8(cbv, t), zero);
        const __m256i v = div1024x8(
            add8(add8(mul8(f.correctionA, dr), times1024x8(luma)), mul8(f.correctionB, db)));
        luma = _mm256_andnot_si256(
            _mm256_cmpeq_epi32(_mm256_and_si256(v, splat8(1 << 21)), splat8(1 << 21)), v);
        // The axis gains.
        crv = clamp8(div1024x8(mul8(f.gainCr, crv)), -32768, 32767);
        cbv = clamp8(div1024x8(mul8(f.gainCb, cbv)), -32768, 32767);
    }
    // Cr and Cb lie within signed 16 bits here, neutral or not.
    const __m256i y10 = times1024x8(luma);
    store8(r + x, clamp8(div1024x8(add8(y10, mul16x8(1436, crv))), 0, 8191));
    store8(g + x,
           clamp8(div1024x8(sub8(sub8(y10, mul16x8(352, cbv)), mul16x8(731, crv))), 0, 8191));
    store8(b + x, clamp8(div1024x8(sub8(add8(y10, mul16x8(1814, cbv)), crv)), 0, 8191));
}

} // namespace finish_lanes
#endif

// The final colour step a block of kBlock positions at a time in lanes.
struct FinishLine {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Sample *x1, const Sample *x2, const Sample *x3,
                             const Sample *y, int32_t n, const ColourFinish &f, Sample *r,
                             Sample *g, Sample *b) {
        using finish_lanes::kBlock;
        for (; x + kBlock <= n; x += kBlock) finish_lanes::block(x1, x2, x3, y, x, f, r, g, b);
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *x1, const Sample *x2,
                                            const Sample *x3, const Sample *y, int32_t n,
                                            const ColourFinish &f, Sample *r, Sample *g,
                                            Sample *b) {
        using finish_lanes::kBlock;
        const finish_lanes::HueFactors hue = finish_lanes::hueFactorsOf(f);
        for (; x + kBlock <= n; x += kBlock)
            for (int32_t i = 0; i < kBlock; i += 8)
                finish_lanes::eight(x1, x2, x3, y, x + i, f, hue, r, g, b);
        return x;
    }
#endif
    static void plain(int32_t x, const Sample *x1, const Sample *x2, const Sample *x3,
                      const Sample *y, int32_t n, const ColourFinish &f, Sample *r, Sample *g,
                      Sample *b) {
        for (; x < n; ++x) finishPixel(x1, x2, x3, y, x, f, r, g, b);
    }
};

} // namespace

KvLaneSet FinishLanes(KvLaneSet set, const ColourFinish &f) {
    constexpr int32_t kOffsetLimit = 1 << 30, kThresholdLimit = 1 << 25;
    for (int32_t o : f.rgbOffset)
        if (o < -kOffsetLimit || o > kOffsetLimit) return KvLaneSet::Plain;
    const bool thresholdFits =
        f.correctionThreshold >= -kThresholdLimit && f.correctionThreshold <= kThresholdLimit;
    return f.neutral || thresholdFits ? set : KvLaneSet::Plain;
}

void FinishColourRow(const Sample *x1, const Sample *x2, const Sample *x3, const Sample *y,
                     int32_t n, const ColourFinish &f, Sample *r, Sample *g, Sample *b,
                     KvLaneSet set) {
    kv::lanes::run<FinishLine>(set, 0, x1, x2, x3, y, n, f, r, g, b);
}

void SharpeningWeightRow(Sample *edge, const Sample *y, int32_t n, const ShortCurve &curve,
                         int32_t undershoot, bool on) {
    if (!on) {
        if (n > 0) std::memset(edge, 0, size_t(n) * sizeof(Sample));
        return;
    }
    constexpr int32_t kTop = int32_t(kShortCurveSize) - 1;
    for (int32_t x = 0; x < n; ++x) {
        const int32_t w = curve[size_t(y[x] < kTop ? y[x] : kTop)];
        int32_t v = wrapDiv(int64_t{w} * s16(edge[x]), 1024);
        if (v < 0) v = wrapDiv(int64_t{undershoot} * v, 1024);
        edge[x] = toSample(clampTo(v, -32768, 32767));
    }
}

// ---- Output ----

namespace {
bool columnsInside(int32_t n, int32_t left, int32_t width) {
    return left >= 0 && width >= 0 && int64_t{left} + width <= n;
}
} // namespace

bool PackRgb16(const Sample *r, const Sample *g, const Sample *b, int32_t n, int32_t left,
               int32_t width, uint8_t *out) {
    if (!columnsInside(n, left, width)) return false;
    for (int32_t x = 0; x < width; ++x) {
        const Sample v[3] = {r[left + x], g[left + x], b[left + x]};
        for (int32_t c = 0; c < 3; ++c) {
            const uint32_t w = (uint32_t{v[c]} * 8 + 7) & 0xFFFFu;
            *out++ = uint8_t(w & 0xFF);
            *out++ = uint8_t(w >> 8);
        }
    }
    return true;
}

namespace {

#ifdef KV_X86_SIMD
// The byte shuffles that interleave sixteen R, G and B bytes into three
// vectors of R G B triples: for output vector v and colour c, the byte of
// each place that holds colour c, -128 (zero) elsewhere.
struct InterleaveMasks {
    int8_t at[3][3][16];
};
constexpr InterleaveMasks interleaveMasks() {
    InterleaveMasks m{};
    for (int32_t v = 0; v < 3; ++v)
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < 16; ++i) {
                const int32_t place = 16 * v + i;
                m.at[v][c][i] = place % 3 == c ? int8_t(place / 3) : int8_t(-128);
            }
    return m;
}
constexpr InterleaveMasks kInterleave = interleaveMasks();
#endif

// v >> 5 of each sample as a byte (its low 8 bits), R, G and B interleaved.
// The lanes shuffle bytes (SSSE3), which the AVX2 set has: sixteen pixels
// at a time, in 128-bit vectors.
struct PackRgb8Line {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
#ifdef KV_X86_SIMD
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Sample *r, const Sample *g,
                                            const Sample *b, int32_t width, uint8_t *out) {
        const __m128i low = _mm_set1_epi16(0xFF);
        const auto bytes = [&](const Sample *p) {
            const __m128i a = _mm_and_si128(_mm_srli_epi16(sse2::eightAt(p), 5), low);
            const __m128i c = _mm_and_si128(_mm_srli_epi16(sse2::eightAt(p + 8), 5), low);
            return _mm_packus_epi16(a, c);
        };
        __m128i masks[3][3];
        for (int32_t v = 0; v < 3; ++v)
            for (int32_t c = 0; c < 3; ++c)
                masks[v][c] =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(kInterleave.at[v][c]));
        for (; x + 16 <= width; x += 16) {
            const __m128i colour[3] = {bytes(r + x), bytes(g + x), bytes(b + x)};
            for (int32_t v = 0; v < 3; ++v) {
                const __m128i o =
                    _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(colour[0], masks[v][0]),
                                              _mm_shuffle_epi8(colour[1], masks[v][1])),
                                 _mm_shuffle_epi8(colour[2], masks[v][2]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x + 16 * v), o);
            }
        }
        return x;
    }
#endif
    static void plain(int32_t x, const Sample *r, const Sample *g, const Sample *b, int32_t width,
                      uint8_t *out) {
        out += 3 * x;
        for (; x < width; ++x) {
            *out++ = uint8_t((r[x] >> 5) & 0xFF);
            *out++ = uint8_t((g[x] >> 5) & 0xFF);
            *out++ = uint8_t((b[x] >> 5) & 0xFF);
        }
    }
};

} // namespace

bool PackRgb8(const Sample *r, const Sample *g, const Sample *b, int32_t n, int32_t left,
              int32_t width, uint8_t *out, KvLaneSet set) {
    if (!columnsInside(n, left, width)) return false;
    kv::lanes::run<PackRgb8Line>(set, 0, r + left, g + left, b + left, width, out);
    return true;
}

} // namespace kv::img::ja1
