#include "JC2/jc2LuminanceStages.h"

#include "older/luminanceStages.h"
#include "older/rowLanes.h"
#include "older/stageHelpers.h"
#include "support/fixedWidth.h"

#include <algorithm>

namespace kv::img::jc2 {

namespace {

constexpr int32_t kMaxLuma = kLumaLevels - 1;
constexpr int32_t kMaxIndex = kLumaIndexes - 1;
constexpr int32_t kLevelBOff = 3;

// Where the luminance stages' settings lie in their slices (bytes).
constexpr uint32_t kYMixShareByte = 14; // filter level values
constexpr uint32_t kYMixRemovedByte = 16;
constexpr uint32_t kOffsetP0Byte = 0; // Ramen values
constexpr uint32_t kOffsetP3Byte = 2;
constexpr uint32_t kOffsetMainByte = 4;
constexpr uint32_t kPositiveGainByte = 100; // detail row
constexpr uint32_t kNegativeGainByte = 122;
constexpr uint32_t kLevelFlagByte = 0; // YMain level word
constexpr uint32_t kLevelScaleByte = 2;

using older::clamp32;

// The smoothed VH term (P[x-1] + 2 P[x] + P[x+1]) >> 2, less o, >> 1.
inline int32_t smoothedTerm(const int32_t *p, int32_t x, int32_t o) {
    const int32_t sum = kvWrapAdd32(kvWrapAdd32(p[x - 1], kvWrapMul32(2, p[x])), p[x + 1]);
    return kvShiftRight(kvWrapSub32(kvShiftRight(sum, 2), o), 1);
}

#ifdef KV_X86_SIMD
using older::row_lanes::Lanes;
using older::row_lanes::Wraps;

// YMixAFilterTerms four columns at a time; returns the columns done.
int32_t aFilterTermsLanes(int32_t w, const int32_t *h, const int32_t *a, int32_t c, int32_t b,
                          int32_t *withDetail, int32_t *mixed) {
    using namespace older::row_lanes;
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) {
        const Lanes av = load(a + x);
        const Lanes with = wrapAdd(load(h + x), divPow2<3>(wrapMul(splat(c), av)));
        put(withDetail + x, with);
        const Lanes less = Lanes(Wraps(with) - Wraps(divPow2<3>(wrapMul(splat(b), av))));
        put(mixed + x, clampLanes(less, -65535, 65534));
    }
    return x;
}

// v x 19 and v x 7 on 32-bit registers.
inline Lanes times19(Lanes v) {
    const Wraps u = Wraps(v);
    return Lanes((u << 4) + (u << 1) + u);
}
inline Lanes times7(Lanes v) {
    const Wraps u = Wraps(v);
    return Lanes((u << 3) - u);
}

// The smoothed VH term of four columns from x on.
inline Lanes smoothedTerms(const int32_t *p, int32_t x, int32_t o) {
    using namespace older::row_lanes;
    const Wraps sum = Wraps(load(p + x - 1)) + (Wraps(load(p + x)) << 1) + Wraps(load(p + x + 1));
    return Lanes(Wraps(Lanes(sum) >> 2) - Wraps(splat(o))) >> 1;
}

// YMixMiddleTerms four columns at a time from column 1; returns the first
// column not done.
int32_t middleTermsLanes(int32_t w, const int32_t *mixed, const int32_t *p0, const int32_t *p3,
                         int32_t om, int32_t o0, int32_t o3, int32_t *index, int32_t *base,
                         int32_t *term0, int32_t *term3) {
    using namespace older::row_lanes;
    int32_t x = 1;
    for (; x + 4 <= w - 1; x += 4) {
        const Lanes m = Lanes(Wraps(load(mixed + x) >> 2) - Wraps(splat(om))) >> 1;
        const Lanes t0 = smoothedTerms(p0, x, o0), t3 = smoothedTerms(p3, x, o3);
        const Lanes inner = Lanes((Wraps(m >> 3) << 1) + Wraps(t0 >> 3));
        const Lanes sum = wrapAdd(times19(inner), times7(t3 >> 3));
        put(index + x, clampLanes(sum >> 6, 0, kMaxIndex));
        put(base + x, clampLanes(m, 0, kMaxLuma));
        put(term0 + x, clampLanes(t0, 0, kMaxLuma));
        put(term3 + x, clampLanes(t3, 0, kMaxLuma));
    }
    return x;
}
#endif

} // namespace

