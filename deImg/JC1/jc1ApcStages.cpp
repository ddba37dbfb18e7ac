/*
 * Turns detail in image lines into curve-shaped correction signals. Three stages first make the
 * detail, with band-passes along the line, across seven lines, or as three combined planes; the
 * fourth takes finished detail from the A-Filter body. Each stage builds its curve once through
 * CApcStage::lut, which must come before core maps a line. The curve exists both as a table and as
 * an arithmetic rule, and core uses the rule only if it has reproduced every table entry. Lane and
 * plain code must give identical results, since one line may be split between them.
 */
#include "JC1/jc1ApcStages.h"

#include "support/fixedWidth.h"
#include "support/laneKernels.h"

namespace kv::img::jc1 {

using older::ApplyApcLut;
using older::edgesAndInterior;
using older::rApcPlanes;
using older::sevenLineApcLines;
using older::smooth5;
using older::StageTable;
using older::vApcVertical;

namespace {

// The length also limits the detail: magnitudes are cut to n - 1, so to 8191 here and to 16383 for
// the longer table.
constexpr int32_t kLutEntries = 8192;
constexpr int32_t kAApcLutEntries = 16384;

} // namespace

namespace {

// The weights -1, 2, -1 at distance 2 add up to 0, so flat areas give 0. A sample of 100 with 60
// on both sides gives (200 - 120) / 4 = 20. Needs two columns on either side.
inline int32_t narrowBandPass(const int32_t *p, int32_t x) {
    return kvWrapDiv32(2 * int64_t(p[x]) - p[x - 2] - p[x + 2], 4);
}

// Divided on 64 bits, then wrapped.
inline int32_t wideBandPass(const int32_t *p, int32_t x) {
    // The weights 1, -4, -1, 8, -1, -4, 1 add up to 0, and their magnitudes to 20, the factor in
    // the lane limit below. A lone peak of 100 gives 800 / 16 = 50. Needs three columns on either
    // side.
    return kvWrap32((8 * int64_t(p[x]) + p[x - 3] + p[x + 3] - p[x - 1] - p[x + 1] -
                     4 * (int64_t(p[x - 2]) + p[x + 2])) /
                    16);
}

// Columns x.. of both band-passes short of the last three. In the lanes
// the narrow one wraps before it divides, as the plain steps do; the wide
// one divides its exact sum, which 32-bit lanes hold while every sample
// lies within +-2^26 (20 x 2^26 < 2^31), so N columns with a sample beyond
// that take the plain steps.
struct HApcBandPass {
#ifdef KV_X86_SIMD
    // Returns the first column it has not written, from which the remaining columns can be
    // continued.
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *p, int32_t *out0, int32_t *out1,
                                         int32_t w) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        using U = ULaneVector<N>;
        // The load at x + 3 reads up to column x + N + 2, which must stay below w. With w = 20 and
        // N = 8, columns 3 to 10 are done here and 11 to 16 are left.
        for (; x + N <= w - 3; x += N) {
            const V m3 = load<N>(p + x - 3), m2 = load<N>(p + x - 2), m1 = load<N>(p + x - 1);
            const V c = load<N>(p + x), p1 = load<N>(p + x + 1), p2 = load<N>(p + x + 2);
            const V p3 = load<N>(p + x + 3);
            const V beyond = outsideBits<N>(m3, 26) | outsideBits<N>(m2, 26) |
                             outsideBits<N>(m1, 26) | outsideBits<N>(c, 26) |
                             outsideBits<N>(p1, 26) | outsideBits<N>(p2, 26) |
                             outsideBits<N>(p3, 26);
            // A single sample out of range in any of the seven vectors sends the whole group to
            // the plain steps; the loop then goes on with the next group in lanes.
            if (!noneSet<N>(beyond)) {
                for (int32_t k = x; k < x + N; ++k) {
                    out0[k] = narrowBandPass(p, k);
                    out1[k] = wideBandPass(p, k);
                }
                continue;
            }
            // The sum is formed unsigned because signed overflow is undefined. The division has to
            // round toward zero like the plain one: -3 / 4 is 0, where a bare shift would give -1.
            store<N>(out0 + x, divPow2<N>(V(2u * U(c) - U(m2) - U(p2)), 2));
            store<N>(out1 + x, divPow2<N>(8 * c + m3 + p3 - m1 - p1 - 4 * (m2 + p2), 4));
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *p, int32_t *out0, int32_t *out1, int32_t w) {
        for (; x <= w - 4; ++x) {
            out0[x] = narrowBandPass(p, x);
            out1[x] = wideBandPass(p, x);
        }
    }
};

} // namespace

