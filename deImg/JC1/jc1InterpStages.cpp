#include "JC1/jc1InterpStages.h"

#include "older/rowLanes.h"

namespace kv::img::older {

CVHDiffComp::CVHDiffComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CSettingsStage(name, 5, width, height, sampleSize, 1, kKindVHDiff, settings) {}

Status CVHDiffComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const Status level = levelSettings(&row);
    if (level != status::Ok) return level;
    return vhDiffLines(*this, first, last);
}

CVHPlanesStage::CVHPlanesStage(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                               int32_t kind, const StageSettings &settings)
    : CSettingsStage(name, 3, width, height, sampleSize, 4, kind, settings) {}

Status CVHPlanesStage::Process(int32_t first, int32_t last) {
    CComponent *wb = inputOfKind(kKindWhiteBalance);
    CComponent *vhDiff = inputOfKind(kKindVHDiff);
    if (wb == nullptr || vhDiff == nullptr) return status::MissingInput;
    const LevelRowSettings *row = nullptr;
    const Status level = levelSettings(&row);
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
    circuitDifferencesLine(p, diff, w, threshold, settings_.exchangeSwitch != 0);
}

namespace {

inline void circuitColumn(int32_t *const p[4], const int32_t *diff, int32_t x, int64_t threshold,
                          bool exchange) {
    using interp_detail::abs64;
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

#ifdef KV_X86_SIMD
// Columns x..x+3 in SSE2 lanes when every plane sample lies within +-2^28,
// where the lanes hold the exact differences and their sums (below 2^30);
// false, having written nothing, otherwise.
inline bool circuitColumns(int32_t *const p[4], const int32_t *diff, int32_t x,
                           row_lanes::Lanes below, bool exchange) {
    using namespace row_lanes;
    const Lanes r = load(p[0] + x), e1 = load(p[1] + x), e2 = load(p[2] + x);
    const Lanes b = load(p[3] + x);
    if (!noneSet(outsideBits<28>(r) | outsideBits<28>(e1) | outsideBits<28>(e2) |
                 outsideBits<28>(b)))
        return false;
    const Lanes swap = exchange ? Lanes(load(diff + x) < below) : splat(0);
    const Lanes g1 = select(swap, e2, e1), g2 = select(swap, e1, e2);
    const Lanes toOwn0 = r - g1, toOwn3 = b - g2;
    const Lanes mean = divPow2<1>(e1 + e2);
    const Lanes toMean0 = r - mean, toMean3 = b - mean;
    const Lanes useMean =
        absLanes(toOwn0) + absLanes(toOwn3) > absLanes(toMean0) + absLanes(toMean3);
    put(p[0] + x, select(useMean, toMean0, toOwn0));
    put(p[3] + x, select(useMean, toMean3, toOwn3));
    return true;
}
#endif

} // namespace

void circuitDifferencesLine(int32_t *const p[4], const int32_t *diff, int32_t w, int64_t threshold,
                            bool exchange, KvRowKernelForm form) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    // The lanes compare VHDiff with -threshold in 32 bits.
    if (form == KvRowKernelForm::Lanes && threshold > -(int64_t(1) << 30) &&
        threshold < (int64_t(1) << 30)) {
        const row_lanes::Lanes below = row_lanes::splat(int32_t(-threshold));
        for (; x + 4 <= w; x += 4) {
            if (circuitColumns(p, diff, x, below, exchange)) continue;
            for (int32_t k = x; k < x + 4; ++k) circuitColumn(p, diff, k, threshold, exchange);
        }
    }
#endif
    (void)form;
    for (; x < w; ++x) circuitColumn(p, diff, x, threshold, exchange);
}

} // namespace kv::img::older
