/*
 * Turns lines of image planes into luminance and two colour differences, then dims those
 * differences by a gain that depends on local brightness. The matrix functions multiply planes by
 * twelve 16-bit coefficients, with the differences taken from the same planes or from two median
 * lines. For the dimming, ChromaGainCurve::Set turns setting codes into line segments and Fill
 * writes them out as a table. ChromaLevelLine computes the brightness levels, and
 * ChromaSuppressLine indexes that table with them, so table and levels must be ready before it
 * runs. Vector lanes and plain loops share the columns and must agree bit for bit.
 */
#include "older/colorStages.h"

#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneKernels.h"

namespace kv::img::older {

namespace {

// A sum of 32-bit products, taken modulo 2^32 (unsigned) as a 32-bit
// register holds it, divided by 2048.
inline int32_t matrixTerm(uint32_t sum) { return kvWrap32(sum) / 2048; }

// The dark segment of a low code: its start and its slope.
struct LowSegment {
    int32_t code, start, slope;
};
// The start and slope give the gain at index j as start + slope x j. Code 1 climbs from 64 and
// reaches 128 at index 16; code 2 climbs from 0 and gets there at 32; code 0 stays flat at 128.
constexpr LowSegment kLowCodes[] = {{0, 128, 0}, {1, 64, 4}, {2, 0, 4}, {3, 0, 8}};

// The falling slope of a mid or high code: n / 32 before the knee (mid
// code), n / 8 after it (high code).
struct FallingSlope {
    int32_t code, n;
};
// Codes 3, 9 and 10 have no entry, so a setting that uses one is refused. Code 4 gives -4 / 32 =
// -0.125 as a mid code but -4 / 8 = -0.5 as a high code.
constexpr FallingSlope kSlopeCodes[] = {{0, 0},  {1, -2}, {2, -1}, {4, -4}, {5, -6},
                                        {6, -5}, {7, -3}, {8, -8}, {11, -7}};

// Leaves *slope untouched and returns false for a code that is not in the table.
bool slopeOf(int32_t code, double divisor, double *slope) {
    for (const FallingSlope &s : kSlopeCodes) {
        if (s.code == code) {
            *slope = s.n / divisor;
            return true;
        }
    }
    return false;
}

} // namespace

namespace {

#ifdef KV_X86_SIMD
// The matrix terms in N lanes, the products and sums wrapping in unsigned
// lanes as the plain loop's 32-bit ones.
template <int N> using Products = kv::lanes::ULaneVector<N>;

template <int N> KV_LANES_INLINE Products<N> column(const int32_t *p, int32_t x) {
    return Products<N>(kv::lanes::load<N>(p + x));
}
template <int N> KV_LANES_INLINE void storeTerm(int32_t *p, int32_t x, Products<N> sum) {
    // The sum goes back to signed lanes before the division; divided as unsigned, a negative sum
    // would come out as a large positive term. The shift count 11 matches the 2048 of matrixTerm.
    kv::lanes::store<N>(p + x, kv::lanes::divPow2<N>(kv::lanes::LaneVector<N>(sum), 11));
}

// The four coefficients from c on, against P0, P1, P3, P2.
template <int N>
KV_LANES_INLINE Products<N> fourTerms(const uint32_t *c, const Products<N> (&q)[4]) {
    return c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3];
}
#endif

// The matrix from the VH planes over columns x.., u the coefficients
// widened. Eight lanes only: SSE2 has no 32-bit lane products, and its set
// takes the plain loops, which measured as fast.
struct MatrixFromVh {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *const (&p)[4],
                                         const uint32_t (&u)[12], int32_t w, int32_t *luma,
                                         int32_t *cr, int32_t *cb) {
        for (; x + N <= w; x += N) {
            // The planes are loaded in the order 0, 1, 3, 2, because the third coefficient of a
            // group belongs to plane 3 and the fourth to plane 2. The plain loop keeps the same
            // pairing.
            const Products<N> q[4] = {column<N>(p[0], x), column<N>(p[1], x), column<N>(p[3], x),
                                      column<N>(p[2], x)};
            storeTerm<N>(luma, x, fourTerms<N>(u + 4, q));
            if (cr == nullptr || cb == nullptr) continue;
            storeTerm<N>(cr, x, fourTerms<N>(u, q));
            storeTerm<N>(cb, x, fourTerms<N>(u + 8, q));
        }
        // The first column not done, from which the remaining columns, fewer than N, still have to
        // be computed.
        return x;
    }
#endif
    static void plain(int32_t done, const int32_t *const (&p)[4], const uint32_t (&u)[12],
                      int32_t w, int32_t *luma, int32_t *cr, int32_t *cb) {
        const int32_t *p0 = p[0], *p1 = p[1], *p2 = p[2], *p3 = p[3];
        for (int32_t x = done; x < w; ++x) {
            luma[x] = matrixTerm(u[4] * uint32_t(p0[x]) + u[5] * uint32_t(p1[x]) +
                                 u[6] * uint32_t(p3[x]) + u[7] * uint32_t(p2[x]));
        }
        // The luminance line is finished before the differences read the planes again, so luma
        // must not share memory with an input plane. The same holds for cr, which is stored before
        // cb is computed.
        if (cr == nullptr || cb == nullptr) return;
        for (int32_t x = done; x < w; ++x) {
            cr[x] = matrixTerm(u[0] * uint32_t(p0[x]) + u[1] * uint32_t(p1[x]) +
                               u[2] * uint32_t(p3[x]) + u[3] * uint32_t(p2[x]));
            cb[x] = matrixTerm(u[8] * uint32_t(p0[x]) + u[9] * uint32_t(p1[x]) +
                               u[10] * uint32_t(p3[x]) + u[11] * uint32_t(p2[x]));
        }
    }
};

