/*
 * Turns a white-balance mode into four channel gains and a colour temperature. SetWhiteBalance
 * drives the work: it checks the mode, gets channel values from a click block, the measured
 * statistics or a preset, and passes them with their temperature to GainsOf. The automatic path
 * tallies classes and cells, normalises each tally so that brightness drops out, blends the
 * results by how many samples back them, and clips the outcome in the chroma plane. No state is
 * kept between calls, and a call that fails leaves the caller's result untouched.
 */
#include "JA1/ja1WhiteBalance.h"

#include "older/lerpByDistance.h"
#include "older/trwSensorDecoder.h"
#include "older/wbArithmetic.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>

namespace kv::img::ja1 {

namespace {

using older::FixedRatio;
using older::LerpByDistance;

// The threshold bounds of classes 0 to 3.
constexpr int32_t kLowClassBound = 2880;

// A count and four channel sums, as the estimates add them up.
struct Tally {
    int32_t count = 0;
    Channels sum{};

    void add(int32_t n, const Channels &c) {
        count = kvWrap32(int64_t{count} + n);
        for (uint32_t i = 0; i < 4; ++i) sum[i] = kvWrap32(int64_t{sum[i]} + c[i]);
    }
    // The sums less count x black per channel.
    Channels lessBlack(const Channels &black) const {
        Channels out;
        for (uint32_t i = 0; i < 4; ++i)
            out[i] = kvWrap32(int64_t{sum[i]} - kvWrap32(int64_t{count} * black[i]));
        return out;
    }
};

Channels lerp(const Channels &a, const Channels &b, int32_t dA, int32_t dB) {
    Channels out;
    for (uint32_t i = 0; i < 4; ++i) out[i] = LerpByDistance(a[i], b[i], dA, dB);
    return out;
}

int32_t weighted(int32_t value, int32_t weight) {
    // From 2^23 up, a weight of 256 would carry the product past 31 bits, so the division comes
    // first and costs the low eight bits: 8388700 at weight 128 gives 32768 x 128 = 4194304, not
    // 4194350.
    if (value >= (1 << 23)) return kvWrap32(int64_t{value / 256} * weight);
    return kvWrapDiv32(int64_t{value} * weight, 256);
}

// The channel index (R, G1, G2, B) of a CFA colour index.
constexpr uint32_t kChannelOfColour[4] = {1, 0, 3, 2};

// The clipping limits at threshold t.
int32_t lowerXLimit(const WbModel &m, int32_t t) {
    const auto &k = m.statistics.clipKnots; // fields 220 to 232
    // Both ends return early, so the interpolation runs only with t from k[2] to just below k[3].
    // Each limit is weighted by the distance to the opposite knot: with knots 1000 and 2000, t =
    // 1250 weighs the low limit 750 and the high one 250.
    if (t < k[2]) return m.clip.lowerXAtLow;
    if (t >= k[3]) return m.clip.lowerXAtHigh;
    return LerpByDistance(m.clip.lowerXAtLow, m.clip.lowerXAtHigh, k[3] - t, t - k[2]);
}

int32_t upperXLimit(const WbModel &m, int32_t t) {
    // These two knots are stored high first: k[0] is the upper end of the ramp and k[1] the lower.
    const auto &k = m.statistics.clipKnots;
    if (t < k[1]) return m.clip.upperXAtLow;
    if (t > k[0]) return m.clip.upperXAtHigh;
    return LerpByDistance(m.clip.upperXAtLow, m.clip.upperXAtHigh, k[0] - t, t - k[1]);
}

int32_t leastDistance(const WbModel &m, int32_t t) {
    const auto &k = m.statistics.clipKnots;
    const auto &v = m.clip.leastBelow;
    if (t <= k[4]) return v[0];
    if (t >= k[6]) return v[2];
    if (t < k[5]) return LerpByDistance(v[0], v[1], k[5] - t, t - k[4]);
    return LerpByDistance(v[1], v[2], k[6] - t, t - k[5]);
}

} // namespace

int32_t WbModeOf(int32_t requested, const TRWDevelopInfo &info) {
    // The byte is widened unsigned, so a stored 255 stays 255 and is refused later instead of
    // turning into -1, the click mode.
    return requested == kModeAtCapture ? int32_t{info.shotInfo[7]} : requested;
}

Status CheckWbMode(int32_t mode, const EngineWbResult &wb) {
    if (wb.valid == 1) return status::Ok;
    return mode >= kModeClick && mode <= kModeRecord ? status::Ok : status::BadArgument;
}

Channels Normalise(const Channels &c) {
    // For R = 300, B = 450 and a mean green of 600 the results are R = 512 and B = 768. Tallies of
    // very different sizes thus share one scale and can be blended.
    const int32_t m = kvWrap32(int64_t{c[1]} + c[2]) / 2;
    return {FixedRatio(c[0], m), FixedRatio(c[1], m), FixedRatio(c[2], m), FixedRatio(c[3], m)};
}

int32_t ClassWeight(int32_t t, int32_t lower, int32_t upper) {
    // This test comes first, so equal bounds make a hard step: with both at 2880, t = 2879 gives
    // 256 and t = 2880 gives 0. On the ramp, bounds 2000 and 3000 with t = 2250 give 750 x 256 /
    // 1000 = 192.
    if (t < lower) return 256;
    if (t > upper || lower == upper) return 0;
    return kvWrapDiv32(int64_t{kvWrap32(int64_t{upper} - t)} * 256,
                       kvWrap32(int64_t{upper} - lower));
}

bool ClipToLimits(const WbModel &m, int32_t t, ChromaPoint *point) {
    ChromaPoint &p = *point;
    const ChromaPoint before = p;
    const int32_t lower = lowerXLimit(m, t), upper = upperXLimit(m, t);
    auto moveTo = [&](int32_t x) {
        // y must be moved before x, because the old x is still needed to look up the locus. With y
        // = 130 over a locus of 100, a move to where the locus is 80 gives 110.
        p.y = kvWrap32(int64_t{m.locus.y1(x)} + p.y - m.locus.y1(p.x));
        p.x = x;
    };
    if (before.x < lower) moveTo(lower);
    if (before.x > upper) moveTo(upper);
    // Both y bounds are looked up at the x already clipped, so they have to follow the moves
    // above.
    p.y = std::max(p.y, kvWrap32(int64_t{m.locus.y2(p.x)} + leastDistance(m, t)));
    p.y = std::min(p.y, kvWrap32(int64_t{m.locus.y1(p.x)} + m.clip.largestAbove));
    return p.x != before.x || p.y != before.y;
}

WbEstimate AutomaticEstimate(const WbModel &model, const PlaneMeasurement &measured) {
    const StatisticsSettings &set = model.statistics;
    const BlockStatistics &st = measured.statistics;
    const Channels black = StatisticsBlacks(measured.black);
    const int32_t t = st.threshold;

    // Weighted classes.
    std::array<Tally, kClassCount> w;
    for (uint32_t k = 0; k < kClassCount; ++k) {
        const bool low = k < 4;
        const int32_t weight = ClassWeight(t, low ? kLowClassBound : set.classWeightLower[k - 4],
                                           low ? kLowClassBound : set.classWeightUpper[k - 4]);
        Tally one;
        one.add(st.classes[k].count, st.classes[k].sum);
        // Black comes off before the weighting, since it has to be multiplied by the full,
        // unweighted count.
        const Channels values = one.lessBlack(black);
        w[k].count = kvWrapDiv32(int64_t{one.count} * weight, 256);
        for (uint32_t i = 0; i < 4; ++i) w[k].sum[i] = weighted(values[i], weight);
    }

    // The class estimate, class 7 blended in when its share is small.
    Tally classes;
    // A negative first class is raised to 0 to stay inside the array; one above 6 leaves the tally
    // empty, which makes the share below 0.
    for (int32_t k = std::max(set.weightedClassFirst, 0); k <= 6; ++k)
        classes.add(w[k].count, w[k].sum);
    const Tally &seventh = w[7];
    const int64_t all = int64_t{seventh.count} + classes.count;
    // This is the per mille held by the classes up to 6, not by class 7. With counts of 300
    // against 700 and a threshold of 400, share is 300 and rest 100, so class 7 enters with one
    // part in four.
    const int32_t share = classes.count == 0 || all == 0
                              ? 0
                              : kvWrapDiv32(int64_t{classes.count} * 1000, kvWrap32(all));
    if (share < set.class7ShareThreshold) {
        const int32_t rest = kvWrap32(int64_t{set.class7ShareThreshold} - share);
        classes.count = LerpByDistance(classes.count, seventh.count, share, rest);
        classes.sum = lerp(classes.sum, seventh.sum, share, rest);
    }
    const Channels e1 = Normalise(classes.sum);
    const int32_t n1 = classes.count;

    // The band and all-cells estimates.
    Tally band, cells;
    for (const BlockBin &cell : st.cells) {
        // Each cell is counted here before the tests below can skip it, so the third estimate also
        // covers cells outside the band.
        cells.add(cell.count, cell.sum);
        Channels net;
        for (uint32_t i = 0; i < 4; ++i)
            net[i] =
                set.fixedBlack != 0
                    ? kvWrap32(int64_t{cell.sum[i]} - set.luminanceOffset)
                    : kvWrap32(int64_t{cell.sum[i]} - kvWrap32(int64_t{cell.count} * black[i]));
        if (std::any_of(net.begin(), net.end(), [](int32_t v) { return v < 0; })) continue;
        // The net values serve only for the test. The raw sums are added, because lessBlack takes
        // the black off the whole band tally afterwards.
        if (model.band.contains(ChromaXY(net))) band.add(cell.count, cell.sum);
    }
    const Channels e2 = Normalise(band.lessBlack(black));
    const int32_t n2 = band.count;
    const Channels e3 = Normalise(cells.lessBlack(black));
    const int32_t n3 = cells.count;

    // The low-class estimate, unweighted.
    Tally lowClasses;
    // A negative last class leaves this tally empty, so with a positive classNeed the mode 5
    // preset stands in for it entirely.
    if (set.lowClassLast >= 0)
        for (int32_t k = 0; k <= std::min<int32_t>(set.lowClassLast, kClassCount - 1); ++k)
            lowClasses.add(st.classes[k].count, st.classes[k].sum);
    const Channels e4 = Normalise(lowClasses.lessBlack(black));
    const int32_t n4 = lowClasses.count;

    // Blending.
    const int32_t bandNeed = set.bandCountThreshold, classNeed = set.classCountThreshold;
    Channels e5;
    // With no samples in either tally there is nothing to blend, and the mode 1 preset takes their
    // place.
    if (kvWrap32(int64_t{n2} + n3) == 0)
        e5 = model.presets[0];
    else
        e5 = n2 < bandNeed ? lerp(e2, e3, n2, kvWrap32(int64_t{bandNeed} - n2)) : e2;
    // An estimate short of samples is topped up by its fallback: with classNeed = 100 and n1 = 25,
    // e1 weighs 25 and e5 weighs 75.
    const Channels e6 = n1 < classNeed ? lerp(e1, e5, n1, kvWrap32(int64_t{classNeed} - n1)) : e1;
    const Channels e7 =
        n4 < classNeed ? lerp(e4, model.presets[4], n4, kvWrap32(int64_t{classNeed} - n4)) : e4;
    Channels e = lerp(e6, e7, st.weight1, st.weight2);

    // Clipping to the limits.
    ChromaPoint p = ChromaXY(e);
    if (ClipToLimits(model, t, &p)) {
        // A chroma point carries neither the level nor the split between the two greens, so the
        // current greens are passed along. An unmoved point skips this and keeps its channels
        // exactly.
        const std::array<int32_t, 4> moved = older::WbChannelsFromCoords(p, e[1], e[2]);
        e = {moved[0], moved[1], moved[2], moved[3]};
    }
    return {e, TemperatureOfX(model.temperatureScale, p.x)};
}

std::array<int32_t, 4> GainsOf(const WbModel &model, const Channels &c, int32_t temperature) {
    auto divisor = [](int32_t v) { return kvWrap32(2 * int64_t{v <= 0 ? 1 : v}); };
    // With both greens at 1024 and R at 512, s is 1703936 and the R gain 1703936 / 1024 = 1664,
    // twice 832. An R of 256 would give 3328 and is capped.
    const int32_t s = kvWrap32(int64_t{kvWrap32(int64_t{c[1]} + c[2])} * 832);
    std::array<int32_t, 4> gains = {std::min(kvDivTrunc(s, divisor(c[0])), kGainCap),
                                    model.greenGainG1, model.greenGainG2,
                                    std::min(kvDivTrunc(s, divisor(c[3])), kGainCap)};
    const TemperatureAdjustment &a = model.adjustment;
    if (temperature < a.t1) return gains;
    // The factor runs from lowEndFactor at t1 to k at t2 and stays at k beyond. It is applied
    // after the cap, so a factor above 1024 can lift a gain past kGainCap.
    const int32_t factor =
        temperature > a.t2
            ? a.k
            : LerpByDistance(a.k, a.lowEndFactor, kvWrap32(int64_t{temperature} - a.t1),
                             kvWrap32(int64_t{a.t2} - temperature));
    for (int32_t &g : gains) g = kvWrapDiv32(int64_t{g} * factor, 1024);
    return gains;
}

Status ClickSample(kvlStream *fullPlane, const older::PlaneGeometry &full, int32_t x, int32_t y,
                   Channels *sums) {
    // The 64-bit sums keep a far-off click from wrapping back into the plane before the bounds
    // test.
    const int64_t left = int64_t{x} + full.cropLeft, top = int64_t{y} + full.cropTop;
    const uint32_t width = full.planeWidth, height = full.planeHeight;
    if (left < 0 || top < 0 || left + kClickBlock > width || top + kClickBlock > height)
        return status::BadArgument;
    auto *row = static_cast<uint16_t *>(kvlAllocUninit(2 * kClickBlock));
    if (row == nullptr) return status::NoMemory;
    int32_t err = 0;
    kvlStreamOpen(fullPlane, 1, &err);
    if (err != 0) {
        (void)kvlFree(row);
        return Status::passOn(err);
    }
    Channels found{};
    Status result;
    for (uint32_t i = 0; i < kClickBlock && err == 0; ++i) {
        const uint64_t ry = uint64_t(top) + i;
        const uint64_t at = (ry * width + uint64_t(left)) * 2;
        // The seek takes a signed 32-bit offset, so a larger one is refused. Leaving by break, not
        // return, still closes the stream and frees the row.
        if (at > 0x7FFFFFFFu) {
            result = status::BadArgument;
            break;
        }
        kvlStreamSeek(fullPlane, KVL_SEEK_SET, static_cast<int32_t>(at), &err);
        if (err == 0) kvlStreamReadAll(fullPlane, row, 2 * kClickBlock, 0, &err);
        if (err != 0) {
            result = Status::passOn(err);
            break;
        }
        // The colour is taken from plane coordinates, crop included, so that the CFA phase is
        // right. Even all 400 samples at 65535 add up to only 26214000, well within a channel's 32
        // bits.
        for (uint32_t j = 0; j < kClickBlock; ++j)
            found[kChannelOfColour[older::bayerColour(uint32_t(left) + j, uint32_t(ry))]] += row[j];
    }
    int32_t closeErr = 0;
    kvlStreamClose(fullPlane, &closeErr);
    (void)kvlFree(row);
    // A close error is reported only if nothing failed earlier, and the sums are handed out only
    // after a complete read and close.
    if (result.ok()) result = Status::passOn(closeErr);
    if (result.ok()) *sums = found;
    return result;
}

Status SetWhiteBalance(kvlStream *fullPlane, const older::PlaneGeometry &full, const WbModel &model,
                       const PlaneMeasurement &measured, int32_t mode, int32_t clickX,
                       int32_t clickY, EngineWbResult *wb) {
    if (wb->valid == 1) return status::Ok;
    if (const Status err = CheckWbMode(mode, *wb); !err.ok()) return err;
    WbEstimate e;
    if (mode == kModeClick) {
        Channels sums;
        if (const Status err = ClickSample(fullPlane, full, clickX, clickY, &sums); !err.ok())
            return err;
        e.channels = Normalise(sums);
        e.temperature = TemperatureOfX(model.temperatureScale, ChromaXY(e.channels).x);
    } else if (mode == kModeAutomatic) {
        e = AutomaticEstimate(model, measured);
    } else {
        // The pointer can be followed unchecked: CheckWbMode let only -1 to 6 through, and the
        // branches above took -1 and 0.
        e.channels = *model.preset(mode);
        e.temperature = TemperatureOfX(model.temperatureScale, ChromaXY(e.channels).x);
    }
    const std::array<int32_t, 4> gains = GainsOf(model, e.channels, e.temperature);
    // Writing starts only here, after the last step that can fail.
    for (uint32_t i = 0; i < 4; ++i) wb->gains[i] = gains[i];
    wb->colorTemperature = static_cast<uint32_t>(e.temperature);
    return status::Ok;
}

} // namespace kv::img::ja1
