#include "core/circuitLine.h"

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

// The last step of one column: the direction- and level-adaptive R and B
// and the low-pass signal (step E's end) and the colour differences
// (step F), from the planes of steps B to E.
class Blend {
public:
    Blend(const CircuitLineIo &io, const WorkLines &work, const CircuitParams &p,
          const uint8_t *weights)
        : io_(io), p_(p), weights_(weights), rowDetail_((odd(io.y) ? 1 : 0) == p.rowPhase),
          detail_(p.detailOff != 1) {
        for (int k = 0; k < 5; ++k) d_[k] = work.Line(StepD + k);
        b5_ = work.Line(StepB);
        b6_ = work.Line(StepB + 1);
        c7_ = work.Line(StepC);
        c8_ = work.Line(StepC + 1);
        vv_ = work.Line(Running);
        ww_ = work.Line(Running + 1);
        bb_ = work.Line(Running + 2);
    }

    void Column(int32_t x) const {
        const int32_t *const *d = d_;
        const int32_t *vv = vv_, *ww = ww_, *bb = bb_;
        const CircuitParams &p = p_;
        const int32_t lg = std::clamp(kvShiftRight(d[4][x], 8), 0, 64);
        const int32_t low = ((vv[x - 1] + 2 * vv[x] + vv[x + 1]) >> 1) & 0x3FFF;
        const int32_t k18 = kvWrapBits(2 * ww[x] - ww[x - 1] - ww[x + 1], 18);
        const int32_t m18 =
            kvWrapBits(bb[x - 2] + 4 * bb[x - 1] + 6 * bb[x] + 4 * bb[x + 1] + bb[x + 2], 18);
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
    }

    const CircuitLineIo &io_;
    const CircuitParams &p_;
    const uint8_t *weights_;
    const bool rowDetail_, detail_;
    const int32_t *d_[5], *b5_, *b6_, *c7_, *c8_, *vv_, *ww_, *bb_;
};

// The columns beyond l that steps B to D read of step A's planes.
constexpr int32_t kStepAReach = 6;

void circuitLinePlain(const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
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
    const Blend blend(io, work, p, weights);
    for (int32_t x = f; x <= l; ++x) blend.Column(x);
    const size_t bytes = size_t(l - f + 1) * sizeof(int32_t);
    std::memcpy(io.out[7] + f, c7 + f, bytes);
    std::memcpy(io.out[8] + f, c8 + f, bytes);
}

// --- The lane form. Every step runs over the same columns as the plain
// form, the vector blocks starting at even columns so that a lane's column
// parity is its index's; the columns that fill no whole block take the
// step's arithmetic one column at a time. ---

// Step A at one column of either parity (see the pair loop of the plain form).
void stepAColumn(const int32_t *const in[5], bool oddLine, int32_t *const a[7], int32_t x) {
    const int32_t ce = in[2][x], sv = in[1][x] + in[3][x];
    const int32_t fv = in[0][x] + 6 * ce + in[4][x];
    const int32_t pv = oddLine ? 4 * sv : fv, qv = oddLine ? fv : 4 * sv;
    const int32_t xv = oddLine ? 2 * ce : sv, yv = oddLine ? sv : 2 * ce;
    const bool oddColumn = odd(x);
    a[0][x] = oddColumn ? 0 : pv;
    a[1][x] = oddColumn ? pv : 0;
    a[2][x] = oddColumn ? 0 : qv;
    a[3][x] = oddColumn ? qv : 0;
    a[4][x] = oddColumn ? yv : xv;
    a[5][x] = oddColumn ? 0 : yv;
    a[6][x] = oddColumn ? xv : 0;
}

