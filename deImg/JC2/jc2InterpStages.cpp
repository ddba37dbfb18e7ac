#include "JC2/jc2InterpStages.h"

#include "JC2/jc2DirectionWeights.h"
#include "older/aFilterStages.h"
#include "older/interpStages.h"
#include "older/stageHelpers.h"
#include "support/kvlAlloc.h"
#include "support/laneKernels.h"

namespace kv::img::jc2 {

namespace {

// Where the stages' settings lie in their slices (bytes).
constexpr uint32_t kExchangeSwitchByte = 8; // head values
constexpr uint32_t kThresholdByte = 2;      // interpolation values, and below
constexpr uint32_t kWeightShiftByte = 10;
constexpr uint32_t kWeightStartByte = 12;
constexpr uint32_t kScalingModeByte = 14;

constexpr int32_t kScratchLines = 7;

using older::neighbourPair;

// A plane line from step-A values s present in the columns of one parity
// (the plane's phase): a present column takes (Far (s[x-2] + s[x+2]) +
// Centre s[x]) / PresentDiv, a missing one (s[x-1] + s[x+1]) / MissingDiv;
// each sum wraps to 32 bits before its division.
template <int64_t Far, int64_t Centre, int32_t PresentDiv, int32_t MissingDiv>
void phaseLine(int32_t *out, const int32_t *s, int32_t w, int32_t phase) {
    const auto present = [s](int32_t x, int64_t far) {
        return kvWrapDiv32(Far * far + Centre * s[x], PresentDiv);
    };
    const auto missing = [](int64_t near) { return kvWrapDiv32(near, MissingDiv); };
    const auto atEnd = [&](int32_t x) {
        out[x] = (x & 1) == phase ? present(x, neighbourPair(s, w, x, 2))
                                  : missing(neighbourPair(s, w, x, 1));
    };
    for (int32_t x = 0; x < w && x < 2; ++x) atEnd(x);
    for (int32_t x = w - 2 > 2 ? w - 2 : 2; x < w; ++x) atEnd(x);
    int32_t x = 2;
    if (phase == 0) {
        for (; x + 1 < w - 2; x += 2) {
            out[x] = present(x, int64_t(s[x - 2]) + s[x + 2]);
            out[x + 1] = missing(int64_t(s[x]) + s[x + 2]);
        }
        if (x < w - 2) out[x] = present(x, int64_t(s[x - 2]) + s[x + 2]);
    } else {
        for (; x + 1 < w - 2; x += 2) {
            out[x] = missing(int64_t(s[x - 1]) + s[x + 1]);
            out[x + 1] = present(x + 1, int64_t(s[x - 1]) + s[x + 3]);
        }
        if (x < w - 2) out[x] = missing(int64_t(s[x - 1]) + s[x + 1]);
    }
}

// Plane 4 of step D: (p[x-1] + 2 p[x] + p[x+1]) / 2 inside the line, 2 p[x]
// in its first and last column.
void greenLine(int32_t *out, const int32_t *p, int32_t w) {
    if (w <= 0) return;
    out[0] = kvWrap32(2 * int64_t(p[0]));
    for (int32_t x = 1; x < w - 1; ++x)
        out[x] = kvWrapDiv32(int64_t(p[x - 1]) + 2 * int64_t(p[x]) + p[x + 1], 2);
    out[w - 1] = kvWrap32(2 * int64_t(p[w - 1]));
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }
int64_t min3(int64_t a, int64_t b, int64_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
// Whether a x b < 0, exactly.
bool oppositeSigns(int64_t a, int64_t b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

} // namespace

CVHDiffComp::CVHDiffComp(const char *name, int32_t width, int32_t height, int32_t sampleSize)
    : CComponent(name, 5, width, height, sampleSize, 1) {
    kind_ = kKindVHDiff;
}

Status CVHDiffComp::Process(int32_t first, int32_t last) {
    return older::vhDiffLines(*this, first, last);
}

CVHInterpComp::CVHInterpComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                             const StageSettings &settings)
    : CComponent(name, 3, width, height, sampleSize, 4), settings_(settings) {
    kind_ = kKindVHInterp;
}

Status CVHInterpComp::Process(int32_t first, int32_t last) {
    CComponent *wb = inputOfKind(kKindWhiteBalance);
    CComponent *vhDiff = inputOfKind(kKindVHDiff);
    if (wb == nullptr || vhDiff == nullptr) return status::MissingInput;
    const int64_t threshold = settings_.interpValues.at(kThresholdByte);
    const KvLaneSet lanes = older::exchangeLanes(laneSet(), threshold);
    return older::vhPlanesLines(
        *this, *wb, *vhDiff, first, last,
        [threshold, lanes](int32_t *const p[4], const int32_t *diff, int32_t w) {
            older::exchangeGreens(p[1], p[2], diff, w, threshold, lanes);
        });
}

CInterpCircuitComp::CInterpCircuitComp(const char *name, int32_t width, int32_t height,
                                       int32_t sampleSize, const StageSettings &settings)
    : CComponent(name, 5, width, height, sampleSize, kCircuitPlanes), settings_(settings) {
    kind_ = kKindInterpCircuit;
}

CInterpCircuitComp::~CInterpCircuitComp() { (void)kvlFree(scratch_); }

Status CInterpCircuitComp::Process(int32_t first, int32_t last) {
    CComponent *wb = inputOfKind(kKindWhiteBalance);
    if (wb == nullptr) return status::MissingInput;
    if (scratch_ == nullptr) {
        const uint64_t bytes = uint64_t(kScratchLines) * uint32_t(width_ > 0 ? width_ : 0) * 4;
        if (bytes == 0 || bytes > UINT32_MAX) return status::BadArgument;
        scratch_ = static_cast<int32_t *>(kvlAlloc(uint32_t(bytes)));
        if (scratch_ == nullptr) return status::NoMemory;
    }
    CComponent *vhDiff = inputOfKind(kKindVHDiff);
    if (vhDiff != nullptr && !weightsBuilt_) {
        const int16_t shift = settings_.interpValues.at(kWeightShiftByte);
        const int16_t start = settings_.interpValues.at(kWeightStartByte);
        buildDirectionWeights(weights_, shift, start);
        rampKnown_ = directionRampOf(weights_, shift, start, ramp_);
        weightsBuilt_ = true;
    }
    const int32_t w = width_ < wb->width() ? width_ : wb->width();
    for (int32_t y = first; y <= last; ++y) {
        const Status result = circuitLineAt(*wb, vhDiff, y, w);
        if (result != status::Ok) return result;
    }
    // The blending and the colour differences need VHDiff; the smoothing
    // has run without it.
    return vhDiff != nullptr ? status::Ok : status::MissingInput;
}

Status CInterpCircuitComp::circuitLineAt(CComponent &wb, CComponent *vhDiff, int32_t y, int32_t w) {
    const int32_t *const rows[5] = {wb.LinePointer(y - 2, 0), wb.LinePointer(y - 1, 0),
                                    wb.LinePointer(y, 0), wb.LinePointer(y + 1, 0),
                                    wb.LinePointer(y + 2, 0)};
    int32_t *p[kCircuitPlanes];
    for (int32_t k = 0; k < kCircuitPlanes; ++k) {
        p[k] = LinePointer(y, k);
        if (p[k] == nullptr) return status::MissingInput;
    }
    for (const int32_t *row : rows)
        if (row == nullptr) return status::MissingInput;
    const bool odd = oddLine(currentLine_ + y);
    const int32_t *diff = vhDiff != nullptr ? vhDiff->LinePointer(y, 0) : nullptr;
    if (diff == nullptr) {
        smoothCircuitLine(p, rows, odd, w, scratch_, laneSet());
        return vhDiff != nullptr ? status::MissingInput : status::Ok;
    }
    const BlendSettings blend = {weights_, settings_.interpValues.at(kScalingModeByte),
                                 settings_.headValues.at(kExchangeSwitchByte) != 0,
                                 settings_.interpValues.at(kThresholdByte),
                                 rampKnown_ ? &ramp_ : nullptr};
    circuitLine(p, rows, odd, w, scratch_, diff, vhDiff->width(), blend, laneSet());
    return status::Ok;
}

namespace {

// Steps A to D of one line, site by site: the plain form.
void smoothPlain(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                 bool odd, int32_t w, int32_t *scratch) {
    const int32_t *u2 = rows[0], *u1 = rows[1], *c = rows[2], *d1 = rows[3], *d2 = rows[4];
    // Step A. Each plane keeps values in the columns of its phase only:
    // 0, 2 and 5 the even ones, 1, 3 and 6 the odd ones; 4 holds every
    // column. The other columns of the scratch lines are never read.
    // At each site the plane of its own colour along the line takes the
    // vertical 1-6-1 sum, the plane of the other colour of its column four
    // times the vertical pair; the green plane takes the pair at R and B
    // sites and twice the sample at green sites, the blend plane of the
    // column's parity (5 even, 6 odd) the other of the two.
    int32_t *a[kScratchLines];
    for (int32_t k = 0; k < kScratchLines; ++k) a[k] = scratch + int64_t(k) * w;
    int32_t *ownEven = odd ? a[2] : a[0], *crossEven = odd ? a[0] : a[2];
    int32_t *ownOdd = odd ? a[3] : a[1], *crossOdd = odd ? a[1] : a[3];
    int32_t *green = a[4];
    const auto site = [&](int32_t x, int32_t *own, int32_t *cross, int32_t *blend, bool greenSite) {
        const int64_t v = int64_t(u2[x]) + 6 * int64_t(c[x]) + d2[x];
        const int64_t h = int64_t(u1[x]) + d1[x];
        const int64_t twice = 2 * int64_t(c[x]);
        own[x] = kvWrap32(v);
        cross[x] = kvWrap32(4 * h);
        green[x] = kvWrap32(greenSite ? twice : h);
        blend[x] = kvWrap32(greenSite ? h : twice);
    };
    int32_t x = 0;
    for (; x + 1 < w; x += 2) {
        site(x, ownEven, crossEven, a[5], odd);
        site(x + 1, ownOdd, crossOdd, a[6], !odd);
    }
    if (x < w) site(x, ownEven, crossEven, a[5], odd);
    // Step B: planes 5 and 6; step C: planes 7 and 8 from step A's 0 and 3;
    // step D: planes 0 to 3 with their phases, and 4.
    phaseLine<1, 6, 4, 1>(p[5], a[5], w, 0);
    phaseLine<1, 6, 4, 1>(p[6], a[6], w, 1);
    phaseLine<0, 2, 4, 4>(p[7], a[0], w, 0);
    phaseLine<0, 2, 4, 4>(p[8], a[3], w, 1);
    for (int32_t k = 0; k < 4; ++k) phaseLine<1, 6, 16, 4>(p[k], a[k], w, k & 1);
    greenLine(p[4], a[4], w);
}

#ifdef KV_X86_SIMD
// mask ? a : b for masks of whole lanes, in the form the compiler makes one
// blend of where the lane set has one (the lane-wise least, greatest,
// magnitude and limits are the shared lane helpers').
namespace lane_forms {

using kv::lanes::LaneVector;

template <int N>
KV_LANES_INLINE LaneVector<N> pick(LaneVector<N> mask, LaneVector<N> a, LaneVector<N> b) {
    return mask ? a : b;
}

} // namespace lane_forms

// Steps A to D chunk by chunk of columns, N columns at a time in vector
// lanes (SSE2 four, AVX2 eight). Step A's seven planes take, each in the
// columns of its phase (the only ones read), one of four lines every
// column of which is worked alike: the vertical 1-6-1 sum v, four times
// the vertical pair h, the pair itself and twice the sample c; the green
// plane is 2c at green sites and h elsewhere. Only v and h are stored: the
// others are scaled as they are read, which on a 32-bit register gives the
// same sums. Sums wrap in unsigned lanes as the 32-bit register does; the
// divisions by powers of two truncate toward zero. Columns short of a
// whole vector and the two at each end take the plain rules.
namespace smooth_lanes {

using namespace kv::lanes;
using namespace lane_forms;

// A step-A line: the values of s times 2^shift.
struct Scaled {
    const int32_t *s;
    uint32_t shift;
};

// A sum of a step-A line's values, formed wider from its unscaled values,
// scaled and divided by 2^n on a 32-bit register.
KV_LANES_INLINE int32_t scaledDiv(int64_t sum, uint32_t shift, int n) {
    return kvWrapDiv32(int64_t(uint32_t(uint64_t(sum)) << shift), 1 << n);
}

// Column x of a phase line by phaseLine's rules: present, (Far (s[x-2] +
// s[x+2]) + Centre s[x]) / 2^PresentShift, else (s[x-1] + s[x+1]) /
// 2^MissingShift, the neighbours mirrored at the ends.
template <int64_t Far, int64_t Centre, int PresentShift, int MissingShift>
KV_LANES_INLINE int32_t phaseColumn(Scaled l, int32_t w, int32_t x, bool present) {
    return present ? scaledDiv(Far * neighbourPair(l.s, w, x, 2) + Centre * l.s[x], l.shift,
                               PresentShift)
                   : scaledDiv(neighbourPair(l.s, w, x, 1), l.shift, MissingShift);
}

// A chunk x0..x1-1 of a line is worked in three runs: by column below 2
// (the columns whose neighbours the plain rules mirror), N at a time while
// a whole vector fits below the lanes' limit, then by column to x1. Chunks
// start at even columns, so the lanes do too.
template <typename Column>
KV_LANES_INLINE int32_t headColumns(int32_t x0, int32_t x1, Column column) {
    int32_t x = x0;
    for (; x < x1 && x < 2; ++x) column(x);
    return x;
}
template <typename Column> KV_LANES_INLINE void tailColumns(int32_t x, int32_t x1, Column column) {
    for (; x < x1; ++x) column(x);
}
KV_LANES_INLINE int32_t least(int32_t a, int32_t b) { return a < b ? a : b; }

// The columns of a chunk: a chunk's step-A lines are still in the first
// level cache when its planes are worked, and its planes when the blending
// reads them.
constexpr int32_t kChunkColumns = 256;

template <int N> KV_LANES_INLINE ULaneVector<N> loadU(const int32_t *p) {
    return ULaneVector<N>(load<N>(p));
}

// 6 s.
template <int N> KV_LANES_INLINE ULaneVector<N> sixTimes(ULaneVector<N> s) {
    return (s << 2) + (s << 1);
}

// Columns from..to-1 of the lines v and h.
template <int N>
KV_LANES_INLINE void sourceLines(CircuitRows rows, int32_t from, int32_t to, int32_t *v,
                                 int32_t *h) {
    const int32_t *u2 = rows[0], *u1 = rows[1], *c = rows[2], *d1 = rows[3], *d2 = rows[4];
    int32_t x = from;
    for (; x + N <= to; x += N) {
        store<N>(v + x,
                 LaneVector<N>(loadU<N>(u2 + x) + sixTimes<N>(loadU<N>(c + x)) + loadU<N>(d2 + x)));
        store<N>(h + x, LaneVector<N>(loadU<N>(u1 + x) + loadU<N>(d1 + x)));
    }
    for (; x < to; ++x) {
        v[x] = kvWrap32(int64_t(u2[x]) + 6 * int64_t(c[x]) + d2[x]);
        h[x] = kvWrap32(int64_t(u1[x]) + d1[x]);
    }
}

// The step-A lines of one circuit line as the planes read them. Step A's
// planes 0 and 1 (and so step C's 7) hold 4h on a G B line and v on an R
// G line, its planes 2 and 3 (and step C's 8) the other; its plane 5 h on
// a G B line and 2c on an R G line, plane 6 the other. The green plane is
// 2c at green sites (the even columns of a G B line, the odd ones of an R
// G line), h elsewhere.
struct StepALines {
    Scaled evenBlend, oddBlend, red, blue;
    const int32_t *c, *h;
    bool odd;
};

KV_LANES_INLINE StepALines stepALines(CircuitRows rows, bool odd, const int32_t *v,
                                      const int32_t *h) {
    const Scaled fourH = {h, 2}, sum = {v, 0}, pair = {h, 0}, twice = {rows[2], 1};
    if (odd) return {pair, twice, fourH, sum, rows[2], h, true};
    return {twice, pair, sum, fourH, rows[2], h, false};
}

// The green plane of step A at column x.
KV_LANES_INLINE int32_t greenSite(const StepALines &l, int32_t x) {
    return ((x & 1) == 0) == l.odd ? kvWrap32(2 * int64_t(l.c[x])) : l.h[x];
}

// The nine planes at column x by the plain rules, the neighbours mirrored
// at the line's ends: step B's 5 and 6, steps C and D's 0 to 3, 7 and 8
// (1-6-1 / 16 present, the pair / 4 missing; step C 2 s[x] / 4 present),
// and plane 4 (greenLine's rules).
KV_LANES_INLINE void planeColumn(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                 const StepALines &l, int32_t w, int32_t x) {
    const bool even = (x & 1) == 0;
    p[5][x] = phaseColumn<1, 6, 2, 0>(l.evenBlend, w, x, even);
    p[6][x] = phaseColumn<1, 6, 2, 0>(l.oddBlend, w, x, !even);
    p[0][x] = phaseColumn<1, 6, 4, 2>(l.red, w, x, even);
    p[1][x] = phaseColumn<1, 6, 4, 2>(l.red, w, x, !even);
    p[7][x] = phaseColumn<0, 2, 2, 2>(l.red, w, x, even);
    p[2][x] = phaseColumn<1, 6, 4, 2>(l.blue, w, x, even);
    p[3][x] = phaseColumn<1, 6, 4, 2>(l.blue, w, x, !even);
    p[8][x] = phaseColumn<0, 2, 2, 2>(l.blue, w, x, !even);
    p[4][x] = x == 0 || x == w - 1
                  ? kvWrap32(2 * int64_t(greenSite(l, x)))
                  : kvWrapDiv32(int64_t(greenSite(l, x - 1)) + 2 * int64_t(greenSite(l, x)) +
                                    greenSite(l, x + 1),
                                2);
}

// Steps B to D in the lanes, the line's kind (Odd: a G B line) fixing
// which step-A line each plane reads and its scale. Masks of the lanes
// from an even column: the odd columns and the green sites.
template <int N> KV_LANES_INLINE LaneVector<N> oddColumns() { return oddLanes<N>(); }
template <int N, bool Odd> KV_LANES_INLINE LaneVector<N> greenColumns() {
    return Odd ? ~oddLanes<N>() : oddLanes<N>();
}

// Step B's plane from a line s x 2^Shift present at the columns of
// present: 1-6-1 / 4 there, the pair elsewhere.
template <int N, int Shift>
KV_LANES_INLINE LaneVector<N> blendPhaseAt(const int32_t *s, int32_t x, LaneVector<N> present) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const U far = loadU<N>(s + x - 2) + loadU<N>(s + x + 2);
    const U near = loadU<N>(s + x - 1) + loadU<N>(s + x + 1);
    const V p = divPow2<N>(V((far + sixTimes<N>(loadU<N>(s + x))) << Shift), 2);
    return pick<N>(present, p, V(near << Shift));
}

// The three planes of steps C and D from one line s x 2^Shift: the plane
// present at even columns (1-6-1 / 16, else the pair / 4), the plane
// present at odd ones, and the step-C plane present at the columns of
// centredColumns (2 s[x] / 4, else the pair / 4).
template <int N, int Shift>
KV_LANES_INLINE void circuitPhaseAt(const int32_t *s, int32_t x, LaneVector<N> centredColumns,
                                    LaneVector<N> &evenPlane, LaneVector<N> &oddPlane,
                                    LaneVector<N> &centred) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const V odd = oddColumns<N>();
    const U c = loadU<N>(s + x);
    const U far = loadU<N>(s + x - 2) + loadU<N>(s + x + 2);
    const V pair = divPow2<N>(V((loadU<N>(s + x - 1) + loadU<N>(s + x + 1)) << Shift), 2);
    const V present = divPow2<N>(V((far + sixTimes<N>(c)) << Shift), 4);
    evenPlane = pick<N>(odd, pair, present);
    oddPlane = pick<N>(odd, present, pair);
    centred = pick<N>(centredColumns, divPow2<N>(V((c + c) << Shift), 2), pair);
}

// Step A's green plane at x, its green sites those of sites.
template <int N>
KV_LANES_INLINE LaneVector<N> greenSites(const StepALines &l, int32_t x, LaneVector<N> sites) {
    const LaneVector<N> t = load<N>(l.c + x);
    return pick<N>(sites, addWrap<N>(t, t), load<N>(l.h + x));
}

// The nine planes at the N columns from an even x, 2 <= x and x + N <= w
// - 2, of a line of kind Odd (l built for it).
template <int N, bool Odd>
KV_LANES_INLINE void planesAt(const StepALines &l, int32_t x,
                              LaneVector<N> (&q)[CInterpCircuitComp::kCircuitPlanes]) {
    // The scales of stepALines.
    constexpr int evenBlendShift = Odd ? 0 : 1, redShift = Odd ? 2 : 0;
    const LaneVector<N> odd = oddColumns<N>(), green = greenColumns<N, Odd>();
    q[5] = blendPhaseAt<N, evenBlendShift>(l.evenBlend.s, x, ~odd);
    q[6] = blendPhaseAt<N, 1 - evenBlendShift>(l.oddBlend.s, x, odd);
    circuitPhaseAt<N, redShift>(l.red.s, x, ~odd, q[0], q[1], q[7]);
    circuitPhaseAt<N, 2 - redShift>(l.blue.s, x, odd, q[2], q[3], q[8]);
    const LaneVector<N> g = greenSites<N>(l, x, green);
    q[4] = divPow2<N>(addWrap<N>(addWrap<N>(greenSites<N>(l, x - 1, ~green), addWrap<N>(g, g)),
                                 greenSites<N>(l, x + 1, ~green)),
                      1);
}

// The chunks of a line: v and h made two columns past each chunk (a
// column's rules read two either side), then the chunk's columns by
// column(x) and, N at a time below laneLimit, by lanes(x).
template <int N, typename Lanes, typename Column>
KV_LANES_INLINE void chunks(CircuitRows rows, int32_t w, int32_t *v, int32_t *h, int32_t laneLimit,
                            const Lanes &lanes, const Column &column) {
    int32_t sourced = 0; // v and h hold the columns below it
    for (int32_t x0 = 0; x0 < w; x0 += kChunkColumns) {
        const int32_t x1 = least(x0 + kChunkColumns, w);
        const int32_t needed = least(x1 + 2, w);
        sourceLines<N>(rows, sourced, needed, v, h);
        sourced = needed;
        int32_t x = headColumns(x0, x1, column);
        for (const int32_t end = least(x1, laneLimit); x + N <= end; x += N) lanes(x);
        tailColumns(x, x1, column);
    }
}

// Every plane of a column by the plain rules.
struct PlaneColumn {
    int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes];
    const StepALines &l;
    int32_t w;
    KV_LANES_INLINE void operator()(int32_t x) const { planeColumn(p, l, w, x); }
};

// Every plane of N columns stored as it is.
template <int N, bool Odd> struct PlaneLanes {
    int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes];
    const StepALines &l;
    KV_LANES_INLINE void operator()(int32_t x) const {
        LaneVector<N> q[CInterpCircuitComp::kCircuitPlanes];
        planesAt<N, Odd>(l, x, q);
        for (int32_t k = 0; k < CInterpCircuitComp::kCircuitPlanes; ++k) store<N>(p[k] + x, q[k]);
    }
};

