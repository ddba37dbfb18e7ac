#include "JC1/jc1LuminanceStages.h"

#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>

namespace kv::img::jc1 {

using older::aFilterLuma;
using older::AFilterLuma;
using older::kApcGainEntries;
using older::kLumaLevels;
using older::kMaxInputs;
using older::yMixLines;
using older::YMixRows;

namespace {

constexpr int32_t kMaxLuma = kLumaLevels - 1;

// The three-tap sum P[x-1] + 2 P[x] + P[x+1]; four times the sample at
// either end of the line.
int64_t threeTap(const int32_t *p, int32_t x, int32_t w) {
    if (x == 0 || x == w - 1) return 4 * int64_t(p[x]);
    return int64_t(p[x - 1]) + 2 * int64_t(p[x]) + p[x + 1];
}

} // namespace

namespace {

// The detail step of one column, its gain index given.
inline void detailColumn(const YMainDetailInputs &in, int32_t *out, int32_t x, int64_t index) {
    const int64_t sum = int64_t(in.h0[x]) + in.h1[x] + in.r[x] + in.v[x] + in.a[x];
    int64_t d = kvWrapDiv32(sum * in.gain[kvClamp(index, 0, kApcGainEntries - 1)], 128);
    if (d < 0) d = kvWrapDiv32(d * in.negativeFactor, 1024);
    out[x] = kvClamp(kvWrapDiv32(in.luma[x] + d, 8), 0, kMaxLuma);
}

// The smoothed gain index of an inner column: five columns of luminance
// /512.
inline int64_t smoothedIndex(const int32_t *luma, int32_t x) {
    const int64_t smoothed =
        int64_t(luma[x - 2]) + luma[x + 2] + 2 * (int64_t(luma[x - 1]) + luma[x] + luma[x + 1]);
    return kvWrapDiv32(smoothed, 512);
}

inline void toneColumn(const YMainToneInputs &in, int32_t *out, int32_t x) {
    int64_t v = in.tone[out[x]];
    if (in.lowerSaturated) {
        const int64_t redExcess = std::max(0, kvWrap32(int64_t(in.cr[x]) - in.t));
        const int64_t blueExcess = std::max(0, kvWrap32(int64_t(in.cb[x]) - in.t));
        v = kvWrapDiv32(
            2 * v - kvWrapDiv32(int64_t(in.m) * redExcess + int64_t(in.l) * blueExcess, 16) + 1, 2);
    }
    out[x] = kvClamp(v, 0, kMaxLuma);
}

#ifdef KV_X86_SIMD
// N columns at a time in vector lanes: every sum and product of the plain
// steps is one a 32-bit register holds and divides afterwards, so the
// unsigned lanes' wrapping sums give the same values; the table lookups
// stay per column. Each returns the first column it left.
namespace luma_lanes {

using namespace kv::lanes;

// The inputs are taken as copies, which the stores to out cannot reach:
// their pointers and factors stay in registers over the loop. ByRule takes
// the gains from the table's rule.
template <int N, bool ByRule>
KV_LANES_INLINE int32_t detailColumns(const YMainDetailInputs in, const DetailGainRule rule,
                                      int32_t *out, int32_t x, int32_t end) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const V negativeFactor = splat<N>(in.negativeFactor);
    const V rise = splat<N>(rule.rise), plateau = splat<N>(rule.plateau);
    const V fall = splat<N>(rule.fall), riseEnd = splat<N>(rule.riseEnd);
    const V plateauEnd = splat<N>(rule.plateauEnd), gainEnd = splat<N>(rule.end);
    for (; x + N <= end; x += N) {
        const U m2 = U(load<N>(in.luma + x - 2)), m1 = U(load<N>(in.luma + x - 1));
        const U c = U(load<N>(in.luma + x)), p1 = U(load<N>(in.luma + x + 1));
        const U p2 = U(load<N>(in.luma + x + 2));
        const V index =
            clampLanes<N>(divPow2<N>(V(m2 + p2 + 2u * (m1 + c + p1)), 9), 0, kApcGainEntries - 1);
        V gain{};
        if (ByRule) {
            const V falling = select<N>(index < gainEnd, fall * (gainEnd - index), splat<N>(0));
            gain = select<N>(index < riseEnd, rise * index,
                             select<N>(index < plateauEnd, plateau, falling));
        } else {
            for (int32_t i = 0; i < N; ++i) gain[i] = in.gain[index[i]];
        }
        const U sum = U(load<N>(in.h0 + x)) + U(load<N>(in.h1 + x)) + U(load<N>(in.r + x)) +
                      U(load<N>(in.v + x)) + U(load<N>(in.a + x));
        V d = divPow2<N>(V(sum * U(gain)), 7);
        d = select<N>(d < splat<N>(0), divPow2<N>(mulWrap<N>(d, negativeFactor), 10), d);
        store<N>(out + x, clampLanes<N>(divPow2<N>(addWrap<N>(V(c), d), 3), 0, kMaxLuma));
    }
    return x;
}

template <int N>
KV_LANES_INLINE int32_t toneColumns(const YMainToneInputs in, int32_t *out, int32_t x, int32_t w) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const U t = U(splat<N>(in.t));
    const V m = splat<N>(in.m), l = splat<N>(in.l);
    for (; x + N <= w; x += N) {
        const V level = load<N>(out + x);
        V v{};
        for (int32_t i = 0; i < N; ++i) v[i] = in.tone[level[i]];
        if (in.lowerSaturated) {
            const V red = maxLanes<N>(V(U(load<N>(in.cr + x)) - t), splat<N>(0));
            const V blue = maxLanes<N>(V(U(load<N>(in.cb + x)) - t), splat<N>(0));
            const V lowered = divPow2<N>(V(U(mulWrap<N>(m, red)) + U(mulWrap<N>(l, blue))), 4);
            v = divPow2<N>(V(2u * U(v) - U(lowered) + 1u), 1);
        }
        store<N>(out + x, clampLanes<N>(v, 0, kMaxLuma));
    }
    return x;
}

} // namespace luma_lanes
#endif

