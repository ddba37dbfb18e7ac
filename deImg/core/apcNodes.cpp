#include "core/apcNodes.h"

#include "core/lineKernels.h"
#include "core/pipelineParams.h"

#include <algorithm>

namespace kv::img::core {

namespace {

using i64 = int64_t;

// The develop's context, when it carries the resolved block; null stands
// for a missing parameter block.
const DevelopContext *developWithBlock(const CImgProc &stage) {
    const DevelopContext *develop = stage.Context();
    return develop != nullptr && develop->resolvedBlock != nullptr ? develop : nullptr;
}

// The seven lines of component 0 of an input at offsets -3..+3 from a line;
// false when the input does not hold one of them.
bool sevenLines(const CImgProc &input, int32_t offset, const int32_t *(&lines)[7]) {
    for (int32_t k = 0; k < 7; ++k) {
        lines[k] = input.LinePointer(offset + k - 3, 0);
        if (lines[k] == nullptr) return false;
    }
    return true;
}

// v / 2^s, rounded as the table asks.
int32_t scaleDown(i64 v, uint32_t s, GainRounding rounding) {
    return rounding == GainRounding::Floor ? kvWrapShiftRight32(v, s)
                                           : kvWrapDiv32(v, int32_t{1} << s);
}

// The value stored into a 16-bit table entry: its low 16 bits.
uint16_t low16(int32_t v) { return kvParseLow16(uint32_t(v)); }

// Vertical high-pass of V-APC into out over x0..x1 by mode: 0 a 3-tap, 5 a
// 7-tap kernel; any other mode writes zeros.
void verticalHighPass(const int32_t *const (&n)[7], int32_t *out, int32_t x0, int32_t x1,
                      int32_t mode, KvLaneSet lanes) {
    static constexpr kernels::SevenWeights kThreeTap{
        {0, -1, 0, 2, 0, -1, 0}, kernels::Rounding::Floor, 1};
    static constexpr kernels::SevenWeights kSevenTap{
        {1, -4, -1, 8, -1, -4, 1}, kernels::Rounding::Floor, 3};
    if (mode == 0 || mode == 5)
        kernels::weighLines(n, mode == 0 ? kThreeTap : kSevenTap, out, x0, x1, lanes);
    else
        std::fill(out + x0, out + x1 + 1, 0);
}

// The columns a chunk of an aperture stage's line covers: the lines a chunk
// reads and writes stay in the nearest cache.
constexpr int32_t kChunkColumns = 256;

// Horizontal smoothing of an R-APC low-pass by mode (0, 2 or 3; the caller
// refuses others) over the columns c0..c1 of the window x0..x1, from the
// window's vertical sums v into out. Mode 0 is a 3-tap 1, 2, 1 with the two
// end columns (v at the end plus its neighbour, the end itself where there
// is none) times 2; modes 2 and 3 are 5-taps (-1, 4, 10, 4, -1 and the
// binomial) divided by 4, leaving the two columns at either end as they
// are. With `endsTimesFour`, mode 2 multiplies each of the columns 0, 1,
// n - 2 and n - 1 of the window by 4, once for each time the list names it.
// The unsmoothed values a chunk c0..c1 of the window x0..x1 reads, in a
// working line of the chunk's own that the next chunk reuses: the columns
// two past the chunk on either side held to the window, column x at
// at[x - from].
struct ChunkValues {
    int32_t *at;
    int32_t from, to;

