#include "core/interpolationNodes.h"

#include "core/engineRawObject.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kv::img::core {

namespace {

constexpr char kVHDiffName[] = "VHDiff";
constexpr char kVHName[] = " hokan VH Proc ";
// "Interpolation circuit" in Shift-JIS.
constexpr char kCircuitName[] = "\x95\xE2\x8A\xD4\x89\xF1\x98\x48";

// The columns the interpolation stages compute: the processing window held
// to the lines, starting at an even column, where the colour-filter pairs
// start.
ColumnSpan interpolationColumns(const CEngineRawObject &owner, int32_t width) {
    ColumnSpan span = processingColumns(owner, width);
    span.first &= ~1;
    return span;
}

bool odd(int64_t v) { return (v & 1) != 0; }

// D of one line from the White Balance lines y - 2..y + 2.
void directionLine(const int32_t *const s[5], int32_t *out, ColumnSpan span) {
    const int32_t f = span.first, l = span.last;
    for (int32_t x = f; x <= std::min(f + 1, l); ++x) out[x] = 0;
    for (int32_t x = std::max(l - 1, f); x <= l; ++x) out[x] = 0;
    const int32_t *up2 = s[0], *up = s[1], *mid = s[2], *down = s[3], *down2 = s[4];
    for (int32_t x = f + 2; x <= l - 2; ++x) {
        const int32_t c2 = 2 * mid[x];
        const int32_t vertical = std::abs(c2 - up2[x] - down2[x]) + std::abs(up[x] - down[x]);
        const int32_t horizontal =
            std::abs(c2 - mid[x - 2] - mid[x + 2]) + std::abs(mid[x - 1] - mid[x + 1]);
        out[x] = vertical - horizontal;
    }
}

// The VH node's planes of one line. own holds twice each sample, cross the
// sum of the samples above and below; at a column of its own colour a plane
// is twice its value there, elsewhere the sum of its two neighbours. Both
// are read from columns f - 1 to l + 1: column f - 1 repeats f + 1, and
// column l + 1 repeats l - 1 when l is odd (the window's last pair ends at
// l), else it is the next column of the line.
void vhLine(const int32_t *up, const int32_t *mid, const int32_t *down, int32_t lineWidth,
            bool oddLine, ColumnSpan span, int32_t *own, int32_t *cross, int32_t *const planes[4]) {
    const int32_t f = span.first, l = span.last;
    for (int32_t x = f; x <= l; ++x) {
        own[x] = 2 * mid[x];
        cross[x] = up[x] + down[x];
    }
    if (odd(l)) {
        own[l + 1] = own[l - 1];
        cross[l + 1] = cross[l - 1];
    } else {
        // Past the line's end: the nearest column of the same colour.
        const int32_t next = l + 1 < lineWidth ? l + 1 : std::max(l - 1, 0);
        own[l + 1] = 2 * mid[next];
        cross[l + 1] = up[next] + down[next];
    }
    own[f - 1] = own[f + 1];
    cross[f - 1] = cross[f + 1];
    // Even lines: R and G1 from the line's own samples, G2 and B from the
    // lines above and below; odd lines the other way round.
    int32_t *r = planes[0], *g1 = planes[1], *g2 = planes[2], *b = planes[3];
    int32_t *const ownEven = oddLine ? g2 : r, *const ownOdd = oddLine ? b : g1;
    int32_t *const crossEven = oddLine ? r : g2, *const crossOdd = oddLine ? g1 : b;
    for (int32_t x = f; x <= l; ++x) {
        const int32_t ownSame = 2 * own[x], ownPair = own[x - 1] + own[x + 1];
        const int32_t crossSame = 2 * cross[x], crossPair = cross[x - 1] + cross[x + 1];
        const bool evenColumn = (x & 1) == 0;
        ownEven[x] = evenColumn ? ownSame : ownPair;
        ownOdd[x] = evenColumn ? ownPair : ownSame;
        crossEven[x] = evenColumn ? crossSame : crossPair;
        crossOdd[x] = evenColumn ? crossPair : crossSame;
    }
}

// The circuit's parameters of a develop.
struct CircuitParams {
    int32_t phase, detailOff, columnPhase, rowPhase, detailShift, levelScaleOff;
    interp::DifferenceParams differences;
};

CircuitParams circuitParams(const PipelineParamBlock &p) {
    CircuitParams c{};
    c.phase = p[pp::interpPhase];
    c.detailOff = p[pp::interpDetailOff];
    c.columnPhase = p[pp::interpDetailColumnPhase];
    c.rowPhase = p[pp::interpDetailRowPhase];
    const int32_t select = p[pp::interpDetailShiftSelect];
    c.detailShift = select >= 0 && select <= 2 ? 3 - select : 0;
    c.levelScaleOff = p[pp::interpLevelScaleOff];
    c.differences = interp::differenceParams(p);
    return c;
}

// The working lines of the circuit, all of one width with margins.
enum CircuitLine : int32_t {
    InA = 0,      // 5 White Balance lines y - 2..y + 2, padded (steps A to D)
    InE = 5,      // the same for step E, when its stage is another
    StepA = 10,   // 7 components of the vertical separation
    StepB = 17,   // components 5 and 6 after the horizontal step
    StepC = 19,   // components 7 and 8
    StepD = 21,   // components 0 to 4 smoothed
    Running = 26, // v, w and b of step E
    CircuitLines = 29,
};

// Which input lines and outputs one line of the circuit works on.
struct CircuitLineIo {
    int64_t y;
    const int32_t *in[5];  // steps A to D
    const int32_t *inE[5]; // step E
    const int32_t *dirE, *dirF;
    int32_t *out[9];
};

// The columns beyond l that steps B to D read of step A's planes.
constexpr int32_t kStepAReach = 6;

void circuitLine(const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                 const CircuitParams &p, const uint8_t *weights) {
    const int32_t f = span.first, l = span.last;
    int32_t *a[7], *b5 = work.Line(StepB), *b6 = work.Line(StepB + 1);
    int32_t *c7 = work.Line(StepC), *c8 = work.Line(StepC + 1), *d[5];
    for (int k = 0; k < 7; ++k) a[k] = work.Line(StepA + k);
    for (int k = 0; k < 5; ++k) d[k] = work.Line(StepD + k);

    // Step A, vertical separation, in column pairs from f to beyond what the
    // horizontal steps read; samples past the line's ends are its padding.
    {
        const int32_t *up2 = io.in[0], *up = io.in[1], *mid = io.in[2], *down = io.in[3],
                      *down2 = io.in[4];
        // Even lines: R at even columns, G1 at odd ones; odd lines: G2 and B.
        // A site's own plane takes fv, the plane of its column's other
        // colour 4 sv; the green (component 4) is the site's own at green
        // sites, else the sum above and below; components 5 and 6 take R at
        // even and B at odd columns the same way.
        const bool oddLine = odd(io.y);
        for (int32_t x = f; x <= l + kStepAReach; x += 2) {
            const int32_t ce = mid[x], svE = up[x] + down[x];
            const int32_t fvE = up2[x] + 6 * ce + down2[x];
            const int32_t co = mid[x + 1], svO = up[x + 1] + down[x + 1];
            const int32_t fvO = up2[x + 1] + 6 * co + down2[x + 1];
            a[0][x] = oddLine ? 4 * svE : fvE;
            a[2][x] = oddLine ? fvE : 4 * svE;
            a[1][x] = a[3][x] = 0;
            a[1][x + 1] = oddLine ? 4 * svO : fvO;
            a[3][x + 1] = oddLine ? fvO : 4 * svO;
            a[0][x + 1] = a[2][x + 1] = 0;
            a[4][x] = oddLine ? 2 * ce : svE;
            a[4][x + 1] = oddLine ? svO : 2 * co;
            a[5][x] = oddLine ? svE : 2 * ce;
            a[5][x + 1] = 0;
            a[6][x] = 0;
            a[6][x + 1] = oddLine ? 2 * co : svO;
        }
        // The first pair's left terms are the values at f.
        a[1][f - 1] = a[1][f];
        a[3][f - 1] = a[3][f];
        a[6][f - 1] = a[6][f];
    }

    const int32_t pairs = (l - f) >> 1;
    const int32_t e = f + 2 * pairs + 1; // the column after the last pair
    // Step B: components 5 (even columns) and 6 (odd columns) horizontally.
    {
        const int32_t *s5 = a[5], *s6 = a[6];
        b5[f] = (6 * s5[f] + 2 * s5[f + 2]) / 4;
        b6[f] = 8 * s6[f + 1] / 4;
        for (int32_t k = f + 1; k < e; k += 2) {
            b5[k] = 4 * (s5[k - 1] + s5[k + 1]) / 4;
            b6[k] = (s6[k - 2] + 6 * s6[k] + s6[k + 2]) / 4;
            b5[k + 1] = (s5[k - 1] + 6 * s5[k + 1] + s5[k + 3]) / 4;
            b6[k + 1] = 4 * (s6[k] + s6[k + 2]) / 4;
        }
        b6[e] = (2 * s6[e - 2] + 6 * s6[e]) / 4;
        b5[e] = 8 * s5[e - 1] / 4;
    }
    // Step C: components 0 and 3 interpolated into 7 and 8.
    {
        const int32_t *s0 = a[0], *s3 = a[3];
        c7[f] = 2 * s0[f] / 4;
        c8[f] = 2 * s3[f + 1] / 4;
        for (int32_t k = f + 1; k < e; k += 2) {
            c7[k] = (s0[k - 1] + s0[k + 1]) / 4;
            c8[k] = 2 * s3[k] / 4;
            c7[k + 1] = 2 * s0[k + 1] / 4;
            c8[k + 1] = (s3[k] + s3[k + 2]) / 4;
        }
        c7[e] = (2 * s0[e] - 2) / 4;
        c8[e] = 2 * s3[e] / 4;
    }
    // Step D: components 0 to 4 smoothed horizontally, one pair more than B
    // and C; the columns it reaches past l + 1 are never read.
    {
        d[0][f] = (6 * a[0][f] + 2 * a[0][f + 2]) / 16;
        d[2][f] = (6 * a[2][f] + 2 * a[2][f + 2]) / 16;
        d[1][f] = 8 * a[1][f + 1] / 16;
        d[3][f] = 8 * a[3][f + 1] / 16;
        d[4][f] = 2 * a[4][f];
        const int32_t end = f + 2 * ((l - f + 2) >> 1) + 1;
        for (int32_t k = f + 1; k < end; k += 2) {
            for (int q = 0; q < 4; q += 2) { // R and G2: values on even columns
                const int32_t *s = a[q];
                d[q][k] = 4 * (s[k - 1] + s[k + 1]) / 16;
                d[q][k + 1] = (s[k - 1] + 6 * s[k + 1] + s[k + 3]) / 16;
            }
            for (int q = 1; q < 4; q += 2) { // G1 and B: values on odd columns
                const int32_t *s = a[q];
                d[q][k] = (s[k - 2] + 6 * s[k] + s[k + 2]) / 16;
                d[q][k + 1] = 4 * (s[k] + s[k + 2]) / 16;
            }
            const int32_t *g = a[4];
            d[4][k] = (g[k - 1] + 2 * g[k] + g[k + 1]) / 2;
            d[4][k + 1] = (g[k] + 2 * g[k + 1] + g[k + 2]) / 2;
        }
    }
    // Step E: the direction- and level-adaptive R and B and the low-pass
    // signal, from running values over columns f - 2..l + 2 held to the
    // circuit's register widths (v 14 bits, w 16 bits unsigned, b 14 bits
    // signed).
    int32_t *vv = work.Line(Running), *ww = work.Line(Running + 1), *bb = work.Line(Running + 2);
    {
        const int32_t *up2 = io.inE[0], *up = io.inE[1], *mid = io.inE[2], *down = io.inE[3],
                      *down2 = io.inE[4];
        const bool centreEven = !odd(io.y + p.phase);
        for (int32_t j = f - 2; j <= l + 2; ++j) {
            const bool centre = ((j & 1) == 0) == centreEven;
            const int32_t ce = centre ? mid[j] : 0, a2 = centre ? down2[j] : 0;
            const int32_t c2 = centre ? up2[j] : 0;
            const int32_t u = centre ? 0 : up[j], dn = centre ? 0 : down[j];
            vv[j] = int32_t(uint32_t(2 * ce + dn + u) & 0x3FFFu);
            ww[j] = int32_t(uint32_t(a2 + 4 * u + 6 * ce + 4 * dn + c2) & 0xFFFFu);
            bb[j] = kvWrapBits(2 * ce - dn - u, 14);
        }
    }
    int32_t *out0 = io.out[0], *out3 = io.out[3], *out4 = io.out[4], *out5 = io.out[5],
            *out6 = io.out[6];
    const bool rowDetail = (odd(io.y) ? 1 : 0) == p.rowPhase;
    const bool detail = p.detailOff != 1;
    for (int32_t x = f; x <= l; ++x) {
        const int32_t lg = std::clamp(kvShiftRight(d[4][x], 8), 0, 64);
        const int32_t low = ((vv[x - 1] + 2 * vv[x] + vv[x + 1]) >> 1) & 0x3FFF;
        const int32_t k18 = kvWrapBits(2 * ww[x] - ww[x - 1] - ww[x + 1], 18);
        const int32_t m18 =
            kvWrapBits(bb[x - 2] + 4 * bb[x - 1] + 6 * bb[x] + 4 * bb[x + 1] + bb[x + 2], 18);
        const int32_t kk = std::clamp(kvShiftRight(k18, uint32_t(p.detailShift)), -16384, 16383);
        const int32_t mm = std::clamp(kvShiftRight(m18, uint32_t(p.detailShift)), -16384, 16383);
        const bool columnDetail = (x & 1) == p.columnPhase;
        const int32_t kR = detail && columnDetail ? kk : 0, kB = detail && !columnDetail ? kk : 0;
        const int32_t mR = detail && rowDetail ? mm : 0, mB = detail && !rowDetail ? mm : 0;
        const int32_t dir = io.dirE[x];
        const int32_t i = interp::weightIndex(std::abs(int64_t{dir}), lg, p.levelScaleOff);
        const int32_t s = i > 255 ? interp::kFullWeight : weights[i];
        const int32_t r0 = d[0][x], b0 = d[3][x];
        const int32_t r1 = dir < 0 ? c7[x] + kR : b5[x] + mR;
        const int32_t b1 = dir < 0 ? c8[x] + kB : b6[x] + mB;
        out5[x] = std::clamp(r0 + s * (r1 - r0) / 32, -32768, 32767);
        out6[x] = std::clamp(b0 + s * (b1 - b0) / 32, -32768, 32767);
        out4[x] = low;
        out0[x] = r0;
        out3[x] = b0;
    }
    // Step F: the colour differences.
    int32_t *out1 = io.out[1], *out2 = io.out[2];
    for (int32_t x = f; x <= l; ++x) {
        const interp::Differences c = interp::colourDifferences(d[0][x], d[1][x], d[2][x], d[3][x],
                                                                out4[x], io.dirF[x], p.differences);
        out1[x] = c.red;
        out2[x] = c.blue;
    }
    const size_t bytes = size_t(l - f + 1) * sizeof(int32_t);
    std::memcpy(io.out[7] + f, c7 + f, bytes);
    std::memcpy(io.out[8] + f, c8 + f, bytes);
}

} // namespace

