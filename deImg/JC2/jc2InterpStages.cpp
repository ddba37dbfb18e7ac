#include "JC2/jc2InterpStages.h"

#include "JC2/jc2DirectionWeights.h"
#include "older/aFilterStages.h"
#include "older/interpStages.h"
#include "support/laneVectors.h"
#include "older/stageHelpers.h"
#include "support/kvlAlloc.h"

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
    return older::vhPlanesLines(*this, *wb, *vhDiff, first, last,
                                [threshold](int32_t *const p[4], const int32_t *diff, int32_t w) {
                                    older::exchangeGreens(p[1], p[2], diff, w, threshold);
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

Status CInterpCircuitComp::circuitLineAt(CComponent &wb, CComponent *vhDiff, int32_t y,
                                         int32_t w) {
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
        smoothCircuitLine(p, rows, odd, w, scratch_);
        return vhDiff != nullptr ? status::MissingInput : status::Ok;
    }
    const BlendSettings blend = {weights_, settings_.interpValues.at(kScalingModeByte),
                                 settings_.headValues.at(kExchangeSwitchByte) != 0,
                                 settings_.interpValues.at(kThresholdByte),
                                 rampKnown_ ? &ramp_ : nullptr};
    circuitLine(p, rows, odd, w, scratch_, diff, vhDiff->width(), blend);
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
// Steps A to D by whole lines, N columns at a time in vector lanes (SSE2
// four, AVX2 eight). Step A's seven planes take, each in the columns of
// its phase (the only ones read), one of four lines every column of which
// is worked alike: the vertical 1-6-1 sum v, four times the vertical pair
// h, the pair itself and twice the sample c; the green plane is 2c at
// green sites and h elsewhere. Only v and h are stored: the others are
// scaled as they are read, which on a 32-bit register gives the same sums.
// Sums wrap in unsigned lanes as the 32-bit register does; the divisions
// by powers of two truncate toward zero. Columns short of a whole vector
// and the two at each end take the plain rules.
namespace smooth_lanes {

using namespace kv::lanes;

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

// A chunk x0..x1-1 of a line is worked in three runs: by column below
// lo (the columns whose neighbours the plain rules mirror), N at a time
// while a whole vector fits below hi, then by column to x1. The first
// run; answers where the lanes start.
template <typename Column>
KV_LANES_INLINE int32_t headColumns(int32_t x0, int32_t x1, int32_t lo, Column column) {
    int32_t x = x0;
    for (; x < x1 && x < lo; ++x) column(x);
    return x;
}
// The last run, from where the lanes stopped.
template <typename Column> KV_LANES_INLINE void tailColumns(int32_t x, int32_t x1, Column column) {
    for (; x < x1; ++x) column(x);
}
KV_LANES_INLINE int32_t laneEnd(int32_t x1, int32_t hi) { return x1 < hi ? x1 : hi; }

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
        store<N>(v + x, LaneVector<N>(loadU<N>(u2 + x) + sixTimes<N>(loadU<N>(c + x)) +
                                      loadU<N>(d2 + x)));
        store<N>(h + x, LaneVector<N>(loadU<N>(u1 + x) + loadU<N>(d1 + x)));
    }
    for (; x < to; ++x) {
        v[x] = kvWrap32(int64_t(u2[x]) + 6 * int64_t(c[x]) + d2[x]);
        h[x] = kvWrap32(int64_t(u1[x]) + d1[x]);
    }
}

// Columns x0..x1-1 of one phase line of step B: planes 5 and 6 (1-6-1 / 4
// present, the pair missing).
template <int N>
KV_LANES_INLINE void blendPhaseLine(int32_t *out, Scaled l, int32_t w, int32_t phase, int32_t x0,
                                    int32_t x1) {
    using U = ULaneVector<N>;
    const LaneVector<N> present = phase == 0 ? ~oddLanes<N>() : oddLanes<N>();
    const int32_t *s = l.s;
    const uint32_t shift = l.shift;
    const auto column = [&](int32_t c) {
        out[c] = phaseColumn<1, 6, 2, 0>(l, w, c, (c & 1) == phase);
    };
    int32_t x = headColumns(x0, x1, 2, column);
    for (const int32_t end = laneEnd(x1, w - 2); x + N <= end; x += N) {
        const U far = loadU<N>(s + x - 2) + loadU<N>(s + x + 2);
        const U near = loadU<N>(s + x - 1) + loadU<N>(s + x + 1);
        const LaneVector<N> p = divPow2<N>(LaneVector<N>((far + sixTimes<N>(loadU<N>(s + x))) << shift), 2);
        store<N>(out + x, select<N>(present, p, LaneVector<N>(near << shift)));
    }
    tailColumns(x, x1, column);
}

// Columns x0..x1-1 of the three planes of steps C and D from one step-A
// line: the plane present at even columns (1-6-1 / 16, else the pair / 4),
// the plane present at odd ones, and the step-C plane of phase
// centredPhase (2 s[x] / 4, else the pair / 4).
template <int N>
KV_LANES_INLINE void circuitPhaseLines(Scaled l, int32_t w, int32_t x0, int32_t x1,
                                       int32_t *evenPlane, int32_t *oddPlane, int32_t *centred,
                                       int32_t centredPhase) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const V odd = oddLanes<N>();
    const V centredColumns = centredPhase == 0 ? ~odd : odd;
    const int32_t *s = l.s;
    const uint32_t shift = l.shift;
    const auto column = [&](int32_t col) {
        const bool even = (col & 1) == 0;
        evenPlane[col] = phaseColumn<1, 6, 4, 2>(l, w, col, even);
        oddPlane[col] = phaseColumn<1, 6, 4, 2>(l, w, col, !even);
        centred[col] = phaseColumn<0, 2, 2, 2>(l, w, col, (col & 1) == centredPhase);
    };
    int32_t x = headColumns(x0, x1, 2, column);
    for (const int32_t end = laneEnd(x1, w - 2); x + N <= end; x += N) {
        const U c = loadU<N>(s + x);
        const U far = loadU<N>(s + x - 2) + loadU<N>(s + x + 2);
        const V pair = divPow2<N>(V((loadU<N>(s + x - 1) + loadU<N>(s + x + 1)) << shift), 2);
        const V present = divPow2<N>(V((far + sixTimes<N>(c)) << shift), 4);
        store<N>(evenPlane + x, select<N>(odd, pair, present));
        store<N>(oddPlane + x, select<N>(odd, present, pair));
        store<N>(centred + x, select<N>(centredColumns, divPow2<N>(V((c + c) << shift), 2), pair));
    }
    tailColumns(x, x1, column);
}

