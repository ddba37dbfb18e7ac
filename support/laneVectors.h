#ifndef KV_SUPPORT_LANE_VECTORS_H
#define KV_SUPPORT_LANE_VECTORS_H

// The lane helpers of the engines' line kernels: vectors of N 32-bit lanes
// written once and compiled for SSE2 (N = 4) and AVX2 (N = 8). A kernel is
// written once as a template over N, marked KV_LANES_INLINE, and given one
// entry per width (the AVX2 one in a function marked KV_AVX2_TARGET); the
// helpers are inlined into the form of each width and have no outside
// callers, so the 32-byte vectors cross no call boundary. Include only from
// a kernel's .cpp file, in a target that compiles the lane kernels
// (kv_lane_kernels in deImg/CMakeLists.txt).

#include "support/cpuFeatures.h"

#include <cstdint>
#include <cstring>

#ifdef KV_X86_SIMD

#include <emmintrin.h>
#include <immintrin.h>

namespace kv::lanes {

// Vectors of N 32-bit lanes, signed and unsigned (an alias template would
// drop the vector attribute, so each width is spelled out).
template <int N> struct LaneTypes;
template <> struct LaneTypes<4> {
    typedef int32_t Signed __attribute__((vector_size(16)));
    typedef uint32_t Unsigned __attribute__((vector_size(16)));
};
template <> struct LaneTypes<8> {
    typedef int32_t Signed __attribute__((vector_size(32)));
    typedef uint32_t Unsigned __attribute__((vector_size(32)));
};
template <int N> using LaneVector = typename LaneTypes<N>::Signed;
// Wrapping 32-bit arithmetic in the lanes: sums are formed on unsigned lanes.
template <int N> using ULaneVector = typename LaneTypes<N>::Unsigned;
#define KV_LANES_INLINE inline __attribute__((always_inline))
#define KV_AVX2_TARGET __attribute__((target("avx2")))

template <int N> KV_LANES_INLINE LaneVector<N> load(const int32_t *p) {
    LaneVector<N> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int N> KV_LANES_INLINE void store(int32_t *p, LaneVector<N> v) {
    std::memcpy(p, &v, sizeof v);
}

// v in lane 0 shuffled into every lane: GCC makes that one broadcast at
// either width and keeps it out of the loops, where a small array or a
// vector-plus-scalar becomes a chain of lane inserts at every use. Clang
// has no __builtin_shuffle and makes the vector-plus-scalar one broadcast.
template <int N> KV_LANES_INLINE LaneVector<N> splat(int32_t v) {
#if defined(__clang__)
    return LaneVector<N>{} + v;
#else
    LaneVector<N> first{};
    first[0] = v;
    return __builtin_shuffle(first, LaneVector<N>{});
#endif
}

// mask ? a : b, with mask lanes all ones or zero.
template <int N>
KV_LANES_INLINE LaneVector<N> select(LaneVector<N> mask, LaneVector<N> a, LaneVector<N> b) {
    return (a & mask) | (b & ~mask);
}

// The lane-wise limits in the vectors' own conditional, which the compiler
// makes one minimum or maximum instruction where the lane set has one.
template <int N> KV_LANES_INLINE LaneVector<N> clampLanes(LaneVector<N> v, int32_t lo, int32_t hi) {
    const LaneVector<N> l = splat<N>(lo), h = splat<N>(hi);
    v = v < l ? l : v;
    return v > h ? h : v;
}

// v / 2^s truncated toward zero.
template <int N> KV_LANES_INLINE LaneVector<N> divPow2(LaneVector<N> v, uint32_t s) {
    if (s == 0) return v;
    const LaneVector<N> bias = (v >> 31) & splat<N>(int32_t((1u << s) - 1));
    return (v + bias) >> int32_t(s);
}

// Wrapping sums, differences and products of signed lanes.
template <int N> KV_LANES_INLINE LaneVector<N> addWrap(LaneVector<N> a, LaneVector<N> b) {
    return LaneVector<N>(ULaneVector<N>(a) + ULaneVector<N>(b));
}
template <int N> KV_LANES_INLINE LaneVector<N> subWrap(LaneVector<N> a, LaneVector<N> b) {
    return LaneVector<N>(ULaneVector<N>(a) - ULaneVector<N>(b));
}
template <int N> KV_LANES_INLINE LaneVector<N> mulWrap(LaneVector<N> a, LaneVector<N> b) {
    return LaneVector<N>(ULaneVector<N>(a) * ULaneVector<N>(b));
}

// The low `bits` bits of each lane read as a two's-complement value.
template <int N> KV_LANES_INLINE LaneVector<N> wrapBits(LaneVector<N> v, int32_t bits) {
    return LaneVector<N>(ULaneVector<N>(v) << (32 - bits)) >> (32 - bits);
}

// The lanes of odd index: all ones there, zero at the even ones.
template <int N> KV_LANES_INLINE LaneVector<N> oddLanes() {
    LaneVector<N> v{};
    for (int j = 1; j < N; j += 2) v[j] = -1;
    return v;
}

template <int N> KV_LANES_INLINE LaneVector<N> maxLanes(LaneVector<N> a, LaneVector<N> b) {
    return a > b ? a : b;
}
template <int N> KV_LANES_INLINE LaneVector<N> minLanes(LaneVector<N> a, LaneVector<N> b) {
    return a < b ? a : b;
}

// |v| (INT32_MIN stays itself): the larger of v and its wrapped negation,
// one instruction in AVX2.
template <int N> KV_LANES_INLINE LaneVector<N> absLanes(LaneVector<N> v) {
    return maxLanes<N>(v, LaneVector<N>(ULaneVector<N>{} - ULaneVector<N>(v)));
}

// Lanes set where v lies outside -2^bits..2^bits - 1, for ORing over the
// inputs of a step whose exact sums the lanes hold only within that range.
template <int N> KV_LANES_INLINE LaneVector<N> outsideBits(LaneVector<N> v, int32_t bits) {
    return (v >> bits) ^ (v >> 31);
}

// Whether no lane of v has a bit set.
template <int N> KV_LANES_INLINE bool noneSet(LaneVector<N> v) {
    LaneVector<4> folded{};
    for (int half = 0; half < N / 4; ++half) {
        LaneVector<4> part;
        std::memcpy(&part, reinterpret_cast<const char *>(&v) + 16 * half, sizeof part);
        folded |= part;
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi32(__m128i(folded), _mm_setzero_si128())) == 0xFFFF;
}

// The entries of a table at the indexes of the N lanes, one lane at a time
// (each index within the table; a hardware gather is no faster here).
template <int N, class T>
KV_LANES_INLINE LaneVector<N> lookUp(const T *table, LaneVector<N> index) {
    int32_t at[N], entry[N];
    store<N>(at, index);
    for (int j = 0; j < N; ++j) entry[j] = table[at[j]];
    return load<N>(entry);
}

namespace interleave_detail {
// One vector of an interleaved line from eight lanes of a, b and c: the
// lanes it holds taken from each by one permutation, blended by their
// places (b at the places of the mask `Bs`, c at those of `Cs`).
template <int Bs, int Cs>
KV_AVX2_TARGET KV_LANES_INLINE __m256i part(__m256i a, __m256i b, __m256i c, __m256i lanes) {
    const __m256i ab = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, lanes),
                                          _mm256_permutevar8x32_epi32(b, lanes), Bs);
    return _mm256_blend_epi32(ab, _mm256_permutevar8x32_epi32(c, lanes), Cs);
}
} // namespace interleave_detail

