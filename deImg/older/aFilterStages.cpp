#include "older/aFilterStages.h"

#include "support/laneKernels.h"

namespace kv::img::older {

namespace {

inline int32_t horLpf3Column(const int32_t *s, int32_t x, const int32_t (&t)[3], int32_t q) {
    const int64_t v = int64_t(t[0]) * s[x - 1] + int64_t(t[1]) * s[x] + int64_t(t[2]) * s[x + 1];
    return q == 1 ? kvWrap32(v) : kvWrapDiv32(v, q);
}

// The vertical low-pass of columns x..: each site's sum as kNear * near +
// kFar * far, the lines and the taps chosen by site (green: k3 * l3 + k1 *
// (l1 + l5), other: k2 * (l2 + l4) + k0 * (l0 + l6)); in the lanes the sums
// wrap in unsigned lanes as the plain loop's wrapped 64-bit ones.
struct VerticalLpf {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const (&l)[7], int32_t *out,
                                         int32_t w, const VerticalKernel &k, int32_t firstGreen) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        using U = ULaneVector<N>;
        // Lane j holds column x + j with x even: green lanes have the parity
        // of firstGreen.
        const V greenLanes = firstGreen == 0 ? ~oddLanes<N>() : oddLanes<N>();
        const U kNear = U(select<N>(greenLanes, splat<N>(k.k3), splat<N>(k.k2)));
        const U kFar = U(select<N>(greenLanes, splat<N>(k.k1), splat<N>(k.k0)));
        const auto at = [&l](int32_t i, int32_t x) { return U(load<N>(l[i] + x)); };
        for (; x + N <= w; x += N) {
            const U near = U(select<N>(greenLanes, V(at(3, x)), V(at(2, x) + at(4, x))));
            const U far = U(select<N>(greenLanes, V(at(1, x) + at(5, x)), V(at(0, x) + at(6, x))));
            store<N>(out + x, divPow2<N>(V(kNear * near + kFar * far), 2));
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *const (&l)[7], int32_t *out, int32_t w,
                      const VerticalKernel &k, int32_t firstGreen) {
        const auto green = [&](int32_t x) {
            return kvWrapDiv32(k.k3 * int64_t(l[3][x]) + k.k1 * (int64_t(l[1][x]) + l[5][x]), 4);
        };
        const auto other = [&](int32_t x) {
            return kvWrapDiv32(
                k.k2 * (int64_t(l[2][x]) + l[4][x]) + k.k0 * (int64_t(l[0][x]) + l[6][x]), 4);
        };
        for (; x < w; ++x) out[x] = (x & 1) == firstGreen ? green(x) : other(x);
    }
};

// The body of columns x.. with |D| as the measure. In the lanes the detail
// and its product wrap in unsigned lanes, as the plain loop's 64-bit ones
// wrapped before the division; |D| reads the ramp where it lies in 0..255,
// so a D of INT32_MIN (whose lane stays negative) takes 32 as the plain
// loop's 2^31 does.
struct AFilterBody {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *h, const int32_t *d,
                                         const int32_t *v, const int32_t *a, int32_t *out,
                                         int32_t w, const uint8_t (&weights)[256]) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        using U = ULaneVector<N>;
        for (; x + N <= w; x += N) {
            const V dx = load<N>(d + x), sign = dx >> 31;
            const V magnitude = V((U(dx) ^ U(sign)) - U(sign));
            const V inRamp = (magnitude >= splat<N>(0)) & (magnitude <= splat<N>(255));
            const V index = magnitude & inRamp;
            V weight = splat<N>(0);
            for (int32_t i = 0; i < N; ++i) weight[i] = weights[index[i]];
            weight = select<N>(inRamp, weight, splat<N>(32));
            const U hx = U(load<N>(h + x));
            const U vertical = 4u * U(load<N>(v + x)) - hx;
            const U interp = 8u * U(load<N>(a + x)) - hx;
            const V detail = select<N>(dx < splat<N>(0), V(vertical), V(interp));
            store<N>(out + x, divPow2<N>(mulWrap<N>(detail, weight), 5));
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *h, const int32_t *d, const int32_t *v,
                      const int32_t *a, int32_t *out, int32_t w, const uint8_t (&weights)[256]) {
        for (; x < w; ++x) {
            const int64_t dx = d[x];
            const int64_t weight = rampWeight(weights, dx < 0 ? -dx : dx);
            const int64_t detail = dx < 0 ? 4 * int64_t(v[x]) - h[x] : 8 * int64_t(a[x]) - h[x];
            out[x] = kvWrapDiv32(detail * weight, 32);
        }
    }
};

// The three-tap horizontal low-pass of columns x.. up to w - 2. The lanes
// divide by q = 2^shift; with equal outer taps one product takes both
// neighbours.
struct HorLpf3 {
#ifdef KV_X86_SIMD
    template <int N, bool Symmetric>
    KV_LANES_INLINE static int32_t columns(int32_t x, const int32_t *s, int32_t *out, int32_t w,
                                           const int32_t (&taps)[3], uint32_t shift) {
        using namespace kv::lanes;
        using U = ULaneVector<N>;
        const U t0 = U(splat<N>(taps[0])), t1 = U(splat<N>(taps[1])), t2 = U(splat<N>(taps[2]));
        for (; x + N <= w - 1; x += N) {
            const U left = U(load<N>(s + x - 1)), right = U(load<N>(s + x + 1));
            const U outer = Symmetric ? t0 * (left + right) : t0 * left + t2 * right;
            const U v = outer + t1 * U(load<N>(s + x));
            store<N>(out + x, divPow2<N>(LaneVector<N>(v), shift));
        }
        return x;
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *s, int32_t *out, int32_t w,
                                         const int32_t (&taps)[3], int32_t q) {
        const uint32_t shift = uint32_t(__builtin_ctz(uint32_t(q)));
        return taps[0] == taps[2] ? columns<N, true>(x, s, out, w, taps, shift)
                                  : columns<N, false>(x, s, out, w, taps, shift);
    }
#endif
    static void plain(int32_t x, const int32_t *s, int32_t *out, int32_t w,
                      const int32_t (&taps)[3], int32_t q) {
        for (; x < w - 1; ++x) out[x] = horLpf3Column(s, x, taps, q);
    }
};