// Columns x0..x1-1 of plane 4 of step D (greenLine's rules) over the
// green plane of step A: 2c at green sites (the even columns of a G B line,
// the odd ones of an R G line), h elsewhere.
template <int N>
KV_LANES_INLINE void greenLanes(int32_t *out, const int32_t *c, const int32_t *h, bool odd,
                                int32_t w, int32_t x0, int32_t x1) {
    using V = LaneVector<N>;
    const auto green = [&](int32_t x) {
        return ((x & 1) == 0) == odd ? kvWrap32(2 * int64_t(c[x])) : h[x];
    };
    // The green sites among the lanes from an odd column, and from an even
    // one.
    const V fromOdd = odd ? oddLanes<N>() : ~oddLanes<N>(), fromEven = ~fromOdd;
    const auto greenAt = [&](int32_t x, V sites) {
        const V t = load<N>(c + x);
        return select<N>(sites, addWrap<N>(t, t), load<N>(h + x));
    };
    const auto column = [&](int32_t x) {
        out[x] = x == 0 || x == w - 1
                     ? kvWrap32(2 * int64_t(green(x)))
                     : kvWrapDiv32(int64_t(green(x - 1)) + 2 * int64_t(green(x)) + green(x + 1), 2);
    };
    int32_t x = headColumns(x0, x1, 1, column);
    // The lanes' first column keeps its parity from vector to vector.
    const V here = (x & 1) != 0 ? fromOdd : fromEven, beside = ~here;
    for (const int32_t end = laneEnd(x1, w - 1); x + N <= end; x += N) {
        const V g = greenAt(x, here);
        store<N>(out + x, divPow2<N>(addWrap<N>(addWrap<N>(greenAt(x - 1, beside), addWrap<N>(g, g)),
                                                greenAt(x + 1, beside)),
                                     1));
    }
    tailColumns(x, x1, column);
}

// The columns of a chunk: the planes of a chunk are still in the first
// level cache when the blending reads them.
constexpr int32_t kChunkColumns = 256;

// The whole line chunk by chunk, each chunk's planes handed to afterChunk
// (x0, x1) once they hold their values.
template <int N, typename AfterChunk>
KV_LANES_INLINE void smoothLanes(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                 CircuitRows rows, bool odd, int32_t w, int32_t *scratch,
                                 AfterChunk afterChunk) {
    int32_t *v = scratch, *h = scratch + w;
    // Step A's planes 0 and 1 (and so step C's 7) hold 4h on a G B line
    // and v on an R G line, its planes 2 and 3 (and step C's 8) the other;
    // its plane 5 h on a G B line and 2c on an R G line, plane 6 the other.
    const Scaled fourH = {h, 2}, sum = {v, 0}, pair = {h, 0}, twice = {rows[2], 1};
    int32_t sourced = 0; // v and h hold the columns below it
    for (int32_t x0 = 0; x0 < w; x0 += kChunkColumns) {
        const int32_t x1 = w - x0 > kChunkColumns ? x0 + kChunkColumns : w;
        // A column's phase rules read two columns either side.
        const int32_t needed = w - x1 > 2 ? x1 + 2 : w;
        sourceLines<N>(rows, sourced, needed, v, h);
        sourced = needed;
        blendPhaseLine<N>(p[5], odd ? pair : twice, w, 0, x0, x1);
        blendPhaseLine<N>(p[6], odd ? twice : pair, w, 1, x0, x1);
        circuitPhaseLines<N>(odd ? fourH : sum, w, x0, x1, p[0], p[1], p[7], 0);
        circuitPhaseLines<N>(odd ? sum : fourH, w, x0, x1, p[2], p[3], p[8], 1);
        greenLanes<N>(p[4], rows[2], h, odd, w, x0, x1);
        afterChunk(x0, x1);
    }
}