namespace interp {

void buildWeightTable(int32_t shiftWord, int32_t start, uint8_t table[kWeightEntries]) {
    const int32_t shift = std::min(shiftWord & 0xFF, 8);
    const int32_t step = 256 >> shift;
    const int32_t rampStart = start * step;
    const int32_t rampEnd = ((rampStart / 8) * 8 + 256) / step;
    for (int32_t k = 0; k < kWeightEntries; ++k) {
        const int32_t w = k < start ? 0 : k < rampEnd ? (k - start) * step / 8 : kFullWeight;
        table[k] = uint8_t(std::clamp(w, 0, kFullWeight));
    }
}

DifferenceParams differenceParams(const PipelineParamBlock &p) {
    DifferenceParams d;
    d.directionThreshold = p[pp::vhDirectionThreshold];
    d.direct = {p[pp::cdDirectForce], p[pp::cdDirectDisable], p[pp::cdDirectInvert]};
    d.luma = {p[pp::cdLumaForce], p[pp::cdLumaDisable], p[pp::cdLumaInvert]};
    d.cross = {p[pp::cdCrossForce], p[pp::cdCrossDisable], p[pp::cdCrossInvert]};
    return d;
}

} // namespace interp

CVHDiffNode::CVHDiffNode(const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(kVHDiffName, 5, geometry, sampleSize, 1) {
    SetKind(StageKind::VHDiff);
}

Status CVHDiffNode::Process(int32_t first, int32_t last) {
    const CEngineRawObject *owner = Owner();
    const CImgProc *input = Input(0);
    if (owner == nullptr || input == nullptr) return Error::StateError;
    const ColumnSpan span = processingColumns(*owner, std::min(Width(), input->Width()));
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *lines[5];
        for (int32_t k = 0; k < 5; ++k)
            if ((lines[k] = input->LinePointer(offset + k - 2, 0)) == nullptr)
                return Error::StateError;
        int32_t *out = LinePointer(offset, 0);
        if (out == nullptr) return Error::StateError;
        if (!span.empty()) directionLine(lines, out, span);
    }
    return {};
}