// Steps B and C at a column m past the first and before the last.
void stepsBCColumn(int32_t *const a[7], int32_t *b5, int32_t *b6, int32_t *c7, int32_t *c8,
                   int32_t m) {
    const int32_t *s5 = a[5], *s6 = a[6], *s0 = a[0], *s3 = a[3];
    if (odd(m)) {
        b5[m] = 4 * (s5[m - 1] + s5[m + 1]) / 4;
        b6[m] = (s6[m - 2] + 6 * s6[m] + s6[m + 2]) / 4;
        c7[m] = (s0[m - 1] + s0[m + 1]) / 4;
        c8[m] = 2 * s3[m] / 4;
    } else {
        b5[m] = (s5[m - 2] + 6 * s5[m] + s5[m + 2]) / 4;
        b6[m] = 4 * (s6[m - 1] + s6[m + 1]) / 4;
        c7[m] = 2 * s0[m] / 4;
        c8[m] = (s3[m - 1] + s3[m + 1]) / 4;
    }
}

// Step D at a column m past the first.
void stepDColumn(int32_t *const a[7], int32_t *const d[5], int32_t m) {
    for (int q = 0; q < 4; ++q) {
        const int32_t *s = a[q];
        const int32_t pair = 4 * (s[m - 1] + s[m + 1]) / 16;
        const int32_t own = (s[m - 2] + 6 * s[m] + s[m + 2]) / 16;
        // R and G2 hold values on even columns, G1 and B on odd ones.
        d[q][m] = odd(m) == (q % 2 == 0) ? pair : own;
    }
    const int32_t *g = a[4];
    d[4][m] = (g[m - 1] + 2 * g[m] + g[m + 1]) / 2;
}

// Step E's running values at column j.
void stepEColumn(const int32_t *const in[5], bool centreEven, int32_t *vv, int32_t *ww, int32_t *bb,
                 int32_t j) {
    const bool centre = ((j & 1) == 0) == centreEven;
    const int32_t ce = centre ? in[2][j] : 0, a2 = centre ? in[4][j] : 0;
    const int32_t c2 = centre ? in[0][j] : 0;
    const int32_t u = centre ? 0 : in[1][j], dn = centre ? 0 : in[3][j];
    vv[j] = int32_t(uint32_t(2 * ce + dn + u) & 0x3FFFu);
    ww[j] = int32_t(uint32_t(a2 + 4 * u + 6 * ce + 4 * dn + c2) & 0xFFFFu);
    bb[j] = kvWrapBits(2 * ce - dn - u, 14);
}

#ifdef KV_X86_SIMD
using namespace kv::lanes;

// A choice of the colour-difference step over lanes whose test is 0 or 1:
// all ones where it is taken.
template <int N> KV_LANES_INLINE LaneVector<N> chosen(const Choice &c, LaneVector<N> test) {
    if ((c.force & 1) != 0) return splat<N>(-1);
    if ((c.disable & 1) != 0) return LaneVector<N>{};
    return (c.invert & 1) != 0 ? test - 1 : -test;
}

template <int N> KV_LANES_INLINE LaneVector<N> magnitudeLanes(LaneVector<N> v) {
    return v ^ (v >> 31);
}

