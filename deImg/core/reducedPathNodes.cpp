#include "core/reducedPathNodes.h"

#include "core/engineRawObject.h"
#include "core/pipelineParams.h"

#include <algorithm>

namespace kv::img::core {

namespace {

using i64 = int64_t;

// The scale whose planes are kept for the next develop: one eighth.
constexpr int32_t kKeptScale = 512;
constexpr int32_t kPlaneBytesPerColumn = 2;
// The brightness table's 12-bit index.
constexpr int32_t kBrightnessLast = kBrightnessUsed - 1;
constexpr i64 kMaxLevel = 16383;

// The horizontal pass of "Pre Hokan Procs" over one output whose vertical
// pass left `pairs` values v at every other column from c0 (c0 + 1 when
// knownOdd): each known column a 1-6-1 mean (its lone neighbour mirrored at
// the ends), each column between two known ones their sum. The end column
// with no known column beyond it repeats its inner neighbour.
void spreadRow(const int32_t *v, int32_t pairs, int32_t *out, int32_t c0, int32_t c1,
               bool knownOdd) {
    const int32_t x0 = c0 + (knownOdd ? 1 : 0);
    for (int32_t i = 0; i < pairs; ++i) {
        const int32_t x = x0 + 2 * i;
        const bool hasLeft = i > 0, hasRight = i + 1 < pairs;
        const i64 left = hasLeft ? v[i - 1] : hasRight ? v[i + 1] : v[i];
        const i64 right = hasRight ? v[i + 1] : left;
        out[x] = kvWrapShiftRight32(left + 6 * i64{v[i]} + right, 2);
        if (hasRight) out[x + 1] = kvWrap32(i64{v[i]} + v[i + 1]);
    }
    if (knownOdd)
        out[c0] = out[c0 + 1];
    else
        out[c1] = out[c1 - 1];
}

// Brings a stage to line y: by single steps when y lies a few lines ahead
// within its window (each step computes one new line), else by a start
// (which computes the whole window).
Status moveTo(CImgProc &stage, int32_t y) {
    const i64 ahead = i64{y} - stage.CurrentLine();
    if (stage.CurrentLine() < 0 || ahead <= 0 || ahead > stage.RequiredLines())
        return stage.StartLine(y);
    for (int32_t line = stage.CurrentLine() + 1; line <= y; ++line)
        if (const Status status = stage.RequestLine(line); !status.ok()) return status;
    return {};
}

// Whether line `line` of a plane lies in its block (its lines and margins).
bool planeHolds(const CCashBuffer &plane, i64 line) {
    const PlaneExtent &e = plane.Extent();
    return line >= e.firstLine - CCashBuffer::kMarginLines &&
           line <= e.lastLine + CCashBuffer::kMarginLines;
}

} // namespace

bool preInterpColumns(const SensorInfoRecord &sensor, int32_t width, int32_t *first,
                      int32_t *last) {
    using namespace kv::img::core::sensor;
    const int32_t lo = std::max(int32_t{sensor[CropLeft]} - 3, 0) & ~1;
    int32_t hi = std::min(int32_t{sensor[CropRight]} + 4, width - 1) | 1;
    if (hi > width - 1) hi -= 2;
    *first = lo;
    *last = hi;
    return lo < hi;
}

// --- "Pre Hokan Procs" ---

CPreInterpNode::CPreInterpNode(const char *name, const SensorInfoRecord &geometry,
                               int32_t sampleSize)
    : CImgProc(name, 5, geometry, sampleSize, 4) {
    SetKind(StageKind::PreInterp);
}

Status CPreInterpNode::Process(int32_t first, int32_t last) {
    const CImgProc *source = Input(0);
    if (source == nullptr || source->Kind() != StageKind::SourceStreamReader)
        return Error::StateError;
    int32_t c0 = 0, c1 = 0;
    if (!preInterpColumns(Geometry(), std::min(Width(), source->Width()), &c0, &c1)) return {};
    const int32_t pairs = (c1 - c0 + 1) / 2;
    if (!known_.Allocate(size_t(pairs) * 4)) return Error::NoMemory;
    int32_t *v[4];
    for (int32_t k = 0; k < 4; ++k) v[k] = known_.Data() + size_t(k) * size_t(pairs);
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *s[5];
        for (int32_t k = 0; k < 5; ++k)
            if ((s[k] = source->LinePointer(offset + k - 2, 0)) == nullptr)
                return Error::StateError;
        int32_t *out[4];
        for (int32_t k = 0; k < 4; ++k)
            if ((out[k] = LinePointer(offset, k)) == nullptr) return Error::StateError;
        // The outputs of this line's parity take the 1-6-1 mean of lines
        // L-2, L, L+2 (halved), the others the sum of lines L-1 and L+1:
        // both at twice the sample level.
        const int32_t same = ((CurrentLine() + offset) & 1) == 0 ? 0 : 2;
        const int32_t other = 2 - same;
        for (int32_t i = 0; i < pairs; ++i) {
            for (int32_t odd = 0; odd < 2; ++odd) {
                const int32_t c = c0 + 2 * i + odd;
                v[same + odd][i] = kvWrapDiv32(i64{s[0][c]} + 6 * i64{s[2][c]} + s[4][c], 4);
                v[other + odd][i] = kvWrap32(i64{s[1][c]} + s[3][c]);
            }
        }
        for (int32_t k = 0; k < 4; ++k) spreadRow(v[k], pairs, out[k], c0, c1, (k & 1) != 0);
    }
    return {};
}