// The detail step of columns x.. (x from 2) up to the last three, which
// take their own luminance / 64 as their index as the first two do.
struct YMainDetail {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const YMainDetailInputs &in, int32_t *out,
                                         int32_t w) {
        if (in.gainRule != nullptr && in.gainRule->exact)
            return luma_lanes::detailColumns<N, true>(in, *in.gainRule, out, x, w - 3);
        return luma_lanes::detailColumns<N, false>(in, DetailGainRule(), out, x, w - 3);
    }
#endif
    static void plain(int32_t x, const YMainDetailInputs &in, int32_t *out, int32_t w) {
        const int32_t firstInner = w < 2 ? w : 2;
        for (; x + 3 < w; ++x) detailColumn(in, out, x, smoothedIndex(in.luma, x));
        for (x = w - 3 > firstInner ? w - 3 : firstInner; x < w; ++x)
            detailColumn(in, out, x, in.luma[x] / 64);
    }
};

// The tone step of columns x..
struct YMainTone {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const YMainToneInputs &in, int32_t *out,
                                         int32_t w) {
        return luma_lanes::toneColumns<N>(in, out, x, w);
    }
#endif
    static void plain(int32_t x, const YMainToneInputs &in, int32_t *out, int32_t w) {
        for (; x < w; ++x) toneColumn(in, out, x);
    }
};

} // namespace

void yMainDetailLine(const YMainDetailInputs &in, int32_t *out, int32_t w, KvLaneSet set) {
    // The gain index is the column's luminance / 64 at the two columns of
    // each end (the last three at the right), smoothed over five columns
    // / 512 between them.
    const int32_t firstInner = w < 2 ? w : 2;
    for (int32_t x = 0; x < firstInner; ++x) detailColumn(in, out, x, in.luma[x] / 64);
    kv::lanes::run<YMainDetail>(set, 2, in, out, w);
}

void yMainToneLine(const YMainToneInputs &in, int32_t *out, int32_t w, KvLaneSet set) {
    kv::lanes::run<YMainTone>(set, 0, in, out, w);
}