CVHInterpNode::CVHInterpNode(const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(kVHName, 3, geometry, sampleSize, 4) {
    SetKind(StageKind::InterpVH);
}

Status CVHInterpNode::Process(int32_t first, int32_t last) {
    const CEngineRawObject *owner = Owner();
    if (owner == nullptr) return Error::StateError;
    if (owner->thumbnail != 0) return {};
    const CImgProc *balance = FirstInputOfKind(StageKind::WhiteBalance);
    if (balance == nullptr) return Error::StateError;
    const ColumnSpan span = interpolationColumns(*owner, std::min(Width(), balance->Width()));
    if (!work_.Ensure(2, Width())) return Error::NoMemory;
    int32_t *const own = work_.Line(0), *const cross = work_.Line(1);
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *up = balance->LinePointer(offset - 1, 0);
        const int32_t *mid = balance->LinePointer(offset, 0);
        const int32_t *down = balance->LinePointer(offset + 1, 0);
        int32_t *planes[4];
        for (int32_t c = 0; c < 4; ++c) planes[c] = LinePointer(offset, c);
        if (up == nullptr || mid == nullptr || down == nullptr ||
            std::find(planes, planes + 4, nullptr) != planes + 4)
            return Error::StateError;
        if (!span.empty())
            vhLine(up, mid, down, balance->Width(), odd(int64_t{CurrentLine()} + offset), span, own,
                   cross, planes);
    }

    // The green exchange where the horizontal activity dominates.
    const CImgProc *direction = FirstInputOfKind(StageKind::VHDiff);
    if (direction == nullptr) return Error::StateError;
    const PipelineParamBlock &params = owner->pipelineParams;
    if (params[pp::vhGreenSwapEnable] == 0) return {};
    const int32_t threshold = params[pp::vhDirectionThreshold];
    const ColumnSpan swap = {span.first, std::min(span.last, direction->Width() - 1)};
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *d = direction->LinePointer(offset, 0);
        int32_t *g1 = LinePointer(offset, 1), *g2 = LinePointer(offset, 2);
        if (d == nullptr || g1 == nullptr || g2 == nullptr) return Error::StateError;
        for (int32_t x = swap.first; x <= swap.last; ++x) {
            const bool exchange = d[x] < -threshold;
            const int32_t a = g1[x], b = g2[x];
            g1[x] = exchange ? b : a;
            g2[x] = exchange ? a : b;
        }
    }
    return {};
}

