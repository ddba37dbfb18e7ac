#include "core/circuitLine.h"

#include "core/weightRampLanes.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kv::img::core::interp {

CircuitParams circuitParams(const PipelineParamBlock &p) {
    CircuitParams c{};
    c.phase = p[pp::interpPhase];
    c.detailOff = p[pp::interpDetailOff];
    c.columnPhase = p[pp::interpDetailColumnPhase];
    c.rowPhase = p[pp::interpDetailRowPhase];
    const int32_t select = p[pp::interpDetailShiftSelect];
    c.detailShift = select >= 0 && select <= 2 ? 3 - select : 0;
    c.levelScaleOff = p[pp::interpLevelScaleOff];
    c.differences = differenceParams(p);
    return c;
}

namespace {

bool odd(int64_t v) { return (v & 1) != 0; }

// Step E's running values v, w and b: column x at line[x - base].
struct RunningPlanes {
    int32_t *vv, *ww, *bb;
    int32_t base;
};

// The last step of one column: the direction- and level-adaptive R and B
// and the low-pass signal (step E's end) and the colour differences
// (step F), from the planes of steps B to E.
class Blend {
public:
    Blend(const CircuitLineIo &io, const WorkLines &work, const CircuitParams &p,
          const RampWeights &weights, const RunningPlanes &running)
        : io_(io), p_(p), weights_(weights.table), rowDetail_((odd(io.y) ? 1 : 0) == p.rowPhase),
          detail_(p.detailOff != 1) {
        for (int k = 0; k < 5; ++k) d_[k] = work.Line(StepD + k);
        b5_ = work.Line(StepB);
        b6_ = work.Line(StepB + 1);
        c7_ = work.Line(StepC);
        c8_ = work.Line(StepC + 1);
        vv_ = running.vv;
        ww_ = running.ww;
        bb_ = running.bb;
        base_ = running.base;
    }

    void Column(int32_t x) const {
        const int32_t *const *d = d_;
        // The running planes at the column's place in them.
        const int32_t *vv = vv_ + (x - base_), *ww = ww_ + (x - base_), *bb = bb_ + (x - base_);
        const CircuitParams &p = p_;
        const int32_t lg = std::clamp(kvShiftRight(d[4][x], 8), 0, 64);
        const int32_t low = ((vv[-1] + 2 * vv[0] + vv[1]) >> 1) & 0x3FFF;
        const int32_t k18 = kvWrapBits(2 * ww[0] - ww[-1] - ww[1], 18);
        const int32_t m18 = kvWrapBits(bb[-2] + 4 * bb[-1] + 6 * bb[0] + 4 * bb[1] + bb[2], 18);
        const int32_t kk = std::clamp(kvShiftRight(k18, uint32_t(p.detailShift)), -16384, 16383);
        const int32_t mm = std::clamp(kvShiftRight(m18, uint32_t(p.detailShift)), -16384, 16383);
        const bool columnDetail = (x & 1) == p.columnPhase;
        const int32_t kR = detail_ && columnDetail ? kk : 0;
        const int32_t kB = detail_ && !columnDetail ? kk : 0;
        const int32_t mR = detail_ && rowDetail_ ? mm : 0, mB = detail_ && !rowDetail_ ? mm : 0;
        const int32_t dir = io_.dirE[x];
        const int32_t i = weightIndex(std::abs(int64_t{dir}), lg, p.levelScaleOff);
        const int32_t s = i > 255 ? kFullWeight : weights_[i];
        const int32_t r0 = d[0][x], b0 = d[3][x];
        const int32_t r1 = dir < 0 ? c7_[x] + kR : b5_[x] + mR;
        const int32_t b1 = dir < 0 ? c8_[x] + kB : b6_[x] + mB;
        io_.out[5][x] = std::clamp(r0 + s * (r1 - r0) / 32, -32768, 32767);
        io_.out[6][x] = std::clamp(b0 + s * (b1 - b0) / 32, -32768, 32767);
        io_.out[4][x] = low;
        io_.out[0][x] = r0;
        io_.out[3][x] = b0;
        const Differences c =
            colourDifferences(d[0][x], d[1][x], d[2][x], d[3][x], low, io_.dirF[x], p.differences);
        io_.out[1][x] = c.red;
        io_.out[2][x] = c.blue;
        io_.out[7][x] = c7_[x];
        io_.out[8][x] = c8_[x];
    }