    ChunkValues(int32_t *line, int32_t c0, int32_t c1, int32_t x0, int32_t x1)
        : at(line), from(std::max(c0 - 2, x0)), to(std::min(c1 + 2, x1)) {}
    int32_t operator[](int32_t x) const { return at[x - from]; }
    // The lines of a vertical kernel moved to the chunk's first column.
    void Rows(const int32_t *const (&lines)[7], const int32_t *(&rows)[7]) const {
        for (int k = 0; k < 7; ++k) rows[k] = lines[k] + from;
    }
};

// A five-tap smoothing over the columns c0..c1 of the window x0..x1 from
// the chunk's unsmoothed values v into out, the two columns at either end
// of the window taking v as it is.
void smoothAcross(const ChunkValues &v, int32_t *out, int32_t c0, int32_t c1, int32_t x0,
                  int32_t x1, const kernels::FiveTaps &taps, KvLaneSet lanes) {
    const int32_t from = std::max(c0, x0 + 2), to = std::min(c1, x1 - 2);
    if (from <= to) kernels::fiveTaps(v.at, out + v.from, from - v.from, to - v.from, taps, lanes);
    for (int32_t x = c0; x <= std::min(c1, x0 + 1); ++x) out[x] = v[x];
    for (int32_t x = std::max({c0, x1 - 1, x0 + 2}); x <= c1; ++x) out[x] = v[x];
}

void smoothR(const ChunkValues &v, int32_t *out, int32_t c0, int32_t c1, int32_t x0, int32_t x1,
             int32_t mode, bool endsTimesFour, KvLaneSet lanes) {
    if (mode != 0) {
        static constexpr kernels::FiveTaps kBand{{-1, 4, 10, 4, -1}, 2},
            kBinomial{{1, 4, 6, 4, 1}, 2};
        smoothAcross(v, out, c0, c1, x0, x1, mode == 2 ? kBand : kBinomial, lanes);
        if (mode != 2 || !endsTimesFour) return;
        const int32_t n = x1 - x0 + 1;
        for (int32_t j : {0, 1, n - 2, n - 1})
            if (j >= 0 && x0 + j >= c0 && x0 + j <= c1) out[x0 + j] = kvWrapMul32(out[x0 + j], 4);
        return;
    }
    const int32_t from = std::max(c0, x0 + 1), to = std::min(c1, x1 - 1);
    if (from <= to)
        kernels::fiveTaps(v.at, out + v.from, from - v.from, to - v.from, {{0, 1, 2, 1, 0}, 0},
                          lanes);
    // The window's end columns: the end and its neighbour (the end itself
    // where there is none), times 2.
    if (c0 == x0) out[x0] = kvWrapMul32(i64{v[x0]} + v[std::min(x0 + 1, x1)], 2);
    if (c1 == x1) out[x1] = kvWrapMul32(i64{v[std::max(x1 - 1, x0)]} + v[x1], 2);
}

bool knownHorMode(int32_t mode) { return mode == 0 || mode == 2 || mode == 3; }

} // namespace

void ApplyApcCurve(const ApcCurveTable &curve, const int32_t *source, int32_t *destination,
                   const int32_t *luminance, int32_t startColumn, int32_t endColumn,
                   int32_t divisor, KvLaneSet lanes) {
    const int16_t k = int16_t(curve.coreFactor);
    if (divisor <= 1) {
        kernels::apcCurve(curve, source, destination, luminance, startColumn, endColumn, lanes);
        return;
    }
    const int32_t *const table = curve.table;
    // Without branches on the sign: the magnitude indexes the table and the
    // sign comes back after (negated as a 32-bit register does).
    for (int32_t x = startColumn; x <= endColumn; ++x) {
        const i64 e = std::clamp<i64>(source[x] / divisor, -65536, 65535);
        const i64 magnitude = e < 0 ? -e : e;
        const uint32_t t = uint32_t(table[std::clamp<i64>(
            kvWrap32(magnitude - kvWrapDiv32(i64{k} * luminance[x], 8)), 0, 65535)]);
        destination[x] = kvWrap32(e < 0 ? 0u - t : t);
    }
}

Status GetApcGainParams(int32_t *gain, int32_t *curveGain, const DevelopContext &develop) {
    *gain = develop.pipelineParams[pp::apcGain];
    *curveGain = develop.pipelineParams[pp::bcApcCurveGain];
    return {};
}

void BuildApcGainTable(const int16_t *group, int32_t scale, GainRounding rounding,
                       uint16_t *table) {
    const i64 a = group[0], g = group[1], f = group[2], h = group[3];
    const int32_t lowLimitMode = group[4], rollOffMode = group[5], rollOffStart = group[6];
    const i64 b = group[7], c = group[8];
    const int32_t d = group[9], e = group[10];
    const i64 v = scale;
    const auto value = [&](i64 base, i64 step, i64 slope) {
        return low16(scaleDown(
            kvWrapMul32(base + scaleDown(kvWrapMul32(-step, slope), 4, rounding), v), 8, rounding));
    };
    // The breakpoints only bound the entries written; the segments count
    // from them as they are.
    const int32_t b1 = d < 8 ? (d + 5) * 32 : (d - 6) * 16;
    const int32_t b2 = e < 8 ? (e + 12) * 32 : (e - 4) * 32;
    const int32_t end = apc::kGainEntries;
    const int32_t i1 = std::clamp(b1, 0, end);
    const int32_t i2 = std::max(i1, std::clamp(b2, 0, end));
    for (int32_t i = 0; i < i1; ++i) table[i] = value(a, i, g);
    for (int32_t i = i1; i < i2; ++i) table[i] = value(b, i64{i} - b1, f);
    for (int32_t i = i2; i < end; ++i) table[i] = value(c, i64{i} - b2, h);

    // Low limit rising from 0 at the dark end.
    const int32_t m = lowLimitMode == 1 ? 16 : lowLimitMode == 2 ? 8 : lowLimitMode == 3 ? 4 : 0;
    if (m != 0) {
        for (int32_t j = 0; j < end; ++j) {
            const int32_t limit = scaleDown(kvWrapMul32(kvWrapMul32(j, v), m), 8, rounding);
            if (int32_t{table[j]} <= limit) break;
            table[j] = low16(limit);
        }
    }

    // Roll-off toward the bright end, from n down to entry 513 at most; the
    // entries above n are cleared.
    const int32_t r = rollOffMode == 1 ? -4 : rollOffMode == 2 ? -2 : rollOffMode == 3 ? -1 : 0;
    if (r == 0) return;
    const i64 n = rollOffStart != 0 ? (i64{rollOffStart} + 24) * 32 : end;
    i64 j = end - 1;
    if (n < end - 1) {
        for (i64 k = std::max<i64>(n + 1, 0); k < end; ++k) table[k] = 0;
        j = n;
    }
    for (; j > 512; --j) {
        const int32_t limit =
            scaleDown(kvWrapMul32(scaleDown(kvWrapMul32(j - n, r), 2, rounding), v), 8, rounding);
        if (int32_t{table[j]} <= limit) break;
        table[j] = low16(limit);
    }
}

void BuildBcApcCurve(const int16_t *group, int32_t gain, int16_t *table) {
    struct Segment {
        int32_t start, count;
        uint32_t shift;
    };
    static constexpr Segment kSegments[4] = {
        {0, 64, 5}, {64, 192, 6}, {256, 256, 6}, {512, 512, 7}};
    for (int32_t s = 0; s < 4; ++s) {
        const i64 level = group[2 * s], slope = group[2 * s + 1];
        const Segment &seg = kSegments[s];
        for (int32_t k = 0; k < seg.count; ++k)
            table[seg.start + k] =
                int16_t(kvWrap16(level + kvWrapShiftRight32(k * slope, seg.shift)));
    }
    for (int32_t i = 0; i < apc::kLumEntries; ++i) {
        const i64 t = table[i];
        table[i] = int16_t(kvWrap16(gain != 0 ? 2 * i64{kvWrapShiftRight32(t * gain, 6)} : 2 * t));
    }
}

WeightRamp vhDiffWeightRamp(int32_t shift, uint16_t start) {
    // A shift above 8 would make the step 0; it is held to 8 (a step of 1).
    const int32_t a = 256 >> std::min(shift & 31, 8);
    const int32_t i0 = start;
    return {i0, (i0 * a / 8 * 8 + 256) / a, a};
}


Status CApcGainTables::Ensure(const DevelopContext &develop, GainRounding rounding) {
    if (gains_.Built()) return {};
    if (!gains_.Allocate(2 * apc::kGainEntries)) return Error::NoMemory;
    int32_t gain = 0, curveGain = 0;
    (void)GetApcGainParams(&gain, &curveGain, develop);
    BuildApcGainTable(paramGroup(develop, pp::apcGainPosParams), gain, rounding, gains_.Data());
    BuildApcGainTable(paramGroup(develop, pp::apcGainNegParams), gain, rounding,
                      gains_.Data() + apc::kGainEntries);
    return {};
}

Status CLumGainCurve::Ensure(const DevelopContext &develop) {
    if (table_.Built()) return {};
    if (!table_.Allocate(apc::kLumEntries)) return Error::NoMemory;
    int32_t gain = 0, curveGain = 0;
    (void)GetApcGainParams(&gain, &curveGain, develop);
    BuildBcApcCurve(paramGroup(develop, pp::bcApcCurve), curveGain, table_.Data());
    return {};
}

// --- "H-APC Procs" ---

CHApcNode::CHApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 1, geometry, sampleSize, 2) {
    SetKind(StageKind::HApc);
}