int32_t RamenToneValue(int32_t i, const TableSlice<80> &g) {
    const auto word = [&g](int32_t k) { return int32_t(g.at(2 * uint32_t(k))); };
    const int32_t seventh = word(32);
    const older::LumaToneSegment segment = older::lumaToneSegment(i, word(0), word(26), &seventh);
    const int32_t k = segment.first;
    const double m = double(i - 4 * segment.base);
    const double d = word(k + 2), c = word(k + 1);
    // Each step on its own so that nothing is fused: (d m / 32768 + c / 64) m.
    const double quadratic = d * m / 32768.0;
    const double linear = c / 64.0;
    const double slope = quadratic + linear;
    const double value = slope * m;
    const auto v = int64_t(value); // |value| < 2^36: exact and in range
    return older::lumaToneFinish(v, word(k), word(k + 3), word(k + 4));
}

CRamenToYMixComp::CRamenToYMixComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, int16_t value, int32_t outputSampleSize,
                                   const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 3), settings_(settings), value_(value),
      outputSampleSize_(outputSampleSize) {
    kind_ = kKindYMix;
}

Status CRamenToYMixComp::Process(int32_t first, int32_t last) {
    const bool detailOff = settings_.develop.levelB == kLevelBOff;
    const int64_t c = detailOff ? 0 : uint16_t(settings_.filterLevelValues.at(kYMixShareByte));
    const int64_t b = detailOff ? 0 : uint16_t(settings_.filterLevelValues.at(kYMixRemovedByte));
    CComponent *hor = older::lastInputOfKind(*this, kKindHorLpf, older::kMaxInputs);
    CComponent *body = older::lastInputOfKind(*this, kKindAFilterBody, older::kMaxInputs);
    if (hor == nullptr || body == nullptr) return status::BadArgument;
    if (!tone_.built()) {
        if (const Status got = tone_.allocate(kLumaLevels); got != status::Ok) return got;
        uint16_t *t = tone_.get();
        const bool identity = settings_.develop.neutral != 0;
        for (int32_t i = 0; i < kLumaLevels; ++i)
            t[i] = uint16_t(identity ? i : RamenToneValue(i, settings_.ramenRow));
        tone_.markBuilt();
    }
    CComponent *vh = inputOfKind(kKindVHInterp);
    if (vh == nullptr) return status::BadArgument;
    const int32_t o0 = settings_.ramenValues.at(kOffsetP0Byte);
    const int32_t o3 = settings_.ramenValues.at(kOffsetP3Byte);
    const int32_t om = settings_.ramenValues.at(kOffsetMainByte);
    const int32_t w0 = settings_.tempValues[0], wm = settings_.tempValues[1];
    const int32_t w3 = settings_.tempValues[2];
    const bool exact = outputSampleSize_ == 2;
    const uint16_t *t = tone_.get();
    return older::yMixLines<3>(
        *this, *hor, *body, *vh, first, last, [&](const older::YMixRows &l, int32_t w) -> Status {
            if (w <= 0) return status::Ok;
            if (const Status got = terms_.allocate(3 * uint32_t(width_)); got != status::Ok)
                return got;
            const int32_t *h = l.h, *a = l.a, *v0 = l.p0, *v3 = l.p3;
            int32_t *mixed = l.mixed, *luma = l.withDetail, *index = l.third;
            YMixAFilterTerms(w, h, a, int32_t(c), int32_t(b), luma, mixed);
            // The three terms, the index and the mix of one column.
            const auto column = [&](int32_t x, int32_t m, int32_t p0, int32_t p3, int32_t sum,
                                    bool exactMix) {
                index[x] = clamp32(sum, 0, kMaxIndex);
                const int32_t tm = t[clamp32(m, 0, kMaxLuma)];
                const int32_t t0 = t[clamp32(p0, 0, kMaxLuma)];
                const int32_t t3 = t[clamp32(p3, 0, kMaxLuma)];
                if (exactMix) {
                    mixed[x] = (wm * tm + w0 * t0 + w3 * t3) / 32;
                } else {
                    mixed[x] =
                        (((tm >> 5) * wm & ~63) + ((t0 >> 5) * w0 & ~63) + ((t3 >> 5) * w3 & ~63)) &
                        ~255;
                }
            };
            const auto end = [&](int32_t x) {
                const int32_t m = mixed[x] / 8 - om;
                const int32_t p0 = kvWrapSub32(v0[x] / 2, o0), p3 = kvWrapSub32(v3[x] / 2, o3);
                column(x, m, p0, p3,
                       kvWrapAdd32(kvWrapMul32(kvWrapAdd32(p0, kvWrapMul32(2, m)), 19),
                                   kvWrapMul32(7, p3)) /
                           512,
                       true);
            };
            if (w > 0) end(0);
            // The middle columns in two passes: the terms and the index (one
            // vector's work), then the lookups and the mix.
            int32_t *tm = terms_.get(), *ta = tm + w, *tc = ta + w;
            YMixMiddleTerms(w, mixed, v0, v3, om, o0, o3, index, tm, ta, tc);
            if (exact) {
                for (int32_t x = 1; x < w - 1; ++x)
                    mixed[x] = (wm * t[tm[x]] + w0 * t[ta[x]] + w3 * t[tc[x]]) / 32;
            } else {
                for (int32_t x = 1; x < w - 1; ++x) {
                    mixed[x] = (((t[tm[x]] >> 5) * wm & ~63) + ((t[ta[x]] >> 5) * w0 & ~63) +
                                ((t[tc[x]] >> 5) * w3 & ~63)) &
                               ~255;
                }
            }
            if (w > 1) end(w - 1);
            return status::Ok;
        });
}

