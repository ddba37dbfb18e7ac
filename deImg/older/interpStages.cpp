#include "older/interpStages.h"

#include <climits>

namespace kv::img::older {

namespace {

inline int32_t vhDiffColumn(const int32_t *const (&l)[5], int32_t x) {
    using interp_detail::abs64;
    const int32_t *c = l[2];
    const int64_t twice = 2 * int64_t(c[x]);
    const int64_t h = abs64(twice - c[x - 2] - c[x + 2]) + abs64(int64_t(c[x - 1]) - c[x + 1]);
    const int64_t v = abs64(twice - l[0][x] - l[4][x]) + abs64(int64_t(l[1][x]) - l[3][x]);
    return kvWrap32(v - h);
}

#ifdef KV_X86_SIMD
// Columns x..x+3 in SSE2 lanes when every sample they read lies within
// +-2^28, where the lanes hold the exact sums and differences (each
// measure below 3 x 2^29); false, having written nothing, otherwise.
inline bool vhDiffColumns(const int32_t *const (&l)[5], int32_t *out, int32_t x) {
    using namespace row_lanes;
    const int32_t *c = l[2];
    const Lanes m2 = load(c + x - 2), m1 = load(c + x - 1), centre = load(c + x);
    const Lanes p1 = load(c + x + 1), p2 = load(c + x + 2);
    const Lanes u2 = load(l[0] + x), u1 = load(l[1] + x), d1 = load(l[3] + x);
    const Lanes d2 = load(l[4] + x);
    if (!noneSet(outsideBits<28>(m2) | outsideBits<28>(m1) | outsideBits<28>(centre) |
                 outsideBits<28>(p1) | outsideBits<28>(p2) | outsideBits<28>(u2) |
                 outsideBits<28>(u1) | outsideBits<28>(d1) | outsideBits<28>(d2)))
        return false;
    const Lanes twice = 2 * centre;
    const Lanes h = absLanes(twice - m2 - p2) + absLanes(m1 - p1);
    const Lanes v = absLanes(twice - u2 - d2) + absLanes(u1 - d1);
    put(out + x, v - h);
    return true;
}
#endif

} // namespace

void vhDiffInterior(const int32_t *const (&rows)[5], int32_t *out, int32_t w,
                    KvRowKernelForm form) {
    int32_t x = 2;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) {
        for (; x + 4 <= w - 2; x += 4) {
            if (vhDiffColumns(rows, out, x)) continue;
            for (int32_t k = x; k < x + 4; ++k) out[k] = vhDiffColumn(rows, k);
        }
    }
#endif
    (void)form;
    for (; x < w - 2; ++x) out[x] = vhDiffColumn(rows, x);
}

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold) {
    exchangeGreens(green1, green2, diff, width, threshold, KvRowKernelForm::Lanes);
}

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold, KvRowKernelForm form) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    // The lanes compare with -threshold in 32 bits.
    if (form == KvRowKernelForm::Lanes && threshold > INT32_MIN && threshold <= INT32_MAX) {
        using namespace row_lanes;
        const Lanes below = splat(int32_t(-threshold));
        for (; x + 4 <= width; x += 4) {
            const Lanes swap = load(diff + x) < below;
            const Lanes g1 = load(green1 + x), g2 = load(green2 + x);
            put(green1 + x, select(swap, g2, g1));
            put(green2 + x, select(swap, g1, g2));
        }
    }
#endif
    (void)form;
    for (; x < width; ++x) {
        if (diff[x] < -threshold) {
            const int32_t g = green1[x];
            green1[x] = green2[x];
            green2[x] = g;
        }
    }
}

} // namespace kv::img::older
