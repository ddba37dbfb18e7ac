#include "older/apcStages.h"

#include "support/fixedWidth.h"

namespace kv::img::older {

namespace {} // namespace

bool rApcHorizontal(int32_t code, const int32_t *v, int32_t *out, int32_t w, int64_t edgeFactor) {
    switch (code) {
    case 0:
        edgesAndInterior(
            w, 1,
            [&](int32_t x) {
                const int32_t other = x == 0 ? (w > 1 ? 1 : 0) : w - 2;
                out[x] = kvWrap32(2 * int64_t(v[x]) + 2 * int64_t(v[other]));
            },
            [&](int32_t x) {
                out[x] = kvWrapAdd32(kvWrapAdd32(v[x - 1], kvWrapMul32(2, v[x])), v[x + 1]);
            });
        return true;
    case 3: smooth5<6, 1, 4>(v, out, w, edgeFactor); return true;
    case 2: smooth5<10, -1, 4>(v, out, w, edgeFactor); return true;
    default: return false;
    }
}

void rApcPlanes(const int32_t *const (&l)[7], int32_t *v, int32_t w, int32_t code0,
                int32_t verticalCode, int32_t horizontalCode, int32_t weight, int32_t *p0,
                int32_t *p1, int32_t *p2) {
    for (int32_t x = 0; x < w; ++x) v[x] = rApcLowVertical(l, x);
    (void)rApcHorizontal(code0, v, p0, w, 1);
    for (int32_t x = 0; x < w; ++x) v[x] = rApcVertical(verticalCode, l, x);
    (void)rApcHorizontal(horizontalCode, v, p1, w, horizontalCode == 2 ? 4 : 1);
    for (int32_t x = 0; x < w; ++x) p0[x] = rApcUnsharp(l, x, p0[x], p1[x], weight, &p2[x]);
}

double ApcSlopeValue(int32_t code) {
    static constexpr double kSlopes[] = {0.375, 0.5, 0.625, 0.0, 0.75, 1.0,
                                         1.25,  1.5, 1.75,  2.0, 2.5,  3.0};
    return code >= 0 && code < 12 ? kSlopes[code] : 0.0;
}

void BuildApcLut(const ApcCurveParams &curve, int16_t *table, int32_t n) {
    const double s1 = ApcSlopeValue(curve.slope1), s2 = ApcSlopeValue(curve.slope2),
                 s3 = ApcSlopeValue(curve.slope3);
    const int64_t i = 4 * int64_t(curve.kneeA), j = 4 * int64_t(curve.kneeB);
    auto put = [table](int64_t k, double v) {
        const int32_t low = kvWrap16(kvParseTruncI32(v * 8));
        table[k] = int16_t(low < 0 ? 0 : low);
    };
    for (int64_t k = 0; k <= i && k < n; ++k) put(k, double(k) * s1 / 4 + curve.offset1);
    for (int64_t k = i < 0 ? 0 : i; k <= j && k < n; ++k)
        put(k, double(k) * s2 / 4 + curve.offset2);
    for (int64_t k = j < 0 ? 0 : j; k < n; ++k) put(k, double(k) * s3 / 2048 + curve.offset3);
}

} // namespace kv::img::older

// The coring lookup's lanes, written once for both widths.
#include "support/laneVectors.h"

namespace kv::img::older {

namespace {

#ifdef KV_X86_SIMD
// Columns 0.. of the lookup by a divisor of 2^shift while N of them remain;
// returns the first column left. Detail signals are mostly near 0, so N
// details that all round to 0 take table[0] without a lookup.
template <int N>
KV_LANES_INLINE int32_t apcLutLanes(int32_t width, const int16_t *table, const int32_t *source,
                                    int32_t *target, uint32_t shift, int32_t n) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const V zeroEntry = splat<N>(table[0]);
    int32_t x = 0;
    for (; x + N <= width; x += N) {
        const V d = clampLanes<N>(divPow2<N>(load<N>(source + x), shift), -(n - 1), n - 1);
        const V sign = d >> 31;
        const V at = (d ^ sign) - sign;
        const V entry = noneSet<N>(at) ? zeroEntry : lookUp<N>(table, at);
        store<N>(target + x, (entry ^ sign) - sign);
    }
    return x;
}

int32_t apcLutSse2(int32_t width, const int16_t *table, const int32_t *source, int32_t *target,
                   uint32_t shift, int32_t n) {
    return apcLutLanes<4>(width, table, source, target, shift, n);
}
KV_AVX2_TARGET int32_t apcLutAvx2(int32_t width, const int16_t *table, const int32_t *source,
                                  int32_t *target, uint32_t shift, int32_t n) {
    return apcLutLanes<8>(width, table, source, target, shift, n);
}
#endif

} // namespace

void ApplyApcLut(int32_t width, const int16_t *table, const int32_t *source, int32_t *target,
                 int32_t divisor, int32_t n, KvLaneSet set) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (divisor > 0 && (divisor & (divisor - 1)) == 0) {
        const uint32_t shift = uint32_t(__builtin_ctz(uint32_t(divisor)));
        if (set == KvLaneSet::Avx2)
            x = apcLutAvx2(width, table, source, target, shift, n);
        else if (set == KvLaneSet::Sse2)
            x = apcLutSse2(width, table, source, target, shift, n);
    }
#endif
    (void)set;
    // The sign taken as a mask rather than a branch: detail signals change
    // sign at random.
    for (; x < width; ++x) {
        int32_t d = source[x] / divisor;
        d = d < -(n - 1) ? -(n - 1) : d > n - 1 ? n - 1 : d;
        const int32_t sign = d >> 31; // -1 or 0
        const int32_t entry = table[(d ^ sign) - sign];
        target[x] = (entry ^ sign) - sign;
    }
}

} // namespace kv::img::older