template <int N>
KV_LANES_INLINE void smoothLanes(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                 CircuitRows rows, bool odd, int32_t w, int32_t *scratch) {
    int32_t *v = scratch, *h = scratch + w;
    const StepALines l = stepALines(rows, odd, v, h);
    if (odd)
        chunks<N>(rows, w, v, h, w - 2, PlaneLanes<N, true>{p, l}, PlaneColumn{p, l, w});
    else
        chunks<N>(rows, w, v, h, w - 2, PlaneLanes<N, false>{p, l}, PlaneColumn{p, l, w});
}

} // namespace smooth_lanes
#endif

// Steps A to D of a line: the lanes take the whole line, chunk by chunk
// with the plain rules where no whole vector fits; the plain form runs it
// whole where they did not, from a column x of 0 (w where the lanes ran,
// leaving nothing).
struct SmoothCircuit {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t,
                                         int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                         CircuitRows rows, bool odd, int32_t w, int32_t *scratch) {
        smooth_lanes::smoothLanes<N>(p, rows, odd, w, scratch);
        return w;
    }
#endif
    static void plain(int32_t x, int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                      CircuitRows rows, bool odd, int32_t w, int32_t *scratch) {
        if (x < w) smoothPlain(p, rows, odd, w, scratch);
    }
};

} // namespace

void smoothCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                       bool odd, int32_t w, int32_t *scratch, KvLaneSet set) {
    kv::lanes::run<SmoothCircuit>(set, 0, p, rows, odd, w, scratch);
}

namespace {

#ifdef KV_X86_SIMD
// N columns at a time in vector lanes (SSE2 four, AVX2 eight), as the plain
// loop: the measure's and the blend's products wrap in unsigned lanes as
// the 32-bit register does; the choices of step F are masks. Step F's
// differences and their sums are exact in 32 bits for planes within
// +-2^28 and a VHDiff above INT32_MIN, which the caller checks; the
// weights come from the ramp's rule where it is known, else from a lookup
// per column.
namespace blend_lanes {

using namespace kv::lanes;
using namespace lane_forms;

constexpr int32_t kLimit = 1 << 28;

// Whether a x b < 0: one below zero, the other above.
template <int N> KV_LANES_INLINE LaneVector<N> oppositeSigns(LaneVector<N> a, LaneVector<N> b) {
    return (minLanes<N>(a, b) < 0) & (maxLanes<N>(a, b) > 0);
}

// Steps E and F of the columns from x whose nine planes hold q (and
// VHDiff d): planes 1, 2, 5 and 6 written there. False, with nothing
// written, where a column's values leave the limits.
template <int N>
KV_LANES_INLINE bool blendValues(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                 const LaneVector<N> (&q)[CInterpCircuitComp::kCircuitPlanes],
                                 LaneVector<N> d, int32_t x, const BlendSettings &s) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const V r = q[0], b = q[3], g = q[4];
    V g1 = q[1], g2 = q[2];
    const V low = minLanes<N>(minLanes<N>(minLanes<N>(r, b), minLanes<N>(g, g1)), g2);
    const V high = maxLanes<N>(maxLanes<N>(maxLanes<N>(r, b), maxLanes<N>(g, g1)), g2);
    if (!noneSet<N>(~((d > INT32_MIN) & (low >= -kLimit) & (high <= kLimit)))) return false;
    // Step E: the measure, its weight, and R and B blended.
    const V magnitude = absLanes<N>(d);
    V measure = magnitude;
    if (s.mode != 1) {
        const V k = clampLanes<N>(g >> 8, 0, 64);
        const V low = magnitude >> 1;
        const V mid = mulWrap<N>(magnitude, 192 - 4 * k) >> 8;
        const V high = mulWrap<N>(magnitude, 192 - 2 * k) >> 9;
        measure = pick<N>(k <= 16, low, pick<N>(k <= 32, mid, high));
    }
    const V inTable = (measure >= 0) & (measure <= 255);
    V entry;
    if (s.ramp != nullptr) {
        const V start = splat<N>(s.ramp->start);
        const V rising = mulWrap<N>(subWrap<N>(measure, start), splat<N>(s.ramp->step)) >> 3;
        entry = pick<N>(measure < start, splat<N>(0),
                        pick<N>(measure < s.ramp->end, rising, splat<N>(32)));
    } else {
        entry = lookUp<N>(s.weights, measure & inTable);
    }
    const V w = pick<N>(inTable, entry, splat<N>(32));
    const V ahead = d >= 0;
    const V towardR = pick<N>(ahead, q[5], q[7]);
    const V towardB = pick<N>(ahead, q[6], q[8]);
    store<N>(p[5] + x,
             clampLanes<N>(addWrap<N>(r, divPow2<N>(mulWrap<N>(V(U(towardR) - U(r)), w), 5)),
                           -32768, 32767));
    store<N>(p[6] + x,
             clampLanes<N>(addWrap<N>(b, divPow2<N>(mulWrap<N>(V(U(towardB) - U(b)), w), 5)),
                           -32768, 32767));
    // Step F: the colour differences against the green pair that fits.
    if (s.exchange) {
        // A threshold beyond 32 bits leaves nothing to exchange or
        // everything.
        const int64_t below = -s.threshold;
        const V swap = below > INT32_MAX    ? splat<N>(-1)
                       : below <= INT32_MIN ? splat<N>(0)
                                            : V(d < int32_t(below));
        const V t = g1;
        g1 = pick<N>(swap, g2, g1);
        g2 = pick<N>(swap, t, g2);
    }
    const V da = r - g1, db = b - g2, rg = r - g, bg = b - g;
    const V e = absLanes<N>(rg) + absLanes<N>(bg);
    const V ca = r - g2, cb = b - g1;
    const V nearer = absLanes<N>(da) + absLanes<N>(db) < e;
    const V crossed = oppositeSigns<N>(ca, rg) & oppositeSigns<N>(cb, bg);
    const V swapped = absLanes<N>(ca) + absLanes<N>(cb) < e;
    const auto choose = [&](V a, V c, V own) {
        return pick<N>(
            nearer, a,
            pick<N>(crossed, own, pick<N>(swapped, c, minLanes<N>(minLanes<N>(a, c), own))));
    };
    store<N>(p[1] + x, choose(da, ca, rg));
    store<N>(p[2] + x, choose(db, cb, bg));
    return true;
}

// The same over the planes as they are.
template <int N>
KV_LANES_INLINE bool columns(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                             const int32_t *diff, int32_t x, const BlendSettings &s) {
    LaneVector<N> q[CInterpCircuitComp::kCircuitPlanes];
    for (int32_t k = 0; k < CInterpCircuitComp::kCircuitPlanes; ++k) q[k] = load<N>(p[k] + x);
    return blendValues<N>(p, q, load<N>(diff + x), x, s);
}

} // namespace blend_lanes
#endif

