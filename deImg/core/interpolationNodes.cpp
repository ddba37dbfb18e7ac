/*
 * Fills output lines by pulling neighbouring input lines, settling which columns to compute and
 * handing the row arithmetic to line kernels. The direction lines of the first stage steer the
 * other two: one exchanges its greens by them, the other feeds them to its circuit. Each Process
 * needs the context and inputs wired beforehand and stops at the first line it cannot get, leaving
 * lines already written as they are. Working lines and the circuit's weight table are set up on
 * first use and kept between calls.
 */
#include "core/interpolationNodes.h"

#include "core/circuitLine.h"
#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "core/frontKernels.h"
#include "core/lineKernels.h"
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
ColumnSpan interpolationColumns(const DevelopContext &develop, int32_t width) {
    ColumnSpan span = processingColumns(develop, width);
    // Clearing the low bit can only widen the window to the left: a window from column 5 starts at
    // 4, one from 4 stays.
    span.first &= ~1;
    return span;
}

// A mask also holds for negative lines: -3 & 1 is 1, whereas -3 % 2 is -1.
bool odd(int64_t v) { return (v & 1) != 0; }

// D of one line from the White Balance lines y - 2..y + 2: 0 at the span's
// two first and two last columns.
void directionLine(const int32_t *const s[5], int32_t *out, ColumnSpan span, KvLaneSet lanes) {
    // The bounds hold for narrow spans too: with f = 10 and l = 12 the loops clear 10, 11 and 11,
    // 12, and the kernel is not called. It only gets columns that have two more span columns on
    // either side.
    const int32_t f = span.first, l = span.last;
    for (int32_t x = f; x <= std::min(f + 1, l); ++x) out[x] = 0;
    for (int32_t x = std::max(l - 1, f); x <= l; ++x) out[x] = 0;
    if (f + 2 <= l - 2) kernels::directionDifference(s, out, f + 2, l - 2, lanes);
}

// The VH node's planes of one line. own holds twice each sample, cross the
// sum of the samples above and below; at a column of its own colour a plane
// is twice its value there, elsewhere the sum of its two neighbours. Both
// are read from columns f - 1 to l + 1: column f - 1 repeats f + 1, and
// column l + 1 repeats l - 1 when l is odd (the window's last pair ends at
// l), else it is the next column of the line.
void vhLine(const int32_t *up, const int32_t *mid, const int32_t *down, int32_t lineWidth,
            bool oddLine, ColumnSpan span, int32_t *own, int32_t *cross, int32_t *const planes[4],
            KvLaneSet lanes) {
    // Columns f - 1 and l + 1 are written below, so with f = 0 index -1 is touched: own and cross
    // need a spare column at each end.
    const int32_t f = span.first, l = span.last;
    // Doubling the own samples matches the sum of two lines. On a flat area of 100 both hold 200,
    // and a plane gets 400 at its own columns and 400 between them.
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
    // This must follow the right edge: in a span of one column f + 1 is l + 1, which has only just
    // been filled.
    own[f - 1] = own[f + 1];
    cross[f - 1] = cross[f + 1];
    // Even lines: R and G1 from the line's own samples, G2 and B from the
    // lines above and below; odd lines the other way round.
    int32_t *r = planes[0], *g1 = planes[1], *g2 = planes[2], *b = planes[3];
    int32_t *const ownEven = oddLine ? g2 : r, *const ownOdd = oddLine ? b : g1;
    int32_t *const crossEven = oddLine ? r : g2, *const crossOdd = oddLine ? g1 : b;
    kernels::vhPlanes(own, cross, f, l, {ownEven, ownOdd, crossEven, crossOdd}, lanes);
}

} // namespace