// Writes all w columns of both outputs. The outputs must not overlap p, since later columns still
// read samples up to three places back.
void hApcBandPassLine(const int32_t *p, int32_t *out0, int32_t *out1, int32_t w, KvLaneSet set) {
    // The borders, two columns wide for the narrow band-pass and three for the wide one, are set
    // to 0 because their neighbours would lie outside the line.
    edgesAndInterior(
        w, 2, [&](int32_t x) { out0[x] = 0; }, [](int32_t) {});
    edgesAndInterior(
        w, 3, [&](int32_t x) { out1[x] = 0; }, [](int32_t) {});
    // Columns 2 and w-3 have only the narrow band-pass, 3..w-4 both.
    if (w >= 5) {
        // Five columns are the least for which both neighbours exist. At w = 5 the two statements
        // write the same column 2 with the same value.
        out0[2] = narrowBandPass(p, 2);
        out0[w - 3] = narrowBandPass(p, w - 3);
    }
    kv::lanes::run<HApcBandPass>(set, 3, p, out0, out1, w);
}

namespace {

// V-APC's horizontal smoothing [1 4 6 4 1] / 16 of column x of v, on 32-bit
// registers.
inline int32_t vApcSmoothColumn(const int32_t *v, int32_t x) {
    // The weights add up to 16, so a flat stretch of 10 gives 160 / 16 = 10. Wrapping at each step
    // ends in the same 32 bits as the unsigned lane sum, whatever the order of the additions.
    return kvWrapAdd32(
               kvWrapAdd32(kvWrapMul32(6, v[x]), kvWrapMul32(4, kvWrapAdd32(v[x - 1], v[x + 1]))),
               kvWrapAdd32(v[x - 2], v[x + 2])) /
           16;
}

#ifdef KV_X86_SIMD
// Loads signed samples as unsigned lanes, in which the sums may wrap without undefined behaviour.
template <int N> KV_LANES_INLINE kv::lanes::ULaneVector<N> unsignedAt(const int32_t *p) {
    return kv::lanes::ULaneVector<N>(kv::lanes::load<N>(p));
}
#endif

// V-APC's vertical band-pass of columns x.. into v: the lanes for codes 0
// and 5, the sums wrapping in unsigned lanes as the plain steps' 32-bit
// ones (a code without a band-pass gives 0, by the plain steps).
struct VApcVertical {
#ifdef KV_X86_SIMD
    // This pass looks at no neighbouring columns, so the lanes may run right up to w. For a code
    // other than 0 and 5, x comes back unchanged and the plain steps do the whole line.
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t code, const int32_t *const (&l)[7],
                                         int32_t *v, int32_t w) {
        using namespace kv::lanes;
        using U = ULaneVector<N>;
        if (code == 0) {
            for (; x + N <= w; x += N) {
                // The centre line l[3] against the lines two above and two below, halved. A lone
                // 10 in the centre gives 20 / 2 = 10.
                const U sum = 2u * unsignedAt<N>(l[3] + x) - unsignedAt<N>(l[1] + x) -
                              unsignedAt<N>(l[5] + x);
                store<N>(v + x, divPow2<N>(LaneVector<N>(sum), 1));
            }
        } else if (code == 5) {
            for (; x + N <= w; x += N) {
                const U n1 = unsignedAt<N>(l[2] + x) + unsignedAt<N>(l[4] + x);
                const U n2 = unsignedAt<N>(l[1] + x) + unsignedAt<N>(l[5] + x);
                const U n3 = unsignedAt<N>(l[0] + x) + unsignedAt<N>(l[6] + x);
                // The same seven weights as the wide horizontal band-pass, but divided by 8: a
                // lone 10 in the centre line gives 80 / 8 = 10, the same gain as code 0.
                const U sum = 8u * unsignedAt<N>(l[3] + x) + (n3 - n1) - 4u * n2;
                store<N>(v + x, divPow2<N>(LaneVector<N>(sum), 3));
            }
        }
        return x;
    }
#endif
    static void plain(int32_t x, int32_t code, const int32_t *const (&l)[7], int32_t *v,
                      int32_t w) {
        for (; x < w; ++x) v[x] = vApcVertical(code, l, x);
    }
};