// The two colour differences from the median's planes over columns x..,
// eight lanes only as MatrixFromVh.
struct MatrixFromMedian {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *m0, const int32_t *m1,
                                         const uint32_t (&u)[12], int32_t w, int32_t *cr,
                                         int32_t *cb) {
        for (; x + N <= w; x += N) {
            const Products<N> a = column<N>(m0, x), b = column<N>(m1, x);
            storeTerm<N>(cr, x, u[0] * a + u[2] * b);
            storeTerm<N>(cb, x, u[8] * a + u[10] * b);
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *m0, const int32_t *m1, const uint32_t (&u)[12],
                      int32_t w, int32_t *cr, int32_t *cb) {
        for (; x < w; ++x) {
            // Only the coefficients of planes 0 and 3 take part here: 0 and 2 for cr, 8 and 10 for
            // cb. As cr is stored first, it must not be one of the median lines.
            cr[x] = matrixTerm(u[0] * uint32_t(m0[x]) + u[2] * uint32_t(m1[x]));
            cb[x] = matrixTerm(u[8] * uint32_t(m0[x]) + u[10] * uint32_t(m1[x]));
        }
    }
};

void widen(const int16_t (&m)[12], uint32_t (&u)[12]) {
    // A negative coefficient keeps its meaning modulo 2^32: -1 becomes 0xFFFFFFFF, and times 5 it
    // wraps to 0xFFFFFFFB, which reads back as -5.
    for (int32_t i = 0; i < 12; ++i) u[i] = uint32_t(int32_t(m[i]));
}

} // namespace

// Coefficients 0..3 make cr, 4..7 luma and 8..11 cb. If either cr or cb is null, only luma is
// written.
void matrixLineFromVh(const int32_t *const (&p)[4], const int16_t (&m)[12], int32_t w,
                      int32_t *luma, int32_t *cr, int32_t *cb, KvLaneSet set) {
    uint32_t u[12];
    widen(m, u);
    kv::lanes::run<MatrixFromVh>(set, 0, p, u, w, luma, cr, cb);
}

void matrixLineFromMedian(const int32_t *m0, const int32_t *m1, const int32_t *const (&p)[4],
                          const int16_t (&m)[12], int32_t w, int32_t *luma, int32_t *cr,
                          int32_t *cb, KvLaneSet set) {
    // Null differences limit this pass to luma. It runs before the median lines are read, so luma
    // must not overlap m0 or m1.
    matrixLineFromVh(p, m, w, luma, nullptr, nullptr, set);
    uint32_t u[12];
    widen(m, u);
    kv::lanes::run<MatrixFromMedian>(set, 0, m0, m1, u, w, cr, cb);
}

// The row's order is not that of the fields: the high code comes before the mid code, and the flag
// before the tail start. Every value keeps only its low 16 bits, so 65535 becomes -1 in a code but
// stays 65535 in an unsigned field.
ChromaSuppressFields chromaFieldsFromRow(const int32_t (&row)[9]) {
    ChromaSuppressFields f;
    f.unused = int16_t(kvWrap16(row[0]));
    f.lowCode = int16_t(kvWrap16(row[1]));
    f.midCode = int16_t(kvWrap16(row[3]));
    f.kneeStep = uint16_t(row[4] & 0xFFFF);
    f.kneeGain = uint16_t(row[5] & 0xFFFF);
    f.highCode = int16_t(kvWrap16(row[2]));
    f.tailStart = uint16_t(row[7] & 0xFFFF);
    f.kneeBaseFlag = int16_t(kvWrap16(row[6]));
    f.tailSlope = uint16_t(row[8] & 0xFFFF);
    return f;
}