    const CircuitLineIo &io_;
    const CircuitParams &p_;
    const uint8_t *weights_;
    const bool rowDetail_, detail_;
    const int32_t *d_[5], *b5_, *b6_, *c7_, *c8_, *vv_, *ww_, *bb_;
    int32_t base_;
};

// The columns beyond l that steps B to D read of step A's planes.
constexpr int32_t kStepAReach = 6;

void circuitLinePlain(const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                      const CircuitParams &p, const RampWeights &weights) {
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
    const Blend blend(io, work, p, weights, {vv, ww, bb, 0});
    for (int32_t x = f; x <= l; ++x) blend.Column(x);
}

// --- The lane form. Each output is the plain form's; the lanes keep step
// A as two planes (the sums fv of the five lines and sv of the two
// neighbours; the centre line stands in for its own plane) from which
// every one of the seven planes is read, work out steps B to D at the
// blend's columns instead of in planes of their own, and run the line in
// chunks of columns, so that the planes a chunk reads stay in the nearest
// cache. ---

// Step A's seven planes as the plain form lays them out, at a column x of
// f - 1..l + 2: from fv, sv and the centre line by the line's and the
// column's parity. Left of f only the odd columns' planes are read, which
// hold 0 there.
struct StepAPlanes {
    const int32_t *fv, *sv; // column x at fv[x - base]
    int32_t base;
    const int32_t *centre;
    bool oddLine;
    int32_t f;