// V-APC's horizontal smoothing of columns x.. of v into out (x from 2),
// the two columns at each end copied from v.
struct VApcSmooth {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *v, int32_t *out, int32_t w) {
        using namespace kv::lanes;
        using U = ULaneVector<N>;
        // The farthest load ends at column x + N + 1, hence the margin of 2.
        for (; x + N <= w - 2; x += N) {
            const U near = unsignedAt<N>(v + x - 1) + unsignedAt<N>(v + x + 1);
            const U far = unsignedAt<N>(v + x - 2) + unsignedAt<N>(v + x + 2);
            const U sum = 6u * unsignedAt<N>(v + x) + 4u * near + far;
            store<N>(out + x, divPow2<N>(LaneVector<N>(sum), 4));
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *v, int32_t *out, int32_t w) {
        // The end columns are written here even if the lanes did the interior; x tells where the
        // interior goes on.
        edgesAndInterior(
            w, 2, [&](int32_t k) { out[k] = v[k]; },
            [&](int32_t k) { out[k] = vApcSmoothColumn(v, k); }, x);
    }
};

} // namespace

// The vertical pass must finish the line first, because smoothing reads v two columns ahead. v and
// out must be separate buffers, since smoothing also reads v two columns back.
void vApcLine(int32_t code, const int32_t *const (&l)[7], int32_t *v, int32_t *out, int32_t w,
              KvLaneSet set) {
    kv::lanes::run<VApcVertical>(set, 0, code, l, v, w);
    kv::lanes::run<VApcSmooth>(set, 2, v, out, w);
}