// Unknown codes are refused before any member is written, so a failed call keeps the previous
// curve.
Status ChromaGainCurve::Set(const ChromaSuppressFields &fields, const ChromaCurveForm &form) {
    const LowSegment *low = nullptr;
    for (const LowSegment &candidate : kLowCodes) {
        if (candidate.code == fields.lowCode) low = &candidate;
    }
    double k2 = 0, k3 = 0;
    if (low == nullptr || !slopeOf(fields.midCode, 32.0, &k2) ||
        !slopeOf(fields.highCode, 8.0, &k3))
        return status::BadArgument;
    unity_ = form.unity;
    dark_ = form.darkSegment;
    s1_ = low->start;
    k1_ = low->slope;
    k2_ = k2;
    k3_ = k3;
    // The knee step is a 16-bit word moved up by four bits, never a shift of
    // a negative value.
    const uint32_t base = fields.kneeBaseFlag == 1 ? 0 : 512;
    // The base is combined by OR, not added: a step of 16 gives 256 | 512 = 768, while 32 gives
    // 512 | 512 = 512. The mask drops the step's top four bits, so p_ is at most 65520.
    p_ = int64_t(((uint32_t(fields.kneeStep) << 4) & 0xFFFF) | base);
    // A tail start below the form's limit moves q_ to the last entry, which leaves the tail range
    // in Fill empty.
    q_ = fields.tailStart < form.shortTail ? kSize - 1 : fields.tailStart;
    const double p = double(p_), v = fields.kneeGain, q = double(q_);
    // Both intercepts make their lines meet at the knee (p_, kneeGain). With p_ 640, gain 100 and
    // slopes -0.125 and -0.5, i2_ is 180 and i3_ is 420, and both lines give 100 at 640.
    i2_ = v - p * k2;
    i3_ = v - p * k3;
    // The tail starts from the high line's value at q_, cut to an integer. Continuing the example
    // with q_ 700, r is 70; a tailSlope of 8 gives k4_ = -1 and i4_ = 770, hence 69 at entry 701.
    const double r = kvParseTruncI32(q * k3 + i3_);
    k4_ = -(fields.tailSlope / 8.0);
    i4_ = r - q * k4_;
    // The last entry of the dark segment is where its line reaches 128: (128 - 64) / 4 = 16 for
    // low code 1. Without a dark segment, -1 makes that range empty.
    e1_ = dark_ ? (k1_ != 0 ? kvParseTruncI32((128 - s1_) / k1_) : 0) : -1;
    // The entry where the mid line comes down to 128, up to which the table stays at unity. With
    // i2_ 180 and slope -0.125 it is 416.
    e2_ = k2 != 0 ? kvParseTruncI32((128 - i2_) / k2) : 0;
    return status::Ok;
}

void ChromaGainCurve::Fill(int32_t *t) const {
    const int32_t unity = unity_;
    // The mid line needs only this ceiling: up to p_ it falls no lower than kneeGain, which is
    // unsigned. The high and tail lines keep falling and need the floor at 0 instead.
    const auto atMostUnity = [unity](double g) { return g < unity ? kvParseTruncI32(g) : unity; };
    const auto atLeast0 = [](double g) { return g > 0 ? kvParseTruncI32(g) : 0; };
    fillTableRange(t, 0, e1_, kSize, [&](double j) { return atMostUnity(j * k1_ + s1_); });
    fillTableRange(t, e1_ + 1, e2_, kSize, [unity](double) { return unity; });
    fillTableRange(t, e2_ + 1, p_, kSize, [&](double j) { return atMostUnity(j * k2_ + i2_); });
    fillTableRange(t, p_ + 1, q_, kSize, [&](double j) { return atLeast0(j * k3_ + i3_); });
    fillTableRange(t, q_ + 1, kSize - 1, kSize, [&](double j) { return atLeast0(j * k4_ + i4_); });
}

namespace {

inline void chromaLevel(const int32_t *p0, const int32_t *p3, const int32_t *h, int32_t w,
                        int32_t k, int32_t *level) {
    // The last column has no right neighbour and stands in for it itself. The left one is read
    // unconditionally, so k must be at least 1.
    const int32_t right = k + 1 < w ? k + 1 : w - 1;
    const uint32_t sum = uint32_t(p0[k - 1]) + 2 * uint32_t(p0[k]) + uint32_t(p0[right]) +
                         uint32_t(h[k]) +
                         2 * (uint32_t(p3[k - 1]) + 2 * uint32_t(p3[k]) + uint32_t(p3[right]));
    // With p0 and p3 at 1000 throughout and h at 4000, the sum is 16000, which gives 62 - 32 = 30.
    // The clamp keeps the level usable as a table index.
    level[k] = kvClamp(int64_t(kvWrap32(sum) / 256) - 32, 0, 1023);
}

inline void chromaSuppress(const int32_t *c1, const int32_t *c2, const int32_t *level,
                           const int32_t *max4, const int32_t *table, int64_t gCr, int64_t gCb,
                           int32_t w, int32_t x, int32_t *cr, int32_t *cb) {
    // Columns W-3 and W-2 take their own level.
    const int32_t index = x <= w - 4 ? (max4[x - 3] > max4[x] ? max4[x - 3] : max4[x]) : level[x];
    const int64_t gain = table[index];
    // A gain and a factor of 128 each multiply to 16384 and leave the value unchanged. For c1 =
    // 500, gain 64 and gCr 128 the result is 250. Both products wrap to 32 bits separately, as in
    // the lanes.
    cr[x] = kvWrap32(int64_t(kvWrap32(c1[x] * gain)) * gCr) / 16384;
    cb[x] = kvWrap32(int64_t(kvWrap32(c2[x] * gain)) * gCb) / 16384;
}

} // namespace