// Eight lanes each of a, b and c (R, G and B of eight pixels) stored as 24
// values a0 b0 c0 a1 b1 c1 ... a7 b7 c7, in three vectors: a0 b0 c0 a1 b1
// c1 a2 b2 | c2 a3 b3 c3 a4 b4 c4 a5 | b5 c5 a6 b6 c6 a7 b7 c7 (the places
// 1, 4, 7 are 0x92; 2, 5 are 0x24; 0, 3, 6 are 0x49).
KV_AVX2_TARGET KV_LANES_INLINE void storeInterleaved3(int32_t *out, LaneVector<8> a,
                                                      LaneVector<8> b, LaneVector<8> c) {
    using interleave_detail::part;
    const __m256i x = __m256i(a), y = __m256i(b), z = __m256i(c);
    auto *to = reinterpret_cast<__m256i *>(out);
    _mm256_storeu_si256(to, part<0x92, 0x24>(x, y, z, _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2)));
    _mm256_storeu_si256(to + 1,
                        part<0x24, 0x49>(x, y, z, _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5)));
    _mm256_storeu_si256(to + 2,
                        part<0x49, 0x92>(x, y, z, _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)));
}

// ---- Rows of 16-bit samples ----
//
// N samples read into the 32-bit lanes, widened by the row's type (int16_t
// sign-extended, uint16_t zero-extended), and the low 16 bits of each lane
// written back; and vectors of 2N 16-bit lanes, the width of LaneVector<N>,
// for kernels whose values stay within 16 bits (their sums wrap at 16 bits,
// their comparisons are signed).