Status CHApcNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = developWithBlock(*this);
    if (develop == nullptr) return Error::BadArgument;
    if (neutralSwitch(*develop) == 1) return {};
    const CImgProc *ymix = FirstInputOfKind(StageKind::RamenToYMix);
    const CImgProc *bc = FirstInputOfKind(StageKind::BcApc);
    if (ymix == nullptr || bc == nullptr) return Error::BadArgument;
    const ApcCurveTable &curveA = develop->ApcCurve(ApcCurveId::HorizontalA);
    const ApcCurveTable &curveB = develop->ApcCurve(ApcCurveId::HorizontalB);
    if (!span_.Reserve(Width())) return Error::NoMemory;
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {ymix, bc}, &x0, &x1)) return {};
    const KvLaneSet lanes = develop->lanes;
    static constexpr kernels::FiveTaps kHigh{{-1, 0, 2, 0, -1}, 2};
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *y = ymix->LinePointer(offset, 1);
        const int32_t *lum = bc->LinePointer(offset, 1);
        int32_t *band = LinePointer(offset, 0);
        int32_t *high = LinePointer(offset, 1);
        if (y == nullptr || lum == nullptr || band == nullptr || high == nullptr)
            return Error::StateError;
        // In chunks of columns: the 7-tap band and the 5-tap high-pass
        // inside the window (0 at two and three columns of either end), then
        // each through its curve. The band reaches one column past the
        // window on either side: the chunk's copy holds the line's own
        // columns there.
        const auto zero = [](int32_t *line, int32_t from, int32_t to) {
            if (from <= to) std::fill(line + from, line + to + 1, 0);
        };
        for (int32_t c0 = x0; c0 <= x1; c0 += kChunkColumns) {
            const int32_t c1 = std::min(c0 + kChunkColumns - 1, x1);
            const int32_t bandFrom = std::max(c0, x0 + 2), bandTo = std::min(c1, x1 - 2);
            const int32_t highFrom = std::max(c0, x0 + 3), highTo = std::min(c1, x1 - 3);
            span_.Load(y, ymix->Width(), c0, c1);
            const int32_t *p = span_.First(); // column c0 at p[0]
            zero(band, c0, std::min(c1, bandFrom - 1));
            zero(band, std::max(c0, bandTo + 1), c1);
            zero(high, c0, std::min(c1, highFrom - 1));
            zero(high, std::max(c0, highTo + 1), c1);
            if (bandFrom <= bandTo)
                kernels::hApcBand(p, band + c0, bandFrom - c0, bandTo - c0, lanes);
            if (highFrom <= highTo)
                kernels::fiveTaps(p, high + c0, highFrom - c0, highTo - c0, kHigh, lanes);
            ApplyApcCurve(curveA, band, band, lum, c0, c1, 1, lanes);
            ApplyApcCurve(curveB, high, high, lum, c0, c1, 1, lanes);
        }
    }
    return {};
}

