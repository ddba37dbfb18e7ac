/*
 * Runs the colour-system steps over a run of window lines, reading two earlier stages once and
 * then working in place on the node's own three components. Process smooths or thumbnail-filters
 * the inputs into components 0 to 2, and the later steps reinterpret those same lines, so their
 * order is fixed. A step finishes the whole line run before the next one starts, and the first
 * failing status ends the chain. The tone table is the state kept between calls: it is built on
 * first use from the develop's parameters and freed with the node. The two subclasses differ in
 * curve arithmetic, table size and five-tap smoothing.
 */
#include "core/colorSystemNode.h"

#include "core/engineRawObject.h"
#include "core/lineKernels.h"
#include "core/paramRecord.h"
#include "core/stageSupport.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>

namespace kv::img::core {

// "Colour-system processing" in Shift-JIS.
const char kColorSystemName[] = "\x90\x46\x8C\x6E\x8F\x88\x97\x9D";

namespace {

// Where each segment's six parameters begin among the 59 tone values, and
// where the movable segment starts stand.
constexpr int32_t kParamAt[9] = {1, 8, 14, 20, 26, 32, 39, 46, 53};
static_assert(kParamAt[8] + 6 == kToneCurveValues, "segment 8 ends the tone values");
// These indices are the gaps kParamAt leaves between its groups of six: segment 1 has 8..13 and
// segment 0 has 1..6, so 7 is free for the start of segment 2.
constexpr int32_t kB0 = 0, kB2 = 7, kB6 = 38, kB7 = 45, kB8 = 52;

// The low `bits` bits of v read as a two's-complement number.
inline int32_t signedBits(int64_t v, uint32_t bits) {
    // Flipping the sign bit and subtracting it extends the sign. With 10 bits, 1023 becomes 511 -
    // 512 = -1, and 512 becomes 0 - 512 = -512.
    const int64_t low = v & ((int64_t{1} << bits) - 1), sign = int64_t{1} << (bits - 1);
    return int32_t((low ^ sign) - sign);
}

inline int64_t clamp12(int64_t v) { return std::clamp<int64_t>(v, -2048, 2047); }

// The segment of x, the 8-bit bounds taken `scale` times.
int32_t segmentOf(int64_t x, const int16_t *t, int64_t scale) {
    // The tests run upward and the first match wins, so the movable starts must rise for every
    // segment to be reachable. At scale 4 the fixed bound 252 stands at 1008, so an input of 1000
    // still falls below segment 3.
    if (x < 0) return 0;
    if (x < scale * t[kB2]) return 1;
    if (x < scale * 252) return 2;
    if (x < scale * 480) return 3;
    if (x < scale * 828) return 4;
    if (x < scale * t[kB6]) return 5;
    if (x < scale * t[kB7]) return 6;
    if (x < scale * t[kB8]) return 7;
    return 8;
}

// The start of a segment in 8-bit units, as the tone values give it.
int32_t segmentStart(int32_t segment, const int16_t *t) {
    // Index 0 is a real position in the tone values, so -1 marks a fixed start in kMovable. The
    // zeros kFixed holds for movable segments are never read; segment 1 really does start at 0.
    static constexpr int32_t kFixed[9] = {0, 0, 0, 252, 480, 828, 0, 0, 0};
    static constexpr int32_t kMovable[9] = {kB0, -1, kB2, -1, -1, -1, kB6, kB7, kB8};
    return kMovable[segment] >= 0 ? t[kMovable[segment]] : kFixed[segment];
}

// The window lines of the three outputs at an offset.
struct Outs {
    // The meaning changes with the step: luminance and two differences, then red, green and blue,
    // then red and two differences.
    int32_t *o0, *o1, *o2;
};

// fn(outs, x0, x1) on every line first..last: 98 at a line the node does
// not hold.
template <typename Fn>
Status eachLine(const CImgProc &node, int32_t first, int32_t last, int32_t x0, int32_t x1, Fn fn) {
    for (int32_t offset = first; offset <= last; ++offset) {
        const Outs o{node.LinePointer(offset, 0), node.LinePointer(offset, 1),
                     node.LinePointer(offset, 2)};
        // Lines before the missing one have already been changed when this returns. The check also
        // runs when the column span is empty.
        if (o.o0 == nullptr || o.o1 == nullptr || o.o2 == nullptr) return Error::StateError;
        if (x0 <= x1) fn(o, x0, x1);
    }
    return {};
}

// filter(in, out, x0, x1) from one component of a stage into one of the
// node's own, on every line first..last.
template <typename Filter>
Status filterLines(const CImgProc &node, int32_t first, int32_t last, int32_t x0, int32_t x1,
                   const CImgProc &source, int32_t sourceComponent, int32_t targetComponent,
                   Filter filter) {
    // Source and target use the same window offset. They must be different buffers, because the
    // filters read columns to the left that would already be overwritten.
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *in = source.LinePointer(offset, sourceComponent);
        int32_t *out = node.LinePointer(offset, targetComponent);
        if (in == nullptr || out == nullptr) return Error::StateError;
        if (x0 <= x1) filter(in, out, x0, x1);
    }
    return {};
}

// Copies the `edge` columns at either end of x0..x1 and answers the first
// and last column between them.
void copyEdges(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, int32_t edge, int32_t *from,
               int32_t *to) {
    // Both ends are inclusive, so edge + 1 columns are copied at either side. For 0..99 with edge
    // 3, columns 0..3 and 96..99 are copied, leaving 4..95 to filter.
    for (int32_t x = x0; x <= x1 && x <= x0 + edge; ++x) out[x] = in[x];
    // The maximum keeps a short span from being copied twice. For 0..5 with edge 3 this loop
    // covers 4..5, and from = 4 with to = 1 tells the caller there is nothing to filter.
    for (int32_t x = std::max(x1 - edge, x0 + edge + 1); x <= x1; ++x) out[x] = in[x];
    *from = x0 + edge + 1;
    *to = x1 - edge - 1;
}

// The seven-tap kernel 6, 16, 26, 32, 26, 16, 6 (of 128) on the samples
// divided by 4, with its roundings, times 4; nine columns at either end are
// copied. Its lanes run at the develop's set.
auto sevenTap(KvLaneSet lanes) {
    // The lane set is captured by value, so the returned filter stays valid after this function
    // has ended.
    return [lanes](const int32_t *in, int32_t *out, int32_t x0, int32_t x1) {
        int32_t from = 0, to = 0;
        copyEdges(in, out, x0, x1, 8, &from, &to);
        if (from <= to) kernels::sevenTapLowPass(in, out, from, to, lanes);
    };
}

// The nine-tap kernel 4, 7, 18, 21, 28, 21, 18, 7, 4 (of 128) of the
// thumbnail develop; four columns at either end are copied.
void nineTap(const int32_t *in, int32_t *out, int32_t x0, int32_t x1) {
    int32_t from = 0, to = 0;
    copyEdges(in, out, x0, x1, 3, &from, &to);
    for (int32_t x = from; x <= to; ++x) {
        // The weights add up to 128, so a flat area keeps its value after the shift by 7. The sums
        // are 64-bit because weighted 32-bit samples could overflow. Starting four columns in
        // keeps in[x - 4] inside the span.
        const int64_t sum = 4 * (int64_t{in[x - 4]} + in[x + 4]) +
                            7 * (int64_t{in[x - 3]} + in[x + 3]) +
                            18 * (int64_t{in[x - 2]} + in[x + 2]) +
                            21 * (int64_t{in[x - 1]} + in[x + 1]) + 28 * int64_t{in[x]};
        out[x] = kvWrapShiftRight32(sum, 7);
    }
}

// The five-tap kernel 3, 8, 10, 8, 3 (of 32) on the samples divided by 4,
// with its roundings, times 4; four columns at either end are copied.
void fiveTap(const int32_t *in, int32_t *out, int32_t x0, int32_t x1) {
    int32_t from = 0, to = 0;
    copyEdges(in, out, x0, x1, 3, &from, &to);
    const auto v = [in](int32_t i) { return int64_t{in[i]} >> 2; };
    for (int32_t x = from; x <= to; ++x) {
        const int64_t s = v(x - 2) + v(x + 2);
        // t is 3/8 of the outer pair, u is 5/4 of the centre and w is half the inner pair; the
        // halvings below bring them to 3, 10 and 8 of 32. A flat 400 gives v = 100, t = 75, u =
        // 125, w = 100 and again 400. Every shift rounds down, so regrouping the terms changes
        // results.
        const int64_t t = (s - (s >> 2)) >> 1;
        const int64_t u = ((v(x) >> 1) + 2 * v(x)) >> 1;
        const int64_t w = (v(x - 1) + v(x + 1)) >> 1;
        // The clamp acts before the factor 4, so results lie in -8192..8188 and are multiples of
        // 4: a flat 403 comes out as 400.
        out[x] = int32_t(4 * clamp12((((t + u) >> 1) + w) >> 1));
    }
}

} // namespace

