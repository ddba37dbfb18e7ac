/*
 * Makes luminance from colour lines in three chained stages: the first weights curve-mapped red,
 * green and blue, the second adds aperture-correction detail, and the third lowers the result
 * where a colour difference exceeds its threshold. Each stage finds its inputs by StageKind, holds
 * its columns to the narrowest line involved and fills its own line buffers for offsets first to
 * last inclusive. In a full develop MixAFilter must run before MixLuma, because green is read from
 * the very plane that luminance then overwrites. The curve and gain tables are built on first use,
 * kept by their node and freed with it. The 8-bit and 16-bit nodes share templates but round
 * differently, so the two arithmetic forms cannot be merged.
 */
#include "core/lumaMixNodes.h"

#include "core/engineRawObject.h"
#include "core/lineKernels.h"
#include "core/paramRecord.h"
#include "core/pipelineParams.h"
#include "core/stageSupport.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <initializer_list>

namespace kv::img::core {

namespace {

// v shifted right by s bits toward minus infinity, on 64 bits; shifts of 63
// or more give 0 or -1.
int64_t sar(int64_t v, uint32_t s) {
    // A shift by 64 or more is undefined on a 64-bit value; 63 already leaves nothing but the
    // sign.
    if (s > 63) s = 63;
    // For negative v, -1 - v is never negative and cannot overflow, so only non-negative values
    // are shifted: v = -5, s = 1 gives -1 - (4 >> 1) = -3.
    return v >= 0 ? v >> s : -1 - ((-1 - v) >> s);
}

// The low `bits` bits of v read as a two's-complement value.
int32_t signedField(int32_t v, uint32_t bits) {
    // With 9 bits, sign is 256 and mask 511: 0x1FF becomes 255 after the exclusive-or and ends as
    // -1, while 0x0FF becomes 511 and ends as 255.
    const int32_t sign = int32_t{1} << (bits - 1), mask = (sign << 1) - 1;
    return ((v & mask) ^ sign) - sign;
}

// The region's flag: 1 for a reduced-size develop.
bool reducedDevelop(const DevelopContext &o) {
    // A context without a region counts as a full-size develop.
    if (o.region == nullptr) return false;
    const int16_t flag = o.region->version;
    return flag == 1;
}

// The processing column window held to the lines of the stages.
ColumnSpan columnsOf(const DevelopContext &o, std::initializer_list<const CImgProc *> stages) {
    return processingColumns(o, narrowestLine(stages));
}

// The first input word of each curve segment (offset, slope, curvature,
// shift, quarter flag follow in that order).
constexpr int32_t kSegmentFields[7] = {1, 6, 11, 16, 21, 27, 33};
// Words 26 and 32 are the upper limits of segments 4 and 5, each stored just before the fields of
// the segment that follows; bit 0 of word 38 halves the three fixed limits.
constexpr int32_t kSegment4End = 26, kSegment5End = 32, kHalfScaleWord = 38;

// One segment's fields unpacked: offset is a signed 9-bit and curvature a signed 11-bit value,
// slope is 0 to 4095, shift 0 to 3 and quarter 0 or 1. The start is in units of four input steps,
// which is why the evaluators multiply it by 4.
struct SegmentFields {
    int32_t start, offset, slope, curvature, shift, quarter;
};
SegmentFields segmentFields(const int16_t *words, int32_t input) {
    const LumaCurveSegment s = CRamenToYMixNode::SelectCurveSegment(words, input);
    const int16_t *w = words + kSegmentFields[s.index];
    return {s.start, signedField(w[0], 9), w[1] & 0xFFF, signedField(w[2], 11), w[3] & 3, w[4] & 1};
}

} // namespace

// Compares a quarter of the input with the limits in ascending order; the first limit above it
// wins, so an input exactly on a limit belongs to the next segment. Input 2000 gives 500: with the
// full limits that is segment 3, starting at 480; with the halved ones it is past 414, so segment
// 4 takes it if word 26 is above 500.
LumaCurveSegment CRamenToYMixNode::SelectCurveSegment(const int16_t *words, int32_t input) {
    const int32_t a = input >> 2;
    const bool half = (words[kHalfScaleWord] & 1) != 0;
    const int32_t b1 = half ? 126 : 252, b2 = half ? 240 : 480, b3 = half ? 414 : 828;
    const int32_t w0 = words[0], w26 = words[kSegment4End], w32 = words[kSegment5End];
    LumaCurveSegment s;
    if (a < w0)
        s = {0, 0};
    else if (a < b1)
        s = {1, w0};
    else if (a < b2)
        s = {2, b1};
    else if (a < b3)
        s = {3, b2};
    else if (a < w26)
        s = {4, b3};
    else if (a < w32)
        s = {5, w26};
    else
        s = {6, w32};
    // The limits are compared as full signed words and only the start handed back is cut to 11
    // bits, so masking earlier could select another segment.
    s.start &= 0x7FF;
    return s;
}

// Evaluates offset + distance * (slope + curvature * distance), scaled to 0..255. Input 1000 with
// start 200, slope 1024, curvature 0, offset 10 and no shifts: d = 200, u = 4096, 200 * 4096 >> 13
// = 100, result 110.
int32_t CRamenToYMixNode8::CurveValue(const int16_t *words, int32_t input) {
    const SegmentFields f = segmentFields(words, input);
    // The registers of the 8-bit evaluation: 12-bit distance, 16-bit
    // curvature term, 15-bit slope, 14-bit and 10-bit results.
    const int32_t d = (input - 4 * f.start) & 0xFFF;
    const int32_t t = kvWrap16(kvShiftRight(d * f.curvature, 7));
    const int32_t u = (t + 4 * f.slope) & 0x7FFF;
    // The quartering drops the distance's two low bits before the multiplication; the 16-bit form
    // quarters the finished product instead, so the two do not round alike.
    const int32_t m = f.quarter != 0 ? d >> 2 : d;
    int32_t v = ((m * u) >> 13) & 0x3FFF;
    // This mask wraps and does not saturate: 1030 with shift 0 becomes 6. Only the final clamp
    // saturates.
    v = (v >> f.shift) & 0x3FF;
    return std::clamp(v + f.offset, 0, 255);
}

// The same curve at 32 times the scale of the 8-bit one, without its register widths. Input 1000
// with start 200, slope 1024, curvature 0 and offset 10 gives 200 * 524288 / 32768 = 3200, plus
// 320 is 3520, which is 32 * 110.
int32_t CRamenToYMixNode16::CurveValue(const int16_t *words, int32_t input) {
    const SegmentFields f = segmentFields(words, input);
    const int64_t d = input - 4 * int64_t{f.start};
    // The squared distance times the curvature can exceed 32 bits, hence 64-bit arithmetic. The
    // division rounds toward zero, whereas the shifts after it round down.
    int64_t x = d * (d * f.curvature + 512 * int64_t{f.slope}) / 32768;
    if (f.quarter != 0) x = sar(x, 2);
    x = sar(x, uint32_t(f.shift));
    return kvClamp(x + 32 * int64_t{f.offset}, 0, 8191);
}

CRamenToYMixNode::CRamenToYMixNode(const char *name, const SensorInfoRecord &geometry,
                                   int32_t sampleSize, int16_t identity)
    : CImgProc(name, 1, geometry, sampleSize, 4), identity_(identity) {
    SetKind(StageKind::RamenToYMix);
}

CRamenToYMixNode::~CRamenToYMixNode() { (void)kvlFree(curve_); }

// Tabulates the curve once so that the mixing needs one lookup a sample. The mixing indexes it
// with values clamped to 0..8191, so the table must not have fewer than 8192 entries. A non-zero
// identity_ replaces the curve by a straight ramp.
Status CRamenToYMixNode::FillCurveTable(int32_t (*value)(const int16_t *, int32_t),
                                        int32_t identityShift) {
    if (Context() == nullptr) return Error::StateError;
    (void)kvlFree(curve_);
    // The old table is already freed here; a failed allocation leaves curve_ null, and the next
    // MixLuma tries to build it again.
    curve_ = static_cast<uint16_t *>(kvlAlloc(kLumaCurveEntries * sizeof(uint16_t)));
    if (curve_ == nullptr) return Error::NoMemory;
    const int16_t *words = Context()->pipelineParams.v + pp::levelARow;
    for (int32_t i = 0; i < kLumaCurveEntries; ++i)
        curve_[i] = uint16_t(identity_ != 0 ? i >> identityShift : value(words, i));
    return {};
}

// The ramp's shift matches the output range of each evaluator: 5 brings 8191 to 255 for the 8-bit
// node, 0 keeps 8191 for the 16-bit one.
Status CRamenToYMixNode8::BuildCurveTable() { return FillCurveTable(&CurveValue, 5); }
Status CRamenToYMixNode16::BuildCurveTable() { return FillCurveTable(&CurveValue, 0); }

Status CRamenToYMixNode::Process(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    // On these two paths the 8-bit node takes green from the thumbnail planes or the white-balance
    // stage, so it needs no filter result in its plane 0.
    if (!Context()->thumbnail && !reducedDevelop(*Context()))
        if (const Status status = MixAFilter(first, last); !status.ok()) return status;
    return MixLuma(first, last);
}

// Fills this node's planes 0 and 1 from the low-pass and A-filter lines. MixLumaOf later reads
// plane 0 as green.
Status CRamenToYMixNode::MixAFilter(int32_t first, int32_t last) {
    const CImgProc *horLpf = FirstInputOfKind(StageKind::HorLpfAfterVerLpf);
    const CImgProc *aFilter = FirstInputOfKind(StageKind::AFilter);
    if (horLpf == nullptr || aFilter == nullptr) return Error::BadArgument;
    if (Context() == nullptr) return Error::StateError;
    const PipelineParamBlock &p = Context()->pipelineParams;
    // Only the low four bits of each word count, so both amounts are 0 to 15 even when the stored
    // word is negative.
    const uint32_t added = uint16_t(p[pp::levelPair]) & 0xF;
    const uint32_t subtracted = uint16_t(p[pp::levelPair + 1]) & 0xF;
    const ColumnSpan c = columnsOf(*Context(), {this, horLpf, aFilter});
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *h = horLpf->LinePointer(offset, 0);
        const int32_t *a = aFilter->LinePointer(offset, 0);
        int32_t *out0 = LinePointer(offset, 0);
        int32_t *out1 = LinePointer(offset, 1);
        if (h == nullptr || a == nullptr || out0 == nullptr || out1 == nullptr)
            return Error::StateError;
        if (c.first <= c.last)
            kernels::mixAFilter(h, a, out0, out1, c.first, c.last, added, subtracted,
                                Context()->lanes);
    }
    return {};
}