// --- "Pre Mabiki Procs" ---

CPreDecimateNode::CPreDecimateNode(const char *name, const SensorInfoRecord &geometry,
                                   int32_t sampleSize, int32_t kernelLines, int32_t scale,
                                   DecimationBodies bodies, ScratchAtKeptScale scratch)
    : CImgProcCached(name, kernelLines, geometry, sampleSize, CCashPlaneSet::kPlanes, 1),
      bodies_(bodies), scratch_(scratch) {
    SetKind(StageKind::PreDecimate);
    SetStageScale(scale);
}

Status CPreDecimateNode::Prepare() {
    CEngineRawObject *owner = Owner();
    const DevelopContext *develop = Context();
    if (owner == nullptr || develop == nullptr || develop->resolvedBlock == nullptr)
        return Error::StateError;
    CCashHolder &cash = owner->cash;
    if (StageScale() != kKeptScale || scratch_ == ScratchAtKeptScale::Released)
        cash.scratchPlanes.reset();
    SetCachedSource(false);
    const ReducedPlaneKey key{StageScale(), CacheExtent(), develop->firstColumn,
                              develop->lastColumn, develop->reducedColumnSkip};
    // The planes do not depend on the neutral switch, but a neutral develop
    // neither keeps nor reuses a set: it decimates into scratch planes, and
    // drops a kept set that an earlier develop left incomplete, so that the
    // builder never marks one valid after it.
    const bool keep = StageScale() == kKeptScale && neutralSwitch(*develop) == 0;
    std::unique_ptr<CCashPlaneSet> &slot = keep ? cash.reducedPlanes : cash.scratchPlanes;
    if (StageScale() == kKeptScale && cash.reducedPlanes != nullptr &&
        (cash.reducedPlanes->valid == 0 || (keep && !(cash.reducedPlanes->key == key))))
        cash.reducedPlanes.reset();
    if (keep && cash.reducedPlanes != nullptr) {
        SetCachedSource(true);
    } else {
        Status status;
        slot = CCashPlaneSet::Create(CacheExtent(), kPlaneBytesPerColumn, &status);
        if (slot == nullptr) return status.ok() ? Status{Error::NoMemory} : status;
        slot->key = key;
    }
    for (int32_t k = 0; k < CCashPlaneSet::kPlanes; ++k) SetCache(k, slot->Plane(k));
    return CImgProc::Prepare();
}

Status CPreDecimateNode::RequestLine(int32_t y) {
    // The framework would first stand the input on this line's input line,
    // only for Process to move it on to that of the window's newest line.
    if (CachedSource() || CurrentLine() < 0 || StageScale() <= 0 ||
        i64{y} != i64{CurrentLine()} + 1)
        return CImgProcCached::RequestLine(y);
    if (const Status status = NextLine(); !status.ok()) return status;
    return Process(WindowHigh(), WindowHigh());
}

// The columns of one develop: the output columns x0..x1 (plane column x
// at x - planeFirst), the interpolated input columns h0..h1 (a read beyond
// them takes the nearest), and each output column's input column.
struct CPreDecimateNode::Columns {
    int32_t x0, x1, h0, h1, planeFirst;
    i64 scale, skip;

    i64 Input(int32_t x) const { return (i64{x} + skip) * 4096 / scale; }
    int32_t At(const int32_t *line, i64 c) const { return line[std::clamp<i64>(c, h0, h1)]; }
};