void YMixAFilterTerms(int32_t w, const int32_t *h, const int32_t *a, int32_t c, int32_t b,
                      int32_t *withDetail, int32_t *mixed, KvRowKernelForm form) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) x = aFilterTermsLanes(w, h, a, c, b, withDetail, mixed);
#endif
    (void)form;
    for (; x < w; ++x) {
        const older::AFilterLuma terms = older::aFilterLuma(h[x], a[x], c, b);
        withDetail[x] = terms.withDetail;
        mixed[x] = clamp32(terms.mixed, -65535, 65534);
    }
}

void YMixMiddleTerms(int32_t w, const int32_t *mixed, const int32_t *p0, const int32_t *p3,
                     int32_t om, int32_t o0, int32_t o3, int32_t *index, int32_t *base,
                     int32_t *term0, int32_t *term3, KvRowKernelForm form) {
    int32_t x = 1;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes)
        x = middleTermsLanes(w, mixed, p0, p3, om, o0, o3, index, base, term0, term3);
#endif
    (void)form;
    for (; x < w - 1; ++x) {
        const int32_t m = kvShiftRight(kvWrapSub32(kvShiftRight(mixed[x], 2), om), 1);
        const int32_t t0 = smoothedTerm(p0, x, o0), t3 = smoothedTerm(p3, x, o3);
        const int32_t sum = kvWrapAdd32(
            kvWrapMul32(kvWrapAdd32(kvWrapMul32(2, kvShiftRight(m, 3)), kvShiftRight(t0, 3)), 19),
            kvWrapMul32(7, kvShiftRight(t3, 3)));
        index[x] = clamp32(kvShiftRight(sum, 6), 0, kMaxIndex);
        base[x] = clamp32(m, 0, kMaxLuma);
        term0[x] = clamp32(t0, 0, kMaxLuma);
        term3[x] = clamp32(t3, 0, kMaxLuma);
    }
}

