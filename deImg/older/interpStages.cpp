#include "older/interpStages.h"

#include "older/rowLanes.h"

namespace kv::img::older {

namespace {

using interp_detail::abs64;

// One column's VHDiff: V - H, exact in 64 bits, kept to 32.
inline int32_t vhDiffAt(const int32_t *u2, const int32_t *u1, const int32_t *c,
                        const int32_t *d1, const int32_t *d2, int32_t x) {
    const int64_t twice = 2 * int64_t(c[x]);
    const int64_t h = abs64(twice - c[x - 2] - c[x + 2]) + abs64(int64_t(c[x - 1]) - c[x + 1]);
    const int64_t v = abs64(twice - u2[x] - d2[x]) + abs64(int64_t(u1[x]) - d1[x]);
    return kvWrap32(v - h);
}

#ifdef KV_X86_SIMD
// Four columns at a time in SSE2 lanes: with every sample read within
// +-2^27 the sums and their magnitudes stay within 31 bits, as exact as
// the 64-bit ones; false, with nothing written, where one is not.
namespace vh_lanes {

using namespace row_lanes;

inline Lanes inside(Lanes v) { return (v >= splat(-(1 << 27))) & (v <= splat(1 << 27)); }

inline bool fourColumns(const int32_t *u2, const int32_t *u1, const int32_t *c, const int32_t *d1,
                        const int32_t *d2, int32_t x, int32_t *out) {
    const Lanes cl = load(c + x - 2), cm1 = load(c + x - 1), cx = load(c + x),
                cp1 = load(c + x + 1), cr = load(c + x + 2);
    const Lanes a2 = load(u2 + x), a1 = load(u1 + x), b1 = load(d1 + x), b2 = load(d2 + x);
    const Lanes fit = inside(cl) & inside(cm1) & inside(cx) & inside(cp1) & inside(cr) &
                      inside(a2) & inside(a1) & inside(b1) & inside(b2);
    if (_mm_movemask_epi8(__m128i(fit)) != 0xFFFF) return false;
    const Lanes twice = cx + cx;
    const Lanes h = absLanes(twice - cl - cr) + absLanes(cm1 - cp1);
    const Lanes v = absLanes(twice - a2 - b2) + absLanes(a1 - b1);
    put(out + x, v - h);
    return true;
}

} // namespace vh_lanes
#endif

} // namespace

void vhDiffRow(const int32_t *u2, const int32_t *u1, const int32_t *c, const int32_t *d1,
               const int32_t *d2, int32_t w, int32_t *out, KvRowKernelForm form) {
    int32_t x = 2;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) {
        for (; x + 4 <= w - 2; x += 4) {
            if (vh_lanes::fourColumns(u2, u1, c, d1, d2, x, out)) continue;
            for (int32_t k = 0; k < 4; ++k) out[x + k] = vhDiffAt(u2, u1, c, d1, d2, x + k);
        }
    }
#endif
    (void)form;
    for (; x < w - 2; ++x) out[x] = vhDiffAt(u2, u1, c, d1, d2, x);
}

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold) {
    for (int32_t x = 0; x < width; ++x) {
        if (diff[x] < -threshold) {
            const int32_t g = green1[x];
            green1[x] = green2[x];
            green2[x] = g;
        }
    }
}

CVHDiffComp::CVHDiffComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CSettingsStage(name, 5, width, height, sampleSize, 1, kKindVHDiff, settings) {}

int32_t CVHDiffComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const int32_t level = levelSettings(&row);
    if (level != status::Ok) return level;
    return vhDiffLines(*this, first, last);
}

CVHPlanesStage::CVHPlanesStage(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                               int32_t kind, const StageSettings &settings)
    : CSettingsStage(name, 3, width, height, sampleSize, 4, kind, settings) {}

int32_t CVHPlanesStage::Process(int32_t first, int32_t last) {
    CComponent *wb = inputOfKind(kKindWhiteBalance);
    CComponent *vhDiff = inputOfKind(kKindVHDiff);
    if (wb == nullptr || vhDiff == nullptr) return status::MissingInput;
    const LevelRowSettings *row = nullptr;
    const int32_t level = levelSettings(&row);
    if (level != status::Ok) return level;
    const int32_t threshold = row->threshold;
    return vhPlanesLines(*this, *wb, *vhDiff, first, last,
                         [this, threshold](int32_t *const p[4], const int32_t *diff, int32_t w) {
                             finishLine(p, diff, w, threshold);
                         });
}

CVHInterpComp::CVHInterpComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                             const StageSettings &settings)
    : CVHPlanesStage(name, width, height, sampleSize, kKindVHInterp, settings) {}

void CVHInterpComp::finishLine(int32_t *const p[4], const int32_t *diff, int32_t w,
                               int64_t threshold) {
    exchangeGreens(p[1], p[2], diff, w, threshold);
}

CInterpCircuitComp::CInterpCircuitComp(const char *name, int32_t width, int32_t height,
                                       int32_t sampleSize, const StageSettings &settings)
    : CVHPlanesStage(name, width, height, sampleSize, kKindInterpCircuit, settings) {}

void CInterpCircuitComp::finishLine(int32_t *const p[4], const int32_t *diff, int32_t w,
                                    int64_t threshold) {
    using interp_detail::abs64;
    const bool exchange = settings_.exchangeSwitch != 0;
    for (int32_t x = 0; x < w; ++x) {
        const bool swap = exchange && diff[x] < -threshold;
        const int64_t g1 = swap ? p[2][x] : p[1][x];
        const int64_t g2 = swap ? p[1][x] : p[2][x];
        const int64_t a = p[0][x] - g1, b = p[3][x] - g2;
        const int64_t m = kvWrapDiv32(int64_t(p[1][x]) + p[2][x], 2);
        const int64_t am = p[0][x] - m, bm = p[3][x] - m;
        const bool mean = abs64(a) + abs64(b) > abs64(am) + abs64(bm);
        p[0][x] = kvWrap32(mean ? am : a);
        p[3][x] = kvWrap32(mean ? bm : b);
    }
}

} // namespace kv::img::older
