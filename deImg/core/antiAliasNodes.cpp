#include "core/antiAliasNodes.h"

#include "core/engineRawObject.h"
#include "core/frontKernels.h"
#include "core/lineKernels.h"
#include "core/pipelineParams.h"
#include "core/stageSupport.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <initializer_list>

namespace kv::img::core {

namespace {

// A symmetric 7-line kernel t0 t1 t2 t3 t2 t1 t0 (line offsets -3..+3).
struct VerKernel {
    int16_t code;
    int32_t t0, t1, t2, t3;
};
constexpr VerKernel kVerKernels[] = {
    {8, 1, -2, 7, 20},  {9, 2, -2, 6, 20},  {10, 1, -4, 7, 24}, {15, 2, -5, 6, 26},
    {24, 0, -2, 8, 20}, {26, 0, -4, 8, 24}, {28, 0, 0, 8, 16},  {58, 0, 2, 8, 12},
};
// Each kernel has the gain 32, shared equally by its odd-distance taps (which
// meet the green samples at a non-green position) and its even-distance
// taps (at a green one), so a flat green field comes out at four times its
// level everywhere.
constexpr bool verKernelsBalanced() {
    for (const VerKernel &k : kVerKernels)
        if (2 * k.t0 + 2 * k.t2 != 16 || 2 * k.t1 + k.t3 != 16) return false;
    return true;
}
static_assert(verKernelsBalanced(), "every vertical kernel splits its gain 16 + 16");

const VerKernel *verKernel(int32_t code) {
    for (const VerKernel &k : kVerKernels)
        if (k.code == code) return &k;
    return nullptr;
}

// The codes of the interpolating low-pass: k0 k1 k2 of the symmetric
// kernel k0 k1 k2 k1 k0.
struct GreenKernel {
    int32_t k0, k1, k2;
    uint32_t shift;
};
constexpr int16_t kHokanFlatCodes[] = {24, 33, 42, 55, 98, 111, 116, 125, 128};
constexpr int16_t kHokanBinomialCode = 817;
constexpr GreenKernel kHokanFlat = {0, 4, 8, 2};
constexpr GreenKernel kHokanBinomial = {1, 4, 6, 2};
// The notch: w1 on each neighbour, w2 on the sample itself, no shift.
constexpr GreenKernel kNotch = {0, 1, 2, 0};

const GreenKernel *hokanKernel(int32_t code) {
    if (code == kHokanBinomialCode) return &kHokanBinomial;
    for (int16_t c : kHokanFlatCodes)
        if (c == code) return &kHokanFlat;
    return nullptr;
}

// The default kernels of the horizontal low-pass by tap count.
constexpr int32_t kDefaultKernel3[] = {1, 2, 1};
constexpr int32_t kDefaultKernel5[] = {1, 2, 2, 2, 1};
constexpr int32_t kDefaultKernel7[] = {1, 2, 3, 4, 3, 2, 1};
constexpr int32_t kDefaultKernel9[] = {1, 2, 3, 4, 5, 4, 3, 2, 1};
constexpr int32_t kDefaultDivisors[] = {4, 8, 16, 25}; // of 3, 5, 7 and 9 taps

// The last column every line of the stages holds.
int32_t lineLast(std::initializer_list<const CImgProc *> stages) {
    return narrowestLine(stages) - 1;
}

// The first column at or after `first` of the same parity that a line holds.
int32_t firstInLine(int64_t first) { return first < 0 ? int32_t(first & 1) : int32_t(first); }

bool evenLine(const CImgProc &stage, int32_t offset) {
    return ((int64_t{stage.CurrentLine()} + offset) & 1) == 0;
}

// The vertical low-pass of a stage over the column pairs from x0 to
// pairEnd (inclusive), held to the lines.
template <bool Truncate>
Status verticalLowPass(const CImgProc &stage, int32_t first, int32_t last, int64_t x0,
                       int64_t pairEnd, const VerKernel &k) {
    const CImgProc *input = stage.Input(0);
    if (input == nullptr) return Error::BadArgument;
    const int32_t start = firstInLine(x0);
    const int32_t end = int32_t(std::min<int64_t>(pairEnd, lineLast({&stage, input})));
    // The odd-distance form (offsets 1 and 3) at columns start, start + 2,
    // ... on even lines (at start + 1, ... on odd ones), the even-distance
    // form at the others.
    const kernels::AlternatingTaps taps{k.t0, k.t1, k.t2, k.t3, Truncate};
    const KvLaneSet lanes = stage.Context()->lanes;
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *rows[7];
        for (int32_t j = 0; j < 7; ++j) {
            rows[j] = input->LinePointer(offset + j - 3, 0);
            if (rows[j] == nullptr) return Error::StateError;
        }
        int32_t *out = stage.LinePointer(offset, 0);
        if (out == nullptr) return Error::StateError;
        if (end >= start)
            kernels::alternatingTaps(rows, out, start, end, evenLine(stage, offset), taps, lanes);
    }
    return {};
}

// One line of the green low-pass of a symmetric 5-tap kernel over columns
// first..end: the neighbour form ((in(x-1) + in(x+1)) k1) >> shift at
// columns x - first even on even lines (odd on odd lines), the centre form
// ((in(x-2) + in(x+2)) k0 + k2 in(x)) >> shift at the others. A neighbour
// outside first..end is read mirrored about the column computed (in a line
// too short for that, the column itself).
void greenLine(const int32_t *in, int32_t *out, int32_t first, int32_t end, bool yEven,
               const GreenKernel &k, KvLaneSet lanes) {
    const auto neighbour = [&](int64_t a, int64_t b) {
        return kvShiftRight(kvWrap32((a + b) * k.k1), k.shift);
    };
    const auto centre = [&](int64_t a, int64_t b, int64_t c) {
        return kvShiftRight(kvWrap32((a + b) * k.k0 + k.k2 * c), k.shift);
    };
    const auto at = [&](int32_t x, int32_t d) {
        int32_t c = x + d;
        if (c < first || c > end) c = x - d;
        if (c < first || c > end) c = x;
        return int64_t{in[c]};
    };
    const auto isNeighbourColumn = [&](int32_t x) { return (((x - first) & 1) == 0) == yEven; };
    const auto edgeColumn = [&](int32_t x) {
        out[x] = isNeighbourColumn(x) ? neighbour(at(x, -1), at(x, 1))
                                      : centre(at(x, -2), at(x, 2), in[x]);
    };
    // Columns with both neighbours two away inside the span, then the ends.
    const int32_t innerFirst = first + 2, innerLast = end - 2;
    if (innerFirst <= innerLast)
        kernels::greenTaps(in, out, innerFirst, innerLast, isNeighbourColumn(innerFirst),
                           {k.k0, k.k1, k.k2, k.shift}, lanes);
    for (int32_t x = first; x <= std::min(first + 1, end); ++x) edgeColumn(x);
    for (int32_t x = std::max(end - 1, first + 2); x <= end; ++x) edgeColumn(x);
}

// The green low-pass of a stage whose first input is the White Balance
// stage, over the columns first..spanEnd held to the lines.
Status greenLowPass(const CImgProc &stage, int32_t first, int32_t last, int64_t spanFirst,
                    int64_t spanEnd, const GreenKernel &k) {
    const CImgProc *input = stage.Input(0);
    if (input == nullptr || input->Kind() != StageKind::WhiteBalance) return Error::BadArgument;
    const int32_t start = firstInLine(spanFirst);
    const int32_t end = int32_t(std::min<int64_t>(spanEnd, lineLast({&stage, input})));
    const KvLaneSet lanes = stage.Context()->lanes;
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *in = input->LinePointer(offset, 0);
        int32_t *out = stage.LinePointer(offset, 0);
        if (in == nullptr || out == nullptr) return Error::StateError;
        if (end >= start) greenLine(in, out, start, end, evenLine(stage, offset), k, lanes);
    }
    return {};
}

} // namespace