namespace {

// One entry by the rule; every product and sum stays within 31 bits for
// the rules apcCurveRule makes (k below 2^14, slopes below 2^14, offsets
// within 2^29).
inline int32_t ruleEntry(const ApcCurveRule &rule, int32_t k) {
    // The third segment is tested first, so it wins even if the knees are in reverse order, just
    // as the last loop of BuildApcLut overwrites the others.
    const int32_t segment = k >= rule.from3 ? 2 : k >= rule.from2 ? 1 : 0;
    // Slope 1.0 is stored as 4096 and an offset of 5 as 81920, so k = 100 gives (409600 + 81920) /
    // 2048 = 240. The 16-bit wrap comes before the limit at 0, as in the table: a quotient of
    // 40000 turns into -25536 and so into 0.
    const int32_t v = kvWrap16((k * rule.slope[segment] + rule.offset[segment]) / 2048);
    return v < 0 ? 0 : v;
}

// The lookup by the rule of columns x.., the detail limited and its sign
// taken as ApplyApcLut does. The lanes divide by shifts; a Direct rule
// (every sum from 0 to 2^26) takes the quotient as it is.
struct CurveLookup {
#ifdef KV_X86_SIMD
    template <int N, bool Direct>
    KV_LANES_INLINE static int32_t columns(int32_t x, int32_t width, const ApcCurveRule &rule,
                                           const int32_t *source, int32_t *target, uint32_t shift,
                                           int32_t n) {
        using namespace kv::lanes;
        using V = LaneVector<N>;
        using U = ULaneVector<N>;
        // Subtracting 1 turns k >= from into the greater-than comparison used in the loop.
        const V from2 = splat<N>(rule.from2 - 1), from3 = splat<N>(rule.from3 - 1);
        const V slope1 = splat<N>(rule.slope[0]), offset1 = splat<N>(rule.offset[0]);
        // Segments 2 and 3 are held as differences from segment 1, so that a mask can add the
        // right one or nothing.
        const V slope2 = splat<N>(rule.slope[1] - rule.slope[0]);
        const V offset2 = splat<N>(rule.offset[1] - rule.offset[0]);
        const V slope3 = splat<N>(rule.slope[2] - rule.slope[0]);
        const V offset3 = splat<N>(rule.offset[2] - rule.offset[0]);
        const U last = U(splat<N>(n - 1));
        for (; x + N <= width; x += N) {
            const V d = divPow2<N>(load<N>(source + x), shift);
            // All ones for a negative value and 0 otherwise; x ^ sign, less sign, then negates
            // exactly the negative lanes.
            const V sign = d >> 31;
            // |d| limited to n - 1 (unsigned, so that |INT32_MIN| is limited too).
            const U magnitude = U((d ^ sign) - sign);
            const V k = select<N>(V(magnitude < last), V(magnitude), V(last));
            const V third = k > from3;
            // Excluding the third segment keeps the masks disjoint; otherwise both differences
            // would be added from from3 on.
            const V second = (k > from2) & ~third;
            const V slope = slope1 + (second & slope2) + (third & slope3);
            const V offset = offset1 + (second & offset2) + (third & offset3);
            V entry;
            if (Direct) {
                // A sum from 0 to below 2^26 shifts down to at most 32767, so neither the rounding
                // of negatives nor the 16-bit wrap can matter.
                entry = (k * slope + offset) >> 11;
            } else {
                // The general case follows ruleEntry step by step: divide toward zero, wrap to 16
                // bits, then clear whatever is negative.
                entry = wrapBits<N>(divPow2<N>(k * slope + offset, 11), 16);
                entry &= ~(entry >> 31);
            }
            // Gives the entry the sign of the detail: for d = -5 and an entry of 50, (50 ^ -1) + 1
            // = -50.
            store<N>(target + x, (entry ^ sign) - sign);
        }
        return x;
    }
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t width, const ApcCurveRule &rule,
                                         const int32_t *source, int32_t *target, int32_t divisor,
                                         int32_t n) {
        // Only right for a divisor that is a power of two; the stages here pass 16, 8 and 2,
        // giving shifts of 4, 3 and 1.
        const uint32_t shift = uint32_t(__builtin_ctz(uint32_t(divisor)));
        return rule.direct ? columns<N, true>(x, width, rule, source, target, shift, n)
                           : columns<N, false>(x, width, rule, source, target, shift, n);
    }
#endif
    static void plain(int32_t x, int32_t width, const ApcCurveRule &rule, const int32_t *source,
                      int32_t *target, int32_t divisor, int32_t n) {
        for (; x < width; ++x) {
            // The limit comes before the sign is taken off, so the negation cannot overflow.
            int32_t d = source[x] / divisor;
            d = d < -(n - 1) ? -(n - 1) : d > n - 1 ? n - 1 : d;
            const int32_t sign = d >> 31;
            target[x] = (ruleEntry(rule, (d ^ sign) - sign) ^ sign) - sign;
        }
    }
};

} // namespace