// Steps E and F of one column.
inline void blendColumn(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                        const int32_t *diff, int32_t x, const BlendSettings &s) {
    const int64_t d = diff[x];
    const int64_t r = p[0][x], b = p[3][x], g = p[4][x];
    // Step E: R and B blended toward the smoother direction.
    const int64_t weight = older::rampWeight(s.weights, scaledDirection(abs64(d), p[4][x], s.mode));
    const int64_t towardR = d >= 0 ? p[5][x] : p[7][x];
    const int64_t towardB = d >= 0 ? p[6][x] : p[8][x];
    p[5][x] = kvClamp(kvWrap32(r + kvWrapDiv32((towardR - r) * weight, 32)), -32768, 32767);
    p[6][x] = kvClamp(kvWrap32(b + kvWrapDiv32((towardB - b) * weight, 32)), -32768, 32767);
    // Step F: the colour differences against the green pair that fits.
    int64_t g1 = p[1][x], g2 = p[2][x];
    if (s.exchange && d < -s.threshold) {
        const int64_t t = g1;
        g1 = g2;
        g2 = t;
    }
    const int64_t da = r - g1, db = b - g2, rg = r - g, bg = b - g;
    const int64_t e = abs64(rg) + abs64(bg);
    int64_t outR, outB;
    if (abs64(da) + abs64(db) < e) {
        outR = da;
        outB = db;
    } else {
        const int64_t ca = r - g2, cb = b - g1;
        if (oppositeSigns(ca, rg) && oppositeSigns(cb, bg)) {
            outR = rg;
            outB = bg;
        } else if (abs64(ca) + abs64(cb) < e) {
            outR = ca;
            outB = cb;
        } else {
            outR = min3(da, ca, rg);
            outB = min3(db, cb, bg);
        }
    }
    p[1][x] = kvWrap32(outR);
    p[2][x] = kvWrap32(outB);
}