// --- "R-APC Procs" ---

CRApcNode::CRApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 7, geometry, sampleSize, 3) {
    SetKind(StageKind::RApc);
}

Status CRApcNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = developWithBlock(*this);
    if (develop == nullptr) return Error::BadArgument;
    if (neutralSwitch(*develop) == 1) return {};
    const CImgProc *notch = FirstInputOfKind(StageKind::HNotchLpf);
    const CImgProc *bc = FirstInputOfKind(StageKind::BcApc);
    if (notch == nullptr || bc == nullptr) return Error::BadArgument;
    const PipelineParamBlock &pp = develop->pipelineParams;
    const int32_t horMode0 = pp[pp::rApcHorMode0], vertMode1 = pp[pp::rApcVertMode1];
    const int32_t horMode1 = pp[pp::rApcHorMode1], blend = pp[pp::rApcBlend];
    if (!knownHorMode(horMode0)) return Error::BadArgument;
    if (vertMode1 < 0 || vertMode1 > 2) return Error::UnsupportedMode;
    if (!knownHorMode(horMode1)) return Error::BadArgument;
    const ApcCurveTable &curve = develop->ApcCurve(ApcCurveId::Radial);
    const KvLaneSet lanes = develop->lanes;
    if (!work_.Ensure(2, Width())) return Error::NoMemory;
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {notch, bc}, &x0, &x1)) return {};
    using kernels::Rounding;
    static constexpr kernels::SevenWeights kFive{{0, 2, 8, 12, 8, 2, 0}, Rounding::Floor, 0};
    static constexpr kernels::SevenWeights kSecond[3] = {
        {{-8, 16, 136, 224, 136, 16, -8}, Rounding::TowardZero, 4},
        {{8, 48, 120, 160, 120, 48, 8}, Rounding::TowardZero, 4},
        {{0, 8, 32, 48, 32, 8, 0}, Rounding::TowardZero, 2}};
    static constexpr kernels::SevenWeights kCentre{{0, 0, 32, 64, 32, 0, 0}, Rounding::Floor, 0};
    // The two low-passes' vertical sums of a chunk, smoothed from there.
    int32_t *const v0 = work_.Line(0), *const v1 = work_.Line(1);
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *n[7];
        const int32_t *lum = bc->LinePointer(offset, 1);
        int32_t *out0 = LinePointer(offset, 0), *out1 = LinePointer(offset, 1);
        int32_t *out2 = LinePointer(offset, 2);
        if (!sevenLines(*notch, offset, n) || lum == nullptr || out0 == nullptr ||
            out1 == nullptr || out2 == nullptr)
            return Error::StateError;
        // In chunks of columns: the vertical sums two columns past the
        // chunk on either side (the smoothing's reach), the smoothing, the
        // blend 8 centre - (8 - b) first - b second, divided by 8, and the
        // curve; the centre is an output of its own.
        for (int32_t c0 = x0; c0 <= x1; c0 += kChunkColumns) {
            const int32_t c1 = std::min(c0 + kChunkColumns - 1, x1);
            const ChunkValues first(v0, c0, c1, x0, x1), second(v1, c0, c1, x0, x1);
            const int32_t *rows[7];
            first.Rows(n, rows);
            const int32_t count = first.to - first.from;
            kernels::weighLines(rows, kFive, first.at, 0, count, lanes);
            kernels::weighLines(rows, kSecond[vertMode1], second.at, 0, count, lanes);
            kernels::weighLines(rows, kCentre, out2 + first.from, 0, count, lanes);
            smoothR(first, out0, c0, c1, x0, x1, horMode0, false, lanes);
            smoothR(second, out1, c0, c1, x0, x1, horMode1, true, lanes);
            kernels::rApcBlend(out0, out1, out2, c0, c1, blend, lanes);
            ApplyApcCurve(curve, out0, out0, lum, c0, c1, 1, lanes);
        }
    }
    return {};
}