namespace {

inline void yMixColumn(const YMixRows &l, const YMixWeights &k, int32_t x, int32_t w) {
    const AFilterLuma terms = aFilterLuma(l.h[x], l.a[x], k.share, k.removed);
    l.withDetail[x] = terms.withDetail;
    const int64_t mixed = terms.mixed;
    const int64_t sum =
        k.main * mixed + k.plane0 * threeTap(l.p0, x, w) + k.plane3 * threeTap(l.p3, x, w);
    l.mixed[x] = kvWrap32(kvWrapDiv32(sum, 256) - k.black);
}

#ifdef KV_X86_SIMD
// The three-tap sums of N inner columns, wrapping.
template <int N> KV_LANES_INLINE kv::lanes::ULaneVector<N> threeTaps(const int32_t *p, int32_t x) {
    using U = kv::lanes::ULaneVector<N>;
    using kv::lanes::load;
    return U(load<N>(p + x - 1)) + 2u * U(load<N>(p + x)) + U(load<N>(p + x + 1));
}

// N inner columns at a time in vector lanes, from x while a column follows
// them: the products and sums are taken modulo 2^32 before each division,
// so the unsigned lanes' wrapping arithmetic gives the plain loop's values.
// Returns the first column it left. Rows and weights are taken as copies,
// which the stores cannot reach.
template <int N>
KV_LANES_INLINE int32_t yMixColumns(const YMixRows l, const YMixWeights k, int32_t x, int32_t w) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    for (; x + N < w; x += N) {
        const U a = U(load<N>(l.a + x));
        const U withDetail = U(load<N>(l.h + x)) + U(divPow2<N>(V(uint32_t(k.share) * a), 3));
        const U mixed = withDetail - U(divPow2<N>(V(uint32_t(k.removed) * a), 3));
        const U sum = uint32_t(k.main) * mixed + uint32_t(k.plane0) * threeTaps<N>(l.p0, x) +
                      uint32_t(k.plane3) * threeTaps<N>(l.p3, x);
        store<N>(l.withDetail + x, V(withDetail));
        store<N>(l.mixed + x, V(U(divPow2<N>(V(sum), 8)) - uint32_t(uint64_t(k.black))));
    }
    return x;
}

#endif

// One YMIX line's columns x.. (x from 1), the lanes while a column follows
// them.
struct YMix {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const YMixRows &rows, const YMixWeights &k,
                                         int32_t w) {
        return yMixColumns<N>(rows, k, x, w);
    }
#endif
    static void plain(int32_t x, const YMixRows &rows, const YMixWeights &k, int32_t w) {
        for (; x < w; ++x) yMixColumn(rows, k, x, w);
    }
};

} // namespace

void yMixLine(const YMixRows &rows, const YMixWeights &k, int32_t w, KvLaneSet set) {
    if (w <= 0) return;
    yMixColumn(rows, k, 0, w);
    kv::lanes::run<YMix>(set, 1, rows, k, w);
}

CRamenToYMixComp::CRamenToYMixComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 2, kKindYMix, settings) {}

Status CRamenToYMixComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const Status result = levelSettings(&row);
    if (result != status::Ok) return result;
    const int64_t c = uint16_t(row->yMixShare), b = uint16_t(row->yMixRemoved);
    CComponent *hor = lastInputOfKind(*this, kKindHorLpf, kMaxInputs);
    CComponent *body = lastInputOfKind(*this, kKindAFilterBody, kMaxInputs);
    CComponent *vh = inputOfKind(kKindVHInterp);
    if (hor == nullptr || body == nullptr || vh == nullptr) return status::BadArgument;
    const YMixWeights k = {c,          b,          mixMain_,
                           mixPlane0_, mixPlane3_, int64_t(settings_.lumaBlack / 2) * 8};
    return yMixLines<2>(*this, *hor, *body, *vh, first, last,
                        [&](const YMixRows &l, int32_t w) -> Status {
                            yMixLine(l, k, w, laneSet());
                            return status::Ok;
                        });
}

CYMainComp::CYMainComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                       int16_t plainLuma, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindYMain, settings),
      plainLuma_(plainLuma) {}