namespace interp {

WeightRamp weightRamp(int32_t shiftWord, int32_t start) {
    // Holding the shift to 8 keeps the step at 1 or more, so the division below cannot be by zero.
    const int32_t shift = std::min(shiftWord & 0xFF, 8);
    const int32_t step = 256 >> shift;
    const int32_t rampStart = start * step;
    // The ramp normally ends 2^shift entries after its start: shift 4 and start 10 give step 16
    // and (160 + 256) / 16 = 26. Rounding down to a multiple of 8 shows only for steps below 8:
    // shift 8 and start 10 give step 1 and an end of 264, not 266.
    return {start, ((rampStart / 8) * 8 + 256) / step, step};
}


DifferenceParams differenceParams(const PipelineParamBlock &p) {
    DifferenceParams d;
    // The VH node's green exchange reads the same threshold, so a change to this parameter moves
    // both decisions.
    d.directionThreshold = p[pp::vhDirectionThreshold];
    // Choice is filled by position: force, disable, invert.
    d.direct = {p[pp::cdDirectForce], p[pp::cdDirectDisable], p[pp::cdDirectInvert]};
    d.luma = {p[pp::cdLumaForce], p[pp::cdLumaDisable], p[pp::cdLumaInvert]};
    d.cross = {p[pp::cdCrossForce], p[pp::cdCrossDisable], p[pp::cdCrossInvert]};
    return d;
}

} // namespace interp

// The kernel of 5 gives a reach of two lines either side, which is what Process reads; the two
// must change together.
CVHDiffNode::CVHDiffNode(const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(kVHDiffName, 5, geometry, sampleSize, 1) {
    SetKind(StageKind::VHDiff);
}

Status CVHDiffNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    const CImgProc *input = Input(0);
    if (develop == nullptr || input == nullptr) return Error::StateError;
    // The narrower of the two widths keeps the span inside both the input's and the output's
    // lines.
    const ColumnSpan span = processingColumns(*develop, std::min(Width(), input->Width()));
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *lines[5];
        for (int32_t k = 0; k < 5; ++k)
            if ((lines[k] = input->LinePointer(offset + k - 2, 0)) == nullptr)
                return Error::StateError;
        int32_t *out = LinePointer(offset, 0);
        if (out == nullptr) return Error::StateError;
        if (!span.empty()) directionLine(lines, out, span, develop->lanes);
    }
    return {};
}

CVHInterpNode::CVHInterpNode(const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(kVHName, 3, geometry, sampleSize, 4) {
    SetKind(StageKind::InterpVH);
}

Status CVHInterpNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    if (develop == nullptr) return Error::StateError;
    // Returns before any input is looked up, so the output lines keep what they held.
    if (develop->thumbnail) return {};
    const CImgProc *balance = FirstInputOfKind(StageKind::WhiteBalance);
    if (balance == nullptr) return Error::StateError;
    const ColumnSpan span = interpolationColumns(*develop, std::min(Width(), balance->Width()));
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
        // The parity comes from the absolute line, not the offset, because it decides which planes
        // take the line's own samples. The sum is formed in 64 bits so that it cannot overflow.
        if (!span.empty())
            vhLine(up, mid, down, balance->Width(), odd(int64_t{CurrentLine()} + offset), span, own,
                   cross, planes, develop->lanes);
    }

    // The green exchange where the horizontal activity dominates.
    const CImgProc *direction = FirstInputOfKind(StageKind::VHDiff);
    // The direction input is required even when the exchange is switched off, since this test
    // comes first.
    if (direction == nullptr) return Error::StateError;
    const PipelineParamBlock &params = develop->pipelineParams;
    if (params[pp::vhGreenSwapEnable] == 0) return {};
    const int32_t threshold = params[pp::vhDirectionThreshold];
    // The direction lines may be narrower than the planes; columns past their end keep their
    // greens unexchanged.
    const ColumnSpan swap = {span.first, std::min(span.last, direction->Width() - 1)};
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *d = direction->LinePointer(offset, 0);
        int32_t *g1 = LinePointer(offset, 1), *g2 = LinePointer(offset, 2);
        if (d == nullptr || g1 == nullptr || g2 == nullptr) return Error::StateError;
        if (!swap.empty())
            kernels::exchangeGreens(d, g1, g2, swap.first, swap.last, threshold, develop->lanes);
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
    // The double remainder keeps the slot within 0..4 for lines above the first: y = -2 gives -2,
    // then 3. Five successive lines always fall into five different slots, so the lines of one
    // window never overwrite each other.
    const auto slot = int32_t(((y % 5) + 5) % 5);
    int32_t *to = work_.Line((set == 0 ? interp::InA : interp::InE) + slot);
    HeldLine &held = held_[set][slot];
    // Stepping down by one line finds four of the five lines already padded and copies only the
    // newest. Line number and source pointer must both match.
    if (held.from != from || held.y != y) {
        padLine(from, width, to);
        held = {y, from};
    }
    return to;
}