namespace {

// The luminance levels of centres k.., the lanes while each has its right
// neighbour in the line.
struct ChromaLevel {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t k, const int32_t *p0, const int32_t *p3,
                                         const int32_t *h, int32_t w, int32_t *level) {
        using namespace kv::lanes;
        using U = ULaneVector<N>;
        const auto at = [](const int32_t *p) { return U(load<N>(p)); };
        // The last lane's centre may be at most w - 2, since its right neighbour is loaded too.
        // For w = 100 and eight lanes, columns 1..96 are done here and 97..99 are left over.
        for (; k + N - 1 <= w - 2; k += N) {
            const U sum = at(p0 + k - 1) + 2u * at(p0 + k) + at(p0 + k + 1) + at(h + k) +
                          2u * (at(p3 + k - 1) + 2u * at(p3 + k) + at(p3 + k + 1));
            store<N>(level + k, clampLanes<N>(divPow2<N>(LaneVector<N>(sum), 8) - 32, 0, 1023));
        }
        return k;
    }
#endif
    static void plain(int32_t k, const int32_t *p0, const int32_t *p3, const int32_t *h, int32_t w,
                      int32_t *level) {
        for (; k < w; ++k) chromaLevel(p0, p3, h, w, k, level);
    }
};

// The suppressed differences of columns x.. up to w - 2, the lanes while
// each column takes the brightest of its seven levels (the table's entries
// read column by column).
struct ChromaSuppress {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t
    lanes(int32_t x, const int32_t *c1, const int32_t *c2, const int32_t *, const int32_t *max4,
          const int32_t *table, int32_t gCr, int32_t gCb, int32_t w, int32_t *cr, int32_t *cb) {
        using namespace kv::lanes;
        // Beyond w - 4 the index comes from the column's own level instead, which the lanes do not
        // handle. For w = 100 and eight lanes they end exactly at column 96.
        for (; x + N - 1 <= w - 4; x += N) {
            const LaneVector<N> gain =
                lookUp<N>(table, maxLanes<N>(load<N>(max4 + x - 3), load<N>(max4 + x)));
            store<N>(cr + x,
                     divPow2<N>(mulWrap<N>(mulWrap<N>(load<N>(c1 + x), gain), splat<N>(gCr)), 14));
            store<N>(cb + x,
                     divPow2<N>(mulWrap<N>(mulWrap<N>(load<N>(c2 + x), gain), splat<N>(gCb)), 14));
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *c1, const int32_t *c2, const int32_t *level,
                      const int32_t *max4, const int32_t *table, int32_t gCr, int32_t gCb,
                      int32_t w, int32_t *cr, int32_t *cb) {
        for (; x < w - 1; ++x) chromaSuppress(c1, c2, level, max4, table, gCr, gCb, w, x, cr, cb);
    }
};

} // namespace

// Starts at column 1, so level[0] is not written and is left to the caller.
void ChromaLevelLine(const int32_t *p0, const int32_t *p3, const int32_t *h, int32_t w,
                     int32_t *level, KvLaneSet set) {
    kv::lanes::run<ChromaLevel>(set, 1, p0, p3, h, w, level);
}

// Column 1 already reads max4[x - 3], so for lines of five or more columns max4 must be readable
// from index -2.
void ChromaSuppressLine(const int32_t *c1, const int32_t *c2, const int32_t *level,
                        const int32_t *max4, const int32_t *table, int32_t gCr, int32_t gCb,
                        int32_t w, int32_t *cr, int32_t *cb, KvLaneSet set) {
    if (w <= 0) return;
    // The end columns are set to zero, not computed; the kernel covers only 1..w - 2. A line of
    // one or two columns is therefore all zero.
    cr[0] = cb[0] = 0;
    cr[w - 1] = cb[w - 1] = 0;
    kv::lanes::run<ChromaSuppress>(set, 1, c1, c2, level, max4, table, gCr, gCb, w, cr, cb);
}

} // namespace kv::img::older