    int32_t operator()(int plane, int32_t x) const {
        if (x < f) return 0;
        const int32_t fx = fv[x - base], sx = sv[x - base];
        const int32_t p = oddLine ? 4 * sx : fx, q = oddLine ? fx : 4 * sx;
        const int32_t twice = 2 * centre[x];
        const int32_t xv = oddLine ? twice : sx, yv = oddLine ? sx : twice;
        const bool oddColumn = odd(x);
        switch (plane) {
        case 0: return oddColumn ? 0 : p;
        case 1: return oddColumn ? p : 0;
        case 2: return oddColumn ? 0 : q;
        case 3: return oddColumn ? q : 0;
        case 4: return oddColumn ? yv : xv;
        case 5: return oddColumn ? 0 : yv;
        default: return oddColumn ? xv : 0;
        }
    }
};

// Steps B, C and D at one column m of f..l, into the planes the blend's
// column reads (B and C as the plain form has them at f, at e and between;
// D at f and past it).
void stepsBCDColumn(const StepAPlanes &a, int32_t e, int32_t m, const WorkLines &work) {
    int32_t *b5 = work.Line(StepB), *b6 = work.Line(StepB + 1);
    int32_t *c7 = work.Line(StepC), *c8 = work.Line(StepC + 1);
    const int32_t f = a.f;
    if (m == f) {
        b5[m] = (6 * a(5, m) + 2 * a(5, m + 2)) / 4;
        b6[m] = 8 * a(6, m + 1) / 4;
        c7[m] = 2 * a(0, m) / 4;
        c8[m] = 2 * a(3, m + 1) / 4;
    } else if (m == e) {
        b6[m] = (2 * a(6, m - 2) + 6 * a(6, m)) / 4;
        b5[m] = 8 * a(5, m - 1) / 4;
        c7[m] = (2 * a(0, m) - 2) / 4;
        c8[m] = 2 * a(3, m) / 4;
    } else if (odd(m)) {
        b5[m] = 4 * (a(5, m - 1) + a(5, m + 1)) / 4;
        b6[m] = (a(6, m - 2) + 6 * a(6, m) + a(6, m + 2)) / 4;
        c7[m] = (a(0, m - 1) + a(0, m + 1)) / 4;
        c8[m] = 2 * a(3, m) / 4;
    } else {
        b5[m] = (a(5, m - 2) + 6 * a(5, m) + a(5, m + 2)) / 4;
        b6[m] = 4 * (a(6, m - 1) + a(6, m + 1)) / 4;
        c7[m] = 2 * a(0, m) / 4;
        c8[m] = (a(3, m - 1) + a(3, m + 1)) / 4;
    }
    int32_t *d[5];
    for (int k = 0; k < 5; ++k) d[k] = work.Line(StepD + k);
    if (m == f) {
        d[0][m] = (6 * a(0, m) + 2 * a(0, m + 2)) / 16;
        d[2][m] = (6 * a(2, m) + 2 * a(2, m + 2)) / 16;
        d[1][m] = 8 * a(1, m + 1) / 16;
        d[3][m] = 8 * a(3, m + 1) / 16;
        d[4][m] = 2 * a(4, m);
        return;
    }
    for (int q = 0; q < 4; ++q) {
        const int32_t pair = 4 * (a(q, m - 1) + a(q, m + 1)) / 16;
        const int32_t own = (a(q, m - 2) + 6 * a(q, m) + a(q, m + 2)) / 16;
        // R and G2 hold values on even columns, G1 and B on odd ones.
        d[q][m] = odd(m) == (q % 2 == 0) ? pair : own;
    }
    d[4][m] = (a(4, m - 1) + 2 * a(4, m) + a(4, m + 1)) / 2;
}

// Step E's running values at column j.
void stepEColumn(const int32_t *const in[5], bool centreEven, const RunningPlanes &r, int32_t j) {
    const bool centre = ((j & 1) == 0) == centreEven;
    const int32_t ce = centre ? in[2][j] : 0, a2 = centre ? in[4][j] : 0;
    const int32_t c2 = centre ? in[0][j] : 0;
    const int32_t u = centre ? 0 : in[1][j], dn = centre ? 0 : in[3][j];
    r.vv[j - r.base] = int32_t(uint32_t(2 * ce + dn + u) & 0x3FFFu);
    r.ww[j - r.base] = int32_t(uint32_t(a2 + 4 * u + 6 * ce + 4 * dn + c2) & 0xFFFFu);
    r.bb[j - r.base] = kvWrapBits(2 * ce - dn - u, 14);
}

// The whole of a working line from its first margin column: room for a
// chunk of the lane form (its columns and 16 more) or for a line whose span
// is no longer.
int32_t *chunkPlane(const WorkLines &work, int32_t line) {
    return work.Line(line) - WorkLines::kMargin;
}

#ifdef KV_X86_SIMD
using namespace kv::lanes;

// A choice of the colour-difference step over lanes whose test is 0 or 1:
// all ones where it is taken (the test, inverted, cleared or forced).
template <int N> struct ChoiceLanes {
    const bool force, disable, invert;
    explicit ChoiceLanes(const Choice &c)
        : force((c.force & 1) != 0), disable((c.disable & 1) != 0), invert((c.invert & 1) != 0) {}
    KV_LANES_INLINE LaneVector<N> operator()(LaneVector<N> test) const {
        if (force) return splat<N>(-1);
        if (disable) return LaneVector<N>{};
        return invert ? test - 1 : -test;
    }
};

template <int N> KV_LANES_INLINE LaneVector<N> magnitudeLanes(LaneVector<N> v) {
    return v ^ (v >> 31);
}

// One line in lanes. The vector blocks of a step start at an even column
// (a lane's column parity is its index's) and follow each other from the
// step's first column, so that a step's later run starts on a block.
template <int N> class CircuitLanes {
    using V = LaneVector<N>;

public:
    // Columns a chunk gives the blend: the chunk's planes (two of step A,
    // three of step E) stay well inside the first-level cache.
    static constexpr int32_t kChunk = 256;

    KV_LANES_INLINE CircuitLanes(const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                                 const CircuitParams &p, const RampWeights &weights)
        : io_(io), work_(work), p_(p), weights_(weights), ramp_(weights.ramp), f_(span.first),
          l_(span.last), e_(f_ + 2 * ((l_ - f_) >> 1) + 1), oddLine_(odd(io.y)),
          centreEven_(!odd(io.y + p.phase)), fv_(chunkPlane(work, StepA)),
          sv_(chunkPlane(work, StepA + 1)), vv_(chunkPlane(work, Running)),
          ww_(chunkPlane(work, Running + 1)), bb_(chunkPlane(work, Running + 2)),
          shift_(p.detailShift), levelScaled_(p.levelScaleOff != 1),
          belowThreshold_(-p.differences.directionThreshold), cross_(p.differences.cross),
          luma_(p.differences.luma), direct_(p.differences.direct) {
        // The detail terms by the column's and the line's phase.
        const bool detail = p.detailOff != 1;
        const bool rowDetail = (oddLine_ ? 1 : 0) == p.rowPhase;
        const V odd = oddLanes<N>();
        columnDetail_ = !detail ? V{} : p.columnPhase == 0 ? ~odd : p.columnPhase == 1 ? odd : V{};
        otherColumns_ = detail ? ~columnDetail_ : V{};
        rowAll_ = splat<N>(detail && rowDetail ? -1 : 0);
        rowNone_ = splat<N>(detail && !rowDetail ? -1 : 0);
    }

    KV_LANES_INLINE void Line() {
        // Step A reaches two columns past the blend's, step E too; the
        // blend's vectors run from f + 2 up to e - 1, before step B's and
        // C's last column. A chunk's planes start 8 columns before it.
        const int32_t lastA = l_ + 2, lastE = l_ + 2, vectorsEnd = e_ - 1;
        int32_t nextA = f_, nextE = f_ - 2, x = f_ + 2;
        for (int32_t chunk = f_ + 2; chunk == f_ + 2 || chunk <= vectorsEnd; chunk += kChunk) {
            const int32_t chunkEnd = std::min(chunk + kChunk - 1, vectorsEnd);
            // The planes of the chunk's columns and two either side (f - 2
            // to f + 3 for the first chunk's columns f and f + 1).
            const bool firstChunk = chunk == f_ + 2;
            const int32_t reach = std::max(chunkEnd, firstChunk ? f_ + 1 : chunkEnd) + 2;
            base_ = chunk - 8;
            nextA = RunStepA(firstChunk ? f_ : chunk - 2, std::min(reach, lastA));
            nextE = RunStepE(firstChunk ? f_ - 2 : chunk - 2, std::min(reach, lastE));
            if (firstChunk) Columns(f_, std::min(f_ + 1, l_));
            for (; x + N - 1 <= chunkEnd; x += N) {
                if (oddLine_)
                    BlendBlock<true>(x);
                else
                    BlendBlock<false>(x);
            }
        }
        // The columns past the vectors, in the last chunk's planes.
        RunStepA(nextA, lastA);
        RunStepE(nextE, lastE);
        Columns(x, l_);
    }

private:
    // Columns from..to one at a time.
    KV_LANES_INLINE void Columns(int32_t from, int32_t to) const {
        const StepAPlanes planes{fv_, sv_, base_, io_.in[2], oddLine_, f_};
        const Blend blend(io_, work_, p_, weights_, RunningAt());
        for (int32_t m = from; m <= to; ++m) {
            stepsBCDColumn(planes, e_, m, work_);
            blend.Column(m);
        }
    }

    RunningPlanes RunningAt() const { return {vv_, ww_, bb_, base_}; }

    // Step A's two planes over from..to (blocks while whole ones fit);
    // answers the next column.
    KV_LANES_INLINE int32_t RunStepA(int32_t x, int32_t to) {
        const int32_t *up2 = io_.in[0], *up = io_.in[1], *mid = io_.in[2], *down = io_.in[3],
                      *down2 = io_.in[4];
        for (; x + N - 1 <= to; x += N) {
            const V sv = load<N>(up + x) + load<N>(down + x);
            store<N>(sv_ + (x - base_), sv);
            store<N>(fv_ + (x - base_),
                     load<N>(up2 + x) + 6 * load<N>(mid + x) + load<N>(down2 + x));
        }
        for (; x <= to; ++x) {
            sv_[x - base_] = up[x] + down[x];
            fv_[x - base_] = up2[x] + 6 * mid[x] + down2[x];
        }
        return std::max(x, to + 1);
    }

    // Step E's running values over from..to; the lanes' centre columns by
    // the parity of the first.
    KV_LANES_INLINE int32_t RunStepE(int32_t j, int32_t to) {
        const int32_t *up2 = io_.inE[0], *up = io_.inE[1], *mid = io_.inE[2], *down = io_.inE[3],
                      *down2 = io_.inE[4];
        const V centre = centreEven_ == !odd(j) ? ~oddLanes<N>() : oddLanes<N>();
        for (; j + N - 1 <= to; j += N) {
            const V ce = load<N>(mid + j) & centre, a2 = load<N>(down2 + j) & centre;
            const V c2 = load<N>(up2 + j) & centre;
            const V u = load<N>(up + j) & ~centre, dn = load<N>(down + j) & ~centre;
            store<N>(vv_ + (j - base_), (2 * ce + dn + u) & 0x3FFF);
            store<N>(ww_ + (j - base_), (a2 + 4 * u + 6 * ce + 4 * dn + c2) & 0xFFFF);
            store<N>(bb_ + (j - base_), wrapBits<N>(2 * ce - dn - u, 14));
        }
        for (; j <= to; ++j) stepEColumn(io_.inE, centreEven_, RunningAt(), j);
        return std::max(j, to + 1);
    }

    // Steps B to D, the blend and the colour differences of the block at x
    // (past f + 1 and before e). On an odd line step A's planes P (R) and Q
    // (G2) are 4 sv and fv, X (G1 and B's sum) and Y twice the centre and
    // sv; on an even line the other way round.
    template <bool OddLine> KV_LANES_INLINE void BlendBlock(int32_t x) {
        const V odd = oddLanes<N>();
        const int32_t *fv = fv_ + (x - base_), *sv = sv_ + (x - base_), *mid = io_.in[2] + x;
        V fw[5], sw[5], cw[5]; // columns x - 2..x + 2
        for (int k = 0; k < 5; ++k) {
            fw[k] = load<N>(fv + k - 2);
            sw[k] = load<N>(sv + k - 2);
            cw[k] = 2 * load<N>(mid + k - 2);
        }
        const auto pairOf = [](const V *w, int32_t scale) { return scale * (w[1] + w[3]); };
        const auto ownOf = [](const V *w, int32_t scale) {
            return scale * (w[0] + 6 * w[2] + w[4]);
        };
        // P, Q, X and Y as their pair sums (columns x - 1 and x + 1), own
        // sums (x - 2, 6 x, x + 2) and centres.
        const V *pw = OddLine ? sw : fw, *qw = OddLine ? fw : sw;
        const int32_t ps = OddLine ? 4 : 1, qs = OddLine ? 1 : 4;
        const V *xw = OddLine ? cw : sw, *yw = OddLine ? sw : cw;
        const V pPair = pairOf(pw, ps), pOwn = ownOf(pw, ps), pMid = ps * pw[2];
        const V qPair = pairOf(qw, qs), qOwn = ownOf(qw, qs), qMid = qs * qw[2];
        const V xPair = xw[1] + xw[3], xOwn = xw[0] + 6 * xw[2] + xw[4];
        const V yPair = yw[1] + yw[3], yOwn = yw[0] + 6 * yw[2] + yw[4];
        // Step D: R and G2 on even columns, G1 and B on odd ones; the green
        // sum from X at even and Y at odd columns.
        const V r0 = divPow2<N>(select<N>(odd, 4 * pPair, pOwn), 4);
        const V g1 = divPow2<N>(select<N>(odd, pOwn, 4 * pPair), 4);
        const V g2 = divPow2<N>(select<N>(odd, 4 * qPair, qOwn), 4);
        const V b0 = divPow2<N>(select<N>(odd, qOwn, 4 * qPair), 4);
        const V green = select<N>(odd, xPair, yPair) + 2 * select<N>(odd, yw[2], xw[2]);
        const V d4 = divPow2<N>(green, 1);
        // Steps B and C.
        const V b5 = select<N>(odd, yPair, divPow2<N>(yOwn, 2));
        const V b6 = select<N>(odd, divPow2<N>(xOwn, 2), xPair);
        const V c7 = divPow2<N>(select<N>(odd, pPair, 2 * pMid), 2);
        const V c8 = divPow2<N>(select<N>(odd, 2 * qMid, qPair), 2);

        const V columnDetail = columnDetail_, otherColumns = otherColumns_;
        const V rowAll = rowAll_, rowNone = rowNone_;
        const int32_t shift = shift_;
        // The running planes at the block's place in them.
        const int32_t *vv = vv_ + (x - base_), *ww = ww_ + (x - base_), *bb = bb_ + (x - base_);

        const V lg = clampLanes<N>(d4 >> 8, 0, 64);
        const V low = ((load<N>(vv - 1) + 2 * load<N>(vv) + load<N>(vv + 1)) >> 1) & 0x3FFF;
        const V k18 = wrapBits<N>(2 * load<N>(ww) - load<N>(ww - 1) - load<N>(ww + 1), 18);
        const V m18 = wrapBits<N>(load<N>(bb - 2) + 4 * load<N>(bb - 1) + 6 * load<N>(bb) +
                                      4 * load<N>(bb + 1) + load<N>(bb + 2),
                                  18);
        const V kk = clampLanes<N>(k18 >> shift, -16384, 16383);
        const V mm = clampLanes<N>(m18 >> shift, -16384, 16383);
        const V dir = load<N>(io_.dirE + x);
        // The weight index: |dir| held to 65535, scaled by the level.
        const V sign = dir >> 31;
        const V absolute = subWrap<N>(dir ^ sign, sign);
        const V g = select<N>(V(ULaneVector<N>(absolute) > 65535u), splat<N>(65535), absolute);
        V index = g;
        if (levelScaled_) {
            const V low16 = g >> 1;
            const V low32 = mulWrap<N>(192 - 4 * lg, g) >> 8;
            const V high = mulWrap<N>(192 - 2 * lg, g) >> 9;
            index = select<N>(lg <= 16, low16, select<N>(lg <= 32, low32, high));
        }
        // The index is never negative: past the table, the whole weight.
        const V s = select<N>(index > 255, splat<N>(kFullWeight), ramp_(index));
        const V back = dir < 0;
        const V r1 = select<N>(back, c7 + (kk & columnDetail), b5 + (mm & rowAll));
        const V b1 = select<N>(back, c8 + (kk & otherColumns), b6 + (mm & rowNone));
        int32_t *const *out = io_.out;
        store<N>(out[5] + x,
                 clampLanes<N>(r0 + divPow2<N>(mulWrap<N>(s, r1 - r0), 5), -32768, 32767));
        store<N>(out[6] + x,
                 clampLanes<N>(b0 + divPow2<N>(mulWrap<N>(s, b1 - b0), 5), -32768, 32767));
        store<N>(out[4] + x, low);
        store<N>(out[0] + x, r0);
        store<N>(out[3] + x, b0);
        store<N>(out[7] + x, c7);
        store<N>(out[8] + x, c8);

        // Step F.
        const V horizontal = load<N>(io_.dirF + x) < belowThreshold_;
        const V g1b = g1 - b0, g2b = g2 - b0, rg1 = r0 - g1, rg2 = r0 - g2;
        const V pb = select<N>(horizontal, g1b, g2b), qb = select<N>(horizontal, g2b, g1b);
        const V pr = select<N>(horizontal, rg2, rg1), qr = select<N>(horizontal, rg1, rg2);
        const V lb = low - b0, rl = r0 - low;
        const V cb = select<N>(magnitudeLanes<N>(g2b) < magnitudeLanes<N>(g1b), g2b, g1b);
        V bd = select<N>(magnitudeLanes<N>(cb) < magnitudeLanes<N>(lb), cb, lb);
        const V cr = select<N>(magnitudeLanes<N>(rg2) < magnitudeLanes<N>(rg1), rg2, rg1);
        V rd = select<N>(magnitudeLanes<N>(cr) < magnitudeLanes<N>(rl), cr, rl);
        const V levels = magnitudeLanes<N>(rl) + magnitudeLanes<N>(lb);
        const V s1 = ((magnitudeLanes<N>(qr) + magnitudeLanes<N>(qb) - levels) >> 15) & 1;
        const V s2 = ((magnitudeLanes<N>(pr) + magnitudeLanes<N>(pb) - levels) >> 15) & 1;
        const V o = V((ULaneVector<N>(qr ^ rl) >> 14) & (ULaneVector<N>(qb ^ lb) >> 14) & 1u);
        const V cross = cross_(s1), luma = luma_(o);
        bd = select<N>(luma, lb, select<N>(cross, qb, bd));
        rd = select<N>(luma, rl, select<N>(cross, qr, rd));
        const V direct = direct_(s2);
        store<N>(out[1] + x, select<N>(direct, pr, rd) & ~3);
        store<N>(out[2] + x, select<N>(direct, pb, bd) & ~3);
    }

    const CircuitLineIo &io_;
    const WorkLines &work_;
    const CircuitParams &p_;
    const RampWeights &weights_;
    const RampLanes<N> ramp_;
    const int32_t f_, l_, e_;
    const bool oddLine_, centreEven_;
    // A chunk's planes of steps A and E, column x at [x - base_]: the
    // start of working lines, as long as a chunk and 16 columns, which every
    // chunk reuses.
    int32_t *const fv_, *const sv_, *const vv_, *const ww_, *const bb_;
    int32_t base_ = 0;
    // The settings of the blend and the colour differences, read once a line.
    const int32_t shift_;
    const bool levelScaled_;
    const int32_t belowThreshold_;
    const ChoiceLanes<N> cross_, luma_, direct_;
    V columnDetail_, otherColumns_, rowAll_, rowNone_;
};
#endif

// The whole line in one form: the lanes answer the column past the span,
// and the plain form works the line unless they did.
struct CircuitLineKernel {
    static void plain(int32_t x, const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                      const CircuitParams &p, const RampWeights &weights) {
        if (x <= span.last) circuitLinePlain(io, span, work, p, weights);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t, const CircuitLineIo &io, ColumnSpan span,
                                         const WorkLines &work, const CircuitParams &p,
                                         const RampWeights &weights) {
        CircuitLanes<N>(io, span, work, p, weights).Line();
        return span.last + 1;
    }
#endif
};

} // namespace

void circuitLine(const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                 const CircuitParams &params, const RampWeights &weights, KvLaneSet lanes) {
    kv::lanes::run<CircuitLineKernel>(lanes, span.first, io, span, work, params, weights);
}

} // namespace kv::img::core::interp