void BuildYMainGainTable(const int16_t (&p)[11], int32_t s, uint16_t *table) {
    constexpr int32_t n = kLumaIndexes;
    const int32_t k1 = p[9] < 8 ? 32 * (p[9] + 5) : 16 * (p[9] - 6);
    const int32_t k2 = p[10] >= 8 ? 32 * (p[10] - 4) : 32 * (p[10] + 12);
    const int32_t floorStep = p[4] == 1 ? 16 : p[4] == 2 ? 8 : p[4] == 3 ? 4 : 0;
    const int32_t tailStep = p[5] == 1 ? -4 : p[5] == 2 ? -2 : p[5] == 3 ? -1 : 0;
    const int32_t z = p[6] == 0 ? 1024 : 32 * (p[6] + 24);
    // ((term) / 16 + offset) x s / 256, the product on a 32-bit register.
    const auto entry = [s](int64_t term, int32_t offset) {
        return kvParseLow16(uint32_t(kvWrapDiv32((term / 16 + offset) * s, 256)));
    };
    const int32_t end1 = std::clamp(k1, 0, n), end2 = std::clamp(k2, end1, n);
    for (int32_t i = 0; i < end1; ++i) table[i] = entry(-int64_t(p[1]) * i, p[0]);
    for (int32_t i = end1; i < end2; ++i) table[i] = entry(int64_t(p[2]) * (k1 - i), p[7]);
    for (int32_t i = end2; i < n; ++i) table[i] = entry(int64_t(p[3]) * (k2 - i), p[8]);
    if (floorStep != 0) {
        // The first entry not above the ramp ends the floor; so does the
        // table's end when every entry stays above it.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t ramp = kvWrapDiv32(int64_t(i) * s * floorStep, 256);
            if (int32_t(table[i]) <= ramp) break;
            table[i] = kvParseLow16(uint32_t(ramp));
        }
    }
    if (tailStep != 0) {
        int32_t start = n - 1;
        if (z < n - 1) {
            for (int32_t i = std::max(z + 1, 0); i < n; ++i) table[i] = 0;
            start = z;
        }
        for (int32_t i = start; i >= 513; --i) {
            const int32_t r = kvWrapDiv32(int64_t((tailStep * (i - z)) / 4) * s, 256);
            if (int32_t(table[i]) <= r) break;
            table[i] = kvParseLow16(uint32_t(r));
        }
    }
}

void BuildSaturatedTable(int32_t base, int32_t span, int32_t slope, int32_t start, int32_t shift,
                         int16_t *table) {
    const int32_t lo = kvWrapMul32(base, 8), hi = kvWrapAdd32(lo, kvWrapMul32(span, 8));
    const uint32_t q = uint32_t(clamp32(shift, 0, 31));
    for (int32_t j = 0; j < 256; ++j) {
        const int32_t ramp = kvWrapSub32(kvWrapMul32(kvWrapMul32(8, slope), j),
                                         kvWrapMul32(kvWrapMul32(8, slope), start)) /
                             16;
        int32_t v = kvWrapAdd32(lo, kvShiftRight(ramp, q));
        v = std::min(std::max(v, lo), hi);
        table[j] = int16_t(kvWrap16(v));
    }
}

CYMainComp::CYMainComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                       int16_t plain, int32_t outputSampleSize, const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 1), settings_(settings), plain_(plain),
      outputSampleSize_(outputSampleSize) {
    kind_ = kKindYMain;
}

Status CYMainComp::BuildGainTables() {
    const TableSlice<176> &row = settings_.apcParamRow;
    if (row.at(0) == 0) return status::BadArgument;
    if (const Status got = gains_.allocate(2 * kLumaIndexes); got != status::Ok) return got;
    const int32_t s = settings_.yMainLevelWord.at(kLevelFlagByte) == 1
                          ? 256
                          : settings_.yMainLevelWord.at(kLevelScaleByte);
    int16_t positive[11], negative[11];
    for (uint32_t k = 0; k < 11; ++k) {
        positive[k] = row.at(kPositiveGainByte + 2 * k);
        negative[k] = row.at(kNegativeGainByte + 2 * k);
    }
    BuildYMainGainTable(positive, s, gains_.get());
    BuildYMainGainTable(negative, s, gains_.get() + kLumaIndexes);
    gains_.markBuilt();
    return status::Ok;
}

Status CYMainComp::BuildColourTables() {
    if (const Status got = colour_.allocate(512); got != status::Ok) return got;
    const auto q = [this](uint32_t k) { return int32_t(settings_.yMainColorValues.at(2 * k)); };
    BuildSaturatedTable(q(8), q(9), q(10), q(7), q(11), colour_.get());
    BuildSaturatedTable(q(2), q(3), q(4), q(1), q(5), colour_.get() + 256);
    colour_.markBuilt();
    return status::Ok;
}