namespace {

inline int32_t ruleGain(const DetailGainRule &rule, int32_t i) {
    if (i < rule.riseEnd) return rule.rise * i;
    if (i < rule.plateauEnd) return rule.plateau;
    return i < rule.end ? rule.fall * (rule.end - i) : 0;
}

// The rule of a gain table built from its rise, plateau and fall, each
// segment's value times 16 (whole numbers for the codes' steps), with its
// check against the table.
DetailGainRule detailGainRule(double rise, double plateau, double fall, double riseEnd,
                              double plateauEnd, double end, const uint16_t *table) {
    DetailGainRule rule;
    const auto whole = [](double v) { return v >= -65536 && v <= 65536 && v == int32_t(v); };
    const double limits[] = {riseEnd, plateauEnd};
    for (const double v : {rise * 16, -fall * 16, end})
        if (!whole(v)) return rule;
    rule.rise = int32_t(rise * 16);
    rule.fall = int32_t(-fall * 16);
    rule.end = int32_t(end);
    rule.plateau = kvParseLow16(uint32_t(kvParseTruncI32(plateau * 16)));
    int32_t *ends[] = {&rule.riseEnd, &rule.plateauEnd};
    for (int32_t k = 0; k < 2; ++k) {
        // Indexes lie within 0..1023: an end beyond them is taken at its side.
        const double at = limits[k] < -1                ? -1
                          : limits[k] > kApcGainEntries ? kApcGainEntries
                                                        : limits[k];
        if (at != int32_t(at)) return rule;
        *ends[k] = int32_t(at);
    }
    for (int32_t i = 0; i < kApcGainEntries; ++i)
        if (ruleGain(rule, i) != table[i]) return rule;
    rule.exact = true;
    return rule;
}

} // namespace

// The detail gain over the luminance index 0..1023 (128 = 1.0): rising
// from 0 by r until the plateau h, flat, then falling by f to 0 at the end
// index n.
Status CYMainComp::BuildApcGainTable() {
    const ApcRowSettings *row = nullptr;
    if (const Status result = apcSettings(&row); result != status::Ok) return result;
    const int32_t riseCode = row->gainRise, fallCode = row->gainFall, endCode = row->gainEnd;
    static constexpr double kRise[] = {0, 4, 2, 1};
    static constexpr double kFall[] = {0, -1, -0.5, -0.25};
    static constexpr double kEnd[] = {1024, 800, 832, 864, 896, 928, 960, 992};
    if (riseCode < 0 || riseCode > 3 || fallCode < 0 || fallCode > 3 || endCode < 0 || endCode > 7)
        return status::BadArgument;
    const double r = kRise[riseCode], f = kFall[fallCode], n = kEnd[endCode];
    const double h = apcGainMax_;
    const double l = -f * n;
    const double m = f != 0 ? double(kvParseTruncI32((h - l) / f)) : 1023;
    const double t = r != 0 ? double(kvParseTruncI32(h / r)) : 0;
    const Status allocated = apcGainTable_.allocate(kApcGainEntries);
    if (allocated != status::Ok) return allocated;
    uint16_t *g = apcGainTable_.get();
    for (int32_t i = 0; i < kApcGainEntries; ++i) {
        double v = 0;
        if (i < t)
            v = r * i * 16;
        else if (i < m)
            v = h * 16;
        else if (i < n)
            v = (l + f * i) * 16;
        g[i] = kvParseLow16(uint32_t(kvParseTruncI32(v)));
    }
    apcGainTable_.markBuilt();
    apcGainRule_ = detailGainRule(r, h, f, t, m, n, g);
    return status::Ok;
}

Status CYMainComp::BuildToneTable() {
    int32_t s[32] = {};
    if (plainLuma_ != 1) {
        const int32_t group = levelAGroup(settings_.levelA);
        if (group < 0 || paramSet_ < 0 || paramSet_ > 4) return status::BadArgument;
        for (uint32_t k = 0; k < 32; ++k) s[k] = settings_.lumaCurves[group][paramSet_][k];
    }
    const Status allocated = toneLut_.allocate(kLumaLevels);
    if (allocated != status::Ok) return allocated;
    uint16_t *lut = toneLut_.get();
    for (int32_t i = 0; i < kLumaLevels; ++i)
        lut[i] = uint16_t(plainLuma_ == 1 ? i : LumaToneCurve(i, s));
    toneLut_.markBuilt();
    return status::Ok;
}

Status CYMainComp::negativeDetailFactor(int32_t *factor) const {
    const ApcRowSettings *row = nullptr;
    if (const Status result = apcSettings(&row); result != status::Ok) return result;
    const int32_t c = row->negativeC, d = row->negativeD;
    static constexpr int32_t kByC[3][4] = {
        {0, 128, 256, -1}, {64, 192, 320, 576}, {512, 640, 768, -1}};
    const int32_t *byD = kByC[c == 0 ? 0 : c == 1 ? 1 : 2];
    if (d < 0 || d > 3 || byD[d] < 0) return status::BadArgument;
    *factor = byD[d];
    return status::Ok;
}

