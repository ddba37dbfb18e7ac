/*
 * Weakens the two colour differences of the matrix stage by a gain found per pixel, and writes
 * them with a third line taken from the second source value less its offset. Run builds the gain
 * tables on first use, gathers the parameters into a GainRule and picks the thumbnail, reduced or
 * full-size path, which differ in where the three source values come from. Each path hands its
 * lines to suppressRow, which asks the rule for one gain per column and applies it to both
 * differences. The gain follows brightness and the difference of two source values, through built
 * tables when an exposure factor is set, otherwise through register-style arithmetic tabulated in
 * halves.
 */
#include "core/chromaSuppressNode.h"

#include "core/engineRawObject.h"
#include "core/lineKernels.h"
#include "core/paramRecord.h"
#include "core/stageSupport.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>

namespace kv::img::core {

namespace {

constexpr int32_t kEntries = CChromaSuppressNode::kTableEntries;
constexpr int32_t kLastEntry = kEntries - 1;

// The differences whose per-pixel gain half is tabulated: -kDiffReach..kDiffReach - 1.
constexpr int64_t kDiffReach = 8192;

// The per-pixel rules test signs as an 11-bit register does: a value counts
// as negative when its bit 10 is set.
inline bool negative11(int64_t v) { return (v & 0x400) != 0; }

// One colour-difference curve of the per-pixel rules.
struct DiffCurve {
    // The knees are distances from a zero difference, the slopes are gain steps lost per 64 units
    // of difference, and base is the gain reached at kneeA.
    int64_t kneeB, kneeA, outer, mid, inner, base;
};

// The four gains (128 = 1) by component and sign.
struct ChromaGains {
    // Each is multiplied by the pixel's gain and shifted right by 7, so 128 leaves that gain as it
    // is. A pixel gain of 127 with a component gain of 64 gives 8128 >> 7 = 63.
    int64_t pos1, neg1, pos2, neg2;
};

// What the gain of a pixel depends on, taken once per Process call.
struct GainRule {
    int64_t offset[3]; // 64 x the low 10 bits of each plane's offset
    bool tables;       // the exposure path
    // Borrowed from the node, which keeps ownership; only TableGain reads them. They stay usable
    // only as long as the node does not rebuild its tables.
    const int32_t *limit, *curve, *pos, *neg;
    bool usePos, useNeg;
    int32_t darkMode;
    int64_t knee1, knee2, knee2Slope, knee1Gain;
    int64_t slopeAbove, slopeBelow;
    DiffCurve side[2]; // positive, negative

    int64_t Gain(const int64_t s[3]) const {
        // The source values carry 6 fraction bits, as the offsets do, and lose them here. With
        // zero offsets, s = {6400, 12800, 3200} gives 100, 200 and 50, hence level (100 + 200 + 2
        // x 50) / 4 = 100 and diff 100. The level is clamped because it indexes tables without a
        // further test; the difference is left unclamped for the two gain rules to treat in their
        // own ways.
        const int64_t p0 = kvWrapShiftRight32(s[0] - offset[0], 6),
                      p1 = kvWrapShiftRight32(s[1] - offset[1], 6),
                      p2 = kvWrapShiftRight32(s[2] - offset[2], 6);
        const int64_t level = std::clamp<int64_t>(kvWrapDiv32(p0 + p1 + 2 * p2, 4), 0, kLastEntry);
        const int64_t diff = p1 - p0;
        return tables ? TableGain(level, diff) : PixelGain(level, diff);
    }

    int64_t TableGain(int64_t level, int64_t diff) const {
        int64_t g = std::min(limit[level], curve[level]);
        // Both difference tables are consulted whatever the sign: the one for the other sign is
        // read at entry 0, so its first entry also bounds the gain.
        if (usePos) g = std::min<int64_t>(g, pos[std::clamp<int64_t>(diff, 0, kLastEntry)]);
        if (useNeg) g = std::min<int64_t>(g, neg[std::clamp<int64_t>(-diff, 0, kLastEntry)]);
        return g;
    }

    // The per-pixel gain's two halves from tables where they are built (the
    // difference half for differences within kDiffReach of 0).
    const uint8_t *levelHalf = nullptr, *diffHalf = nullptr;

    int64_t PixelGain(int64_t level, int64_t diff) const {
        // Beyond the tabulated reach the curve is computed rather than read at the nearest end,
        // since the 11-bit sign test can switch sides there and the curve need not be flat.
        // levelHalf needs no test of its own: Run sets both pointers together.
        if (diffHalf != nullptr && diff >= -kDiffReach && diff < kDiffReach)
            return std::min(levelHalf[level], diffHalf[diff + kDiffReach]);
        return std::min(LevelHalf(level), DiffHalf(diff));
    }

