/*
 * Runs the interpolation stages line by line. CVHDiffComp produces the direction measure;
 * CVHPlanesStage reads it with the white-balanced mosaic, has the shared loop build four planes,
 * and hands each line to the subclass's finishLine. One subclass exchanges the green estimates,
 * the other turns planes 0 and 3 into colour differences. The threshold and the lane set are
 * settled once per Process call, before the first line.
 */
#include "JC1/jc1InterpStages.h"

#include "support/laneKernels.h"

namespace kv::img::jc1 {

using older::exchangeGreens;

CVHDiffComp::CVHDiffComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CSettingsStage(name, 5, width, height, sampleSize, 1, kKindVHDiff, settings) {}

Status CVHDiffComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    // The look-up serves as a check here: a level setting without a row ends the call before any
    // line is processed.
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
    // The threshold is the same for all lines of the call, so the lane choice is made once and
    // captured by value with it.
    const KvLaneSet lanes = finishLanes(threshold);
    return vhPlanesLines(
        *this, *wb, *vhDiff, first, last,
        [this, threshold, lanes](int32_t *const p[4], const int32_t *diff, int32_t w) {
            finishLine(p, diff, w, threshold, lanes);
        });
}

CVHInterpComp::CVHInterpComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                             const StageSettings &settings)
    : CVHPlanesStage(name, width, height, sampleSize, kKindVHInterp, settings) {}

KvLaneSet CVHInterpComp::finishLanes(int64_t threshold) const {
    return older::exchangeLanes(laneSet(), threshold);
}

void CVHInterpComp::finishLine(int32_t *const p[4], const int32_t *diff, int32_t w,
                               int64_t threshold, KvLaneSet set) {
    exchangeGreens(p[1], p[2], diff, w, threshold, set);
}

CInterpCircuitComp::CInterpCircuitComp(const char *name, int32_t width, int32_t height,
                                       int32_t sampleSize, const StageSettings &settings)
    : CVHPlanesStage(name, width, height, sampleSize, kKindInterpCircuit, settings) {}

KvLaneSet CInterpCircuitComp::finishLanes(int64_t threshold) const {
    return circuitLanes(laneSet(), threshold);
}

void CInterpCircuitComp::finishLine(int32_t *const p[4], const int32_t *diff, int32_t w,
                                    int64_t threshold, KvLaneSet set) {
    // A switch of 0 stops the exchange of the greens, but the mean still competes with each site's
    // own estimate.
    circuitDifferencesLine(p, diff, w, threshold, settings_.exchangeSwitch != 0, set);
}

namespace {

// Takes R, B and greens 1000, 880, 900 and 980. Unswapped, the differences are 100 and -100, sum
// 200; against the mean 940 they are 60 and -60, sum 120, so the mean wins. Swapped, they are 20
// and -20, sum 40, and are kept. On a tie the own estimates stay. Planes 0 and 3 are overwritten,
// so a second run over a line would subtract green twice; planes 1 and 2 are left as they are.
inline void circuitColumn(int32_t *const p[4], const int32_t *diff, int32_t x, int64_t threshold,
                          bool exchange) {
    using older::interp_detail::abs64;
    // Negated in 64 bits, so even the lowest 32-bit threshold cannot overflow. A measure equal to
    // -threshold does not swap.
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

// The circuit's last step over columns x.. In the lanes each group of N
// columns whose plane samples all lie within +-2^28, where the lanes hold
// the exact differences and their sums (below 2^30); a group with a sample
// beyond takes the plain steps. VHDiff is compared with -threshold in 32
// bits.
struct CircuitDifferences {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *const p[4], const int32_t *diff,
                                         int32_t w, int64_t threshold, bool exchange) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        // Fits only because circuitLanes sends thresholds outside +-2^30 to the plain loop; any
        // new caller must choose its set the same way.
        const int32_t below = int32_t(-threshold);
        // The plane pointers in registers: the stores cannot reach these.
        int32_t *const p0 = p[0], *const p3 = p[3];
        const int32_t *const p1 = p[1], *const p2 = p[2];
        for (; x + N <= w; x += N) {
            const V r = load<N>(p0 + x), e1 = load<N>(p1 + x), e2 = load<N>(p2 + x);
            const V b = load<N>(p3 + x);
            // VHDiff needs no range test, as it is compared and never added or subtracted.
            if (!noneSet<N>(outsideBits<N>(r, 28) | outsideBits<N>(e1, 28) |
                            outsideBits<N>(e2, 28) | outsideBits<N>(b, 28))) {
                for (int32_t k = x; k < x + N; ++k) circuitColumn(p, diff, k, threshold, exchange);
                continue;
            }
            // The comparison gives a mask per column; with the exchange off, an all-zero mask
            // keeps each green in its place.
            const V swap = exchange ? V(load<N>(diff + x) < below) : splat<N>(0);
            const V g1 = select<N>(swap, e2, e1), g2 = select<N>(swap, e1, e2);
            const V toOwn0 = r - g1, toOwn3 = b - g2;
            const V mean = divPow2<N>(e1 + e2, 1);
            const V toMean0 = r - mean, toMean3 = b - mean;
            const V useMean = absLanes<N>(toOwn0) + absLanes<N>(toOwn3) >
                              absLanes<N>(toMean0) + absLanes<N>(toMean3);
            // Both results are worked out from the loaded values before either plane is stored,
            // which the in-place update needs.
            store<N>(p0 + x, select<N>(useMean, toMean0, toOwn0));
            store<N>(p3 + x, select<N>(useMean, toMean3, toOwn3));
        }
        // The first column not done: for 10 columns in groups of 8 this is 8, and the last two
        // remain.
        return x;
    }
#endif
    static void plain(int32_t x, int32_t *const p[4], const int32_t *diff, int32_t w,
                      int64_t threshold, bool exchange) {
        for (; x < w; ++x) circuitColumn(p, diff, x, threshold, exchange);
    }
};

} // namespace

void circuitDifferencesLine(int32_t *const p[4], const int32_t *diff, int32_t w, int64_t threshold,
                            bool exchange, KvLaneSet set) {
    // Starts at column 0, since no column looks at its neighbours and the line ends need no
    // separate handling.
    kv::lanes::run<CircuitDifferences>(set, 0, p, diff, w, threshold, exchange);
}

} // namespace kv::img::jc1