CurveSegment findCurveSegment(int32_t x, const int16_t *t) {
    const int32_t segment = segmentOf(x, t, 1);
    const int16_t *p = t + kParamAt[segment];
    // The values fill CurveSegment by position, so this order must follow its fields. The masks
    // drop high bits instead of saturating: a linear value stored as -1 reads as 2047.
    return {signedBits(segmentStart(segment, t), 12),
            signedBits(p[0], 10),
            p[1] & 2047,
            signedBits(p[2], 9),
            p[3] & 1,
            p[4] & 3,
            p[5] & 1};
}

// Computes level + distance * (linear + quadratic part) / 512, where linear 512 is a slope of one.
// With start 0, level 0, linear 512, quadratic -64 and the flags and shift at 0, x = 100 gives q =
// -50, m = 462 and 46200 >> 9 = 90.
int32_t curveValue8(int32_t x, const int16_t *t) {
    const CurveSegment s = findCurveSegment(x, t);
    // An input below the start of segment 0 has distance 0, so the curve stays flat at that
    // segment's level.
    const int32_t d = std::max(x - s.start, 0);
    const int32_t q = signedBits(((d & 1023) * s.quadratic) >> (s.strong != 0 ? 6 : 7), 12);
    const int32_t m = (s.linear + q) & 2047;
    const int32_t e = s.quarter != 0 ? (d & 2047) >> 2 : d & 1023;
    int32_t v = ((e * m) >> 9) & 4095;
    // The masks wrap the rise to 0..511; saturation applies just to its sum with the level.
    v = (v >> s.shift) & 511;
    return std::clamp(s.level + v, -512, 511);
}