// Derives the rule from the curve's parameters and then proves it against the finished table.
// exact and direct are set only after all n entries have matched, so an early return leaves the
// caller with the table lookup.
ApcCurveRule apcCurveRule(const ApcCurveParams &curve, const int16_t *table, int32_t n) {
    ApcCurveRule rule;
    const auto within = [](int64_t v, int64_t low, int64_t high) {
        return v < low ? low : v > high ? high : v;
    };
    // Knees count in steps of four entries. One beyond the table is cut to n, which no index
    // reaches: kneeA = 3000 means 12000 and becomes 8192, leaving the first segment in force up to
    // from3.
    rule.from2 = int32_t(within(4 * int64_t(curve.kneeA), 0, n));
    rule.from3 = int32_t(within(4 * int64_t(curve.kneeB), 0, n));
    // Segments 1 and 2 step by slope / 4 and segment 3 by slope / 2048, in
    // eighths of the entry; the offsets are whole eighths.
    const int32_t codes[3] = {curve.slope1, curve.slope2, curve.slope3};
    const int32_t offsets[3] = {curve.offset1, curve.offset2, curve.offset3};
    for (int32_t i = 0; i < 3; ++i) {
        // Each slope in ApcSlopeValue is a multiple of 1/8, so this is exact: 0.375 gives 3 and a
        // stored slope of 3 * 512 = 1536 in the first two segments.
        const int32_t eighths = int32_t(ApcSlopeValue(codes[i]) * 8);
        rule.slope[i] = i < 2 ? 512 * eighths : eighths;
        // Within 16 bits the scaled offset stays inside +-2^29, which ruleEntry needs; beyond that
        // the table is used.
        if (offsets[i] < -32768 || offsets[i] > 32767) return rule;
        rule.offset[i] = 16384 * offsets[i];
    }
    if (table == nullptr || n <= 0 || n > 16384) return rule;
    bool direct = true;
    for (int32_t k = 0; k < n; ++k) {
        if (ruleEntry(rule, k) != table[k]) return rule;
        const int32_t segment = k >= rule.from3 ? 2 : k >= rule.from2 ? 1 : 0;
        const int32_t sum = k * rule.slope[segment] + rule.offset[segment];
        direct = direct && sum >= 0 && sum < (1 << 26);
    }
    rule.exact = true;
    rule.direct = direct;
    return rule;
}

// Expects a rule found exact for this n. Each column depends on itself alone, so source and target
// may be the same line.
void applyApcCurve(int32_t width, const ApcCurveRule &rule, const int32_t *source, int32_t *target,
                   int32_t divisor, int32_t n, KvLaneSet set) {
    kv::lanes::run<CurveLookup>(set, 0, width, rule, source, target, divisor, n);
}

void CApcStage::core(const StageTable<int16_t> &table, const ApcCurveRule &rule,
                     const int32_t *source, int32_t *target, int32_t w, int32_t divisor,
                     int32_t n) const {
    if (rule.exact)
        applyApcCurve(w, rule, source, target, divisor, n, laneSet());
    else
        ApplyApcLut(w, table.get(), source, target, divisor, n, laneSet());
}

// Builds a curve on first use and keeps it; once built, the settings are not read for it again.
Status CApcStage::lut(StageTable<int16_t> &table, ApcCurveRule &rule, ApcCurve curve, int32_t n) {
    if (table.built()) return status::Ok;
    const ApcRowSettings *row = nullptr;
    if (const Status result = apcSettings(&row); result != status::Ok) return result;
    const ApcCurveWords &c = row->curves[curve];
    const Status allocated = table.allocate(uint32_t(n));
    if (allocated != status::Ok) return allocated;
    const ApcCurveParams params = {c.kneeA,  c.kneeB,   c.slope1,  c.slope2,
                                   c.slope3, c.offset1, c.offset2, c.offset3};
    BuildApcLut(params, table.get(), n);
    // The table must be filled by now, since the rule is checked against it.
    rule = apcCurveRule(params, table.get(), n);
    // Marked last, so that a failure further up leaves the curve unbuilt and the next call starts
    // over.
    table.markBuilt();
    return status::Ok;
}

CHApcComp::CHApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings)
    : CApcStage(name, 1, width, height, sampleSize, 2, kKindHApc, settings) {}