// --- "A-APC Procs" ---

CAApcNode::CAApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 7, geometry, sampleSize, 1) {
    SetKind(StageKind::AApc);
}

Status CAApcNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = developWithBlock(*this);
    if (develop == nullptr) return Error::BadArgument;
    if (neutralSwitch(*develop) == 1) return {};
    const CImgProc *aFilter = FirstInputOfKind(StageKind::AFilter);
    const CImgProc *bc = FirstInputOfKind(StageKind::BcApc);
    if (aFilter == nullptr || bc == nullptr) return Error::BadArgument;
    const ApcCurveTable &curve = develop->ApcCurve(ApcCurveId::Adaptive);
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {aFilter, bc}, &x0, &x1)) return {};
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *term = aFilter->LinePointer(offset, 0);
        const int32_t *lum = bc->LinePointer(offset, 1);
        int32_t *out = LinePointer(offset, 0);
        if (term == nullptr || lum == nullptr || out == nullptr) return Error::StateError;
        ApplyApcCurve(curve, term, out, lum, x0, x1, 1, develop->lanes);
    }
    return {};
}

// --- "V-APC Procs" ---

CVApcNode::CVApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 7, geometry, sampleSize, 2) {
    SetKind(StageKind::VApc);
}

Status CVApcNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = developWithBlock(*this);
    if (develop == nullptr) return Error::BadArgument;
    if (neutralSwitch(*develop) == 1) return {};
    const CImgProc *notch = FirstInputOfKind(StageKind::HNotchLpf);
    const CImgProc *bc = FirstInputOfKind(StageKind::BcApc);
    if (notch == nullptr || bc == nullptr) return Error::BadArgument;
    const PipelineParamBlock &pp = develop->pipelineParams;
    if (pp[pp::vApcHorMode0] != 6) return Error::UnsupportedMode;
    const CImgProc *vhDiff = FirstInputOfKind(StageKind::VHDiff);
    if (vhDiff == nullptr) return Error::StateError;
    const ApcCurveTable &curve = develop->ApcCurve(ApcCurveId::Vertical);
    if (!weights_.Built()) {
        if (!weights_.Allocate(apc::kWeightEntries)) return Error::NoMemory;
        ramp_ = vhDiffWeightRamp(pp[pp::vhDiffWeightShift], uint16_t(pp[pp::vhDiffWeightStart]));
        fillRampWeights(ramp_, weights_.Data());
    }
    if (!work_.Ensure(2, Width())) return Error::NoMemory;
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {notch, vhDiff, bc}, &x0, &x1)) return {};
    const int32_t vertMode0 = pp[pp::vApcVertMode0], vertMode1 = pp[pp::vApcVertMode1];
    const int32_t horMode1 = pp[pp::vApcHorMode1];
    const int32_t secondGain = pp[pp::vApcSecondGain], blendMode = pp[pp::vApcBlendMode];
    const RampWeights w{weights_.Data(), ramp_};
    const KvLaneSet lanes = develop->lanes;
    static constexpr kernels::FiveTaps kThree{{0, 1, 2, 1, 0}, 1};
    static constexpr kernels::FiveTaps kFive{{1, 4, 6, 4, 1}, 4};
    // The high-passes smoothed across (the second one unless its mode says
    // so) from working lines of the window.
    const bool smoothSecond = horMode1 == 5 || horMode1 == 6;
    int32_t *const v0 = work_.Line(0), *const v1 = work_.Line(1);
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *lines[7];
        const int32_t *d = vhDiff->LinePointer(offset, 0);
        const int32_t *lum = bc->LinePointer(offset, 1);
        int32_t *out0 = LinePointer(offset, 0), *out1 = LinePointer(offset, 1);
        if (!sevenLines(*notch, offset, lines) || d == nullptr || lum == nullptr ||
            out0 == nullptr || out1 == nullptr)
            return Error::StateError;
        // In chunks of columns: the high-passes two columns past the chunk
        // on either side (the smoothing's reach), the smoothing, the blend
        // and the curve; an unsmoothed second signal is an output of its own.
        for (int32_t c0 = x0; c0 <= x1; c0 += kChunkColumns) {
            const int32_t c1 = std::min(c0 + kChunkColumns - 1, x1);
            const ChunkValues first(v0, c0, c1, x0, x1), second(v1, c0, c1, x0, x1);
            const int32_t *rows[7];
            first.Rows(lines, rows);
            const int32_t count = first.to - first.from;
            verticalHighPass(rows, first.at, 0, count, vertMode0, lanes);
            verticalHighPass(rows, smoothSecond ? second.at : out1 + first.from, 0, count,
                             vertMode1, lanes);
            smoothAcross(first, out0, c0, c1, x0, x1, kThree, lanes);
            if (smoothSecond)
                smoothAcross(second, out1, c0, c1, x0, x1, horMode1 == 6 ? kFive : kThree, lanes);
            // Blend by the direction difference: the two signals' sum with
            // their difference (or its complement), weighted by the size of
            // the difference unless the full switch is on.
            kernels::vApcBlend(d, out0, out1, c0, c1, w, secondGain, blendMode, lanes);
            ApplyApcCurve(curve, out0, out0, lum, c0, c1, 1, lanes);
        }
    }
    return {};
}