// Each width spelled out: N samples of either sign, and 2N 16-bit lanes.
template <int N> struct SampleTypes;
template <> struct SampleTypes<4> {
    typedef int16_t Signed __attribute__((vector_size(8)));
    typedef uint16_t Unsigned __attribute__((vector_size(8)));
    typedef int16_t Lanes16 __attribute__((vector_size(16)));
    typedef uint16_t ULanes16 __attribute__((vector_size(16)));
};
template <> struct SampleTypes<8> {
    typedef int16_t Signed __attribute__((vector_size(16)));
    typedef uint16_t Unsigned __attribute__((vector_size(16)));
    typedef int16_t Lanes16 __attribute__((vector_size(32)));
    typedef uint16_t ULanes16 __attribute__((vector_size(32)));
};

// N samples at p, widened (four of them by SSE2's unpacks, for which the
// compiler's own conversion takes twice the instructions).
template <int N> KV_LANES_INLINE LaneVector<N> load(const int16_t *p) {
    if constexpr (N == 4) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        return LaneVector<4>(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    } else {
        typename SampleTypes<N>::Signed s;
        std::memcpy(&s, p, sizeof s);
        return __builtin_convertvector(s, LaneVector<N>);
    }
}
template <int N> KV_LANES_INLINE LaneVector<N> load(const uint16_t *p) {
    if constexpr (N == 4) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        return LaneVector<4>(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
    } else {
        typename SampleTypes<N>::Unsigned s;
        std::memcpy(&s, p, sizeof s);
        return __builtin_convertvector(s, LaneVector<N>);
    }
}

// The low 16 bits of each lane into N samples at p: each lane's low half
// sign-extended, then narrowed by a signed pack.
template <int N> KV_LANES_INLINE void store(int16_t *p, LaneVector<N> v) {
    const LaneVector<N> low = LaneVector<N>(ULaneVector<N>(v) << 16) >> 16;
    if constexpr (N == 4) {
        const __m128i packed = _mm_packs_epi32(__m128i(low), __m128i(low));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), packed);
    } else {
        const typename SampleTypes<N>::Signed s =
            __builtin_convertvector(low, typename SampleTypes<N>::Signed);
        std::memcpy(p, &s, sizeof s);
    }
}
template <int N> KV_LANES_INLINE void store(uint16_t *p, LaneVector<N> v) {
    store<N>(reinterpret_cast<int16_t *>(p), v);
}

// 2N 16-bit lanes, signed, and unsigned for sums that wrap at 16 bits.
template <int N> using SampleLanes = typename SampleTypes<N>::Lanes16;
template <int N> using USampleLanes = typename SampleTypes<N>::ULanes16;

// 2N samples at p (of either sign: the lanes hold their bits), and back.
template <int N, class Sample> KV_LANES_INLINE SampleLanes<N> loadSamples(const Sample *p) {
    static_assert(sizeof(Sample) == 2, "16-bit samples");
    SampleLanes<N> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <int N, class Sample> KV_LANES_INLINE void storeSamples(Sample *p, SampleLanes<N> v) {
    static_assert(sizeof(Sample) == 2, "16-bit samples");
    std::memcpy(p, &v, sizeof v);
}

// Every 16-bit lane v (its low 16 bits), through a small array as splat.
template <int N> KV_LANES_INLINE SampleLanes<N> splatSamples(int32_t v) {
    int16_t lanes[2 * N];
    for (int16_t &lane : lanes) lane = int16_t(v);
    SampleLanes<N> s;
    std::memcpy(&s, lanes, sizeof s);
    return s;
}

// Wrapping differences of 16-bit lanes.
template <int N> KV_LANES_INLINE SampleLanes<N> subSamples(SampleLanes<N> a, SampleLanes<N> b) {
    return SampleLanes<N>(USampleLanes<N>(a) - USampleLanes<N>(b));
}

// The signed minimum and maximum of 16-bit lanes: one instruction at
// either width (SSE2's own by name, which spares the register copies the
// compiler's minimum costs there).
template <int N> KV_LANES_INLINE SampleLanes<N> minSamples(SampleLanes<N> a, SampleLanes<N> b) {
    if constexpr (N == 4)
        return SampleLanes<4>(_mm_min_epi16(__m128i(a), __m128i(b)));
    else
        return a < b ? a : b;
}
template <int N> KV_LANES_INLINE SampleLanes<N> maxSamples(SampleLanes<N> a, SampleLanes<N> b) {
    if constexpr (N == 4)
        return SampleLanes<4>(_mm_max_epi16(__m128i(a), __m128i(b)));
    else
        return a < b ? b : a;
}

} // namespace kv::lanes

#endif

#endif