Status CYMainComp::Process(int32_t first, int32_t last) {
    // Step 1, detail: the gain table, the negative-detail factor, the inputs.
    if (!apcGainTable_.built()) {
        const Status built = BuildApcGainTable();
        if (built != status::Ok) return built;
    }
    int32_t e = 0;
    Status result = negativeDetailFactor(&e);
    if (result != status::Ok) return result;
    CComponent *hApc = inputOfKind(kKindHApc);
    CComponent *rApc = inputOfKind(kKindRApc);
    CComponent *vApc = inputOfKind(kKindVApc);
    CComponent *aApc = inputOfKind(kKindAApc);
    CComponent *yMix = inputOfKind(kKindYMix);
    if (!hApc || !rApc || !vApc || !aApc || !yMix) return status::BadArgument;
    const bool neutral = settings_.neutral != 0;
    const bool detail = !neutral && apcOff_ == 0;

    // Steps 2 and 3, tone and saturated colours, only without NEUTRAL.
    CComponent *colour = nullptr;
    int64_t l = 0, m = 0, t = 0;
    if (!neutral) {
        if (!toneLut_.built()) {
            const Status built = BuildToneTable();
            if (built != status::Ok) return built;
        }
        const int32_t group = levelAGroup(settings_.levelA);
        if (group < 0) return status::BadArgument;
        uint32_t p[7];
        for (uint32_t k = 0; k < 7; ++k) p[k] = uint16_t(settings_.saturated[group][k]);
        // Shift counts are taken modulo 32, as the processor does.
        l = (p[0] == 0 && p[1] == 0) ? 0 : (8 * int64_t(p[0]) + 32) >> ((3 - p[1]) & 31);
        m = (p[2] == 0 && p[3] == 0) ? 0 : (8 * int64_t(p[2]) + 32) >> ((3 - p[3]) & 31);
        if (p[4] == 1) m = -m;
        t = kvShiftLeftWrap(kvShiftLeftWrap(1, (p[5] - 1) & 31), 5);
        colour = inputOfKind(kKindColourSystem);
        if (colour == nullptr) return status::BadArgument;
    }

    int32_t w = width_ < yMix->width() ? width_ : yMix->width();
    if (detail) {
        for (const CComponent *in : {hApc, rApc, vApc, aApc}) w = in->width() < w ? in->width() : w;
    }
    if (colour != nullptr) w = colour->width() < w ? colour->width() : w;
    const YMainDetailInputs detailIn = {
        nullptr, nullptr,      nullptr, nullptr, nullptr, nullptr, apcGainTable_.get(),
        e,       &apcGainRule_};
    const YMainToneInputs toneIn = {toneLut_.get(), nullptr,    nullptr,        int32_t(l),
                                    int32_t(m),     int32_t(t), plainLuma_ == 0};
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *luma = yMix->LinePointer(y, 0);
        int32_t *out = LinePointer(y, 0);
        if (luma == nullptr || out == nullptr) return status::MissingInput;
        if (!detail) {
            for (int32_t x = 0; x < w; ++x) out[x] = kvClamp(luma[x] / 8, 0, kMaxLuma);
        } else {
            YMainDetailInputs line = detailIn;
            line.luma = luma;
            line.h0 = hApc->LinePointer(y, 0), line.h1 = hApc->LinePointer(y, 1);
            line.r = rApc->LinePointer(y, 0), line.v = vApc->LinePointer(y, 0);
            line.a = aApc->LinePointer(y, 0);
            if (!line.h0 || !line.h1 || !line.r || !line.v || !line.a) return status::MissingInput;
            yMainDetailLine(line, out, w, laneSet());
        }
        if (neutral) continue;
        YMainToneInputs line = toneIn;
        line.cr = colour->LinePointer(y, 1), line.cb = colour->LinePointer(y, 2);
        if (line.cr == nullptr || line.cb == nullptr) return status::MissingInput;
        yMainToneLine(line, out, w, laneSet());
    }
    return status::Ok;
}

int32_t LumaToneCurve(int32_t x, const int32_t (&s)[32]) {
    const older::LumaToneSegment segment = older::lumaToneSegment(x, s[0], s[26]);
    const int32_t k = segment.first;
    const int64_t m = x - 4 * segment.base;
    const int64_t v =
        older::floorShift(kvWrap32(kvWrapDiv32(s[k + 2] * m * m, 512) + s[k + 1] * m), 6);
    return older::lumaToneFinish(v, s[k], s[k + 3], s[k + 4]);
}

} // namespace kv::img::jc1