WeightRamp aFilterWeightRamp(int32_t shiftWord, uint16_t start) {
    // A shift beyond 8 would leave no step (and nothing to divide by).
    const int32_t shift = std::min(shiftWord & 0xFF, 8);
    const int32_t step = 256 >> shift;
    const int32_t base = int32_t{start} * step;
    return {start, (8 * (base / 8) + 256) / step, step};
}


CVerLpfNode::CVerLpfNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 7, geometry, sampleSize, 1) {
    SetKind(StageKind::VerLpf);
}

Status CVerLpfNode::Process(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    const VerKernel *k = verKernel(Context()->pipelineParams[pp::verLpfCode]);
    if (k == nullptr) return Error::BadArgument;
    const int64_t f = Context()->firstColumn, l = Context()->lastColumn;
    const int64_t pairEnd = l < f ? f - 1 : f + 2 * ((l - f + 2) / 2) - 1;
    return verticalLowPass<false>(*this, first, last, f, pairEnd, *k);
}

CVerLpf2Node::CVerLpf2Node(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(name, 7, geometry, sampleSize, 1) {
    SetKind(StageKind::VerLpf2);
}

Status CVerLpf2Node::Process(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    const VerKernel *k = verKernel(Context()->pipelineParams[pp::verLpf2Code]);
    if (k == nullptr) return Error::BadArgument;
    const int64_t x0 = 2 * (Geometry()[sensor::CropLeft] / 2);
    const int64_t x1 = 2 * (Geometry()[sensor::CropRight] / 2) + 2;
    const int64_t pairEnd = x1 < x0 ? x0 - 1 : x0 + 2 * ((x1 - x0 + 2) / 2) - 1;
    return verticalLowPass<true>(*this, first, last, x0, pairEnd, *k);
}

CHorLpfNode::CHorLpfNode(const char *name, int32_t taps, const SensorInfoRecord &geometry,
                         int32_t sampleSize, int32_t outputCount)
    : CImgProc(name, 1, geometry, sampleSize, outputCount), taps_(taps) {
    SetKind(StageKind::HorLpfAfterVerLpf);
    const bool known = taps == 3 || taps == 5 || taps == 7 || taps == 9;
    UseDivisor(known ? kDefaultDivisors[taps / 2 - 1] : 1);
}

// Whether the lanes take the divisor is decided here, once for the kernel.
void CHorLpfNode::UseDivisor(int32_t divisor) {
    divisor_ = divisor;
    divisorInLanes_ = kernels::horizontalTapsLanesTake(divisor);
}

Status CHorLpfNode::SetKernel(const int32_t *taps, int32_t divisor) {
    UseDivisor(divisor != 0 ? divisor : 1);
    const int32_t count = std::clamp(taps_, 0, kMaxTaps);
    for (int32_t j = 0; j < count; ++j) kernel_[j] = taps != nullptr ? taps[j] : 0;
    customKernel_ = 1;
    return {};
}

Status CHorLpfNode::Process(int32_t first, int32_t last) {
    switch (taps_) {
    case 3: return Filter<3>(first, last);
    case 5: return Filter<5>(first, last);
    case 7: return Filter<7>(first, last);
    case 9: return Filter<9>(first, last);
    default: return Error::UnsupportedMode;
    }
}

template <int32_t Taps> Status CHorLpfNode::Filter(int32_t first, int32_t last) {
    constexpr int32_t m = (Taps - 1) / 2;
    const CImgProc *input = Input(0);
    if (input == nullptr) return Error::BadArgument;
    if (Context() == nullptr) return Error::StateError;
    static constexpr const int32_t *kDefaults[] = {kDefaultKernel3, kDefaultKernel5,
                                                   kDefaultKernel7, kDefaultKernel9};
    const int32_t *kernel = customKernel_ != 0 ? kernel_ : kDefaults[m - 1];
    const KvLaneSet lanes = divisorInLanes_ ? Context()->lanes : KvLaneSet::Plain;
    int64_t sum = 0;
    for (int32_t j = 0; j < Taps; ++j) sum += kernel[j];
    const int64_t gain = sum / divisor_;

    const int32_t f = std::max(Context()->firstColumn, 0);
    const int32_t l = std::min(Context()->lastColumn, lineLast({this, input}));
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *in = input->LinePointer(offset, 0);
        int32_t *out = LinePointer(offset, 0);
        if (in == nullptr || out == nullptr) return Error::StateError;
        if (l < f) continue;
        for (int32_t x = f; x <= std::min(f + m - 1, l); ++x) out[x] = kvWrap32(gain * in[x]);
        for (int32_t x = std::max(l - m + 1, f); x <= l; ++x) out[x] = kvWrap32(gain * in[x]);
        if (f + m <= l - m)
            kernels::horizontalTaps(in, out, f + m, l - m, kernel, Taps, divisor_, lanes);
    }
    return {};
}