Status CInterpCircuitNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    if (develop == nullptr) return Error::StateError;
    // With a single input of a kind, first and last are the same stage. If one lookup finds a
    // stage the other does too, so one null test per kind is enough.
    const CImgProc *balance = FirstInputOfKind(StageKind::WhiteBalance);
    const CImgProc *balanceE = LastInputOfKind(StageKind::WhiteBalance);
    const CImgProc *directionE = LastInputOfKind(StageKind::VHDiff);
    const CImgProc *directionF = FirstInputOfKind(StageKind::VHDiff);
    if (balance == nullptr || directionE == nullptr) return Error::StateError;
    const PipelineParamBlock &params = develop->pipelineParams;
    // Built once, from the parameters of the first call; later calls reuse the table and its ramp.
    // After a failed allocation the pointer is still null, so the next call tries again.
    if (weights_ == nullptr) {
        weights_ = static_cast<uint8_t *>(kvlAlloc(interp::kWeightEntries));
        if (weights_ == nullptr) return Error::NoMemory;
        ramp_ = interp::weightRamp(params[pp::vhDiffWeightShift], params[pp::vhDiffWeightStart]);
        fillRampWeights(ramp_, weights_);
    }
    const int32_t width = std::min(
        {Width(), balance->Width(), balanceE->Width(), directionE->Width(), directionF->Width()});
    const ColumnSpan span = interpolationColumns(*develop, width);
    // The padded copies take an input's whole width, not just the span, so the work lines follow
    // the widest line while the span follows the narrowest.
    const int32_t lineWidth = std::max({Width(), balance->Width(), balanceE->Width()});
    if (!work_.Ensure(interp::CircuitLines, lineWidth)) return Error::NoMemory;
    const interp::CircuitParams p = interp::circuitParams(params);

    for (int32_t offset = first; offset <= last; ++offset) {
        interp::CircuitLineIo io{};
        io.y = int64_t{CurrentLine()} + offset;
        if (io.y <= lastY_)
            for (auto &set : held_) std::fill(std::begin(set), std::end(set), HeldLine{});
        lastY_ = io.y;
        for (int32_t k = 0; k < 5; ++k) {
            const int32_t *line = balance->LinePointer(offset + k - 2, 0);
            const int32_t *lineE = balanceE->LinePointer(offset + k - 2, 0);
            if (line == nullptr || lineE == nullptr) return Error::StateError;
            if (span.empty()) { // the lines have a column each when it is not
                // Placeholders only: circuitLine is skipped for an empty span, so nothing is
                // padded or read.
                io.in[k] = io.inE[k] = work_.Line(interp::InA + k);
                continue;
            }
            io.in[k] = PaddedLine(0, io.y + k - 2, line, balance->Width());
            // With one White Balance stage both sets share the same padded lines, and the second
            // set of slots stays unused.
            io.inE[k] = balanceE != balance ? PaddedLine(1, io.y + k - 2, lineE, balanceE->Width())
                                            : io.in[k];
        }
        // Read at the computed line alone, which matches the reach of 0 that InputReach reports
        // for these inputs.
        io.dirE = directionE->LinePointer(offset, 0);
        io.dirF = directionF->LinePointer(offset, 0);
        if (io.dirE == nullptr || io.dirF == nullptr) return Error::StateError;
        for (int32_t c = 0; c < 9; ++c)
            if ((io.out[c] = LinePointer(offset, c)) == nullptr) return Error::StateError;
        if (!span.empty())
            interp::circuitLine(io, span, work_, p, {weights_, ramp_}, develop->lanes);
    }
    return {};
}

} // namespace kv::img::core