Status CRamenToYMixNode8::MixLuma(int32_t first, int32_t last) {
    return MixLumaOf<true>(first, last);
}
Status CRamenToYMixNode16::MixLuma(int32_t first, int32_t last) {
    return MixLumaOf<false>(first, last);
}

// Writes luminance to plane 0 and, except on the thumbnail path, a brightness index of 0 to 1023
// to plane 2. A missing input stage or line ends the run with an error, and the lines before it
// stay written.
template <bool Eight> Status CRamenToYMixNode::MixLumaOf(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    // The table is built once and then reused: changed parameters or a changed identity_ take
    // effect only after BuildCurveTable runs again.
    if (curve_ == nullptr)
        if (const Status status = BuildCurveTable(); !status.ok()) return status;
    const DevelopContext &o = *Context();
    const PipelineParamBlock &p = o.pipelineParams;
    // Held in 64 bits so that the weighted sums are formed in full before they are wrapped to 32.
    const int64_t offR = p[pp::ymixOffsetR], offG = p[pp::ymixOffsetG], offB = p[pp::ymixOffsetB];
    const int64_t wR = p[pp::styleTripleA], wG = p[pp::styleTripleA + 1],
                  wB = p[pp::styleTripleA + 2];
    const bool neutral = neutralSwitch(o) != 0;
    const uint16_t *curve = curve_;

    if (Eight && o.thumbnail) {
        // From the thumbnail planes: row of the line, column x at x - F.
        const CEngineRawObject *owner = Owner(); // its thumbnail planes
        if (owner == nullptr) return Error::StateError;
        const int32_t *planes[3] = {owner->thumbnailPlane(0), owner->thumbnailPlane(1),
                                    owner->thumbnailPlane(2)};
        if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr)
            return Error::StateError;
        const int64_t samples = int64_t{o.thumbnailWidth} * o.thumbnailHeight;
        const ColumnSpan c = columnsOf(o, {this});
        for (int32_t offset = first; offset <= last; ++offset) {
            int32_t *out = LinePointer(offset, 0);
            if (out == nullptr) return Error::StateError;
            const int64_t row = int64_t{CurrentLine()} + offset;
            // Offsets above the first image row have no thumbnail samples, so their output line is
            // left as it was.
            if (row < 0) continue;
            for (int32_t x = c.first; x <= c.last; ++x) {
                // The planes count columns from 0, the output line from c.first.
                const int64_t at = row * Width() + (x - c.first);
                // Guards the end of the planes; the columns from here to the end of the line keep
                // their old contents.
                if (at >= samples) break;
                // Samples are quartered here, where the other paths halve them, but the offset is
                // halved in both: sample 2000 with offset 100 gives 500 - 50 = 450.
                const int64_t r = kvClamp(sar(planes[0][at], 2) - sar(offR, 1), 0, 8191);
                const int64_t g = kvClamp(sar(planes[1][at], 2) - sar(offG, 1), 0, 8191);
                const int64_t b = kvClamp(sar(planes[2][at], 2) - sar(offB, 1), 0, 8191);
                // Without the curve, the shift by 5 brings the 0..8191 samples down to the 0..255
                // range that 8-bit curve entries have.
                out[x] = neutral ? kvWrap32(sar(wR * r + wG * g + wB * b, 5))
                                 : kvWrap32(wR * curve[r] + wG * curve[g] + wB * curve[b]);
            }
        }
        return {};
    }

    // Red, blue and green: all three from the reduced path's white balance,
    // or red and blue interpolated and green as MixAFilter left it.
    const bool reduced = Eight && reducedDevelop(o);
    const CImgProc *red = nullptr, *blue = nullptr, *green = nullptr;
    int32_t redAt = 0, blueAt = 0, greenAt = 0;
    if (reduced) {
        const CImgProc *pre = FirstInputOfKind(StageKind::PreWhiteBalance);
        if (pre == nullptr) return Error::StateError;
        red = blue = green = pre;
        blueAt = 3;
        greenAt = 4;
    } else {
        const CImgProc *interp = FirstInputOfKind(StageKind::Interpolation);
        const CImgProc *vh = FirstInputOfKind(StageKind::InterpVH);
        if (interp == nullptr || vh == nullptr) return Error::BadArgument;
        const bool fromVh = p[pp::ymixRedBlueFromVh] != 0;
        red = blue = fromVh ? vh : interp;
        redAt = fromVh ? 0 : 5;
        blueAt = fromVh ? 3 : 6;
        // Green is the same line that out0 writes, so every column must read gs[x] before it
        // stores out0[x]. Running this twice without MixAFilter in between would take luminance
        // for green.
        green = this;
    }
    const ColumnSpan c = columnsOf(o, {this, red, blue, green});
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *rs = red->LinePointer(offset, redAt);
        const int32_t *bs = blue->LinePointer(offset, blueAt);
        const int32_t *gs = green->LinePointer(offset, greenAt);
        int32_t *out0 = LinePointer(offset, 0);
        int32_t *out2 = LinePointer(offset, 2);
        if (rs == nullptr || bs == nullptr || gs == nullptr || out0 == nullptr || out2 == nullptr)
            return Error::StateError;
        // The line's first and last column take the halving forms and keep
        // the luminance's low bits; the 16-bit node halves every column.
        const auto column = [&](int32_t x, bool edge) {
            int64_t r, g, b;
            // This form halves sample and offset separately, the other one their difference, and
            // the results can differ by one: sample 4 with offset 3 gives 2 - 1 = 1 here but 1 >>
            // 1 = 0 there.
            if (!Eight || edge) {
                r = kvWrap32(rs[x] / 2 - sar(offR, 1));
                b = kvWrap32(bs[x] / 2 - sar(offB, 1));
                // Green from MixAFilter stands at four times the scale of the other samples, so it
                // is divided by 8 where the reduced path divides by 2.
                g = kvWrap32((reduced ? gs[x] / 2 : gs[x] / 8) - sar(offG, 1));
            } else {
                r = kvWrapShiftRight32(rs[x] - offR, 1);
                b = kvWrapShiftRight32(bs[x] - offB, 1);
                g = kvWrapShiftRight32((reduced ? gs[x] : sar(gs[x], 2)) - offG, 1);
            }
            // The weights 19, 38 and 7 add up to 64, so both forms give an eighth of a weighted
            // mean, and 8191 in all three channels reaches 1023. Shifting each channel first loses
            // more: r = 7, g = b = 15 gives 808 / 512 = 1 at an edge but 45 >> 6 = 0 elsewhere.
            const int64_t index =
                edge ? kvWrapDiv32(19 * (r + 2 * g) + 7 * b, 512)
                     : kvWrapShiftRight32(19 * (sar(r, 3) + 2 * sar(g, 3)) + 7 * sar(b, 3), 6);
            out2[x] = kvClamp(index, 0, 1023);
            // Clamped only after the index, which uses the unclamped samples; the curve lookups
            // below depend on 0..8191 to stay inside the table.
            r = kvClamp(r, 0, 8191);
            g = kvClamp(g, 0, 8191);
            b = kvClamp(b, 0, 8191);
            int64_t y;
            if (neutral)
                y = sar(wR * r + wG * g + wB * b, 5);
            else if (!Eight)
                y = sar(wR * curve[r] + wG * curve[g] + wB * curve[b], 5);
            else {
                // Each product loses its low six bits before the sum, so the products must not be
                // added first. Products 1000, 2000 and 500 become 960, 1984 and 448, and with 128
                // added make 3520; an edge column keeps that, while clearing the low eight bits
                // gives 3328.
                constexpr int64_t kLow6 = ~int64_t{63};
                y = ((wR * curve[r]) & kLow6) + ((wG * curve[g]) & kLow6) +
                    ((wB * curve[b]) & kLow6) + 128;
                if (!edge) y &= ~int64_t{255};
            }
            out0[x] = kvWrap32(y);
        };
        if (c.last < c.first) continue;
        column(c.first, true);
        if (Eight) {
            const kernels::LumaMix mix{int16_t(offR), int16_t(offG), int16_t(offB),
                                       int16_t(wR),   int16_t(wG),   int16_t(wB),
                                       curve,         reduced,       neutral};
            // The kernel gets only the columns strictly between the two edges; a window of one or
            // two columns leaves it none.
            if (c.first + 1 <= c.last - 1)
                kernels::mixLuma8(rs, gs, bs, out0, out2, c.first + 1, c.last - 1, mix, o.lanes);
        } else {
            for (int32_t x = c.first + 1; x < c.last; ++x) column(x, false);
        }
        // A window of one column was already done as the first. Doing it again would read the
        // luminance just stored as green.
        if (c.last > c.first) column(c.last, true);
    }
    return {};
}