    // The dark-area limit and the highlight curve of a level.
    int64_t LevelHalf(int64_t level) const {
        // The dark-area limit.
        int64_t m = 127;
        // Only six bits of the level count, so the ramp would start again at level 64; the test
        // for levels above 32 below prevents that by lifting the limit. In mode 3, level 10 is
        // limited to 80 and level 16 would reach 128, which is held to 127.
        const int64_t low = level & 63;
        if (darkMode == 1)
            m = 8 * low + 64;
        else if (darkMode == 2)
            m = 4 * low;
        else if (darkMode == 3)
            m = 8 * low;
        if (m > 127 || level > 32) m = 127;

        // The highlight curve; beyond knee 2 its own slope adds on.
        const int64_t d2 = knee2 - level;
        int64_t x = level, e = 0;
        // Past knee 2 the level splits into two stretches: x stops at the knee and e, which is
        // negative, carries the excess. The slope counts eighths, and its bit 3 means a whole step
        // per level: slope 4 turns an excess of -16 into -8, slope 8 leaves it at -16.
        if (negative11(d2)) {
            x = knee2;
            e = d2;
        }
        if ((knee2Slope & 8) == 0) e = (knee2Slope * e) >> 3;
        const int64_t d = knee1 - x;
        const bool above = negative11(d);
        const int64_t n = above ? slopeAbove : slopeBelow;
        // The slope code is a sum of shifts: bits 2 and 3 choose 0, 1/2 or 1 of d, bits 0 and 1
        // add 0, 1/4, 1/8 or -1/8. Code 5 with d = -16 gives -8 - 4 = -12, six eighths. Below knee
        // 1 the result is divided by 4 again, so the same codes count 32nds there. Code 0 switches
        // the whole curve off, the part beyond knee 2 included.
        const int64_t a[4] = {0, d >> 1, d, d};
        const int64_t b[4] = {0, d >> 2, d >> 3, -(d >> 3)};
        int64_t t = a[(n >> 2) & 3] + b[n & 3];
        if (!above) t >>= 2;
        const int64_t v1 = n == 0 ? 127 : std::clamp<int64_t>(knee1Gain + t + e, 0, 127);
        return std::min(m, v1);
    }

