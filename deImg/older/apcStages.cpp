#include "older/apcStages.h"

#include "support/fixedWidth.h"
#include "support/laneKernels.h"

namespace kv::img::older {

namespace {
void horizontalRest(int32_t code, const int32_t *v, int32_t *out, int32_t w, int64_t edgeFactor,
                    int32_t from);
} // namespace

bool rApcHorizontal(int32_t code, const int32_t *v, int32_t *out, int32_t w, int64_t edgeFactor) {
    if (code != 0 && code != 2 && code != 3) return false;
    horizontalRest(code, v, out, w, edgeFactor, 0);
    return true;
}

namespace {

#ifdef KV_X86_SIMD
// R-APC's passes in N lanes (eight: AVX2), all sums wrapping in unsigned lanes as the
// plain loop's 32-bit ones; each returns the first column it did not do.
template <int N> using Sums = kv::lanes::ULaneVector<N>;

template <int N> KV_LANES_INLINE Sums<N> at(const int32_t *p) {
    return Sums<N>(kv::lanes::load<N>(p));
}
template <int N> KV_LANES_INLINE void storeQuotient(int32_t *p, Sums<N> sum, uint32_t shift) {
    kv::lanes::store<N>(p, kv::lanes::divPow2<N>(kv::lanes::LaneVector<N>(sum), shift));
}

// The vertical low-pass of plane 0 (lowPass) or plane 1 (by its code)
// into v.
template <int N>
KV_LANES_INLINE int32_t verticalLanes(const int32_t *const (&l)[7], int32_t *v, int32_t w,
                                      bool lowPass, int32_t code) {
    int32_t x = 0;
    for (; x + N <= w; x += N) {
        const Sums<N> c = at<N>(l[3] + x), n1 = at<N>(l[2] + x) + at<N>(l[4] + x);
        const Sums<N> n2 = at<N>(l[1] + x) + at<N>(l[5] + x);
        if (lowPass || code == 2) {
            storeQuotient<N>(v + x, 6u * c + 4u * n1 + n2, 2);
            continue;
        }
        const Sums<N> n3 = at<N>(l[0] + x) + at<N>(l[6] + x);
        storeQuotient<N>(
            v + x,
            code == 1 ? 20u * c + 15u * n1 + 6u * n2 + n3 : 28u * c + 17u * n1 + 2u * n2 - n3, 4);
    }
    return x;
}

// The horizontal pass of a code over columns reach.. (reach 1 for code 0,
// 2 for the others) up to w - 1 - reach.
template <int N>
KV_LANES_INLINE int32_t horizontalLanes(int32_t code, const int32_t *v, int32_t *out, int32_t w) {
    const int32_t reach = code == 0 ? 1 : 2;
    int32_t x = reach;
    for (; x + N <= w - reach; x += N) {
        const Sums<N> near = at<N>(v + x - 1) + at<N>(v + x + 1);
        if (code == 0) {
            kv::lanes::store<N>(out + x, kv::lanes::LaneVector<N>(near + 2u * at<N>(v + x)));
            continue;
        }
        const Sums<N> far = at<N>(v + x - 2) + at<N>(v + x + 2);
        storeQuotient<N>(out + x,
                         code == 3 ? 6u * at<N>(v + x) + 4u * near + far
                                   : 10u * at<N>(v + x) + 4u * near - far,
                         2);
    }
    return x;
}

// The three-line low-pass into p2 and the unsharp difference into p0.
template <int N>
KV_LANES_INLINE int32_t unsharpLanes(const int32_t *const (&l)[7], int32_t w, int32_t weight,
                                     int32_t *p0, const int32_t *p1, int32_t *p2) {
    const uint32_t mix = uint32_t(weight), rest = 8u - uint32_t(weight);
    int32_t x = 0;
    for (; x + N <= w; x += N) {
        const Sums<N> low = 4u * (at<N>(l[2] + x) + 2u * at<N>(l[3] + x) + at<N>(l[4] + x));
        kv::lanes::store<N>(p2 + x, kv::lanes::LaneVector<N>(low));
        storeQuotient<N>(p0 + x, 8u * low - rest * at<N>(p0 + x) - mix * at<N>(p1 + x), 3);
    }
    return x;
}

template <int N>
KV_LANES_INLINE void rApcPlanesLanes(const int32_t *const (&l)[7], int32_t *v, int32_t w,
                                     int32_t code0, int32_t verticalCode, int32_t horizontalCode,
                                     int32_t weight, int32_t *p0, int32_t *p1, int32_t *p2);
#endif

// The edge columns of a horizontal pass by code 0, 3 or (any other) 2 and
// its inside from column `from` on.
void horizontalRest(int32_t code, const int32_t *v, int32_t *out, int32_t w, int64_t edgeFactor,
                    int32_t from) {
    const auto edge5 = [&](int32_t x) { out[x] = kvWrap32(edgeFactor * v[x]); };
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
            },
            from);
        return;
    case 3:
        edgesAndInterior(
            w, 2, edge5, [&](int32_t x) { out[x] = smooth5Column<6, 1, 4>(v, x); }, from);
        return;
    default:
        edgesAndInterior(
            w, 2, edge5, [&](int32_t x) { out[x] = smooth5Column<10, -1, 4>(v, x); }, from);
        return;
    }
}