CAFilterInterpLpfNode::CAFilterInterpLpfNode(const char *name, const SensorInfoRecord &geometry,
                                             int32_t sampleSize)
    : CImgProc(name, 1, geometry, sampleSize, 1) {
    SetKind(StageKind::AFilterInterpLpf);
}

Status CAFilterInterpLpfNode::Process(int32_t first, int32_t last) {
    if (Input(0) == nullptr || Input(0)->Kind() != StageKind::WhiteBalance)
        return Error::BadArgument;
    if (Context() == nullptr) return Error::StateError;
    const GreenKernel *k = hokanKernel(Context()->pipelineParams[pp::hokanLpfCode]);
    if (k == nullptr) return Error::BadArgument;
    // The pair at F, p pairs after it, and the last pair (R, R + 1).
    const int64_t f = Context()->firstColumn, l = Context()->lastColumn;
    const int64_t pairs = l - f >= 4 ? (l - f - 2) / 2 : 0;
    const int64_t end = l < f ? f - 1 : f + 2 + 2 * pairs + 1;
    return greenLowPass(*this, first, last, f, end, *k);
}

CHorNotchLpfNode::CHorNotchLpfNode(const char *name, const SensorInfoRecord &geometry,
                                   int32_t sampleSize)
    : CImgProc(name, 1, geometry, sampleSize, 1) {
    SetKind(StageKind::HNotchLpf);
}