Status CPreDecimateNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    if (develop == nullptr) return Error::StateError;
    CImgProc *hokan = FirstInputOfKind(StageKind::PreInterp);
    if (hokan == nullptr) return Error::BadArgument;
    Columns c{};
    if (!preInterpColumns(hokan->Geometry(), hokan->Width(), &c.h0, &c.h1))
        return Error::BadArgument;
    const PlaneExtent &extent = CacheExtent();
    c.x0 = std::max(develop->firstColumn, extent.firstColumn);
    c.x1 = std::min(develop->lastColumn, extent.lastColumn);
    c.planeFirst = extent.firstColumn;
    c.scale = StageScale();
    c.skip = develop->reducedColumnSkip;
    if (c.x1 < c.x0) return {};
    const DecimationBody body = bodies_.For(StageScale());

    for (int32_t offset = first; offset <= last; ++offset) {
        const i64 line = i64{CurrentLine()} + offset;
        if (Cache(0) == nullptr || !planeHolds(*Cache(0), line)) continue;
        // The input line of this output line, whatever line the framework
        // stood the input on.
        if (const Status status = moveTo(*hokan, int32_t(line * 4096 / c.scale)); !status.ok())
            return status;
        for (int32_t k = 0; k < CCashPlaneSet::kPlanes; ++k) {
            const CCashBuffer *plane = Cache(k);
            if (plane == nullptr) return Error::StateError;
            uint16_t *out = plane->LinePointer(offset);
            const Status status = body == DecimationBody::Box ? BoxLine(*hokan, k, out, c)
                                                              : SpreadLine(*hokan, k, out, c, body);
            if (!status.ok()) return status;
        }
    }
    return {};
}

Status CPreDecimateNode::BoxLine(const CImgProc &hokan, int32_t k, uint16_t *out,
                                 const Columns &c) {
    // Box means of 1, 2 x 2, 4 x 4 or 8 x 8 samples around the input column
    // of each output column, from `lead` rows and columns before it.
    const int32_t box = c.scale > 2048 ? 1 : c.scale > 1024 ? 2 : c.scale > 512 ? 4 : 8;
    const int32_t lead = box == 1 ? 0 : box / 2 - 1;
    const int32_t lo = int32_t(std::clamp<i64>(c.Input(c.x0) - lead, c.h0, c.h1));
    const int32_t hi = int32_t(std::clamp<i64>(c.Input(c.x1) - lead + box - 1, c.h0, c.h1));
    if (!columnSums_.Allocate(size_t(c.h1) + 1)) return Error::NoMemory;
    int64_t *sums = columnSums_.Data();
    const int32_t *rows[8];
    for (int32_t r = 0; r < box; ++r)
        if ((rows[r] = hokan.LinePointer(r - lead, k)) == nullptr) return Error::StateError;
    for (int32_t x = lo; x <= hi; ++x) {
        int64_t sum = 0;
        for (int32_t r = 0; r < box; ++r) sum += rows[r][x];
        sums[x] = sum;
    }
    const int32_t area = box * box;
    for (int32_t x = c.x0; x <= c.x1; ++x) {
        const i64 s = c.Input(x) - lead;
        int64_t sum = 0;
        for (int32_t d = 0; d < box; ++d) sum += sums[std::clamp<i64>(s + d, lo, hi)];
        out[x - c.planeFirst] = kvParseLow16(uint32_t(kvWrapDiv32(sum, area)));
    }
    return {};
}