Status CYMainComp::Process(int32_t first, int32_t last) {
    CComponent *hApc = inputOfKind(kKindHApc);
    CComponent *rApc = inputOfKind(kKindRApc);
    CComponent *vApc = inputOfKind(kKindVApc);
    CComponent *yMix = inputOfKind(kKindYMix);
    if (!hApc || !rApc || !vApc || !yMix) return status::BadArgument;
    const bool neutral = settings_.develop.neutral != 0;
    if (!gains_.built()) {
        if (const Status built = BuildGainTables(); built != status::Ok) return built;
    }
    if (!colour_.built()) {
        if (const Status built = BuildColourTables(); built != status::Ok) return built;
    }
    CComponent *colour = inputOfKind(kKindColourSystem);
    if (colour == nullptr) return status::BadArgument;
    int32_t w = width_;
    for (const CComponent *in : {hApc, rApc, vApc, yMix, colour}) w = std::min(w, in->width());
    if (w > 0) {
        if (const Status got = index_.allocate(2 * uint32_t(width_)); got != status::Ok) return got;
    }
    const bool exact = outputSampleSize_ == 2;
    const auto threshold = [this](uint32_t k) {
        const int32_t v = settings_.yMainColorValues.at(2 * k);
        return 32 * (v == 3 ? 4 : v);
    };
    const int32_t tR = threshold(6), tB = threshold(0);
    const int16_t *red = colour_.get(), *blue = colour_.get() + 256;
    const uint16_t *positive = gains_.get();
    const uint16_t *negative = positive == nullptr ? nullptr : positive + kLumaIndexes;
    int32_t *index = index_.get();
    int32_t *detail = index == nullptr ? nullptr : index + width_;
    for (int32_t o = first; o <= last; ++o) {
        const int32_t *luma = yMix->LinePointer(o, 0);
        int32_t *out = LinePointer(o, 0);
        const int32_t *cr = colour->LinePointer(o, 1), *cb = colour->LinePointer(o, 2);
        if (!luma || !out || !cr || !cb) return status::MissingInput;
        // Step 1. Every column is computed; the last one like the one before.
        if (neutral) {
            for (int32_t x = 0; x < w; ++x)
                out[x] = exact ? clamp32(luma[x] / 8, 0, kMaxLuma) : clamp32(luma[x] / 256, 0, 255);
        } else {
            const int32_t *h0 = hApc->LinePointer(o, 0), *h1 = hApc->LinePointer(o, 1);
            const int32_t *r = rApc->LinePointer(o, 0), *v = vApc->LinePointer(o, 0);
            const int32_t *idx = yMix->LinePointer(o, 2);
            if (!h0 || !h1 || !r || !v || !idx) return status::MissingInput;
            // The gain index: the column's own at the two columns of either
            // end, smoothed over five columns / 8 between them.
            for (int32_t x = 0; x < w; ++x) index[x] = clamp32(idx[x], 0, kMaxIndex);
            for (int32_t x = 2; x + 3 < w; ++x) {
                const int32_t sum = kvWrapAdd32(
                    kvWrapAdd32(idx[x - 2], idx[x + 2]),
                    kvWrapMul32(2, kvWrapAdd32(kvWrapAdd32(idx[x - 1], idx[x]), idx[x + 1])));
                index[x] = clamp32(sum / 8, 0, kMaxIndex);
            }
            // The gain of the detail's sign at the column's index: t = 4 g S
            // / 3 (|4 g S| < 2^31), then D at the output's precision.
            for (int32_t x = 0; x < w; ++x) {
                const int32_t s = kvClamp(int64_t(h0[x]) + h1[x] + r[x] + v[x], -4096, 4095);
                detail[x] = 4 * (s > 0 ? positive : negative)[index[x]] * s / 3;
            }
            if (exact) {
                for (int32_t x = 0; x < w; ++x)
                    out[x] =
                        clamp32(luma[x] / 8 + clamp32(kvShiftRight(detail[x], 5), -16384, 16383), 0,
                                kMaxLuma);
            } else {
                for (int32_t x = 0; x < w; ++x)
                    out[x] = clamp32(
                        luma[x] / 256 + clamp32(kvShiftRight(detail[x], 10), -512, 511), 0, 255);
            }
        }
        // Step 2, on the 13-bit scale afterwards in both modes.
        if (plain_ != 0) {
            if (!exact)
                for (int32_t x = 0; x < w; ++x) out[x] = 32 * out[x];
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            const int32_t re = std::max(0, kvWrapSub32(cr[x], tR)),
                          be = std::max(0, kvWrapSub32(cb[x], tB));
            const int32_t j = exact ? out[x] / 32 : out[x];
            const int32_t lowered = kvWrapSub32(
                kvWrapSub32(exact ? out[x] : 32 * out[x], kvWrapMul32(red[j], re) / 128 / 8),
                kvWrapMul32(blue[j], be) / 128 / 8);
            out[x] = std::max(0, lowered);
        }
    }
    return status::Ok;
}

} // namespace kv::img::jc2
