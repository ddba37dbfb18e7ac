#include "JC1/jc1InterpStages.h"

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