// The same curve on a scale of 4 in and 32 out, which is why linear is divided by 64 here and not
// by 512. The example of curveValue8 at x = 400 gives 400 * (8 - 0.78125) = 2887.5, about 32 *
// 90.2.
int32_t curveValue16(int32_t xIn, const int16_t *t) {
    const int64_t x = std::max<int64_t>(xIn, 4 * int64_t{t[kB0]});
    const int32_t segment = segmentOf(x, t, 4);
    const int16_t *p = t + kParamAt[segment];
    const double d = double(x - 4 * int64_t{segmentStart(segment, t)});
    // The switches here compare the whole parameter with 1, whereas findCurveSegment looks at the
    // lowest bit: a stored 3 counts as set there but not here.
    const double scale = p[3] == 1 ? 1.0 / 16384.0 : 1.0 / 32768.0;
    int32_t v = kvParseTruncI32(d * (double(p[2]) * d * scale + double(p[1]) / 64.0));
    if (p[5] == 1) v >>= 2;
    // A shift outside 1..3 leaves v as it is, where the 8-bit curve would use its two low bits.
    if (p[4] >= 1 && p[4] <= 3) v >>= p[4];
    // 64 bits wide, since the level's share on top of v can pass the 32-bit range.
    int64_t r = 32 * int64_t{p[0]} + v;
    // A negative input never comes out positive, also when the curve's
    // start lifted it to a value at or above zero.
    if (xIn < 0 && r > 0) r = 0;
    return kvClamp(r, INT32_MIN, INT32_MAX);
}