Status CPreDecimateNode::SpreadLine(const CImgProc &hokan, int32_t k, uint16_t *out,
                                    const Columns &c, DecimationBody body) {
    const int32_t *rows[7]; // rows[r + 3]: input row r (-3..3)
    for (int32_t r = -3; r <= 3; ++r) rows[r + 3] = hokan.LinePointer(r, k);
    const auto row = [&](int32_t r) { return rows[r + 3]; };
    const auto held = [](i64 v) { return kvParseLow16(uint32_t(kvWrap32(v))); };

    if (body == DecimationBody::Binomial) {
        static constexpr int32_t kTaps[7] = {1, 6, 15, 20, 15, 6, 1};
        for (int32_t r = -3; r <= 3; ++r)
            if (row(r) == nullptr) return Error::StateError;
        for (int32_t x = c.x0; x <= c.x1; ++x) {
            const i64 w = c.Input(x);
            int64_t vertical = 0;
            for (int32_t r = -3; r <= 3; ++r) {
                int64_t horizontal = 0;
                for (int32_t j = 0; j < 7; ++j)
                    horizontal += kTaps[j] * i64{c.At(row(r), w - 2 + j)};
                vertical += kTaps[r + 3] * i64{kvWrapShiftRight32(horizontal, 6)};
            }
            out[x - c.planeFirst] = held(kvWrapShiftRight32(vertical, 6));
        }
        return {};
    }

    // The sparse means: rows and columns by the scale range, the ends
    // sampled beside the input column.
    struct Form {
        int32_t rows[3], rowCount;
        int32_t columns[3], columnCount;
        int32_t endRow;
    };
    static constexpr Form kSample = {{0}, 1, {0}, 1, 0};
    static constexpr Form kHalf = {{0, 1}, 2, {0, 1}, 2, 0};
    static constexpr Form kQuarter = {{-1, 1}, 2, {0, 1}, 2, -1};
    static constexpr Form kEighth = {{-2, 0, 2}, 3, {-2, 0, 2}, 3, 0};
    const Form &f = c.scale > 2048   ? kSample
                    : c.scale > 1024 ? kHalf
                    : c.scale > 512  ? kQuarter
                                     : kEighth;
    for (int32_t i = 0; i < f.rowCount; ++i)
        if (row(f.rows[i]) == nullptr) return Error::StateError;
    const int32_t area = f.rowCount * f.columnCount;
    for (int32_t x = c.x0; x <= c.x1; ++x) {
        const i64 s = c.Input(x);
        i64 v;
        if (area > 1 && x == c.x0) {
            v = c.At(row(f.endRow), s + 1);
        } else if (area > 1 && x == c.x1) {
            v = c.At(row(f.endRow), s - 1);
        } else {
            int64_t sum = 0;
            for (int32_t i = 0; i < f.rowCount; ++i)
                for (int32_t j = 0; j < f.columnCount; ++j)
                    sum += c.At(row(f.rows[i]), s + f.columns[j]);
            v = kvWrapDiv32(sum, area);
        }
        out[x - c.planeFirst] = held(v);
    }
    return {};
}

// --- "Pre WB Procs" ---

CPreWhiteBalanceNode::CPreWhiteBalanceNode(const char *name, const SensorInfoRecord &geometry,
                                           int32_t sampleSize, int32_t, PreWbSample sample)
    : CImgProc(name, 1, geometry, sampleSize, 5), sample_(sample) {
    SetKind(StageKind::PreWhiteBalance);
}

Status CPreWhiteBalanceNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    if (develop == nullptr || develop->resolvedBlock == nullptr) return Error::BadArgument;
    const ClickWbBlock click = clickWbOf(*develop->resolvedBlock);
    if (click.valid == 0) return Error::BadArgument;
    const auto *planes =
        dynamic_cast<const CImgProcCached *>(FirstInputOfKind(StageKind::PreDecimate));
    if (planes == nullptr) return Error::BadArgument;
    const CCashBuffer *p[CCashPlaneSet::kPlanes];
    for (int32_t k = 0; k < CCashPlaneSet::kPlanes; ++k)
        if ((p[k] = planes->Cache(k)) == nullptr) return Error::StateError;
    const PlaneExtent &extent = p[0]->Extent();
    const int32_t x0 = std::max({develop->firstColumn, extent.firstColumn, 0});
    const int32_t x1 = std::min({develop->lastColumn, extent.lastColumn, Width() - 1});
    const bool exposure = fieldOf(*develop->resolvedBlock, block::Exposure) != 0;
    const bool dropTwoBits = sample_ == PreWbSample::TwoLowBitsDropped;
    const int32_t *brightness = develop->brightness;
    i64 gain[4];
    for (int32_t k = 0; k < 4; ++k) gain[k] = click.coefficients[k];
    for (int32_t offset = first; offset <= last; ++offset) {
        if (!planeHolds(*p[0], i64{planes->CurrentLine()} + offset)) return Error::StateError;
        const uint16_t *in[4];
        for (int32_t k = 0; k < 4; ++k) in[k] = p[k]->LinePointer(offset);
        int32_t *out[5];
        for (int32_t k = 0; k < 5; ++k)
            if ((out[k] = LinePointer(offset, k)) == nullptr) return Error::StateError;
        for (int32_t x = x0; x <= x1; ++x) {
            i64 c[4];
            for (int32_t k = 0; k < 4; ++k) {
                // Host gains are not checked: the level is held to 0..16383.
                const i64 sample = in[k][x - extent.firstColumn];
                c[k] =
                    exposure
                        ? kvWrap32(4 * i64{kvWrapDiv32(
                                           brightness[std::min<i64>(sample / 4, kBrightnessLast)] *
                                               gain[k],
                                           1024)} +
                                   512)
                    : dropTwoBits
                        ? kvWrap32(4 * i64{kvWrapDiv32((sample >> 2) * gain[k], 1024)} + 512)
                        : kvWrap32(i64{kvWrapDiv32(sample * gain[k], 1024)} + 512);
                c[k] = std::clamp<i64>(c[k], 0, kMaxLevel);
            }
            const i64 g = (c[1] + c[2]) >> 1;
            out[0][x] = int32_t(c[0]);
            out[1][x] = int32_t(c[0] - g);
            out[2][x] = int32_t(c[3] - g);
            out[3][x] = int32_t(c[3]);
            out[4][x] = int32_t(g);
        }
    }
    return {};
}