// Columns x.. up to w - 3 of the interpolation low-pass. In the lanes the
// sums wrap in unsigned lanes as the plain loop's wrapped 64-bit ones, then
// shift arithmetically.
struct InterpLpf {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *s, int32_t *out, int32_t w,
                                         const InterpLpfTaps &taps, int32_t firstGreen) {
        using namespace kv::lanes;
        using U = ULaneVector<N>;
        const int32_t shift = uint32_t(taps.shift) > 31 ? 31 : taps.shift;
        // Lane j holds column x + j with x even.
        const LaneVector<N> greenLanes = (firstGreen & 1) == 0 ? ~oddLanes<N>() : oddLanes<N>();
        // Each site's sum as tapHere * here + tapFar * (s[x - 2] + s[x + 2]),
        // here s[x] at a green site and s[x - 1] + s[x + 1] at another, whose
        // far tap is 0.
        const U tapHere = U(select<N>(greenLanes, splat<N>(taps.centre), splat<N>(taps.near)));
        const U tapFar = U(select<N>(greenLanes, splat<N>(taps.far), splat<N>(0)));
        const auto at = [s](int32_t x) { return U(load<N>(s + x)); };
        for (; x + N <= w - 2; x += N) {
            using V = LaneVector<N>;
            const U here = U(select<N>(greenLanes, V(at(x)), V(at(x - 1) + at(x + 1))));
            store<N>(out + x, V(tapHere * here + tapFar * (at(x - 2) + at(x + 2))) >> shift);
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *s, int32_t *out, int32_t w,
                      const InterpLpfTaps &taps, int32_t firstGreen) {
        const uint32_t shift = uint32_t(taps.shift);
        for (; x < w - 2; ++x) {
            out[x] =
                (x & 1) == (firstGreen & 1)
                    ? kvShiftRight(kvWrap32(taps.centre * int64_t(s[x]) +
                                            taps.far * (int64_t(s[x - 2]) + s[x + 2])),
                                   shift)
                    : kvShiftRight(kvWrap32(taps.near * (int64_t(s[x - 1]) + s[x + 1])), shift);
        }
    }
};

} // namespace

void verticalLpfLine(const int32_t *const (&l)[7], int32_t *out, int32_t w, const VerticalKernel &k,
                     int32_t firstGreen, KvLaneSet set) {
    kv::lanes::run<VerticalLpf>(set, 0, l, out, w, k, firstGreen);
}

void aFilterBodyLine(const int32_t *h, const int32_t *d, const int32_t *v, const int32_t *a,
                     int32_t *out, int32_t w, const uint8_t (&weights)[256], KvLaneSet set) {
    kv::lanes::run<AFilterBody>(set, 0, h, d, v, a, out, w, weights);
}

void horLpf3Line(const int32_t *s, int32_t *out, int32_t w, const int32_t (&taps)[3], int32_t q,
                 KvLaneSet set) {
    kv::lanes::run<HorLpf3>(set, 1, s, out, w, taps, q);
}

void interpLpfInterior(const int32_t *s, int32_t *out, int32_t w, const InterpLpfTaps &taps,
                       int32_t firstGreen, KvLaneSet set) {
    kv::lanes::run<InterpLpf>(set, 2, s, out, w, taps, firstGreen);
}

namespace {

constexpr VerticalKernel kVerticalKernels[] = {
    {8, 1, -2, 7, 20},  {9, 2, -2, 6, 20},  {10, 1, -4, 7, 24}, {15, 2, -5, 6, 26},
    {24, 0, -2, 8, 20}, {26, 0, -4, 8, 24}, {28, 0, 0, 8, 16},
};
constexpr int32_t kInterpLpfCodes[] = {24, 33, 42, 55, 98, 111, 116, 125, 128};

} // namespace

const VerticalKernel *verticalKernel(int32_t code) {
    for (const VerticalKernel &k : kVerticalKernels) {
        if (k.code == code) return &k;
    }
    return nullptr;
}

bool interpLpfCodeKnown(int32_t code) {
    for (int32_t known : kInterpLpfCodes) {
        if (known == code) return true;
    }
    return false;
}

void fillWeightRamp(uint8_t (&weights)[256], int64_t step, int64_t start) {
    if (step == 0) {
        for (uint8_t &w : weights) w = 0;
        return;
    }
    const int64_t b = start, c = step;
    const int64_t e = ((b * c / 8 + 32) * 8) / c;
    for (int64_t j = 0; j < 256; ++j)
        weights[j] = uint8_t(j < b ? 0 : j < e ? ((j - b) * c) / 8 : 32);
}

} // namespace kv::img::older