CColorSystemNode::CColorSystemNode(const char *name, const SensorInfoRecord &geometry,
                                   int32_t sampleSize)
    : CImgProc(name, 1, geometry, sampleSize, 3) {
    SetKind(StageKind::ColourSystem);
}

// The node owns the table. It is still null when no tone step ever ran, as in a develop with the
// neutral switch.
CColorSystemNode::~CColorSystemNode() { (void)kvlFree(toneTable_); }

void CColorSystemNode::Columns(int32_t *x0, int32_t *x1) const {
    int32_t width = Width();
    // Held to the narrowest connected input, so that no step reads past the end of a shorter input
    // line. Empty slots are skipped.
    for (int32_t slot = 0; slot < kMaxInputs; ++slot)
        if (const CImgProc *input = Input(slot)) width = std::min(width, input->Width());
    const ColumnSpan span = processingColumns(*Context(), width);
    *x0 = span.first;
    *x1 = span.last;
}

// The table is not rebuilt when the tone values change later, because callers build it only while
// the pointer is null.
Status CColorSystemNode::FillToneTable(int32_t entries,
                                       int32_t (*curve)(int32_t, const int16_t *)) {
    (void)kvlFree(toneTable_);
    // The old table is already freed, so the result goes straight into the member: after a failed
    // allocation it is null and the next tone step tries again.
    toneTable_ = static_cast<int32_t *>(kvlAlloc(uint32_t(entries) * sizeof(int32_t)));
    if (toneTable_ == nullptr) return Error::NoMemory;
    const int16_t *values = Context()->pipelineParams.v + pp::toneCurve;
    // Entry 0 is the curve at -2048. With 4096 entries the last input is 2047, with 8192 it is
    // 6143.
    for (int32_t i = 0; i < entries; ++i) toneTable_[i] = curve(i - 2048, values);
    return {};
}

// The context is checked once here; the steps below use it without asking again.
Status CColorSystemNode::Process(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    const EngineDevParamBlock *block = Context()->resolvedBlock;
    // Without a resolved block the switch counts as 0, so the full chain runs.
    const int32_t neutral = block != nullptr ? fieldOf(*block, 0) : 0;
    Status s;
    if (Context()->thumbnail) {
        s = ThumbnailInput(first, last);
    } else {
        s = SmoothChroma(first, last);
        if (s.ok()) s = SmoothLuma(first, last);
    }
    if (!s.ok()) return s;
    if (s = YccToRgb(first, last); !s.ok()) return s;
    if (neutral == 0)
        if (s = ApplyToneTable(first, last); !s.ok()) return s;
    // With the neutral switch the conversion back ends the steps.
    if (s = RgbToColorDiff(first, last, neutral); !s.ok() || neutral != 0) return s;
    // The limit comes before the hue mixing, so it sees the differences as converted, not yet
    // mixed into each other.
    if (s = LimitChroma(first, last); !s.ok()) return s;
    return AdjustHue(first, last);
}

Status CColorSystemNode::SmoothChroma(int32_t first, int32_t last) {
    const CImgProc *chroma = FirstInputOfKind(StageKind::ChromaSuppress);
    if (chroma == nullptr) return Error::BadArgument;
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    const auto lowPass = sevenTap(Context()->lanes);
    // Chroma components 0 and 1 land in 1 and 2 because component 0 is kept for the luminance from
    // SmoothLuma.
    const Status s = filterLines(*this, first, last, x0, x1, *chroma, 0, 1, lowPass);
    return !s.ok() ? s : filterLines(*this, first, last, x0, x1, *chroma, 1, 2, lowPass);
}

Status CColorSystemNode::SmoothLuma(int32_t first, int32_t last) {
    const CImgProc *matrix = FirstInputOfKind(StageKind::Matrix4x3);
    if (matrix == nullptr) return Error::BadArgument;
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    return filterLines(*this, first, last, x0, x1, *matrix, 0, 0, sevenTap(Context()->lanes));
}