// Writes the narrow band-pass to plane 0 and the wide one to plane 1, each through a curve of its
// own. An idle stage returns at once and leaves its planes untouched.
Status CHApcComp::Process(int32_t first, int32_t last) {
    if (idle()) return status::Ok;
    const ApcRowSettings *row = nullptr;
    Status result = apcSettings(&row);
    if (result != status::Ok) return result;
    const int32_t check = row->hApcCheck;
    CComponent *in = inputOfKind(kKindYMix);
    if (in == nullptr) return status::BadArgument;
    if (check != 32) return status::StageSetting;
    result = lut(tables_[0], rules_[0], kHApcCurve0, kLutEntries);
    if (result == status::Ok) result = lut(tables_[1], rules_[1], kHApcCurve1, kLutEntries);
    if (result != status::Ok) return result;
    // The narrower of the two widths is used, so columns past the input's end are not written.
    const int32_t w = width_ < in->width() ? width_ : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *p = in->LinePointer(y, 1);
        int32_t *out0 = LinePointer(y, 0);
        int32_t *out1 = LinePointer(y, 1);
        if (p == nullptr || out0 == nullptr || out1 == nullptr) return status::MissingInput;
        hApcBandPassLine(p, out0, out1, w, laneSet());
        // The curve works in place on the band-pass that was just written.
        core(tables_[0], rules_[0], out0, out0, w, 16, kLutEntries);
        core(tables_[1], rules_[1], out1, out1, w, 16, kLutEntries);
    }
    return status::Ok;
}

// Gets everything the per-line callbacks need before the first line: the curve and one scratch
// line. The scratch holds width_ values, and the callers' w never exceeds width_. Without a
// positive width none is allocated.
Status CSevenLineApcStage::prepare(ApcCurve curve) {
    const Status result = lut(table_, rule_, curve, kLutEntries);
    if (result != status::Ok || width_ <= 0) return result;
    return scratch_.allocate(uint32_t(width_));
}

CVApcComp::CVApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings)
    : CSevenLineApcStage(name, width, height, sampleSize, 1, kKindVApc, settings) {}

Status CVApcComp::Process(int32_t first, int32_t last) {
    if (idle()) return status::Ok;
    const ApcRowSettings *row = nullptr;
    Status result = apcSettings(&row);
    if (result != status::Ok) return result;
    const int32_t code = row->vApcCode, check = row->vApcCheck;
    CComponent *in = inputOfKind(kKindAFilterInterpLpf);
    if (in == nullptr) return status::BadArgument;
    if (check != 6) return status::StageSetting;
    result = prepare(kVApcCurve);
    if (result != status::Ok) return result;
    int32_t *v = scratch_.get();
    const int32_t w = width_ < in->width() ? width_ : in->width();
    // The callback gets seven input lines, with the current one at l[3], and as many output planes
    // as the template argument says.
    return sevenLineApcLines<1>(
        *this, *in, first, last,
        [&](int32_t, const int32_t *const(&l)[7], int32_t *const(&out)[1]) -> Status {
            // A vertical code without a band-pass gives a band-pass
            // of 0.
            vApcLine(code, l, v, out[0], w, laneSet());
            core(table_, rule_, out[0], out[0], w, 2, kLutEntries);
            return status::Ok;
        });
}

CRApcComp::CRApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings)
    : CSevenLineApcStage(name, width, height, sampleSize, 3, kKindRApc, settings) {}