CYMainNode::CYMainNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
                       int16_t flag)
    : CImgProc(name, 1, geometry, sampleSize, 2), flag_(flag) {
    SetKind(StageKind::YMain);
}

// Copies the mixed luminance through the kernel into plane 0, together with plane 1 of the detail
// stage when detail is to be added.
Status CYMainNode::Process(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    const DevelopContext &o = *Context();
    const CImgProc *ramen = FirstInputOfKind(StageKind::RamenToYMix);
    if (ramen == nullptr) return Error::BadArgument;
    // The detail of the aperture correction, unless under the neutral
    // switch; it is added only with the gate open.
    const CImgProc *detail = nullptr;
    // The detail stage must be present whenever the neutral switch is off, even if the gate is
    // closed and its lines go unread.
    if (neutralSwitch(o) == 0) {
        detail = FirstInputOfKind(reducedDevelop(o) && !o.thumbnail ? StageKind::PreApc
                                                                    : StageKind::ApcGain);
        if (detail == nullptr) return Error::BadArgument;
    }
    const bool addDetail = detail != nullptr && o.pipelineParams[pp::levelBGate] != 0;
    // The detail line narrows the window only when it is actually read.
    const ColumnSpan c =
        addDetail ? columnsOf(o, {this, ramen, detail}) : columnsOf(o, {this, ramen});
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *luma = ramen->LinePointer(offset, 0);
        const int32_t *d = addDetail ? detail->LinePointer(offset, 1) : nullptr;
        int32_t *out = LinePointer(offset, 0);
        if (luma == nullptr || out == nullptr || (addDetail && d == nullptr))
            return Error::StateError;
        if (c.first <= c.last) kernels::yMainLine(luma, d, out, c.first, c.last, o.lanes);
    }
    return {};
}