// --- "BC-APC Procs" ---

CBCApcNode::CBCApcNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 7, geometry, sampleSize, 2) {
    SetKind(StageKind::BcApc);
}

Status CBCApcNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = developWithBlock(*this);
    if (develop == nullptr) return Error::BadArgument;
    if (neutralSwitch(*develop) == 1) return {};
    const CImgProc *notch = FirstInputOfKind(StageKind::HNotchLpf);
    const CImgProc *chroma = FirstInputOfKind(StageKind::ChromaSuppress);
    if (notch == nullptr || chroma == nullptr) return Error::BadArgument;
    if (Status s = curve_.Ensure(*develop); !s.ok()) return s;
    if (!work_.Ensure(1, Width())) return Error::NoMemory;
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {notch, chroma}, &x0, &x1)) return {};
    const PipelineParamBlock &pp = develop->pipelineParams;
    const int32_t lumLimit = pp[pp::bcApcLumLimit];
    const i64 activityFactor = pp[pp::bcApcActivityFactor], reducedGain = pp[pp::bcApcReducedGain];
    const int32_t n = x1 - x0 + 1, width = Width();
    const KvLaneSet lanes = develop->lanes;
    static constexpr kernels::SevenWeights kBand{
        {-1, -2, 1, 4, 1, -2, -1}, kernels::Rounding::Floor, 3};
    const kernels::BcGate rule{curve_.Table(), apc::kLumEntries, lumLimit, int32_t(activityFactor),
                               int32_t(reducedGain)};
    // The vertical band p of a chunk's columns and two either side, in a
    // working line of the chunk's own.
    int32_t *const band = work_.Line(0);
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *lines[7];
        const int32_t *c = chroma->LinePointer(offset, 2);
        int32_t *out0 = LinePointer(offset, 0), *out1 = LinePointer(offset, 1);
        if (!sevenLines(*notch, offset, lines) || c == nullptr || out0 == nullptr ||
            out1 == nullptr)
            return Error::StateError;
        // The band at a column of the chunk's, or past the window (read by
        // the size's ends of a window of fewer than four columns) as the
        // band's line holds it: the stage's component 1, held to the line.
        int32_t bandFrom = x0;
        const auto p = [&](int32_t x) -> i64 {
            const int32_t held = std::clamp(x, 0, width - 1);
            if (x >= x0 && x <= x1) return band[x - bandFrom];
            return held >= x0 && held <= x1 ? band[held - bandFrom] : out1[held];
        };
        // The band's size q: its size inside, signed one-sided differences
        // at the two columns of either end (in this order where they meet).
        const auto end = [&](int32_t j, int32_t k, int32_t from, int32_t to) {
            if (j >= 0 && j < n && x0 + j >= from && x0 + j <= to)
                out0[x0 + j] = kvWrap32(p(x0 + j) - p(x0 + k));
        };
        // The activity of four columns of q (held to the window: the column
        // past it repeats the last one) against the luminance gain.
        const auto a = [&](int32_t j) { return i64{out0[x0 + std::clamp(j, 0, n - 1)]}; };
        const auto gate = [&](int32_t j, i64 sum) {
            const int32_t x = x0 + j;
            const int32_t i = CLumGainCurve::Index(c[x]);
            const int32_t g = curve_.Gain(i);
            const bool busyDark =
                kvWrapDiv32(sum, 4) > kvWrapShiftRight32(activityFactor * g, 3) && i <= lumLimit;
            out1[x] = busyDark ? kvWrapShiftRight32(reducedGain * g, 3) : g;
        };
        // In chunks of columns: q two columns past the chunk (the reach of
        // the activity) from the band two columns past those, the gate.
        int32_t sized = x0;
        for (int32_t c0 = x0; c0 <= x1; c0 += kChunkColumns) {
            const int32_t c1 = std::min(c0 + kChunkColumns - 1, x1);
            const int32_t sizeTo = std::min(c1 + 2, x1);
            bandFrom = std::max(sized - 2, x0);
            const int32_t *rows[7];
            for (int k = 0; k < 7; ++k) rows[k] = lines[k] + bandFrom;
            kernels::weighLines(rows, kBand, band, 0, std::min(sizeTo + 2, x1) - bandFrom, lanes);
            const int32_t innerFrom = std::max(sized, x0 + 2), innerTo = std::min(sizeTo, x1 - 2);
            if (innerFrom <= innerTo)
                kernels::bcBandSize(band, out0 + bandFrom, innerFrom - bandFrom, innerTo - bandFrom,
                                    lanes);
            end(0, 2, sized, sizeTo);
            end(1, 3, sized, sizeTo);
            end(n - 2, n - 4, sized, sizeTo);
            end(n - 1, n - 3, sized, sizeTo);
            sized = sizeTo + 1;
            if (c0 == x0) gate(0, a(0) + 2 * a(1) + a(2));
            const int32_t gateFrom = std::max(c0, x0 + 1), gateTo = std::min(c1, x1 - 2);
            if (gateFrom <= gateTo)
                kernels::bcApcGate(out0, c, out1, gateFrom, gateTo, rule, lanes);
            if (n >= 3 && x1 - 1 >= c0 && x1 - 1 <= c1)
                gate(n - 2, a(n - 3) + a(n - 2) + a(n - 1) + a(n));
            if (c1 == x1) gate(n - 1, a(n - 3) + a(n - 2) + a(n - 1) + a(n));
        }
    }
    return {};
}