CInterpCircuitNode::CInterpCircuitNode(const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(kCircuitName, 5, geometry, sampleSize, 9) {
    SetKind(StageKind::Interpolation);
}

CInterpCircuitNode::~CInterpCircuitNode() { (void)kvlFree(weights_); }

int32_t *CInterpCircuitNode::PaddedLine(int32_t set, int64_t y, const int32_t *from,
                                        int32_t width) {
    const auto slot = int32_t(((y % 5) + 5) % 5);
    int32_t *to = work_.Line((set == 0 ? InA : InE) + slot);
    HeldLine &held = held_[set][slot];
    if (held.from != from || held.y != y) {
        padLine(from, width, to);
        held = {y, from};
    }
    return to;
}

Status CInterpCircuitNode::Process(int32_t first, int32_t last) {
    const CEngineRawObject *owner = Owner();
    if (owner == nullptr) return Error::StateError;
    const CImgProc *balance = FirstInputOfKind(StageKind::WhiteBalance);
    const CImgProc *balanceE = LastInputOfKind(StageKind::WhiteBalance);
    const CImgProc *directionE = LastInputOfKind(StageKind::VHDiff);
    const CImgProc *directionF = FirstInputOfKind(StageKind::VHDiff);
    if (balance == nullptr || directionE == nullptr) return Error::StateError;
    const PipelineParamBlock &params = owner->pipelineParams;
    if (weights_ == nullptr) {
        weights_ = static_cast<uint8_t *>(kvlAlloc(interp::kWeightEntries));
        if (weights_ == nullptr) return Error::NoMemory;
        interp::buildWeightTable(params[pp::vhDiffWeightShift], params[pp::vhDiffWeightStart],
                                 weights_);
    }
    const int32_t width = std::min(
        {Width(), balance->Width(), balanceE->Width(), directionE->Width(), directionF->Width()});
    const ColumnSpan span = interpolationColumns(*owner, width);
    const int32_t lineWidth = std::max({Width(), balance->Width(), balanceE->Width()});
    if (!work_.Ensure(CircuitLines, lineWidth)) return Error::NoMemory;
    const CircuitParams p = circuitParams(params);

    for (int32_t offset = first; offset <= last; ++offset) {
        CircuitLineIo io{};
        io.y = int64_t{CurrentLine()} + offset;
        if (io.y <= lastY_)
            for (auto &set : held_) std::fill(std::begin(set), std::end(set), HeldLine{});
        lastY_ = io.y;
        for (int32_t k = 0; k < 5; ++k) {
            const int32_t *line = balance->LinePointer(offset + k - 2, 0);
            const int32_t *lineE = balanceE->LinePointer(offset + k - 2, 0);
            if (line == nullptr || lineE == nullptr) return Error::StateError;
            if (span.empty()) { // the lines have a column each when it is not
                io.in[k] = io.inE[k] = work_.Line(InA + k);
                continue;
            }
            io.in[k] = PaddedLine(0, io.y + k - 2, line, balance->Width());
            io.inE[k] = balanceE != balance ? PaddedLine(1, io.y + k - 2, lineE, balanceE->Width())
                                            : io.in[k];
        }
        io.dirE = directionE->LinePointer(offset, 0);
        io.dirF = directionF->LinePointer(offset, 0);
        if (io.dirE == nullptr || io.dirF == nullptr) return Error::StateError;
        for (int32_t c = 0; c < 9; ++c)
            if ((io.out[c] = LinePointer(offset, c)) == nullptr) return Error::StateError;
        if (!span.empty()) circuitLine(io, span, work_, p, weights_);
    }
    return {};
}

} // namespace kv::img::core