// Fills a ramp that stays at base up to start, then rises by slope / 16 an entry, reduced by
// shift, until base + range. With start 4, base 16, range 20, slope 32 and shift 0, entry 2 is 16,
// entry 10 is 16 + 12 = 28, and entry 20 would be 48 but is held to 36.
void buildYCompGainTable(uint16_t start, uint16_t base, uint16_t range, uint16_t slope,
                         uint16_t shift, int16_t *table) {
    for (int32_t i = 0; i < CYCompNode::kGainEntries; ++i) {
        const int32_t rise = kvShiftRight(kvWrapDiv32((int64_t{i} - start) * slope, 16), shift);
        table[i] =
            int16_t(kvWrap16(kvClamp(kvWrap32(int64_t{base} + rise), base, int32_t{base} + range)));
    }
}

CYCompNode::CYCompNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize,
                       int16_t bypass)
    : CImgProc(name, 1, geometry, sampleSize, 2), bypass_(bypass) {
    SetKind(StageKind::YComp);
}

CYCompNode::~CYCompNode() {
    for (int16_t *table : gains_) (void)kvlFree(table);
}

Status CYCompNode::Process(int32_t first, int32_t last) { return ProcessLines(first, last); }

Status CYCompNode8::ProcessLines(int32_t first, int32_t last) {
    return ProcessLinesOf<true>(first, last);
}
Status CYCompNode16::ProcessLines(int32_t first, int32_t last) {
    return ProcessLinesOf<false>(first, last);
}