// --- "APC-GAIN Procs" ---

CApcGainNode::CApcGainNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
                           int32_t)
    : CImgProc(name, 1, geometry, sampleSize, 3) {
    SetKind(StageKind::ApcGain);
}

Status CApcGainNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = developWithBlock(*this);
    if (develop == nullptr) return Error::BadArgument;
    if (neutralSwitch(*develop) != 0) return {};
    const CImgProc *ymix = FirstInputOfKind(StageKind::RamenToYMix);
    const CImgProc *hApc = FirstInputOfKind(StageKind::HApc);
    const CImgProc *rApc = FirstInputOfKind(StageKind::RApc);
    const CImgProc *aApc = FirstInputOfKind(StageKind::AApc);
    const CImgProc *vApc = FirstInputOfKind(StageKind::VApc);
    if (ymix == nullptr || hApc == nullptr || rApc == nullptr || aApc == nullptr || vApc == nullptr)
        return Error::BadArgument;
    if (Status s = gains_.Ensure(*develop, GainRounding::TowardZero); !s.ok()) return s;
    int32_t x0 = 0, x1 = 0;
    if (!windowColumns(*this, {ymix, hApc, rApc, aApc, vApc}, &x0, &x1)) return {};
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *y2 = ymix->LinePointer(offset, 2);
        const int32_t *h0 = hApc->LinePointer(offset, 0), *h1 = hApc->LinePointer(offset, 1);
        const int32_t *r0 = rApc->LinePointer(offset, 0), *a0 = aApc->LinePointer(offset, 0);
        const int32_t *v0 = vApc->LinePointer(offset, 0);
        int32_t *out1 = LinePointer(offset, 1), *out2 = LinePointer(offset, 2);
        if (y2 == nullptr || h0 == nullptr || h1 == nullptr || r0 == nullptr || a0 == nullptr ||
            v0 == nullptr || out1 == nullptr || out2 == nullptr)
            return Error::StateError;
        const int32_t *const terms[5] = {h0, h1, r0, a0, v0};
        kernels::apcGain(terms, y2, out2, out1, x0, x1, gains_.Tables(), develop->lanes);
    }
    return {};
}

} // namespace kv::img::core