struct NoBlend {
    void operator()(int32_t, int32_t) const {}
};

void smoothSse2(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows, bool odd,
                int32_t w, int32_t *scratch) {
    smoothLanes<4>(p, rows, odd, w, scratch, NoBlend());
}
KV_AVX2_TARGET void smoothAvx2(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                               CircuitRows rows, bool odd, int32_t w, int32_t *scratch) {
    smoothLanes<8>(p, rows, odd, w, scratch, NoBlend());
}

} // namespace smooth_lanes
#endif

} // namespace

void smoothCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                       bool odd, int32_t w, int32_t *scratch, KvLaneSet set) {
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2) return smooth_lanes::smoothAvx2(p, rows, odd, w, scratch);
    if (set == KvLaneSet::Sse2) return smooth_lanes::smoothSse2(p, rows, odd, w, scratch);
#endif
    (void)set;
    smoothPlain(p, rows, odd, w, scratch);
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

constexpr int32_t kLimit = 1 << 28;

// The lane-wise least and greatest, in the form the compiler makes one
// instruction of where the lane set has one.
template <int N> KV_LANES_INLINE LaneVector<N> minLanes(LaneVector<N> a, LaneVector<N> b) {
    return a < b ? a : b;
}
template <int N> KV_LANES_INLINE LaneVector<N> greatest(LaneVector<N> a, LaneVector<N> b) {
    return a > b ? a : b;
}
template <int N> KV_LANES_INLINE LaneVector<N> oppositeSigns(LaneVector<N> a, LaneVector<N> b) {
    return ((a < 0) & (b > 0)) | ((a > 0) & (b < 0));
}

// False, with nothing written, where a column's values leave the limits.
template <int N>
KV_LANES_INLINE bool columns(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                             const int32_t *diff, int32_t x, const BlendSettings &s) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const V d = load<N>(diff + x), r = load<N>(p[0] + x), b = load<N>(p[3] + x),
            g = load<N>(p[4] + x);
    V g1 = load<N>(p[1] + x), g2 = load<N>(p[2] + x);
    const V low = minLanes<N>(minLanes<N>(minLanes<N>(r, b), minLanes<N>(g, g1)), g2);
    const V high = greatest<N>(greatest<N>(greatest<N>(r, b), greatest<N>(g, g1)), g2);
    if (!noneSet<N>(~((d > INT32_MIN) & (low >= -kLimit) & (high <= kLimit)))) return false;
    // Step E: the measure, its weight, and R and B blended.
    const V magnitude = absLanes<N>(d);
    V measure = magnitude;
    if (s.mode != 1) {
        const V k = clampLanes<N>(g >> 8, 0, 64);
        const V low = magnitude >> 1;
        const V mid = mulWrap<N>(magnitude, 192 - 4 * k) >> 8;
        const V high = mulWrap<N>(magnitude, 192 - 2 * k) >> 9;
        measure = select<N>(k <= 16, low, select<N>(k <= 32, mid, high));
    }
    const V inTable = (measure >= 0) & (measure <= 255);
    V entry;
    if (s.ramp != nullptr) {
        const V start = splat<N>(s.ramp->start);
        const V rising = mulWrap<N>(subWrap<N>(measure, start), splat<N>(s.ramp->step)) >> 3;
        entry = select<N>(measure < start, splat<N>(0),
                          select<N>(measure < s.ramp->end, rising, splat<N>(32)));
    } else {
        entry = lookUp<N>(s.weights, measure & inTable);
    }
    const V w = select<N>(inTable, entry, splat<N>(32));
    const V ahead = d >= 0;
    const V towardR = select<N>(ahead, load<N>(p[5] + x), load<N>(p[7] + x));
    const V towardB = select<N>(ahead, load<N>(p[6] + x), load<N>(p[8] + x));
    store<N>(p[5] + x, clampLanes<N>(addWrap<N>(r, divPow2<N>(mulWrap<N>(V(U(towardR) - U(r)), w), 5)),
                                     -32768, 32767));
    store<N>(p[6] + x, clampLanes<N>(addWrap<N>(b, divPow2<N>(mulWrap<N>(V(U(towardB) - U(b)), w), 5)),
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
        g1 = select<N>(swap, g2, g1);
        g2 = select<N>(swap, t, g2);
    }
    const V da = r - g1, db = b - g2, rg = r - g, bg = b - g;
    const V e = absLanes<N>(rg) + absLanes<N>(bg);
    const V ca = r - g2, cb = b - g1;
    const V nearer = absLanes<N>(da) + absLanes<N>(db) < e;
    const V crossed = oppositeSigns<N>(ca, rg) & oppositeSigns<N>(cb, bg);
    const V swapped = absLanes<N>(ca) + absLanes<N>(cb) < e;
    const auto choose = [&](V a, V c, V own) {
        return select<N>(nearer, a,
                         select<N>(crossed, own,
                                   select<N>(swapped, c, minLanes<N>(minLanes<N>(a, c), own))));
    };
    store<N>(p[1] + x, choose(da, ca, rg));
    store<N>(p[2] + x, choose(db, cb, bg));
    return true;
}

} // namespace blend_lanes
#endif