// Divides luminance by 8 and takes off a share of each colour difference's excess over its
// threshold, the share coming from a gain table indexed by brightness. The result goes to plane 1.
template <bool Eight> Status CYCompNode::ProcessLinesOf(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    const DevelopContext &o = *Context();
    const PipelineParamBlock &p = o.pipelineParams;
    // The two tables' fields follow their threshold code in the block.
    static constexpr pp::Field kCodes[2] = {pp::ycompThresholdCode1, pp::ycompThresholdCode2};
    int64_t thresholds[2];
    for (int k = 0; k < 2; ++k) {
        const uint32_t at = kCodes[k];
        // Each table is built once per node from the five words after its threshold code: start,
        // base, range, slope and shift. The threshold itself is read again at every call.
        if (gains_[k] == nullptr) {
            gains_[k] = static_cast<int16_t *>(kvlAlloc(kGainEntries * sizeof(int16_t)));
            if (gains_[k] == nullptr) return Error::NoMemory;
            buildYCompGainTable(uint16_t(p[at + 1]), uint16_t(p[at + 2]), uint16_t(p[at + 3]),
                                uint16_t(p[at + 4]), uint16_t(p[at + 5]), gains_[k]);
        }
        const uint16_t code = uint16_t(p[at]);
        // Codes 0, 1, 2 and 3 give thresholds 0, 32, 64 and 128, since 3 counts as 4.
        thresholds[k] = 32 * int64_t{code == 3 ? uint16_t{4} : code};
    }

    const CImgProc *colour = FirstInputOfKind(StageKind::ColourSystem);
    // A thumbnail takes its luminance straight from the mixing stage, without the detail stage
    // between.
    const CImgProc *luma =
        FirstInputOfKind(o.thumbnail ? StageKind::RamenToYMix : StageKind::YMain);
    if (colour == nullptr || luma == nullptr) return Error::BadArgument;
    const bool pass = bypass_ != 0 || neutralSwitch(o) != 0;
    const int16_t *t1 = gains_[0], *t2 = gains_[1];
    const ColumnSpan c = columnsOf(o, {this, colour, luma});
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *y = luma->LinePointer(offset, 0);
        const int32_t *cr = colour->LinePointer(offset, 1);
        const int32_t *cb = colour->LinePointer(offset, 2);
        int32_t *out = LinePointer(offset, 1);
        if (y == nullptr || cr == nullptr || cb == nullptr || out == nullptr)
            return Error::StateError;
        // Passing through only rescales the luminance: negative values stay negative here, whereas
        // the correcting path below stops at 0. The colour lines must exist all the same.
        if (pass) {
            for (int32_t x = c.first; x <= c.last; ++x) out[x] = kvShiftRight(y[x], 3);
            continue;
        }
        if (Eight) {
            // Table 1 answers for Cb above the first threshold, table 2 for
            // Cr above the second.
            const kernels::YCompTables tables{t1, t2, kGainEntries, int32_t(thresholds[0]),
                                              int32_t(thresholds[1])};
            if (c.first <= c.last)
                kernels::yComp8(y, cr, cb, out, c.first, c.last, tables, o.lanes);
            continue;
        }
        for (int32_t x = c.first; x <= c.last; ++x) {
            // Table 1 answers for Cb above the first threshold, table 2 for
            // Cr above the second.
            const int32_t j = std::clamp(kvShiftRight(y[x], 8), 0, kGainEntries - 1);
            const int64_t e1 = cb[x] > thresholds[0] ? cb[x] - thresholds[0] : 0;
            const int64_t e2 = cr[x] > thresholds[1] ? cr[x] - thresholds[1] : 0;
            int64_t less1, less2;
            if (Eight) {
                less1 = kvWrap32(t1[j] * 256 * e1) / 128 / 8;
                less2 = kvWrap32(t2[j] * 256 * e2) / 128 / 8;
            } else {
                // With gain 64, Cb 200 and threshold 64 the excess is 136 and the reduction 64 *
                // 136 >> 7 = 68; luminance 8000 then gives 1000 - 68 = 932 if Cr is within its
                // threshold.
                less1 = kvWrapShiftRight32(t1[j] * e1, 7);
                less2 = kvWrapShiftRight32(t2[j] * e2, 7);
            }
            // Two large reductions can exceed the luminance, so the result is floored at 0.
            out[x] = std::max(kvWrap32(kvShiftRight(y[x], 3) - less1 - less2), 0);
        }
    }
    return {};
}

} // namespace kv::img::core