Status CColorSystemNode::ThumbnailInput(int32_t first, int32_t last) {
    const CImgProc *chroma = FirstInputOfKind(StageKind::ChromaSuppress);
    const CImgProc *matrix = FirstInputOfKind(StageKind::Matrix4x3);
    if (chroma == nullptr || matrix == nullptr) return Error::BadArgument;
    // Mode 0 takes the nine-tap filter shared by both sets; any other value goes to the virtual
    // SmoothRow5, whose effect depends on the set.
    const bool nine = Context()->pipelineParams[pp::thumbSmoothMode] == 0;
    const auto smooth = [&](const CImgProc &source, int32_t from, int32_t to) {
        return nine ? SmoothRow9(first, last, source, from, to)
                    : SmoothRow5(first, last, source, from, to);
    };
    Status s = smooth(*matrix, 0, 0);
    if (s.ok()) s = smooth(*chroma, 0, 1);
    if (s.ok()) s = smooth(*chroma, 1, 2);
    return s;
}

Status CColorSystemNode::SmoothRow5(int32_t, int32_t, const CImgProc &, int32_t, int32_t) {
    return {};
}

Status CColorSystemNode::SmoothRow9(int32_t first, int32_t last, const CImgProc &source,
                                    int32_t sourceComponent, int32_t targetComponent) {
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    return filterLines(*this, first, last, x0, x1, source, sourceComponent, targetComponent,
                       nineTap);
}

Status CColorSystemNode8::SmoothRow5(int32_t first, int32_t last, const CImgProc &source,
                                     int32_t sourceComponent, int32_t targetComponent) {
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    return filterLines(*this, first, last, x0, x1, source, sourceComponent, targetComponent,
                       fiveTap);
}

Status CColorSystemNode::YccToRgb(int32_t first, int32_t last) {
    const PipelineParamBlock &p = Context()->pipelineParams;
    const kernels::RgbOffsets offsets{p[pp::rgbOffsetR], p[pp::rgbOffsetG], p[pp::rgbOffsetB]};
    const KvLaneSet lanes = Context()->lanes;
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    // From here on the three lines hold red, green and blue, which is what the tone table expects.
    return eachLine(*this, first, last, x0, x1, [&](const Outs &o, int32_t a0, int32_t a1) {
        kernels::yccToRgb(o.o0, o.o1, o.o2, a0, a1, offsets, lanes);
    });
}

Status CColorSystemNode::RgbToColorDiff(int32_t first, int32_t last, int32_t neutral) {
    // 8 is a gain of one, as 8 / 8192 equals the 1 / 1024 of the first difference. An adjustment
    // of 4 gives 12 / 8, a gain of 1.5. Neutral value 1 ignores the adjustment; other non-zero
    // values still apply it.
    const int64_t k = neutral == 1 ? 8 : 8 + int64_t{Context()->pipelineParams[pp::cbGainAdjust]};
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    if (neutral == 1)
        return eachLine(*this, first, last, x0, x1, [&](const Outs &o, int32_t a0, int32_t a1) {
            for (int32_t x = a0; x <= a1; ++x) {
                // All three primaries are read before outputs 1 and 2 are overwritten; red stays
                // in output 0.
                const int64_t r = o.o0[x], g = o.o1[x], b = o.o2[x];
                // Each set of weights adds up to 0, so equal primaries give 0 in both differences.
                // The shift here rounds down while the division below rounds towards zero: green
                // 100 alone gives -42, and red 100 alone gives -16 in the second at unit gain.
                o.o1[x] = kvClamp((512 * r - 429 * g - 83 * b) >> 10, -4096, 4095);
                o.o2[x] = kvClamp(((512 * b - 172 * r - 340 * g) * k) / 8192, -4096, 4095);
            }
        });
    return eachLine(*this, first, last, x0, x1, [&](const Outs &o, int32_t a0, int32_t a1) {
        kernels::rgbToColorDiff(o.o0, o.o1, o.o2, a0, a1, int32_t(k), Context()->lanes);
    });
}