    // The colour-difference curve of the difference's sign.
    int64_t DiffHalf(int64_t diff) const {
        const bool negativeSide = negative11(diff);
        // The complement maps -1 to 0 and -5 to 4, so the negative side starts at distance 0 just
        // as the positive side does.
        const int64_t at = negativeSide ? ~diff : diff;
        const DiffCurve &c = side[negativeSide ? 1 : 0];
        const int64_t outerGap = c.kneeB - at;
        int64_t f = 0, x2 = at;
        // Beyond kneeB the outer slope accounts for the excess and the rest is measured from kneeB
        // itself, which keeps the curve joined. With kneeA 20, kneeB 50, mid 32, outer 64 and base
        // 100, a distance of 60 gives f = -10 and an inner gap of -30, worth -15, so the gain is
        // 75. When the chosen mid or inner slope is 0, f is dropped too and the gain is 127.
        if (negative11(outerGap)) {
            f = kvWrapShiftRight32(outerGap * c.outer, 6);
            x2 = c.kneeB;
        }
        const int64_t innerGap = c.kneeA - x2;
        const int64_t slope = negative11(innerGap) ? c.mid : c.inner;
        const int64_t v2 =
            slope == 0
                ? 127
                : std::clamp<int64_t>(kvWrapShiftRight32(slope * innerGap, 6) + f + c.base, 0, 127);
        return v2;
    }
};

enum class Scaling { Eight, EightRounded, Sixteen };

// A colour difference times its gain g (0..128 x gain / 128).
template <Scaling S> inline int32_t scaled(int64_t c, int64_t g) {
    if constexpr (S == Scaling::Sixteen) {
        // Shifting by 6, adding 1 and shifting once more divides by 128 with halves rounded up: c
        // = 3 with g = 64 gives 3, then (3 + 1) >> 1 = 2.
        return kvShiftRight(kvWrapShiftRight32(c * g, 6) + 1, 1);
    } else {
        // The low two bits of the difference are dropped before the product, so shifting by 5
        // completes the division by 128: c = 100 with g = 64 gives 25 x 64 >> 5 = 50.
        int64_t v = kvWrapShiftRight32((c >> 2) * g, 5);
        // Rounds to the nearest multiple of 4, halves upward: 49 becomes 48, and 50 becomes 52.
        if constexpr (S == Scaling::EightRounded) v = ((v & ~int64_t{1}) + 2) & ~int64_t{3};
        return kvWrap32(v);
    }
}

// The three output lines and the two colour differences of one line.
struct RowLines {
    const int32_t *c1, *c2;
    int32_t *out0, *out1, *out2;
};

// Columns x0..x1 of one line: planes(x, s) gives the three source values,
// pass(x, s) output 2.
template <Scaling S, typename Planes, typename Pass>
void suppressRow(const GainRule &rule, const ChromaGains &k, const RowLines &l, int32_t x0,
                 int32_t x1, Planes planes, Pass pass) {
    for (int32_t x = x0; x <= x1; ++x) {
        int64_t s[3];
        planes(x, s);
        const int64_t g = rule.Gain(s);
        const int64_t c1 = l.c1[x], c2 = l.c2[x];
        // A difference of 0 takes the negative side's gain, which does not matter, as every
        // scaling turns it into 0.
        const int64_t g1 = ((c1 > 0 ? k.pos1 : k.neg1) * g) >> 7;
        const int64_t g2 = ((c2 > 0 ? k.pos2 : k.neg2) * g) >> 7;
        l.out0[x] = scaled<S>(c1, g1);
        l.out1[x] = scaled<S>(c2, g2);
        l.out2[x] = kvWrap32(pass(x, s));
    }
}

// The first stage of a kind among the first `slots` inputs; null when none.
const CImgProc *inputAmong(const CImgProc &node, StageKind kind, int32_t slots) {
    for (int32_t slot = 0; slot < slots; ++slot) {
        // Empty slots are passed over, so an input may be absent without hiding those after it.
        const CImgProc *input = node.Input(slot);
        if (input != nullptr && input->Kind() == kind) return input;
    }
    return nullptr;
}

// The processing column window, held to the node's line and its inputs'.
void columns(const CImgProc &node, std::initializer_list<const CImgProc *> inputs, int32_t *x0,
             int32_t *x1) {
    const ColumnSpan span = processingColumns(node, inputs);
    *x0 = span.first;
    *x1 = span.last;
}

// The lines of the matrix stage's colour differences and the node's own
// outputs at an offset; false when one is missing.
bool rowLines(const CImgProc &node, const CImgProc &matrix, int32_t offset, RowLines *l) {
    *l = {matrix.LinePointer(offset, 1), matrix.LinePointer(offset, 2), node.LinePointer(offset, 0),
          node.LinePointer(offset, 1), node.LinePointer(offset, 2)};
    // The paths test this before they touch a column, so a missing line ends the call with an
    // error; lines finished at earlier offsets stay written.
    return l->c1 != nullptr && l->c2 != nullptr && l->out0 != nullptr && l->out1 != nullptr &&
           l->out2 != nullptr;
}

GainRule gainRule(const CChromaSuppressNode &node) {
    const DevelopContext &develop = *node.Context();
    const PipelineParamBlock &p = develop.pipelineParams;
    GainRule r{};
    // Ten bits times 64 is at most 65472, so the offsets also fit the 32-bit fields of the vector
    // row in fullPath.
    r.offset[0] = 64 * int64_t{p[pp::csOffset0] & 1023};
    r.offset[1] = 64 * int64_t{p[pp::csOffset1] & 1023};
    r.offset[2] = 64 * int64_t{p[pp::csOffset2] & 1023};
    r.tables = develop.exposureFactor != 0.0f;
    r.limit = node.LevelLimitTable();
    r.curve = node.LevelCurveTable();
    r.pos = node.PosDiffTable();
    r.neg = node.NegDiffTable();
    // An outer slope of 0 takes that side's table out of the minimum altogether, whatever its
    // other parameters say.
    r.usePos = p[pp::csPosOuterSlope] != 0;
    r.useNeg = p[pp::csNegOuterSlope] != 0;
    r.darkMode = p[pp::csDarkMode];
    // The low flag is inverted into bit 5 above the five knee bits, and the whole counts in steps
    // of 16. Flag 0 with knee bits 5 gives (32 | 5) x 16 = 592; flag 1 gives 80. CalcLevelCurve
    // reaches the same values for knees within five bits.
    r.knee1 = (((int64_t{p[pp::csHighKnee1Low]} ^ 1) * 32) | (p[pp::csHighKnee1] & 31)) * 16;
    // Setting bit 9 keeps this knee at 512 or above.
    r.knee2 = int64_t{p[pp::csHighKnee2]} | 512;
    r.knee2Slope = p[pp::csHighKnee2Slope];
    r.knee1Gain = p[pp::csHighKnee1Gain];
    r.slopeAbove = p[pp::csHighSlopeAbove];
    r.slopeBelow = p[pp::csHighSlopeBelow];
    r.side[0] = {p[pp::csPosKneeB],    p[pp::csPosKneeA],      p[pp::csPosOuterSlope],
                 p[pp::csPosMidSlope], p[pp::csPosInnerSlope], p[pp::csPosBase]};
    r.side[1] = {p[pp::csNegKneeB],    p[pp::csNegKneeA],      p[pp::csNegOuterSlope],
                 p[pp::csNegMidSlope], p[pp::csNegInnerSlope], p[pp::csNegBase]};
    return r;
}

ChromaGains chromaGains(const DevelopContext &develop) {
    const EngineDevParamBlock *block = develop.resolvedBlock;
    // A first field of 1 in the resolved block overrides the four parameters with unity, leaving
    // only the pixel's own gain at work.
    if (block != nullptr && fieldOf(*block, 0) == 1) return {128, 128, 128, 128};
    const PipelineParamBlock &p = develop.pipelineParams;
    return {p[pp::chromaGain1Pos], p[pp::chromaGain1Neg], p[pp::chromaGain2Pos],
            p[pp::chromaGain2Neg]};
}

// The planes of a thumbnail develop: twice the thumbnail's samples.
template <Scaling S>
Status thumbnailPath(const CChromaSuppressNode &node, const GainRule &rule,
                     const ChromaGains &gains, int32_t first, int32_t last) {
    const CImgProc *matrix = inputAmong(node, StageKind::Matrix4x3, 3);
    if (matrix == nullptr) return Error::StateError;
    const CEngineRawObject *owner = node.Owner(); // its thumbnail planes
    if (owner == nullptr) return Error::StateError;
    const DevelopContext &develop = *node.Context();
    const int32_t *red = owner->thumbnailPlane(0), *green = owner->thumbnailPlane(1),
                  *blue = owner->thumbnailPlane(2);
    if (red == nullptr || green == nullptr || blue == nullptr) return Error::StateError;
    const int32_t width = develop.thumbnailWidth;
    int32_t x0 = 0, x1 = 0;
    columns(node, {matrix}, &x0, &x1);
    // The thumbnail planes are indexed by row x width + column, so a column past the width would
    // read the next row.
    x1 = std::min(x1, width - 1);
    for (int32_t offset = first; offset <= last; ++offset) {
        RowLines l{};
        const int64_t row = int64_t{node.CurrentLine()} + offset;
        // The planes are addressed by absolute row, unlike the line pointers, which take an offset
        // from the current line; the row must therefore be checked before it becomes an index.
        if (!rowLines(node, *matrix, offset, &l) || row < 0 || row >= develop.thumbnailHeight)
            return Error::StateError;
        const int64_t at = row * width;
        suppressRow<S>(
            rule, gains, l, x0, x1,
            [&](int32_t x, int64_t *s) {
                s[0] = 2 * int64_t{red[at + x]};
                s[1] = 2 * int64_t{green[at + x]};
                s[2] = 2 * int64_t{blue[at + x]};
            },
            [&](int32_t, const int64_t *s) { return s[1] - rule.offset[1]; });
    }
    return {};
}

// The planes of a reduced develop: four times outputs 0, 4 and 3 of the
// reduced path's white-balance stage.
template <Scaling S>
Status reducedPath(const CChromaSuppressNode &node, const GainRule &rule, const ChromaGains &gains,
                   int32_t first, int32_t last) {
    const CImgProc *matrix = node.FirstInputOfKind(StageKind::Matrix4x3);
    const CImgProc *pre = node.FirstInputOfKind(StageKind::PreWhiteBalance);
    if (matrix == nullptr || pre == nullptr) return Error::BadArgument;
    int32_t x0 = 0, x1 = 0;
    columns(node, {matrix, pre}, &x0, &x1);
    for (int32_t offset = first; offset <= last; ++offset) {
        RowLines l{};
        const int32_t *p0 = pre->LinePointer(offset, 0), *p4 = pre->LinePointer(offset, 4),
                      *p3 = pre->LinePointer(offset, 3);
        if (!rowLines(node, *matrix, offset, &l) || p0 == nullptr || p4 == nullptr || p3 == nullptr)
            return Error::StateError;
        suppressRow<S>(
            rule, gains, l, x0, x1,
            [&](int32_t x, int64_t *s) {
                // The factor 4 equals the sum of the weights 1, 2, 1 that fullPath applies to its
                // own first and third values.
                s[0] = 4 * int64_t{p0[x]};
                s[1] = 4 * int64_t{p4[x]};
                s[2] = 4 * int64_t{p3[x]};
            },
            [&](int32_t, const int64_t *s) { return s[1] - rule.offset[1]; });
    }
    return {};
}

// The planes of a full-size develop: outputs 0 and 3 of the interpolation
// stage smoothed 1, 2, 1 across the columns and the anti-alias stage's
// luminance. The window's first and last columns carry no chroma.
template <Scaling S>
Status fullPath(const CChromaSuppressNode &node, const GainRule &rule, const ChromaGains &gains,
                int32_t first, int32_t last) {
    static_assert(S != Scaling::Eight, "the full-size path rounds its 8-bit products");
    const CImgProc *lpf = inputAmong(node, StageKind::HorLpfAfterVerLpf, 3);
    const CImgProc *vh = inputAmong(node, StageKind::InterpVH, 3);
    const CImgProc *matrix = inputAmong(node, StageKind::Matrix4x3, 3);
    if (lpf == nullptr || vh == nullptr || matrix == nullptr) return Error::StateError;
    int32_t x0 = 0, x1 = 0;
    columns(node, {lpf, vh, matrix}, &x0, &x1);
    for (int32_t offset = first; offset <= last; ++offset) {
        RowLines l{};
        const int32_t *a0 = vh->LinePointer(offset, 0), *a3 = vh->LinePointer(offset, 3),
                      *y = lpf->LinePointer(offset, 0);
        if (!rowLines(node, *matrix, offset, &l) || a0 == nullptr || a3 == nullptr || y == nullptr)
            return Error::StateError;
        if (x1 < x0) continue;
        // The smoothing reads one column to either side, so the two end columns are written here
        // and suppressRow gets only the columns between them. A window of one or two columns is
        // finished by this loop.
        for (const int32_t x : {x0, x1}) {
            l.out0[x] = 0;
            l.out1[x] = 0;
            l.out2[x] = kvWrap32(y[x] - rule.offset[1]);
        }
        const auto planes = [&](int32_t x, int64_t *s) {
            s[0] = int64_t{a0[x - 1]} + 2 * int64_t{a0[x]} + a0[x + 1];
            s[1] = y[x];
            s[2] = int64_t{a3[x - 1]} + 2 * int64_t{a3[x]} + a3[x + 1];
        };
        const auto pass = [&](int32_t x, const int64_t *) {
            // Output 2 is cut to multiples of 256 after the offset is taken off: y = 1000 with an
            // offset of 64 gives 960 - 64 = 896, then 768.
            return ((y[x] & ~int64_t{63}) - rule.offset[1]) & ~int64_t{255};
        };
        if (rule.tables || rule.diffHalf == nullptr) {
            suppressRow<S>(rule, gains, l, x0 + 1, x1 - 1, planes, pass);
            continue;
        }
        // The tabulated gain in vector lanes; a column whose difference
        // lies past the table takes the gain's own arithmetic.
        kernels::ChromaRow row{};
        row.red = a0;
        row.blue = a3;
        row.luma = y;
        row.c1 = l.c1;
        row.c2 = l.c2;
        row.out0 = l.out0;
        row.out1 = l.out1;
        row.out2 = l.out2;
        for (int k = 0; k < 3; ++k) row.offset[k] = int32_t(rule.offset[k]);
        row.levelHalf = rule.levelHalf;
        row.diffHalf = rule.diffHalf;
        row.entries = kEntries;
        row.reach = int32_t(kDiffReach);
        row.pos1 = int32_t(gains.pos1);
        row.neg1 = int32_t(gains.neg1);
        row.pos2 = int32_t(gains.pos2);
        row.neg2 = int32_t(gains.neg2);
        row.sixteen = S == Scaling::Sixteen;
        for (int32_t x = x0 + 1; x <= x1 - 1;) {
            // The kernel returns the column where it stopped. If that lies inside the window, the
            // scalar row handles this one column and the step past it guarantees progress before
            // the kernel resumes.
            x = kernels::chromaFullRow(row, x, x1 - 1, node.Context()->lanes);
            if (x > x1 - 1) break;
            suppressRow<S>(rule, gains, l, x, x, planes, pass);
            ++x;
        }
    }
    return {};
}

// The real number x truncated toward zero and held to -2^31..2^31-1.
inline int32_t truncated(double x) { return kvParseTruncI32(x); }

// Table j..k clipped to the table, in 64 bits.
template <typename Fill> void fillRange(int64_t from, int64_t to, Fill fill) {
    // Callers may pass knees or crossings far outside the table, or a range whose start lies past
    // its end, which fills nothing. The 64-bit bounds keep a "+ 1" on a 32-bit extreme from
    // overflowing.
    for (int64_t i = std::max<int64_t>(from, 0); i <= std::min<int64_t>(to, kLastEntry); ++i)
        fill(int32_t(i));
}

// Null when the memory cannot be had; the node owns the block and gives it back through kvlFree.
int32_t *newTable() { return static_cast<int32_t *>(kvlAlloc(kEntries * sizeof(int32_t))); }

} // namespace

int32_t highlightSlopeSteps(uint16_t code) {
    // Code c names k = kSteps[c]; -1 marks the codes the curves do not have.
    static constexpr int8_t kSteps[12] = {0, 2, 1, -1, 4, 6, 5, 3, 8, -1, -1, 7};
    // These are the eighths that LevelHalf forms from shifts: code 7 is 1/2 - 1/8 = 3/8, and code
    // 11 is 1 - 1/8 = 7/8. Code 3 would give a slope of the opposite sign and codes 9 and 10 more
    // than 1.
    return code < 12 ? kSteps[code] : -1;
}

CChromaSuppressNode::CChromaSuppressNode(const char *name, const SensorInfoRecord &geometry)
    : CImgProc(name, 1, geometry, 4, 3) {
    SetKind(StageKind::ChromaSuppress);
}

CChromaSuppressNode::~CChromaSuppressNode() {
    (void)kvlFree(levelLimitTable_);
    (void)kvlFree(levelCurveTable_);
    (void)kvlFree(posDiffTable_);
    (void)kvlFree(negDiffTable_);
}

Status CChromaSuppressNode::CalcLevelCurve(LevelCurveCoefs *coefs) const {
    if (Context() == nullptr) return Error::StateError;
    const PipelineParamBlock &p = Context()->pipelineParams;
    const auto u = [&p](pp::Field f) { return uint16_t(p[f]); };
    LevelCurveCoefs c;
    // The dark-area limit is the line slopeA x level + interceptA. Mode 1 starts at 64 and reaches
    // 128 at level 16; mode 0 is flat at 128 and so limits nothing.
    switch (u(pp::csDarkMode)) {
    case 0: c.slopeA = 0, c.interceptA = 128; break;
    case 1: c.slopeA = 4, c.interceptA = 64; break;
    case 2: c.slopeA = 4, c.interceptA = 0; break;
    case 3: c.slopeA = 8, c.interceptA = 0; break;
    default: return Error::BadArgument;
    }
    c.knee1 =
        (u(pp::csHighKnee1Low) == 1 ? 0 : 512) | ((16 * int32_t{u(pp::csHighKnee1)}) & 0xFFFF);
    c.gain1 = u(pp::csHighKnee1Gain);
    const int32_t below = highlightSlopeSteps(u(pp::csHighSlopeBelow));
    const int32_t above = highlightSlopeSteps(u(pp::csHighSlopeAbove));
    if (below < 0 || above < 0) return Error::BadArgument;
    // Both intercepts are chosen so that the lines meet at (knee1, gain1). With knee1 592, gain1
    // 100 and 2 steps below, slopeB is -0.0625 and interceptB 137; with 4 steps above, slopeC is
    // -0.5 and interceptC 396.
    c.slopeB = -double(below) / 32.0;
    c.interceptB = double(c.gain1) - double(c.knee1) * c.slopeB;
    c.slopeC = -double(above) / 8.0;
    c.interceptC = double(c.gain1) - double(c.knee1) * c.slopeC;
    c.knee2 = u(pp::csHighKnee2);
    // The last line starts from the truncated gain at knee 2. Continuing the numbers above, knee2
    // 700 gives 396 - 350 = 46, and a slope field of 8 then gives slopeD -1 and interceptD 746.
    c.gain2 = truncated(double(c.knee2) * c.slopeC + c.interceptC);
    c.slopeD = -double(u(pp::csHighKnee2Slope)) * 0.125;
    c.interceptD = double(c.gain2) - double(c.knee2) * c.slopeD;
    *coefs = c;
    return {};
}

Status CChromaSuppressNode::BuildDiffGainTable(int32_t which, uint16_t kneeA, uint16_t base,
                                               uint16_t inner, uint16_t mid, uint16_t kneeB,
                                               uint16_t outer) {
    if (which != Positive && which != Negative) return Error::BadArgument;
    int32_t scratch[kEntries] = {};
    // Gains are held in eighths and slopes times 4, so dividing by 32 and then by 8 in entry
    // amounts to the loss per 64 units that DiffHalf uses.
    const int64_t h = (8 * int64_t{base}) & 0xFFFF;
    const int64_t sIn = (4 * int64_t{inner}) & 0xFFFF, sMid = (4 * int64_t{mid}) & 0xFFFF,
                  sOut = (4 * int64_t{outer}) & 0xFFFF;
    // On 32-bit registers: a knee times a slope wraps before it is divided;
    // divisions truncate toward zero.
    const int64_t h2 = kvWrap32(h - int64_t{kvWrapMul32(int64_t{kneeB} - kneeA, sMid >> 5)});
    const auto entry = [](int64_t top, int64_t i, int64_t knee, int64_t slope) {
        return kvWrapDiv32(top - kvWrapDiv32(i * slope - knee * slope, 32), 8);
    };
    // The curve falls with the index, so the stretch up to kneeA needs only the upper bound and
    // the later ones only the lower bound of 0.
    fillRange(0, kneeA, [&](int32_t i) { scratch[i] = std::min(128, entry(h, i, kneeA, sIn)); });
    fillRange(int64_t{kneeA} + 1, kneeB,
              [&](int32_t i) { scratch[i] = std::max(0, entry(h, i, kneeA, sMid)); });
    fillRange(int64_t{kneeB} + 1, kLastEntry,
              [&](int32_t i) { scratch[i] = std::max(0, entry(h2, i, kneeB, sOut)); });
    // A reference to the member itself: a failed allocation leaves it null, so the destructor does
    // not free the old block twice and the next Run tries to build again.
    int32_t *&table = which == Positive ? posDiffTable_ : negDiffTable_;
    (void)kvlFree(table);
    table = newTable();
    if (table == nullptr) return Error::NoMemory;
    std::copy(scratch, scratch + kEntries, table);
    return {};
}

Status CChromaSuppressNode::BuildGainTables() {
    LevelCurveCoefs c;
    if (const Status status = CalcLevelCurve(&c); !status.ok()) return status;
    const PipelineParamBlock &p = Context()->pipelineParams;
    const auto u = [&p](pp::Field f) { return uint16_t(p[f]); };
    // Difference tables that exist are kept, so a call repeated after a failure builds only what
    // is missing; the two level tables are made anew each time.
    if (posDiffTable_ == nullptr)
        if (const Status status = BuildDiffGainTable(Positive, u(pp::csPosKneeA), u(pp::csPosBase),
                                                     u(pp::csPosInnerSlope), u(pp::csPosMidSlope),
                                                     u(pp::csPosKneeB), u(pp::csPosOuterSlope));
            !status.ok())
            return status;
    if (negDiffTable_ == nullptr)
        if (const Status status = BuildDiffGainTable(Negative, u(pp::csNegKneeA), u(pp::csNegBase),
                                                     u(pp::csNegInnerSlope), u(pp::csNegMidSlope),
                                                     u(pp::csNegKneeB), u(pp::csNegOuterSlope));
            !status.ok())
            return status;

    // Where the line below knee 1 crosses 128; held to 32 bits before it
    // becomes an index (a tiny slope puts it far outside the table).
    const int64_t i0 = c.slopeB != 0.0 ? truncated((128.0 - c.interceptB) / c.slopeB) : 0;
    (void)kvlFree(levelLimitTable_);
    (void)kvlFree(levelCurveTable_);
    // Both members are replaced directly after the old blocks are freed, before any return, so
    // neither is left pointing at freed memory.
    levelLimitTable_ = newTable();
    levelCurveTable_ = newTable();
    if (levelLimitTable_ == nullptr || levelCurveTable_ == nullptr) return Error::NoMemory;

    int32_t *limit = levelLimitTable_, *curve = levelCurveTable_;
    fillRange(0, kLastEntry, [&](int32_t j) {
        limit[j] = std::min(128, truncated(double(j) * c.slopeA + c.interceptA));
    });
    fillRange(0, i0, [&](int32_t i) { curve[i] = 128; });
    fillRange(i0 + 1, c.knee1, [&](int32_t i) {
        curve[i] = std::min(128, truncated(double(i) * c.slopeB + c.interceptB));
    });
    fillRange(int64_t{c.knee1} + 1, c.knee2, [&](int32_t i) {
        curve[i] = std::max(0, truncated(double(i) * c.slopeC + c.interceptC));
    });
    fillRange(int64_t{c.knee2} + 1, kLastEntry, [&](int32_t i) {
        curve[i] = std::max(0, truncated(double(i) * c.slopeD + c.interceptD));
    });

    // With exposure correction the level curve is resampled in place along
    // the exposure factor: entry trunc(v) takes entry m as it stands, v
    // advancing by the factor after each step; the entries from the last
    // position on are cleared.
    const double factor = Context()->exposureFactor;
    if (factor != 0.0) {
        double v = 0.0;
        for (int32_t m = 0; m < kEntries; ++m) {
            // With a factor of 0.5, entries 0 and 1 both land on position 0, and 2 and 3 on
            // position 1, the later one staying: the curve is squeezed toward the dark end.
            // Holding v to the last entry keeps larger factors inside the table.
            const int32_t t = std::clamp(truncated(v), 0, kLastEntry);
            v = std::min(v + factor, double(kLastEntry));
            curve[t] = curve[m];
        }
        fillRange(std::max(truncated(v), 0), kLastEntry, [&](int32_t i) { curve[i] = 0; });
    }
    return {};
}

Status CChromaSuppressNode::Run(int32_t first, int32_t last, bool sixteenBit,
                                ChromaRounding rounding) {
    if (Context() == nullptr) return Error::StateError;
    const ChromaGains gains = chromaGains(*Context());
    // Any missing table triggers the build, even when the gain will come from per-pixel
    // arithmetic. Parameters that CalcLevelCurve refuses therefore end the first Run before a line
    // is written.
    if (levelLimitTable_ == nullptr || levelCurveTable_ == nullptr || posDiffTable_ == nullptr ||
        negDiffTable_ == nullptr)
        if (const Status status = BuildGainTables(); !status.ok()) return status;
    // Must follow the build, because the rule copies the table pointers.
    GainRule rule = gainRule(*this);
    if (!rule.tables) {
        // The halves depend only on the develop's parameters: tabulated once.
        constexpr int32_t kHalves = kEntries + 2 * int32_t(kDiffReach);
        // The block holds one byte per level followed by one per difference, so -8192 sits at
        // kEntries and 8191 in the last byte. Both halves lie in 0..127 and fit a byte. Later
        // calls reuse the block without comparing parameters, so a node must keep the same ones
        // once it has run.
        if (!pixelGains_.Built()) {
            if (!pixelGains_.Allocate(kHalves)) return Error::NoMemory;
            uint8_t *t = pixelGains_.Data();
            for (int32_t level = 0; level < kEntries; ++level)
                t[level] = uint8_t(rule.LevelHalf(level));
            for (int64_t d = -kDiffReach; d < kDiffReach; ++d)
                t[kEntries + kDiffReach + d] = uint8_t(rule.DiffHalf(d));
        }
        rule.levelHalf = pixelGains_.Data();
        rule.diffHalf = pixelGains_.Data() + kEntries;
    }
    // Sixteen-bit output takes the full-size path before the thumbnail flag or the region is
    // looked at. The rounding argument matters only to the 8-bit thumbnail and reduced paths, as
    // the full-size path rounds in any case.
    if (sixteenBit) return fullPath<Scaling::Sixteen>(*this, rule, gains, first, last);
    const bool everyPath = rounding == ChromaRounding::EveryEightBitPath;
    if (Context()->thumbnail)
        return everyPath ? thumbnailPath<Scaling::EightRounded>(*this, rule, gains, first, last)
                         : thumbnailPath<Scaling::Eight>(*this, rule, gains, first, last);
    const EngineRegion *region = Context()->region;
    if (region != nullptr) {
        const EngineRegion copy = *region; // the record is packed
        if (copy.version == 1)
            return everyPath ? reducedPath<Scaling::EightRounded>(*this, rule, gains, first, last)
                             : reducedPath<Scaling::Eight>(*this, rule, gains, first, last);
    }
    return fullPath<Scaling::EightRounded>(*this, rule, gains, first, last);
}

} // namespace kv::img::core