// Steps E and F of columns x..: the lanes a vector at a time, a vector
// whose values leave the lanes' limits by the plain steps.
struct BlendCircuit {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x,
                                         int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                         const int32_t *diff, int32_t w, const BlendSettings &s) {
        for (; x + N <= w; x += N) {
            if (blend_lanes::columns<N>(p, diff, x, s)) continue;
            for (int32_t k = 0; k < N; ++k) blendColumn(p, diff, x + k, s);
        }
        return x;
    }
#endif
    static void plain(int32_t x, int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                      const int32_t *diff, int32_t w, const BlendSettings &s) {
        for (; x < w; ++x) blendColumn(p, diff, x, s);
    }
};

#ifdef KV_X86_SIMD

// Steps A to F chunk by chunk, N columns at a time in vector lanes where
// the blending's inputs are still in registers.
namespace circuit_lanes {

using namespace kv::lanes;

// Steps A to F of a column: its planes by the plain rules, then blended
// where VHDiff reaches.
struct CircuitColumn {
    smooth_lanes::PlaneColumn planes;
    const int32_t *diff;
    int32_t blendWidth;
    const BlendSettings &s;
    KV_LANES_INLINE void operator()(int32_t x) const {
        planes(x);
        if (x < blendWidth) blendColumn(planes.p, diff, x, s);
    }
};

// Steps A to F of N columns: the planes worked in the lanes are blended
// there, and only what the blending leaves is stored as it is; columns
// whose values leave the blend lanes' limits are stored and blended by
// the plain loop.
template <int N, bool Odd> struct CircuitLanes {
    int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes];
    const smooth_lanes::StepALines &l;
    const int32_t *diff;
    const BlendSettings &s;
    KV_LANES_INLINE void operator()(int32_t x) const {
        LaneVector<N> q[CInterpCircuitComp::kCircuitPlanes];
        smooth_lanes::planesAt<N, Odd>(l, x, q);
        store<N>(p[0] + x, q[0]);
        store<N>(p[3] + x, q[3]);
        store<N>(p[4] + x, q[4]);
        store<N>(p[7] + x, q[7]);
        store<N>(p[8] + x, q[8]);
        if (blend_lanes::blendValues<N>(p, q, load<N>(diff + x), x, s)) return;
        store<N>(p[1] + x, q[1]);
        store<N>(p[2] + x, q[2]);
        store<N>(p[5] + x, q[5]);
        store<N>(p[6] + x, q[6]);
        for (int32_t k = 0; k < N; ++k) blendColumn(p, diff, x + k, s);
    }
};