// Steps E and F of one column.
inline void blendColumn(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], const int32_t *diff,
                        int32_t x, const BlendSettings &s) {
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

#ifdef KV_X86_SIMD
// The columns of whole vectors from x0 below x1, a vector whose values
// leave the lanes' limits by the plain loop; answers the first column not
// done.
template <int N>
KV_LANES_INLINE int32_t blendLanes(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                   const int32_t *diff, int32_t x0, int32_t x1,
                                   const BlendSettings &s) {
    int32_t x = x0;
    for (; x + N <= x1; x += N) {
        if (blend_lanes::columns<N>(p, diff, x, s)) continue;
        for (int32_t k = 0; k < N; ++k) blendColumn(p, diff, x + k, s);
    }
    return x;
}
int32_t blendSse2(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], const int32_t *diff,
                  int32_t w, const BlendSettings &s) {
    return blendLanes<4>(p, diff, 0, w, s);
}
KV_AVX2_TARGET int32_t blendAvx2(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                 const int32_t *diff, int32_t w, const BlendSettings &s) {
    return blendLanes<8>(p, diff, 0, w, s);
}

// Steps A to F chunk by chunk: each chunk blended (below blendWidth) as
// soon as its planes are smoothed.
template <int N> struct BlendChunk {
    int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes];
    const int32_t *diff;
    int32_t blendWidth;
    const BlendSettings &s;
    KV_LANES_INLINE void operator()(int32_t x0, int32_t x1) const {
        if (x1 > blendWidth) x1 = blendWidth;
        for (int32_t x = blendLanes<N>(p, diff, x0, x1, s); x < x1; ++x) blendColumn(p, diff, x, s);
    }
};
void circuitSse2(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                 bool odd, int32_t w, int32_t *scratch, const int32_t *diff, int32_t blendWidth,
                 const BlendSettings &s) {
    smooth_lanes::smoothLanes<4>(p, rows, odd, w, scratch, BlendChunk<4>{p, diff, blendWidth, s});
}
KV_AVX2_TARGET void circuitAvx2(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                                CircuitRows rows, bool odd, int32_t w, int32_t *scratch,
                                const int32_t *diff, int32_t blendWidth, const BlendSettings &s) {
    smooth_lanes::smoothLanes<8>(p, rows, odd, w, scratch, BlendChunk<8>{p, diff, blendWidth, s});
}
#endif

} // namespace

void blendCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], const int32_t *diff,
                      int32_t w, const BlendSettings &s, KvLaneSet set) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        x = blendAvx2(p, diff, w, s);
    else if (set == KvLaneSet::Sse2)
        x = blendSse2(p, diff, w, s);
#endif
    (void)set;
    for (; x < w; ++x) blendColumn(p, diff, x, s);
}

void blendCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], const int32_t *diff,
                      int32_t w, const BlendSettings &s, KvRowKernelForm form) {
    blendCircuitLine(p, diff, w, s, kvLaneSetOf(form));
}

void circuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                 bool odd, int32_t w, int32_t *scratch, const int32_t *diff, int32_t blendWidth,
                 const BlendSettings &s, KvLaneSet set) {
    if (blendWidth > w) blendWidth = w;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2) return circuitAvx2(p, rows, odd, w, scratch, diff, blendWidth, s);
    if (set == KvLaneSet::Sse2) return circuitSse2(p, rows, odd, w, scratch, diff, blendWidth, s);
#endif
    smoothCircuitLine(p, rows, odd, w, scratch, set);
    blendCircuitLine(p, diff, blendWidth, s, set);
}

} // namespace kv::img::jc2
