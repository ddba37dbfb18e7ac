#include "JC1/jc1InterpStages.h"

#include "support/laneVectors.h"

namespace kv::img::jc1 {

using older::exchangeGreens;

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
    exchangeGreens(p[1], p[2], diff, w, threshold, older::exchangeLanes(laneSet(), threshold));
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
    using older::interp_detail::abs64;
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
// N columns at a time in vector lanes, each group whose plane samples all
// lie within +-2^28, where the lanes hold the exact differences and their
// sums (below 2^30); a group with a sample beyond takes the plain steps.
// VHDiff is compared with `below` (-threshold) in 32 bits. Returns the first
// column left.
template <int N>
KV_LANES_INLINE int32_t circuitColumns(int32_t *const p[4], const int32_t *diff, int32_t w,
                                       int32_t below, int64_t threshold, bool exchange) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    // The plane pointers in registers: the stores cannot reach these.
    int32_t *const p0 = p[0], *const p3 = p[3];
    const int32_t *const p1 = p[1], *const p2 = p[2];
    int32_t x = 0;
    for (; x + N <= w; x += N) {
        const V r = load<N>(p0 + x), e1 = load<N>(p1 + x), e2 = load<N>(p2 + x);
        const V b = load<N>(p3 + x);
        if (!noneSet<N>(outsideBits<N>(r, 28) | outsideBits<N>(e1, 28) | outsideBits<N>(e2, 28) |
                        outsideBits<N>(b, 28))) {
            for (int32_t k = x; k < x + N; ++k) circuitColumn(p, diff, k, threshold, exchange);
            continue;
        }
        const V swap = exchange ? V(load<N>(diff + x) < below) : splat<N>(0);
        const V g1 = select<N>(swap, e2, e1), g2 = select<N>(swap, e1, e2);
        const V toOwn0 = r - g1, toOwn3 = b - g2;
        const V mean = divPow2<N>(e1 + e2, 1);
        const V toMean0 = r - mean, toMean3 = b - mean;
        const V useMean =
            absLanes<N>(toOwn0) + absLanes<N>(toOwn3) > absLanes<N>(toMean0) + absLanes<N>(toMean3);
        store<N>(p0 + x, select<N>(useMean, toMean0, toOwn0));
        store<N>(p3 + x, select<N>(useMean, toMean3, toOwn3));
    }
    return x;
}

int32_t circuitColumnsSse2(int32_t *const p[4], const int32_t *diff, int32_t w, int32_t below,
                           int64_t threshold, bool exchange) {
    return circuitColumns<4>(p, diff, w, below, threshold, exchange);
}
KV_AVX2_TARGET int32_t circuitColumnsAvx2(int32_t *const p[4], const int32_t *diff, int32_t w,
                                          int32_t below, int64_t threshold, bool exchange) {
    return circuitColumns<8>(p, diff, w, below, threshold, exchange);
}
#endif

} // namespace

void circuitDifferencesLine(int32_t *const p[4], const int32_t *diff, int32_t w, int64_t threshold,
                            bool exchange, KvLaneSet set) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    // The lanes compare VHDiff with -threshold in 32 bits.
    if (threshold > -(int64_t(1) << 30) && threshold < (int64_t(1) << 30)) {
        const int32_t below = int32_t(-threshold);
        if (set == KvLaneSet::Avx2)
            x = circuitColumnsAvx2(p, diff, w, below, threshold, exchange);
        else if (set == KvLaneSet::Sse2)
            x = circuitColumnsSse2(p, diff, w, below, threshold, exchange);
    }
#endif
    (void)set;
    for (; x < w; ++x) circuitColumn(p, diff, x, threshold, exchange);
}

void circuitDifferencesLine(int32_t *const p[4], const int32_t *diff, int32_t w, int64_t threshold,
                            bool exchange, KvRowKernelForm form) {
    circuitDifferencesLine(p, diff, w, threshold, exchange, kvLaneSetOf(form));
}

} // namespace kv::img::jc1
