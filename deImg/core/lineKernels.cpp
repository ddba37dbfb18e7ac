#include "core/lineKernels.h"

#include "core/laneVectors.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"

#include <algorithm>
#include <cstring>

namespace kv::img::core::kernels {

namespace {

using i64 = int64_t;

// --- Plain forms: the stages' arithmetic, one column at a time ---

void weighLinesPlain(const int32_t *const lines[7], const SevenWeights &k, int32_t *out, int32_t x0,
                     int32_t x1) {
    for (int32_t x = x0; x <= x1; ++x) {
        i64 sum = 0;
        for (int32_t t = 0; t < 7; ++t)
            if (k.w[t] != 0) sum += i64{k.w[t]} * lines[t][x];
        out[x] = k.rounding == Rounding::Floor ? kvShiftRight(kvWrap32(sum), k.shift)
                                               : kvDivTrunc(kvWrap32(sum), int32_t{1} << k.shift);
    }
}

void apcCurvePlain(const int32_t *table, const int32_t *source, int32_t *destination,
                   const int32_t *luminance, int32_t x0, int32_t x1, int16_t coreFactor) {
    const i64 k = coreFactor;
    for (int32_t x = x0; x <= x1; ++x) {
        const i64 e = std::clamp<i64>(source[x], -65536, 65535);
        const i64 magnitude = e < 0 ? -e : e;
        const uint32_t t = uint32_t(table[std::clamp<i64>(
            kvWrap32(magnitude - kvDivTrunc(kvWrap32(k * luminance[x]), 8)), 0, 65535)]);
        destination[x] = kvWrap32(e < 0 ? 0u - t : t);
    }
}

void sevenTapPlain(const int32_t *in, int32_t *out, int32_t x0, int32_t x1) {
    const auto c = [in](int32_t i) {
        return ((int64_t{in[i - 1]} >> 2) + (in[i + 1] >> 2) + 1) >> 1;
    };
    for (int32_t x = x0; x <= x1; ++x) {
        const i64 s = c(x - 2) + c(x + 2);
        const i64 t = (s - (s >> 2)) >> 1;
        const i64 cx = c(x);
        const i64 u = ((cx >> 1) + 2 * cx) >> 1;
        const i64 w = (c(x - 1) + c(x + 1)) >> 1;
        out[x] = int32_t(4 * std::clamp<i64>((((t + u) >> 1) + w) >> 1, -2048, 2047));
    }
}

#ifdef KV_X86_SIMD
// --- Lane forms, written once over a vector of N 32-bit lanes and compiled
// for SSE2 (N = 4) and AVX2 (N = 8). Products wrap to 32 bits as the plain
// forms' wrapped 64-bit sums do; every other step stays inside 32 bits. ---

using namespace lanes;

template <int N>
KV_LANES_INLINE int32_t weighLinesLanes(const int32_t *const lines[7], const SevenWeights &k,
                                        int32_t *out, int32_t x0, int32_t x1) {
    int32_t taps[7], used = 0;
    const int32_t *src[7];
    for (int32_t t = 0; t < 7; ++t)
        if (k.w[t] != 0) {
            taps[used] = k.w[t];
            src[used++] = lines[t];
        }
    int32_t x = x0;
    for (; x + N - 1 <= x1; x += N) {
        ULaneVector<N> sum{};
        for (int32_t t = 0; t < used; ++t)
            sum += ULaneVector<N>(load<N>(src[t] + x)) * uint32_t(taps[t]);
        const LaneVector<N> v = LaneVector<N>(sum);
        store<N>(out + x,
                 k.rounding == Rounding::Floor ? v >> int32_t(k.shift) : divPow2<N>(v, k.shift));
    }
    return x;
}

template <int N>
KV_LANES_INLINE int32_t apcCurveLanes(const int32_t *table, const int32_t *source,
                                      int32_t *destination, const int32_t *luminance, int32_t x0,
                                      int32_t x1, int16_t coreFactor) {
    int32_t x = x0;
    for (; x + N - 1 <= x1; x += N) {
        const LaneVector<N> e = clampLanes<N>(load<N>(source + x), -65536, 65535);
        const LaneVector<N> sign = e >> 31;
        const LaneVector<N> magnitude = (e ^ sign) - sign;
        const LaneVector<N> product =
            LaneVector<N>(ULaneVector<N>(load<N>(luminance + x)) * uint32_t(int32_t{coreFactor}));
        const LaneVector<N> index = clampLanes<N>(
            LaneVector<N>(ULaneVector<N>(magnitude) - ULaneVector<N>(divPow2<N>(product, 3))), 0,
            65535);
        int32_t at[N], entry[N];
        store<N>(at, index);
        for (int32_t j = 0; j < N; ++j) entry[j] = table[at[j]];
        const LaneVector<N> t = load<N>(entry);
        store<N>(destination + x,
                 LaneVector<N>((ULaneVector<N>(t) ^ ULaneVector<N>(sign)) - ULaneVector<N>(sign)));
    }
    return x;
}

template <int N>
KV_LANES_INLINE int32_t sevenTapLanes(const int32_t *in, int32_t *out, int32_t x0, int32_t x1) {
    const LaneVector<N> one = splat<N>(1);
    int32_t x = x0;
    for (; x + N - 1 <= x1; x += N) {
        LaneVector<N> q[7]; // in[x + j - 3] >> 2
        for (int32_t j = 0; j < 7; ++j) q[j] = load<N>(in + x + j - 3) >> 2;
        LaneVector<N> c[5]; // c(x + j - 2)
        for (int32_t j = 0; j < 5; ++j) c[j] = (q[j] + q[j + 2] + one) >> 1;
        const LaneVector<N> s = c[0] + c[4];
        const LaneVector<N> t = (s - (s >> 2)) >> 1;
        const LaneVector<N> u = ((c[2] >> 1) + 2 * c[2]) >> 1;
        const LaneVector<N> w = (c[1] + c[3]) >> 1;
        store<N>(out + x, 4 * clampLanes<N>((((t + u) >> 1) + w) >> 1, -2048, 2047));
    }
    return x;
}

int32_t weighLinesSse2(const int32_t *const lines[7], const SevenWeights &k, int32_t *out,
                       int32_t x0, int32_t x1) {
    return weighLinesLanes<4>(lines, k, out, x0, x1);
}
__attribute__((target("avx2"))) int32_t weighLinesAvx2(const int32_t *const lines[7],
                                                       const SevenWeights &k, int32_t *out,
                                                       int32_t x0, int32_t x1) {
    return weighLinesLanes<8>(lines, k, out, x0, x1);
}

int32_t apcCurveSse2(const int32_t *table, const int32_t *source, int32_t *destination,
                     const int32_t *luminance, int32_t x0, int32_t x1, int16_t coreFactor) {
    return apcCurveLanes<4>(table, source, destination, luminance, x0, x1, coreFactor);
}
__attribute__((target("avx2"))) int32_t apcCurveAvx2(const int32_t *table, const int32_t *source,
                                                     int32_t *destination, const int32_t *luminance,
                                                     int32_t x0, int32_t x1, int16_t coreFactor) {
    return apcCurveLanes<8>(table, source, destination, luminance, x0, x1, coreFactor);
}

int32_t sevenTapSse2(const int32_t *in, int32_t *out, int32_t x0, int32_t x1) {
    return sevenTapLanes<4>(in, out, x0, x1);
}
__attribute__((target("avx2"))) int32_t sevenTapAvx2(const int32_t *in, int32_t *out, int32_t x0,
                                                     int32_t x1) {
    return sevenTapLanes<8>(in, out, x0, x1);
}
#endif

} // namespace

Lanes bestLanes() {
#ifdef KV_X86_SIMD
    return kvCpuHasAvx2() ? Lanes::Avx2 : Lanes::Sse2;
#else
    return Lanes::Plain;
#endif
}

bool runs(Lanes lanes) {
    switch (lanes) {
    case Lanes::Plain: return true;
#ifdef KV_X86_SIMD
    case Lanes::Sse2: return true;
    case Lanes::Avx2: return kvCpuHasAvx2();
#else
    default: return false;
#endif
    }
    return false;
}

// Each entry runs the lane form it is asked for over the columns that fill
// whole vectors and finishes with the plain form.

void weighLines(const int32_t *const lines[7], const SevenWeights &weights, int32_t *out,
                int32_t x0, int32_t x1, Lanes lanes) {
    int32_t x = x0;
#ifdef KV_X86_SIMD
    if (lanes == Lanes::Avx2) x = weighLinesAvx2(lines, weights, out, x0, x1);
    if (lanes == Lanes::Sse2) x = weighLinesSse2(lines, weights, out, x0, x1);
#else
    (void)lanes;
#endif
    weighLinesPlain(lines, weights, out, x, x1);
}

void apcCurve(const int32_t *table, const int32_t *source, int32_t *destination,
              const int32_t *luminance, int32_t x0, int32_t x1, int16_t coreFactor, Lanes lanes) {
    int32_t x = x0;
#ifdef KV_X86_SIMD
    if (lanes == Lanes::Avx2)
        x = apcCurveAvx2(table, source, destination, luminance, x0, x1, coreFactor);
    if (lanes == Lanes::Sse2)
        x = apcCurveSse2(table, source, destination, luminance, x0, x1, coreFactor);
#else
    (void)lanes;
#endif
    apcCurvePlain(table, source, destination, luminance, x, x1, coreFactor);
}

void sevenTapLowPass(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, Lanes lanes) {
    int32_t x = x0;
#ifdef KV_X86_SIMD
    if (lanes == Lanes::Avx2) x = sevenTapAvx2(in, out, x0, x1);
    if (lanes == Lanes::Sse2) x = sevenTapSse2(in, out, x0, x1);
#else
    (void)lanes;
#endif
    sevenTapPlain(in, out, x, x1);
}

} // namespace kv::img::core::kernels