Status CColorSystemNode::LimitChroma(int32_t first, int32_t last) {
    const PipelineParamBlock &p = Context()->pipelineParams;
    // The masks cut the parameters to 8, 4 and 6 bits, wrapping instead of saturating: a slope of
    // 17 becomes 1.
    kernels::ChromaLimit limit{};
    limit.most = p[pp::chromaLimitMax] & 0xFF;
    limit.base = p[pp::chromaLimitBase] & 0xFF;
    limit.slopeLow = p[pp::chromaLimitSlopeLow] & 15;
    limit.slopeHigh = p[pp::chromaLimitSlopeHigh] & 15;
    limit.knee = p[pp::chromaLimitKnee] & 0xFF;
    limit.knee2 = p[pp::chromaLimitKnee2] & 0xFF;
    limit.rise = p[pp::chromaLimitRise] & 63;
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    return eachLine(*this, first, last, x0, x1, [&](const Outs &o, int32_t a0, int32_t a1) {
        kernels::limitChroma(o.o1, o.o2, a0, a1, limit, Context()->lanes);
    });
}

Status CColorSystemNode::AdjustHue(int32_t first, int32_t last) {
    const PipelineParamBlock &p = Context()->pipelineParams;
    // Unlike the chroma limits, these factors are taken without masking.
    const kernels::HueTurn turn{p[pp::hueCrToCb], p[pp::hueCbToCr], p[pp::hueCrToCbNeg],
                                p[pp::hueCbToCrNeg]};
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    return eachLine(*this, first, last, x0, x1, [&](const Outs &o, int32_t a0, int32_t a1) {
        kernels::adjustHue(o.o1, o.o2, a0, a1, turn, Context()->lanes);
    });
}

// The template is defined in this source file, so other files cannot instantiate it without moving
// it to the header.
template <typename Map> Status CColorSystemNode::MapTone(int32_t first, int32_t last, Map map) {
    if (toneTable_ == nullptr)
        if (const Status s = BuildToneTable(); !s.ok()) return s;
    // Read after the build, which replaces the member pointer.
    const int32_t *table = toneTable_;
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    return eachLine(*this, first, last, x0, x1,
                    [table, map](const Outs &o, int32_t a0, int32_t a1) {
                        for (int32_t *line : {o.o0, o.o1, o.o2})
                            for (int32_t x = a0; x <= a1; ++x) line[x] = map(table, line[x]);
                    });
}

Status CColorSystemNode8::BuildToneTable() { return FillToneTable(kToneEntries, curveValue8); }

Status CColorSystemNode8::ApplyToneTable(int32_t first, int32_t last) {
    // The same build-on-demand as in MapTone, but whole lines go to a lane kernel instead of
    // single samples to a map.
    if (ToneTable() == nullptr)
        if (const Status s = BuildToneTable(); !s.ok()) return s;
    const int32_t *table = ToneTable();
    const KvLaneSet lanes = Context()->lanes;
    int32_t x0 = 0, x1 = 0;
    Columns(&x0, &x1);
    return eachLine(*this, first, last, x0, x1,
                    [table, lanes](const Outs &o, int32_t a0, int32_t a1) {
                        for (int32_t *line : {o.o0, o.o1, o.o2})
                            kernels::toneMap8(line, a0, a1, table, kToneEntries, lanes);
                    });
}

Status CColorSystemNode16::BuildToneTable() { return FillToneTable(kToneEntries, curveValue16); }

Status CColorSystemNode16::ApplyToneTable(int32_t first, int32_t last) {
    return MapTone(first, last, [](const int32_t *table, int32_t v) {
        // The index is held to the table, so -3000 uses entry 0 and 7000 uses entry 8191, while 0
        // uses entry 2048. Widening first keeps v + 2048 from overflowing near the top of the
        // 32-bit range.
        return table[std::clamp<int64_t>(int64_t{v} + 2048, 0, kToneEntries - 1)];
    });
}

} // namespace kv::img::core