// --- "Pre Y2BC Procs" ---

CPreY2BCNode::CPreY2BCNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 1, geometry, sampleSize, 3) {
    SetKind(StageKind::PreY2BC);
}

Status CPreY2BCNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    if (develop == nullptr) return Error::BadArgument;
    const CImgProc *wb = FirstInputOfKind(StageKind::PreWhiteBalance);
    if (wb == nullptr) return Error::BadArgument;
    if (Status s = curve_.Ensure(*develop); !s.ok()) return s;
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {wb}, &x0, &x1)) return {};
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *y = wb->LinePointer(offset, 4);
        int32_t *out = LinePointer(offset, 1);
        if (y == nullptr || out == nullptr) return Error::StateError;
        for (int32_t x = x0; x <= x1; ++x) out[x] = curve_.Gain(CLumGainCurve::Index(y[x]));
    }
    return {};
}

// --- "Pre APC Procs" ---

CPreApcNode::CPreApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 3, geometry, sampleSize, 3) {
    SetKind(StageKind::PreApc);
}

Status CPreApcNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    if (develop == nullptr || develop->resolvedBlock == nullptr) return Error::BadArgument;
    if (neutralSwitch(*develop) == 1) return {};
    const CImgProc *wb = FirstInputOfKind(StageKind::PreWhiteBalance);
    const CImgProc *y2bc = FirstInputOfKind(StageKind::PreY2BC);
    const CImgProc *ymix = FirstInputOfKind(StageKind::RamenToYMix);
    if (wb == nullptr || y2bc == nullptr || ymix == nullptr) return Error::BadArgument;
    const ApcCurveTable &curve = develop->ApcCurve(ApcCurveId::Reduced);
    if (Status s = gains_.Ensure(*develop, GainRounding::Floor); !s.ok()) return s;
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {wb, y2bc, ymix}, &x0, &x1)) return {};
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *above = wb->LinePointer(offset - 1, 4), *c = wb->LinePointer(offset, 4);
        const int32_t *below = wb->LinePointer(offset + 1, 4);
        const int32_t *lum = y2bc->LinePointer(offset, 1), *y2 = ymix->LinePointer(offset, 2);
        int32_t *out0 = LinePointer(offset, 0), *out1 = LinePointer(offset, 1);
        if (above == nullptr || c == nullptr || below == nullptr || lum == nullptr ||
            y2 == nullptr || out0 == nullptr || out1 == nullptr)
            return Error::StateError;
        // High-pass of G: five points inside, the vertical three at the ends.
        for (int32_t x = x0; x <= x1; ++x) {
            const i64 vertical = -i64{above[x]} - below[x];
            out0[x] = x == x0 || x == x1
                          ? kvWrapMul32(2 * i64{c[x]} + vertical, 8)
                          : kvWrapMul32(4 * i64{c[x]} - c[x - 1] - c[x + 1] + vertical, 8);
        }
        ApplyApcCurve(curve, out0, out0, lum, x0, x1, 2, develop->lanes);
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t level =
                x >= x0 + 2 && x <= x1 - 2
                    ? kvWrapDiv32(
                          i64{y2[x - 2]} + 2 * (i64{y2[x - 1]} + y2[x] + y2[x + 1]) + y2[x + 2], 8)
                    : y2[x];
            const i64 q = out0[x] / 8;
            out1[x] = kvClamp(kvWrapMul32(q, gains_.At(q > 0, level)), -16384, 16383);
        }
    }
    return {};
}

} // namespace kv::img::core