template <int N>
KV_LANES_INLINE void circuitLineLanes(const CircuitLineIo &io, ColumnSpan span,
                                      const WorkLines &work, const CircuitParams &p,
                                      const uint8_t *weights) {
    using V = LaneVector<N>;
    const int32_t f = span.first, l = span.last;
    int32_t *a[7], *b5 = work.Line(StepB), *b6 = work.Line(StepB + 1);
    int32_t *c7 = work.Line(StepC), *c8 = work.Line(StepC + 1), *d[5];
    for (int k = 0; k < 7; ++k) a[k] = work.Line(StepA + k);
    for (int k = 0; k < 5; ++k) d[k] = work.Line(StepD + k);
    const V oddMask = oddLanes<N>(), evenMask = ~oddMask;
    const bool oddLine = odd(io.y);

    // Step A over columns f..(the last pair at most l + 6) + 1.
    {
        const int32_t *up2 = io.in[0], *up = io.in[1], *mid = io.in[2], *down = io.in[3],
                      *down2 = io.in[4];
        const int32_t endA = f + 2 * ((l + kStepAReach - f) >> 1) + 1;
        int32_t x = f;
        for (; x + N - 1 <= endA; x += N) {
            const V ce = load<N>(mid + x), sv = load<N>(up + x) + load<N>(down + x);
            const V fv = load<N>(up2 + x) + 6 * ce + load<N>(down2 + x);
            const V sv4 = 4 * sv, ce2 = 2 * ce;
            const V pv = oddLine ? sv4 : fv, qv = oddLine ? fv : sv4;
            const V xv = oddLine ? ce2 : sv, yv = oddLine ? sv : ce2;
            store<N>(a[0] + x, pv & evenMask);
            store<N>(a[1] + x, pv & oddMask);
            store<N>(a[2] + x, qv & evenMask);
            store<N>(a[3] + x, qv & oddMask);
            store<N>(a[4] + x, select<N>(oddMask, yv, xv));
            store<N>(a[5] + x, yv & evenMask);
            store<N>(a[6] + x, xv & oddMask);
        }
        for (; x <= endA; ++x) stepAColumn(io.in, oddLine, a, x);
        a[1][f - 1] = a[1][f];
        a[3][f - 1] = a[3][f];
        a[6][f - 1] = a[6][f];
    }

    // Steps B and C over f..e: the ends as the plain form has them.
    const int32_t pairs = (l - f) >> 1;
    const int32_t e = f + 2 * pairs + 1;
    {
        const int32_t *s5 = a[5], *s6 = a[6], *s0 = a[0], *s3 = a[3];
        b5[f] = (6 * s5[f] + 2 * s5[f + 2]) / 4;
        b6[f] = 8 * s6[f + 1] / 4;
        c7[f] = 2 * s0[f] / 4;
        c8[f] = 2 * s3[f + 1] / 4;
        if (f + 1 <= e - 1) stepsBCColumn(a, b5, b6, c7, c8, f + 1);
        int32_t m = f + 2;
        for (; m + N - 1 <= e - 1; m += N) {
            const V s5m = load<N>(s5 + m);
            const V s5own = load<N>(s5 + m - 2) + 6 * s5m + load<N>(s5 + m + 2);
            const V s5pair = load<N>(s5 + m - 1) + load<N>(s5 + m + 1);
            store<N>(b5 + m, select<N>(oddMask, s5pair, divPow2<N>(s5own, 2)));
            const V s6own = load<N>(s6 + m - 2) + 6 * load<N>(s6 + m) + load<N>(s6 + m + 2);
            const V s6pair = load<N>(s6 + m - 1) + load<N>(s6 + m + 1);
            store<N>(b6 + m, select<N>(oddMask, divPow2<N>(s6own, 2), s6pair));
            const V s0pair = load<N>(s0 + m - 1) + load<N>(s0 + m + 1);
            store<N>(c7 + m, divPow2<N>(select<N>(oddMask, s0pair, 2 * load<N>(s0 + m)), 2));
            const V s3pair = load<N>(s3 + m - 1) + load<N>(s3 + m + 1);
            store<N>(c8 + m, divPow2<N>(select<N>(oddMask, 2 * load<N>(s3 + m), s3pair), 2));
        }
        for (; m <= e - 1; ++m) stepsBCColumn(a, b5, b6, c7, c8, m);
        b6[e] = (2 * s6[e - 2] + 6 * s6[e]) / 4;
        b5[e] = 8 * s5[e - 1] / 4;
        c7[e] = (2 * s0[e] - 2) / 4;
        c8[e] = 2 * s3[e] / 4;
    }

    // Step D over f..end - 1.
    {
        d[0][f] = (6 * a[0][f] + 2 * a[0][f + 2]) / 16;
        d[2][f] = (6 * a[2][f] + 2 * a[2][f + 2]) / 16;
        d[1][f] = 8 * a[1][f + 1] / 16;
        d[3][f] = 8 * a[3][f + 1] / 16;
        d[4][f] = 2 * a[4][f];
        const int32_t end = f + 2 * ((l - f + 2) >> 1) + 1;
        stepDColumn(a, d, f + 1);
        int32_t m = f + 2;
        for (; m + N - 1 <= end - 1; m += N) {
            for (int q = 0; q < 4; ++q) {
                const int32_t *s = a[q];
                const V pair = 4 * (load<N>(s + m - 1) + load<N>(s + m + 1));
                const V own = load<N>(s + m - 2) + 6 * load<N>(s + m) + load<N>(s + m + 2);
                const V mask = q % 2 == 0 ? oddMask : evenMask;
                store<N>(d[q] + m, divPow2<N>(select<N>(mask, pair, own), 4));
            }
            const int32_t *g = a[4];
            const V sum = load<N>(g + m - 1) + 2 * load<N>(g + m) + load<N>(g + m + 1);
            store<N>(d[4] + m, divPow2<N>(sum, 1));
        }
        for (; m <= end - 1; ++m) stepDColumn(a, d, m);
    }

    // Step E's running values over f - 2..l + 2.
    int32_t *vv = work.Line(Running), *ww = work.Line(Running + 1), *bb = work.Line(Running + 2);
    {
        const int32_t *up2 = io.inE[0], *up = io.inE[1], *mid = io.inE[2], *down = io.inE[3],
                      *down2 = io.inE[4];
        const bool centreEven = !odd(io.y + p.phase);
        const V centre = centreEven ? evenMask : oddMask;
        int32_t j = f - 2;
        for (; j + N - 1 <= l + 2; j += N) {
            const V ce = load<N>(mid + j) & centre, a2 = load<N>(down2 + j) & centre;
            const V c2 = load<N>(up2 + j) & centre;
            const V u = load<N>(up + j) & ~centre, dn = load<N>(down + j) & ~centre;
            store<N>(vv + j, (2 * ce + dn + u) & 0x3FFF);
            store<N>(ww + j, (a2 + 4 * u + 6 * ce + 4 * dn + c2) & 0xFFFF);
            store<N>(bb + j, wrapBits<N>(2 * ce - dn - u, 14));
        }
        for (; j <= l + 2; ++j) stepEColumn(io.inE, centreEven, vv, ww, bb, j);
    }

    // The blend and the colour differences over f..l.
    {
        const Blend blend(io, work, p, weights);
        const bool detail = p.detailOff != 1;
        const bool rowDetail = (oddLine ? 1 : 0) == p.rowPhase;
        const V columnDetail = !detail              ? V{}
                               : p.columnPhase == 0 ? evenMask
                               : p.columnPhase == 1 ? oddMask
                                                    : V{};
        const V otherColumns = detail ? ~columnDetail : V{};
        const V rowAll = splat<N>(detail && rowDetail ? -1 : 0);
        const V rowNone = splat<N>(detail && !rowDetail ? -1 : 0);
        const uint32_t shift = uint32_t(p.detailShift);
        const DifferenceParams &dp = p.differences;
        const int32_t minusThreshold = -dp.directionThreshold;
        int32_t x = f;
        for (; x + N - 1 <= l; x += N) {
            const V lg = clampLanes<N>(load<N>(d[4] + x) >> 8, 0, 64);
            const V low =
                ((load<N>(vv + x - 1) + 2 * load<N>(vv + x) + load<N>(vv + x + 1)) >> 1) & 0x3FFF;
            const V k18 =
                wrapBits<N>(2 * load<N>(ww + x) - load<N>(ww + x - 1) - load<N>(ww + x + 1), 18);
            const V m18 =
                wrapBits<N>(load<N>(bb + x - 2) + 4 * load<N>(bb + x - 1) + 6 * load<N>(bb + x) +
                                4 * load<N>(bb + x + 1) + load<N>(bb + x + 2),
                            18);
            const V kk = clampLanes<N>(k18 >> int32_t(shift), -16384, 16383);
            const V mm = clampLanes<N>(m18 >> int32_t(shift), -16384, 16383);
            const V dir = load<N>(io.dirE + x);
            // The weight index: |dir| held to 65535, scaled by the level.
            const V sign = dir >> 31;
            const V absolute = subWrap<N>(dir ^ sign, sign);
            const V g = select<N>(V(ULaneVector<N>(absolute) > 65535u), splat<N>(65535), absolute);
            V index = g;
            if (p.levelScaleOff != 1) {
                const V low16 = g >> 1;
                const V low32 = mulWrap<N>(192 - 4 * lg, g) >> 8;
                const V high = mulWrap<N>(192 - 2 * lg, g) >> 9;
                index = select<N>(lg <= 16, low16, select<N>(lg <= 32, low32, high));
            }
            // The index is never negative: past the table, the whole weight.
            const V s =
                select<N>(index > 255, splat<N>(kFullWeight), lookUp<N>(weights, index & 255));
            const V r0 = load<N>(d[0] + x), b0 = load<N>(d[3] + x);
            const V back = dir < 0;
            const V r1 = select<N>(back, load<N>(c7 + x) + (kk & columnDetail),
                                   load<N>(b5 + x) + (mm & rowAll));
            const V b1 = select<N>(back, load<N>(c8 + x) + (kk & otherColumns),
                                   load<N>(b6 + x) + (mm & rowNone));
            store<N>(io.out[5] + x,
                     clampLanes<N>(r0 + divPow2<N>(mulWrap<N>(s, r1 - r0), 5), -32768, 32767));
            store<N>(io.out[6] + x,
                     clampLanes<N>(b0 + divPow2<N>(mulWrap<N>(s, b1 - b0), 5), -32768, 32767));
            store<N>(io.out[4] + x, low);
            store<N>(io.out[0] + x, r0);
            store<N>(io.out[3] + x, b0);

            // Step F.
            const V g1 = load<N>(d[1] + x), g2 = load<N>(d[2] + x);
            const V horizontal = load<N>(io.dirF + x) < minusThreshold;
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
            const V cross = chosen<N>(dp.cross, s1), luma = chosen<N>(dp.luma, o);
            bd = select<N>(luma, lb, select<N>(cross, qb, bd));
            rd = select<N>(luma, rl, select<N>(cross, qr, rd));
            const V direct = chosen<N>(dp.direct, s2);
            store<N>(io.out[1] + x, select<N>(direct, pr, rd) & ~3);
            store<N>(io.out[2] + x, select<N>(direct, pb, bd) & ~3);
        }
        for (; x <= l; ++x) blend.Column(x);
    }
    const size_t bytes = size_t(l - f + 1) * sizeof(int32_t);
    std::memcpy(io.out[7] + f, c7 + f, bytes);
    std::memcpy(io.out[8] + f, c8 + f, bytes);
}
#endif

// The whole line in one form: the lanes answer the column past the span,
// and the plain form works the line unless they did.
struct CircuitLineKernel {
    static void plain(int32_t x, const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                      const CircuitParams &p, const uint8_t *weights) {
        if (x <= span.last) circuitLinePlain(io, span, work, p, weights);
    }
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t, const CircuitLineIo &io, ColumnSpan span,
                                         const WorkLines &work, const CircuitParams &p,
                                         const uint8_t *weights) {
        circuitLineLanes<N>(io, span, work, p, weights);
        return span.last + 1;
    }
#endif
};

} // namespace

void circuitLine(const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                 const CircuitParams &params, const uint8_t *weights, KvLaneSet lanes) {
    kv::lanes::run<CircuitLineKernel>(lanes, span.first, io, span, work, params, weights);
}

} // namespace kv::img::core::interp