Status CRApcComp::Process(int32_t first, int32_t last) {
    if (idle()) return status::Ok;
    const ApcRowSettings *row = nullptr;
    Status result = apcSettings(&row);
    if (result != status::Ok) return result;
    int32_t code0 = row->rApcCode0;
    const int32_t code1 = row->rApcCode1, weight = row->rApcWeight;
    CComponent *in = inputOfKind(kKindAFilterInterpLpf);
    if (in == nullptr) return status::BadArgument;
    // The refusals in the order of the steps that meet them.
    code0 = uint16_t(code0);
    // Only the low 16 bits count: -1 reads as 65535 and is refused here.
    if (code0 != 0 && code0 != 2 && code0 != 3) return status::BadArgument;
    // Together with the next test this leaves 0 and 2, but with different errors: 3 is a
    // StageSetting and 1 a BadArgument.
    if (code1 < 0 || code1 > 2) return status::StageSetting;
    if (code1 == 1) return status::BadArgument; // no horizontal pass of code 1
    if (weight < 0) return status::StageSetting;
    result = prepare(kRApcCurve);
    if (result != status::Ok) return result;
    int32_t *v = scratch_.get();
    const int32_t w = width_ < in->width() ? width_ : in->width();
    return sevenLineApcLines<3>(
        *this, *in, first, last,
        [&](int32_t, const int32_t *const(&l)[7], int32_t *const(&p)[3]) -> Status {
            // Code 1 is both plane 1's vertical and its horizontal pass.
            rApcPlanes(l, v, w, code0, code1, code1, weight, p[0], p[1], p[2], laneSet());
            // Only plane 0 goes through the curve; planes 1 and 2 stay as rApcPlanes wrote them.
            core(table_, rule_, p[0], p[0], w, 8, kLutEntries);
            return status::Ok;
        });
}

CAApcComp::CAApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings)
    : CApcStage(name, 1, width, height, sampleSize, 1, kKindAApc, settings) {}

// Needs no band-pass, as the body's output is detail already. Unlike in the other stages the input
// is looked up before the idle test, so a missing one is an error even for an idle stage.
Status CAApcComp::Process(int32_t first, int32_t last) {
    CComponent *in = inputOfKind(kKindAFilterBody);
    if (in == nullptr) return status::BadArgument;
    if (idle()) return status::Ok;
    const Status result = lut(table_, rule_, kAApcCurve, kAApcLutEntries);
    if (result != status::Ok) return result;
    const int32_t w = width_ < in->width() ? width_ : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = in->LinePointer(y, 0);
        int32_t *out = LinePointer(y, 0);
        if (s == nullptr || out == nullptr) return status::MissingInput;
        core(table_, rule_, s, out, w, 16, kAApcLutEntries);
    }
    return status::Ok;
}

// The codes are not in rising order: code 3 is a flat slope, as is anything outside 0 to 11. A
// slope that is not a multiple of 1/8 would be cut by apcCurveRule, whose rule could then fail its
// check and leave the table in use.
double ApcSlopeValue(int32_t code) {
    static constexpr double kSlopes[] = {0.375, 0.5, 0.625, 0.0, 0.75, 1.0,
                                         1.25,  1.5, 1.75,  2.0, 2.5,  3.0};
    return code >= 0 && code < 12 ? kSlopes[code] : 0.0;
}

// Fills the table in eighths: k = 100 with slope 1.0 and offset 5 gives 25 + 5 = 30, stored as
// 240. The three loops overlap at the knees on purpose of order: the later one overwrites, so a
// knee entry belongs to the segment it starts.
void BuildApcLut(const ApcCurveParams &curve, int16_t *table, int32_t n) {
    const double s1 = ApcSlopeValue(curve.slope1), s2 = ApcSlopeValue(curve.slope2),
                 s3 = ApcSlopeValue(curve.slope3);
    // On 64 bits the knees cannot overflow. A negative knee leaves its loop empty, and the next
    // one starts at 0 instead of a negative index.
    const int64_t i = 4 * int64_t(curve.kneeA), j = 4 * int64_t(curve.kneeB);
    auto put = [table](int64_t k, double v) {
        const int32_t low = kvWrap16(kvParseTruncI32(v * 8));
        table[k] = int16_t(low < 0 ? 0 : low);
    };
    for (int64_t k = 0; k <= i && k < n; ++k) put(k, double(k) * s1 / 4 + curve.offset1);
    for (int64_t k = i < 0 ? 0 : i; k <= j && k < n; ++k)
        put(k, double(k) * s2 / 4 + curve.offset2);
    for (int64_t k = j < 0 ? 0 : j; k < n; ++k) put(k, double(k) * s3 / 2048 + curve.offset3);
}

} // namespace kv::img::jc1
