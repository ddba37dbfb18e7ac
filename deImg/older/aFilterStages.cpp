#include "older/aFilterStages.h"

#include "older/rowLanes.h"

namespace kv::img::older {

namespace {

#ifdef KV_X86_SIMD
// v / 2^shift toward zero in each lane.
inline row_lanes::Lanes divByShift(row_lanes::Lanes v, int32_t shift) {
    using namespace row_lanes;
    return (v + ((v >> 31) & splat((1 << shift) - 1))) >> shift;
}
#endif

inline int32_t horLpf3Column(const int32_t *s, int32_t x, const int32_t (&t)[3], int32_t q) {
    const int64_t v = int64_t(t[0]) * s[x - 1] + int64_t(t[1]) * s[x] + int64_t(t[2]) * s[x + 1];
    return q == 1 ? kvWrap32(v) : kvWrapDiv32(v, q);
}

} // namespace

void verticalLpfLine(const int32_t *const (&l)[7], int32_t *out, int32_t w, const VerticalKernel &k,
                     int32_t firstGreen, KvRowKernelForm form) {
    const auto green = [&](int32_t x) {
        return kvWrapDiv32(k.k3 * int64_t(l[3][x]) + k.k1 * (int64_t(l[1][x]) + l[5][x]), 4);
    };
    const auto other = [&](int32_t x) {
        return kvWrapDiv32(
            k.k2 * (int64_t(l[2][x]) + l[4][x]) + k.k0 * (int64_t(l[0][x]) + l[6][x]), 4);
    };
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) {
        // Both sums at every column, each site keeping its own; the sums
        // wrap in unsigned lanes as the plain loop's wrapped 64-bit ones.
        using namespace row_lanes;
        const Lanes evenGreen = {-1, 0, -1, 0};
        const Lanes greenLanes = firstGreen == 0 ? evenGreen : ~evenGreen;
        const Wraps k0 = Wraps(splat(k.k0)), k1 = Wraps(splat(k.k1));
        const Wraps k2 = Wraps(splat(k.k2)), k3 = Wraps(splat(k.k3));
        const auto at = [&l](int32_t i, int32_t x) { return Wraps(load(l[i] + x)); };
        for (; x + 4 <= w; x += 4) {
            const Wraps g = k3 * at(3, x) + k1 * (at(1, x) + at(5, x));
            const Wraps o = k2 * (at(2, x) + at(4, x)) + k0 * (at(0, x) + at(6, x));
            put(out + x, divPow2<2>(select(greenLanes, Lanes(g), Lanes(o))));
        }
    }
#endif
    (void)form;
    for (; x < w; ++x) out[x] = (x & 1) == firstGreen ? green(x) : other(x);
}

void aFilterBodyLine(const int32_t *h, const int32_t *d, const int32_t *v, const int32_t *a,
                     int32_t *out, int32_t w, const uint8_t (&weights)[256], KvRowKernelForm form) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) {
        // The detail and its product wrap in unsigned lanes, as the plain
        // loop's 64-bit ones wrapped before the division; |D| reads the
        // ramp where it lies in 0..255, so a D of INT32_MIN (whose lane
        // stays negative) takes 32 as the plain loop's 2^31 does.
        using namespace row_lanes;
        for (; x + 4 <= w; x += 4) {
            const Lanes dx = load(d + x), sign = dx >> 31;
            const Lanes magnitude = Lanes((Wraps(dx) ^ Wraps(sign)) - Wraps(sign));
            const Lanes inRamp = (magnitude >= splat(0)) & (magnitude <= splat(255));
            const Lanes index = magnitude & inRamp;
            Lanes weight = splat(0);
            for (int32_t i = 0; i < 4; ++i) weight[i] = weights[index[i]];
            weight = select(inRamp, weight, splat(32));
            const Wraps hx = Wraps(load(h + x));
            const Wraps vertical = 4u * Wraps(load(v + x)) - hx;
            const Wraps interp = 8u * Wraps(load(a + x)) - hx;
            const Lanes detail = select(dx < splat(0), Lanes(vertical), Lanes(interp));
            put(out + x, divPow2<5>(wrapMul(detail, weight)));
        }
    }
#endif
    (void)form;
    for (; x < w; ++x) {
        const int64_t dx = d[x];
        const int64_t weight = rampWeight(weights, dx < 0 ? -dx : dx);
        const int64_t detail = dx < 0 ? 4 * int64_t(v[x]) - h[x] : 8 * int64_t(a[x]) - h[x];
        out[x] = kvWrapDiv32(detail * weight, 32);
    }
}

void horLpf3Line(const int32_t *s, int32_t *out, int32_t w, const int32_t (&taps)[3], int32_t q,
                 KvRowKernelForm form) {
    int32_t x = 1;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes && q > 0 && (q & (q - 1)) == 0) {
        using namespace row_lanes;
        int32_t shift = 0;
        while ((1 << shift) < q) ++shift;
        const Wraps t0 = Wraps(splat(taps[0])), t1 = Wraps(splat(taps[1]));
        const Wraps t2 = Wraps(splat(taps[2]));
        for (; x + 4 <= w - 1; x += 4) {
            const Wraps v =
                t0 * Wraps(load(s + x - 1)) + t1 * Wraps(load(s + x)) + t2 * Wraps(load(s + x + 1));
            put(out + x, divByShift(Lanes(v), shift));
        }
    }
#endif
    (void)form;
    for (; x < w - 1; ++x) out[x] = horLpf3Column(s, x, taps, q);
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