#ifdef KV_X86_SIMD
template <int N>
KV_LANES_INLINE void rApcPlanesLanes(const int32_t *const (&l)[7], int32_t *v, int32_t w,
                                     int32_t code0, int32_t verticalCode, int32_t horizontalCode,
                                     int32_t weight, int32_t *p0, int32_t *p1, int32_t *p2) {
    int32_t x = verticalLanes<N>(l, v, w, true, 0);
    for (; x < w; ++x) v[x] = rApcLowVertical(l, x);
    horizontalRest(code0, v, p0, w, 1, horizontalLanes<N>(code0, v, p0, w));
    x = verticalLanes<N>(l, v, w, false, verticalCode);
    for (; x < w; ++x) v[x] = rApcVertical(verticalCode, l, x);
    horizontalRest(horizontalCode, v, p1, w, horizontalCode == 2 ? 4 : 1,
                   horizontalLanes<N>(horizontalCode, v, p1, w));
    x = unsharpLanes<N>(l, w, weight, p0, p1, p2);
    for (; x < w; ++x) p0[x] = rApcUnsharp(l, x, p0[x], p1[x], weight, &p2[x]);
}

#endif

// R-APC's three planes of a line: the lanes take the whole line (eight
// lanes only: without 32-bit lane products the four-lane ones measured
// slower than the plain loops), the plain loops run it whole where they
// did not, from a column x of 0 (w where the lanes ran, leaving nothing).
struct RApcPlanes {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t, const int32_t *const (&l)[7], int32_t *v,
                                         int32_t w, int32_t code0, int32_t verticalCode,
                                         int32_t horizontalCode, int32_t weight, int32_t *p0,
                                         int32_t *p1, int32_t *p2) {
        const SevenLinePointers lines(l);
        rApcPlanesLanes<N>(lines.at, v, w, code0, verticalCode, horizontalCode, weight, p0, p1, p2);
        return w;
    }
#endif
    static void plain(int32_t x, const int32_t *const (&l)[7], int32_t *v, int32_t w, int32_t code0,
                      int32_t verticalCode, int32_t horizontalCode, int32_t weight, int32_t *p0,
                      int32_t *p1, int32_t *p2) {
        if (x >= w) return;
        for (x = 0; x < w; ++x) v[x] = rApcLowVertical(l, x);
        (void)rApcHorizontal(code0, v, p0, w, 1);
        for (x = 0; x < w; ++x) v[x] = rApcVertical(verticalCode, l, x);
        (void)rApcHorizontal(horizontalCode, v, p1, w, horizontalCode == 2 ? 4 : 1);
        for (x = 0; x < w; ++x) p0[x] = rApcUnsharp(l, x, p0[x], p1[x], weight, &p2[x]);
    }
};

} // namespace

void rApcPlanes(const int32_t *const (&l)[7], int32_t *v, int32_t w, int32_t code0,
                int32_t verticalCode, int32_t horizontalCode, int32_t weight, int32_t *p0,
                int32_t *p1, int32_t *p2, KvLaneSet set) {
    kv::lanes::run<RApcPlanes>(set, 0, l, v, w, code0, verticalCode, horizontalCode, weight, p0, p1,
                               p2);
}

namespace {

// The coring lookup of columns x.. The lanes divide by shifts; detail
// signals are mostly near 0, so N details that all round to 0 take
// table[0] without a lookup. The plain loop takes the sign as a mask rather
// than a branch: detail signals change sign at random.
struct ApcLut {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t width, const int16_t *table,
                                         const int32_t *source, int32_t *target, int32_t divisor,
                                         int32_t n) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        const uint32_t shift = uint32_t(__builtin_ctz(uint32_t(divisor)));
        const V zeroEntry = splat<N>(table[0]);
        for (; x + N <= width; x += N) {
            const V d = clampLanes<N>(divPow2<N>(load<N>(source + x), shift), -(n - 1), n - 1);
            const V sign = d >> 31;
            const V at = (d ^ sign) - sign;
            const V entry = noneSet<N>(at) ? zeroEntry : lookUp<N>(table, at);
            store<N>(target + x, (entry ^ sign) - sign);
        }
        return x;
    }
#endif
    static void plain(int32_t x, int32_t width, const int16_t *table, const int32_t *source,
                      int32_t *target, int32_t divisor, int32_t n) {
        for (; x < width; ++x) {
            int32_t d = source[x] / divisor;
            d = d < -(n - 1) ? -(n - 1) : d > n - 1 ? n - 1 : d;
            const int32_t sign = d >> 31; // -1 or 0
            const int32_t entry = table[(d ^ sign) - sign];
            target[x] = (entry ^ sign) - sign;
        }
    }
};

} // namespace

void ApplyApcLut(int32_t width, const int16_t *table, const int32_t *source, int32_t *target,
                 int32_t divisor, int32_t n, KvLaneSet set) {
    kv::lanes::run<ApcLut>(set, 0, width, table, source, target, divisor, n);
}

} // namespace kv::img::older
