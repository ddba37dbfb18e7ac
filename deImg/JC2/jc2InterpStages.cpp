#include "JC2/jc2InterpStages.h"

#include "JC2/jc2DirectionWeights.h"
#include "older/aFilterStages.h"
#include "older/interpStages.h"
#include "older/rowLanes.h"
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
        buildDirectionWeights(weights_, settings_.interpValues.at(kWeightShiftByte),
                              settings_.interpValues.at(kWeightStartByte));
        weightsBuilt_ = true;
    }
    const int32_t w = width_ < wb->width() ? width_ : wb->width();
    for (int32_t y = first; y <= last; ++y) {
        Status result = smoothLine(*wb, y, w);
        if (result == status::Ok && vhDiff != nullptr) result = blendLine(*vhDiff, y, w);
        if (result != status::Ok) return result;
    }
    // The blending and the colour differences need VHDiff; the smoothing
    // has run without it.
    return vhDiff != nullptr ? status::Ok : status::MissingInput;
}

Status CInterpCircuitComp::smoothLine(CComponent &wb, int32_t y, int32_t w) {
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
    smoothCircuitLine(p, rows, oddLine(currentLine_ + y), w, scratch_);
    return status::Ok;
}

Status CInterpCircuitComp::blendLine(CComponent &vhDiff, int32_t y, int32_t w) {
    const int32_t *diff = vhDiff.LinePointer(y, 0);
    if (diff == nullptr) return status::MissingInput;
    if (vhDiff.width() < w) w = vhDiff.width();
    int32_t *p[kCircuitPlanes];
    for (int32_t k = 0; k < kCircuitPlanes; ++k) p[k] = LinePointer(y, k);
    const BlendSettings blend = {weights_, settings_.interpValues.at(kScalingModeByte),
                                 settings_.headValues.at(kExchangeSwitchByte) != 0,
                                 settings_.interpValues.at(kThresholdByte)};
    blendCircuitLine(p, diff, w, blend);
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
// Steps A to D by whole lines, four columns at a time in SSE2 lanes. Step
// A's seven planes take, each in the columns of its phase (the only ones
// read), one of four lines every column of which is worked alike: the
// vertical 1-6-1 sum v, four times the vertical pair (f), the pair h and
// twice the sample t; the green plane is t at green sites and h elsewhere.
// Sums wrap in unsigned lanes as the 32-bit register does; the divisions
// by powers of two truncate toward zero. Columns short of a whole vector
// and the two at each end take the plain rules.
namespace smooth_lanes {

using namespace older::row_lanes;

// Step A's lines.
struct SourceLines {
    int32_t *v, *f, *h, *t, *green;
};

inline void sourceColumn(CircuitRows rows, bool greenSite, const SourceLines &out, int32_t x) {
    const uint32_t c = uint32_t(rows[2][x]);
    const uint32_t h = uint32_t(rows[1][x]) + uint32_t(rows[3][x]);
    const uint32_t t = 2 * c;
    out.v[x] = int32_t(uint32_t(rows[0][x]) + 6 * c + uint32_t(rows[4][x]));
    out.f[x] = int32_t(4 * h);
    out.h[x] = int32_t(h);
    out.t[x] = int32_t(t);
    out.green[x] = int32_t(greenSite ? t : h);
}

void sourceLines(CircuitRows rows, bool odd, int32_t w, const SourceLines &out) {
    // Green sites: the even columns of a G B line, the odd ones of an R G
    // line.
    const Lanes greenSites = odd ? Lanes{-1, 0, -1, 0} : Lanes{0, -1, 0, -1};
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) {
        const Wraps c = Wraps(load(rows[2] + x));
        const Wraps h = Wraps(load(rows[1] + x)) + Wraps(load(rows[3] + x));
        const Wraps t = c + c;
        put(out.v + x, Lanes(Wraps(load(rows[0] + x)) + t + t + t + Wraps(load(rows[4] + x))));
        put(out.f + x, Lanes(h << 2));
        put(out.h + x, Lanes(h));
        put(out.t + x, Lanes(t));
        put(out.green + x, select(greenSites, Lanes(t), Lanes(h)));
    }
    for (; x < w; ++x) sourceColumn(rows, ((x & 1) == 0) == odd, out, x);
}

// Column x of a phase line (phaseLine's rules): present, (Far (s[x-2] +
// s[x+2]) + Centre s[x]) >> PresentShift, else (s[x-1] + s[x+1]) >>
// MissingShift, as divisions toward zero.
template <int64_t Far, int64_t Centre, int PresentShift, int MissingShift>
inline int32_t phaseColumn(const int32_t *s, int32_t w, int32_t x, bool present) {
    return present ? kvWrapDiv32(Far * neighbourPair(s, w, x, 2) + Centre * s[x], 1 << PresentShift)
                   : kvWrapDiv32(neighbourPair(s, w, x, 1), 1 << MissingShift);
}

// The columns a lane loop from 2 leaves: the first two, and from x on.
template <typename Column> inline void lineEnds(int32_t w, int32_t x, Column column) {
    for (int32_t e = 0; e < w && e < 2; ++e) column(e);
    for (x = x > 2 ? x : 2; x < w; ++x) column(x);
}

// Lanes of x, x+1, x+2, x+3 for x even: the even ones set.
inline Lanes evenColumns() { return Lanes{-1, 0, -1, 0}; }

// 6 s, 2 s.
inline Wraps sixTimes(Wraps s) { return (s << 2) + (s << 1); }

// One phase line of step B: planes 5 and 6 (1-6-1 / 4 present, the pair
// missing).
void blendPhaseLine(int32_t *out, const int32_t *s, int32_t w, int32_t phase) {
    const Lanes present = phase == 0 ? evenColumns() : ~evenColumns();
    int32_t x = 2;
    for (; x + 4 <= w - 2; x += 4) {
        const Wraps far = Wraps(load(s + x - 2)) + Wraps(load(s + x + 2));
        const Wraps near = Wraps(load(s + x - 1)) + Wraps(load(s + x + 1));
        const Lanes p = divPow2<2>(Lanes(far + sixTimes(Wraps(load(s + x)))));
        put(out + x, select(present, p, Lanes(near)));
    }
    lineEnds(w, x, [&](int32_t c) {
        out[c] = phaseColumn<1, 6, 2, 0>(s, w, c, (c & 1) == phase);
    });
}

// The three planes of steps C and D from one step-A line s: the plane
// present at even columns (1-6-1 / 16, else the pair / 4), the plane
// present at odd ones, and the step-C plane of phase centredPhase (2 s[x] /
// 4, else the pair / 4).
void circuitPhaseLines(const int32_t *s, int32_t w, int32_t *evenPlane, int32_t *oddPlane,
                       int32_t *centred, int32_t centredPhase) {
    const Lanes centredColumns = centredPhase == 0 ? evenColumns() : ~evenColumns();
    int32_t x = 2;
    for (; x + 4 <= w - 2; x += 4) {
        const Wraps c = Wraps(load(s + x));
        const Wraps far = Wraps(load(s + x - 2)) + Wraps(load(s + x + 2));
        const Lanes pair = divPow2<2>(Lanes(Wraps(load(s + x - 1)) + Wraps(load(s + x + 1))));
        const Lanes present = divPow2<4>(Lanes(far + sixTimes(c)));
        put(evenPlane + x, select(evenColumns(), present, pair));
        put(oddPlane + x, select(evenColumns(), pair, present));
        put(centred + x, select(centredColumns, divPow2<2>(Lanes(c + c)), pair));
    }
    lineEnds(w, x, [&](int32_t col) {
        const bool even = (col & 1) == 0;
        evenPlane[col] = phaseColumn<1, 6, 4, 2>(s, w, col, even);
        oddPlane[col] = phaseColumn<1, 6, 4, 2>(s, w, col, !even);
        centred[col] = phaseColumn<0, 2, 2, 2>(s, w, col, (col & 1) == centredPhase);
    });
}

// Plane 4 of step D (greenLine's rules).
void greenLanes(int32_t *out, const int32_t *g, int32_t w) {
    int32_t x = 1;
    for (; x + 4 <= w - 1; x += 4) {
        const Wraps c = Wraps(load(g + x));
        put(out + x,
            divPow2<1>(Lanes(Wraps(load(g + x - 1)) + c + c + Wraps(load(g + x + 1)))));
    }
    if (w <= 0) return;
    for (; x < w - 1; ++x) out[x] = kvWrapDiv32(int64_t(g[x - 1]) + 2 * int64_t(g[x]) + g[x + 1], 2);
    out[0] = kvWrap32(2 * int64_t(g[0]));
    out[w - 1] = kvWrap32(2 * int64_t(g[w - 1]));
}

void smoothLanes(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                 bool odd, int32_t w, int32_t *scratch) {
    const SourceLines a = {scratch, scratch + w, scratch + 2 * int64_t(w), scratch + 3 * int64_t(w),
                           scratch + 4 * int64_t(w)};
    sourceLines(rows, odd, w, a);
    // Step A's planes 0 and 1 (and so step C's 7) hold f on a G B line and
    // v on an R G line, its planes 2 and 3 (and step C's 8) the other; its
    // plane 5 h on a G B line and t on an R G line, plane 6 the other.
    const int32_t *first = odd ? a.f : a.v, *second = odd ? a.v : a.f;
    blendPhaseLine(p[5], odd ? a.h : a.t, w, 0);
    blendPhaseLine(p[6], odd ? a.t : a.h, w, 1);
    circuitPhaseLines(first, w, p[0], p[1], p[7], 0);
    circuitPhaseLines(second, w, p[2], p[3], p[8], 1);
    greenLanes(p[4], a.green, w);
}

} // namespace smooth_lanes
#endif

} // namespace

void smoothCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                       bool odd, int32_t w, int32_t *scratch, KvRowKernelForm form) {
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) return smooth_lanes::smoothLanes(p, rows, odd, w, scratch);
#endif
    (void)form;
    smoothPlain(p, rows, odd, w, scratch);
}

namespace {

#ifdef KV_X86_SIMD
// Four columns at a time in SSE2 lanes, as the plain loop: the measure's
// and the blend's products wrap in unsigned lanes as the 32-bit register
// does; the choices of step F are masks. Step F's differences and their
// sums are exact in 32 bits for planes within +-2^28 and a VHDiff above
// INT32_MIN, which the caller checks; the weights' lookup stays per column.
namespace blend_lanes {

using namespace older::row_lanes;

constexpr int32_t kLimit = 1 << 28;

inline Lanes inside(Lanes v) { return (v >= splat(-kLimit)) & (v <= splat(kLimit)); }
inline bool all(Lanes mask) { return _mm_movemask_epi8(__m128i(mask)) == 0xFFFF; }
inline Lanes minLanes(Lanes a, Lanes b) { return select(a < b, a, b); }
inline Lanes oppositeSigns(Lanes a, Lanes b) {
    const Lanes zero = splat(0);
    return ((a < zero) & (b > zero)) | ((a > zero) & (b < zero));
}

// False, with nothing written, where a column's values leave the limits.
inline bool fourColumns(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes],
                        const int32_t *diff, int32_t x, const BlendSettings &s) {
    const Lanes d = load(diff + x), r = load(p[0] + x), b = load(p[3] + x), g = load(p[4] + x);
    Lanes g1 = load(p[1] + x), g2 = load(p[2] + x);
    if (!all(d > splat(INT32_MIN)) ||
        !all(inside(r) & inside(b) & inside(g) & inside(g1) & inside(g2)))
        return false;
    // Step E: the measure, its weight, and R and B blended.
    const Lanes magnitude = absLanes(d);
    Lanes measure = magnitude;
    if (s.mode != 1) {
        const Lanes k = clampLanes(g >> 8, 0, 64);
        const Lanes low = magnitude >> 1;
        const Lanes mid = wrapMul(magnitude, splat(192) - 4 * k) >> 8;
        const Lanes high = wrapMul(magnitude, splat(192) - 2 * k) >> 9;
        measure = select(k <= splat(16), low, select(k <= splat(32), mid, high));
    }
    const Lanes inTable = (measure >= splat(0)) & (measure <= splat(255));
    const Lanes at = measure & inTable;
    Lanes weight = splat(0);
    for (int32_t i = 0; i < 4; ++i) weight[i] = s.weights[at[i]];
    weight = select(inTable, weight, splat(32));
    const Lanes ahead = d >= splat(0);
    const Lanes towardR = select(ahead, load(p[5] + x), load(p[7] + x));
    const Lanes towardB = select(ahead, load(p[6] + x), load(p[8] + x));
    put(p[5] + x,
        clampLanes(wrapAdd(r, divPow2<5>(wrapMul(Lanes(Wraps(towardR) - Wraps(r)), weight))),
                   -32768, 32767));
    put(p[6] + x,
        clampLanes(wrapAdd(b, divPow2<5>(wrapMul(Lanes(Wraps(towardB) - Wraps(b)), weight))),
                   -32768, 32767));
    // Step F: the colour differences against the green pair that fits.
    if (s.exchange) {
        // A threshold beyond 32 bits leaves nothing to exchange or
        // everything.
        const int64_t below = -s.threshold;
        const Lanes swap = below > INT32_MAX   ? splat(-1)
                           : below <= INT32_MIN ? splat(0)
                                                : d < splat(int32_t(below));
        const Lanes t = g1;
        g1 = select(swap, g2, g1);
        g2 = select(swap, t, g2);
    }
    const Lanes da = r - g1, db = b - g2, rg = r - g, bg = b - g;
    const Lanes e = absLanes(rg) + absLanes(bg);
    const Lanes ca = r - g2, cb = b - g1;
    const Lanes nearer = absLanes(da) + absLanes(db) < e;
    const Lanes crossed = oppositeSigns(ca, rg) & oppositeSigns(cb, bg);
    const Lanes swapped = absLanes(ca) + absLanes(cb) < e;
    const auto choose = [&](Lanes a, Lanes c, Lanes own) {
        return select(nearer, a,
                      select(crossed, own, select(swapped, c, minLanes(minLanes(a, c), own))));
    };
    put(p[1] + x, choose(da, ca, rg));
    put(p[2] + x, choose(db, cb, bg));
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

} // namespace

void blendCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], const int32_t *diff,
                      int32_t w, const BlendSettings &s, KvRowKernelForm form) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) {
        for (; x + 4 <= w; x += 4) {
            if (blend_lanes::fourColumns(p, diff, x, s)) continue;
            for (int32_t k = 0; k < 4; ++k) blendColumn(p, diff, x + k, s);
        }
    }
#endif
    (void)form;
    for (; x < w; ++x) blendColumn(p, diff, x, s);
}

} // namespace kv::img::jc2
