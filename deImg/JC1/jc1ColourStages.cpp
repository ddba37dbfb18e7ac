#include "JC1/jc1ColourStages.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneKernels.h"

namespace kv::img::jc1 {

using older::chromaFieldsFromRow;
using older::ChromaGainCurve;
using older::ChromaLevelLine;
using older::ChromaSuppressLine;
using older::chromaSuppressLines;
using older::ChromaSuppressRows;
using older::kNeutralMatrix;
using older::matrixLineFromMedian;

namespace {

constexpr int32_t kMedianOff = -1;
constexpr int32_t kPad = 3; // level columns before column 0

inline int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

// The brightest of each four levels from k while k + 3 < w.
struct BrightestOfFours {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t k, const int32_t *level, int32_t *max4,
                                         int32_t w) {
        using namespace kv::lanes;
        for (; k + 3 + N <= w; k += N) {
            const LaneVector<N> pair0 = maxLanes<N>(load<N>(level + k), load<N>(level + k + 1));
            const LaneVector<N> pair1 = maxLanes<N>(load<N>(level + k + 2), load<N>(level + k + 3));
            store<N>(max4 + k, maxLanes<N>(pair0, pair1));
        }
        return k;
    }
#endif
    static void plain(int32_t k, const int32_t *level, int32_t *max4, int32_t w) {
        for (; k + 3 < w; ++k)
            max4[k] = larger(larger(level[k], level[k + 1]), larger(level[k + 2], level[k + 3]));
    }
};

} // namespace

void brightestOfFours(const int32_t *level, int32_t *max4, int32_t from, int32_t w, KvLaneSet set) {
    kv::lanes::run<BrightestOfFours>(set, from, level, max4, w);
}

CMatrix4x3Comp::CMatrix4x3Comp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                               const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 3, kKindMatrix4x3, settings) {}

void CMatrix4x3Comp::setMatrix(const int32_t (&m)[12]) {
    for (int32_t i = 0; i < 12; ++i) matrix_[i] = int16_t(kvWrap16(m[i]));
}

Status CMatrix4x3Comp::Process(int32_t first, int32_t last) {
    const int16_t(&m)[12] = settings_.neutral == 1 ? kNeutralMatrix : matrix_;
    const bool fromMedian = settings_.medianSwitch != kMedianOff;
    return matrixLines(*this, m, fromMedian, first, last, matrixLineFromMedian);
}

void readChromaSuppressRow(const StageSettings &settings, int32_t paramSet, int32_t (&row)[9]) {
    for (int32_t k = 0; k < 9; ++k) row[k] = 0;
    if (paramSet < 0 || paramSet > 4) return;
    for (uint32_t k = 0; k < 9; ++k) row[k] = settings.chromaRows[paramSet][k];
}

CChromaSuppressComp::CChromaSuppressComp(const char *name, int32_t width, int32_t height,
                                         const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, 4, 2, kKindChromaSuppress, settings) {}

CChromaSuppressComp::~CChromaSuppressComp() {
    (void)kvlFree(table_);
    (void)kvlFree(levels_);
}

void CChromaSuppressComp::setGains(int32_t cbGain, int32_t crGain) {
    cbGain_ = int16_t(kvWrap16(cbGain));
    crGain_ = int16_t(kvWrap16(crGain));
}

void CChromaSuppressComp::setFieldsFromRow(const int32_t (&row)[9]) {
    fields_ = chromaFieldsFromRow(row);
}

// The gain over luminance 0..1023 (128 = 1.0), rising through the dark
// segment of the low code.
Status CChromaSuppressComp::BuildGainTable() {
    ChromaGainCurve curve;
    if (const Status set = curve.Set(fields_, kJc1ChromaCurve); set != status::Ok) return set;
    int32_t *t = static_cast<int32_t *>(kvlAlloc(kTableSize * sizeof(int32_t)));
    if (t == nullptr) return status::NoMemory;
    curve.Fill(t);
    table_ = t;
    return status::Ok;
}

Status CChromaSuppressComp::Process(int32_t first, int32_t last) {
    const int32_t gCr = settings_.neutral == 1 ? 128 : crGain_;
    const int32_t gCb = settings_.neutral == 1 ? 128 : cbGain_;
    if (table_ == nullptr) {
        if (buildStatus_ != status::Ok) return buildStatus_;
        buildStatus_ = BuildGainTable();
        if (buildStatus_ != status::Ok) return buildStatus_;
    }
    const int32_t *table = table_;
    return chromaSuppressLines<2>(
        *this, first, last, [&](const ChromaSuppressRows &l, int32_t w) -> Status {
            if (w <= 0) return status::Ok;
            // Two lines of levels, each with three columns of 0 before column
            // 0: the levels and the brightest of each four.
            const int64_t stride = int64_t(width_) + kPad;
            if (levels_ == nullptr) {
                if (2 * stride * int64_t(sizeof(int32_t)) > int64_t(UINT32_MAX))
                    return status::NoMemory;
                levels_ = static_cast<int32_t *>(kvlAlloc(uint32_t(2 * stride * sizeof(int32_t))));
                if (levels_ == nullptr) return status::NoMemory;
            }
            int32_t *level = levels_ + kPad;
            int32_t *max4 = level + stride;
            // The luminance level of each centre 1..W-1; the last centre takes
            // its own column for the one beyond the line. The sum is taken
            // modulo 2^32 (unsigned), as a 32-bit register holds it.
            ChromaLevelLine(l.p0, l.p3, l.h, w, level, laneSet());
            // The brightest of the seven levels x-3..x+3 is the brighter of the
            // two runs of four that start at x-3 and at x; centres below 1 read
            // as 0, which no level is below.
            for (int32_t k = -kPad; k <= 0 && k < w; ++k) level[k] = 0;
            brightestOfFours(level, max4, -kPad, w, laneSet());
            ChromaSuppressLine(l.c1, l.c2, level, max4, table, gCr, gCb, w, l.cr, l.cb, laneSet());
            return status::Ok;
        });
}

} // namespace kv::img::jc1