template <int N>
KV_LANES_INLINE void circuitLanes(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                  CircuitRows rows, bool odd, int32_t w, int32_t *scratch,
                                  const int32_t *diff, int32_t blendWidth, const BlendSettings &s) {
    using namespace smooth_lanes;
    int32_t *v = scratch, *h = scratch + w;
    const StepALines l = stepALines(rows, odd, v, h);
    const int32_t laneLimit = least(w - 2, blendWidth);
    const CircuitColumn column = {PlaneColumn{p, l, w}, diff, blendWidth, s};
    if (odd)
        chunks<N>(rows, w, v, h, laneLimit, CircuitLanes<N, true>{p, l, diff, s}, column);
    else
        chunks<N>(rows, w, v, h, laneLimit, CircuitLanes<N, false>{p, l, diff, s}, column);
}
} // namespace circuit_lanes
#endif

// Steps A to F of a line, the blending over its first blendWidth columns
// (at most w): the lanes take the whole line, blending each vector of
// columns as soon as its planes are worked; the plain form runs the two
// steps in turn where they did not (x is 0; w where the lanes ran).
struct Circuit {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t
    lanes(int32_t, int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
          bool odd, int32_t w, int32_t *scratch, const int32_t *diff, int32_t blendWidth,
          const BlendSettings &s) {
        circuit_lanes::circuitLanes<N>(p, rows, odd, w, scratch, diff, blendWidth, s);
        return w;
    }
#endif
    static void plain(int32_t x, int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                      CircuitRows rows, bool odd, int32_t w, int32_t *scratch, const int32_t *diff,
                      int32_t blendWidth, const BlendSettings &s) {
        if (x >= w) return;
        smoothPlain(p, rows, odd, w, scratch);
        BlendCircuit::plain(0, p, diff, blendWidth, s);
    }
};

} // namespace

void blendCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], const int32_t *diff,
                      int32_t w, const BlendSettings &s, KvLaneSet set) {
    kv::lanes::run<BlendCircuit>(set, 0, p, diff, w, s);
}

void circuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                 bool odd, int32_t w, int32_t *scratch, const int32_t *diff, int32_t blendWidth,
                 const BlendSettings &s, KvLaneSet set) {
    if (blendWidth > w) blendWidth = w;
    kv::lanes::run<Circuit>(set, 0, p, rows, odd, w, scratch, diff, blendWidth, s);
}

} // namespace kv::img::jc2