Status CHorNotchLpfNode::Process(int32_t first, int32_t last) {
    if (Input(0) == nullptr || Input(0)->Kind() != StageKind::WhiteBalance)
        return Error::BadArgument;
    if (Context() == nullptr) return Error::StateError;
    const int64_t f = Context()->firstColumn, l = Context()->lastColumn;
    const int64_t end = l < f ? f - 1 : f + 2 * ((l - f) / 2) + 1;
    return greenLowPass(*this, first, last, f, end, kNotch);
}

CAFilterBodyNode::CAFilterBodyNode(const char *name, const SensorInfoRecord &geometry,
                                   int32_t sampleSize)
    : CImgProc(name, 1, geometry, sampleSize, 1) {
    SetKind(StageKind::AFilter);
}

CAFilterBodyNode::~CAFilterBodyNode() { (void)kvlFree(weights_); }

Status CAFilterBodyNode::BuildWeightTable() {
    if (Context() == nullptr) return Error::StateError;
    (void)kvlFree(weights_);
    weights_ = static_cast<uint8_t *>(kvlAlloc(kAFilterWeights));
    if (weights_ == nullptr) return Error::NoMemory;
    const PipelineParamBlock &p = Context()->pipelineParams;
    ramp_ = aFilterWeightRamp(p[pp::aFilterWeightShift], uint16_t(p[pp::aFilterWeightStart]));
    fillRampWeights(ramp_, weights_);
    return {};
}

Status CAFilterBodyNode::Process(int32_t first, int32_t last) {
    const CImgProc *interp = nullptr, *horLpf = nullptr, *vhDiff = nullptr, *hokan = nullptr,
                   *verLpf2 = nullptr;
    for (int32_t slot = 0; slot < 5; ++slot) {
        const CImgProc *input = Input(slot);
        if (input == nullptr) return Error::BadArgument;
        const CImgProc **found = input->Kind() == StageKind::Interpolation       ? &interp
                                 : input->Kind() == StageKind::HorLpfAfterVerLpf ? &horLpf
                                 : input->Kind() == StageKind::VHDiff            ? &vhDiff
                                 : input->Kind() == StageKind::AFilterInterpLpf  ? &hokan
                                 : input->Kind() == StageKind::VerLpf2           ? &verLpf2
                                                                                 : nullptr;
        if (found == nullptr) return Error::BadArgument;
        if (*found == nullptr) *found = input;
    }
    if (interp == nullptr || horLpf == nullptr || vhDiff == nullptr || hokan == nullptr ||
        verLpf2 == nullptr)
        return Error::BadArgument;
    if (Context() == nullptr) return Error::StateError;
    if (weights_ == nullptr)
        if (const Status status = BuildWeightTable(); !status.ok()) return status;

    const bool unscaled = Context()->pipelineParams[pp::aFilterPlainDiff] == 1;
    const int32_t f = std::max(Context()->firstColumn, 0);
    const int32_t l =
        std::min(Context()->lastColumn, lineLast({this, interp, horLpf, vhDiff, hokan, verLpf2}));
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *d = vhDiff->LinePointer(offset, 0);
        const int32_t *lv = interp->LinePointer(offset, 4);
        const int32_t *v = verLpf2->LinePointer(offset, 0);
        const int32_t *h = horLpf->LinePointer(offset, 0);
        const int32_t *a = hokan->LinePointer(offset, 0);
        int32_t *out = LinePointer(offset, 0);
        if (d == nullptr || lv == nullptr || v == nullptr || h == nullptr || a == nullptr ||
            out == nullptr)
            return Error::StateError;
        // The size of the direction difference on a 32-bit register,
        // attenuated by the level of the luminance low-pass unless told
        // otherwise (a size that wrapped below 0 counts as beyond the
        // table), weighs the vertical low-pass for a negative difference,
        // else the horizontal one, both at sixteen times the green level
        // like the 2-D low-pass.
        if (f <= l)
            kernels::aFilterBody({d, lv, v, a, h, out}, f, l, {weights_, ramp_}, unscaled,
                                 Context()->lanes);
    }
    return {};
}

} // namespace kv::img::core
