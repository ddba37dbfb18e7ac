/*
 * Computes white-balance gains from the camera's records in integer arithmetic. The readers turn
 * records into plain tables, and TempToChroma and ChromaToTemp walk the temperature table in
 * opposite directions. resolveWbMode has to run before WbGainsOfMode, which would give an
 * unresolved -10 preset set 0. WbPipelineCorrection then adjusts finished gains for the stages.
 * Nothing is kept between calls; results go to the caller's record.
 */
#include "JC2/jc2WhiteBalance.h"

#include "older/lerpByDistance.h"
#include "support/fixedWidth.h"

#include <algorithm>

namespace kv::img::jc2 {

namespace {

using older::kGainOne;
using older::LerpByDistance;

constexpr int32_t kOne = 1024; // ratios and the gain scale
constexpr int32_t kTemperatureRedLimit = 2800;
constexpr int32_t kTemperatureBlueLimit = 2300;

constexpr uint32_t kWbModeByte = 14;             // record 0x102A
constexpr uint32_t kCaptureTemperatureByte = 18; // record 0x10A8

// WB mode -> preset set of record 0x10A9; every mode not listed takes set 0.
struct PresetOfMode {
    int32_t mode;
    int32_t set;
};
constexpr PresetOfMode kPresetOfMode[] = {{0, 0}, {1, 1}, {8, 2}, {2, 3},
                                          {3, 4}, {4, 5}, {5, 6}, {6, 7}};
constexpr uint32_t kPresetSets = 8;
static_assert(2 + 8 * kPresetSets <= 82, "the preset sets lie inside record 0x10A9");

} // namespace

TemperatureTable temperatureTableOf(const RawPropertyBlock &block) {
    TemperatureTable t;
    for (uint32_t i = 0; i < t.points.size(); ++i) {
        // Word 0 is skipped, and each column is a run of ten words: temperatures from byte 2,
        // chroma x from byte 22 and chroma y from byte 42.
        t.points[i].temperature = recordU16(block, tag::TemperatureTable, 2 * (1 + i));
        t.points[i].chroma.x = recordI16(block, tag::TemperatureTable, 2 * (11 + i));
        t.points[i].chroma.y = recordI16(block, tag::TemperatureTable, 2 * (21 + i));
    }
    return t;
}

WbReference wbReferenceOf(const RawPropertyBlock &block) {
    WbReference c{};
    for (uint32_t i = 0; i < c.size(); ++i) c[i] = recordU16(block, tag::WbReference, 2 * (1 + i));
    return c;
}

int32_t gainScaleOf(const RawPropertyBlock &block) {
    const int32_t scale = recordU16(block, tag::GainScale, 0);
    return scale == 0 ? kOne : scale;
}

ChromaPoint TempToChroma(const TemperatureTable &table, int32_t temperature) {
    const auto &p = table.points;
    if (temperature >= p[0].temperature) return p[0].chroma;
    for (uint32_t i = 0; i + 1 < p.size(); ++i) {
        // The upper end belongs to the interval and the lower does not, so a temperature equal to
        // a point's takes that point's chroma and the two distances are never both 0. A table that
        // does not fall in order may match no interval and ends at the last point.
        if (p[i].temperature >= temperature && temperature > p[i + 1].temperature) {
            // Each distance weighs the opposite point. Between points at 6000 and 5000, a
            // temperature of 5750 gives 750 and 250, so the point at 6000 counts three quarters.
            const int32_t toNext = kvWrapSub32(temperature, p[i + 1].temperature);
            const int32_t toThis = kvWrapSub32(p[i].temperature, temperature);
            return {LerpByDistance(p[i].chroma.x, p[i + 1].chroma.x, toNext, toThis),
                    LerpByDistance(p[i].chroma.y, p[i + 1].chroma.y, toNext, toThis)};
        }
    }
    return p.back().chroma;
}

// The reverse of TempToChroma, searching by chroma x alone. It relies on x rising from point to
// point while the temperature falls.
int32_t ChromaToTemp(int32_t x, const TemperatureTable &table) {
    const auto &p = table.points;
    if (x <= p[0].chroma.x) return p[0].temperature;
    for (uint32_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i].chroma.x <= x && x < p[i + 1].chroma.x)
            return LerpByDistance(p[i].temperature, p[i + 1].temperature,
                                  kvWrapSub32(p[i + 1].chroma.x, x), kvWrapSub32(x, p[i].chroma.x));
    }
    return p.back().temperature;
}

ChromaPoint ChromaOf4(int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
    const int32_t sum = kvWrapAdd32(kvWrapAdd32(w0, w1), kvWrapAdd32(w2, w3));
    // Half the sum, at least 1 so that four zeros do not divide by 0. Values 400, 800, 800, 600
    // give s = 1300, p = -200 and q = -600, hence the point (-157, -472).
    const int32_t s = std::max(sum / 2, 1);
    const int32_t p = kvWrapSub32(kvWrapAdd32(w0, w1), kvWrapAdd32(w2, w3));
    const int32_t q = kvWrapSub32(kvWrapSub32(w0, w1), kvWrapSub32(w2, w3));
    // Below this bound a product with 1024 still fits 32 signed bits, as 2^21 x 1024 = 2^31.
    // Larger values are divided first, which loses the fraction but avoids the overflow.
    constexpr int32_t kLimit = 1 << 21;
    auto inRange = [](int32_t v) { return v >= -kLimit && v < kLimit; };
    if (inRange(p) && inRange(q)) return {p * 1024 / s, q * 1024 / s};
    return {kvWrapMul32(p / s, 1024), kvWrapMul32(q / s, 1024)};
}

Status WbGainsFromColorTemp(int32_t temperature, const TemperatureTable &table, int32_t c4,
                            int32_t c5, int32_t c6, int32_t c7, Gains *gains) {
    (void)c4; // sets B's red and blue take no part
    (void)c7;
    const ChromaPoint chroma = TempToChroma(table, temperature);
    const int32_t greens = kvWrapAdd32(c5, c6);
    const int32_t mean = greens / 2;
    const auto channels = WbChannelsFromCoords(chroma, FixedRatio(c5, mean), FixedRatio(c6, mean));
    // Twice the mean green times 832, each green counted as at least 1. The doubling is matched by
    // the factor 2 in the divisor below.
    const int32_t n =
        kvWrapMul32(kGainOne, kvWrapAdd32(std::max(channels[1], 1), std::max(channels[2], 1)));
    // With both greens 1000, n is 1664000: a red of 500 gets 1664000 / 1000 = 1664, while a blue
    // of 200 would get 4160 and is held to 2300.
    auto capped = [n](int32_t channel, int32_t limit) {
        return std::min(kvDivTrunc(n, kvWrapMul32(2, std::max(channel, 1))), limit);
    };
    // A green whose reference value is 0 keeps the unit gain.
    auto green = [greens](int32_t reference) {
        // The smaller green gets the larger gain, which evens the two out: references 1000 and
        // 1040 give 848 and 816.
        return reference == 0
                   ? kGainOne
                   : kvWrap16(kvWrapDiv32(int64_t{kGainOne} * greens, kvWrapMul32(2, reference)));
    };
    *gains = {capped(channels[0], kTemperatureRedLimit), green(c5), green(c6),
              capped(channels[3], kTemperatureBlueLimit)};
    return status::Ok;
}

Status WbTempCorrection(int32_t temperature, const TemperatureTable &table, const WbReference &c,
                        Gains *gains) {
    // Each reference set is placed on the temperature scale by its chroma x, so that the develop's
    // temperature can be compared with it.
    const int32_t tA = ChromaToTemp(ChromaOf4(c[0], c[1], c[2], c[3]).x, table);
    const int32_t tB = ChromaToTemp(ChromaOf4(c[4], c[5], c[6], c[7]).x, table);
    const int32_t tC = ChromaToTemp(ChromaOf4(c[8], c[9], c[10], c[11]).x, table);
    // Set A's greens of 0 leave the gains as they are.
    const int32_t greensA = kvWrapAdd32(c[1], c[2]);
    const int32_t ratio =
        greensA == 0 ? kOne : kvWrapDiv32(int64_t{kvWrapAdd32(c[5], c[6])} * kOne, greensA);
    // Stays at 1024, which changes nothing, for a temperature above set B's or set C's.
    int32_t factor = kOne;
    // Greens of 2000 in set A and 1900 in set B give a ratio of 972. With tA = 3000 and tB = 5000,
    // a temperature of 2900 takes 972 whole and 3500 takes about 985, a quarter of the way to
    // 1024.
    if (temperature < tA)
        factor = ratio;
    else if (temperature <= tB && temperature <= tC)
        factor =
            LerpByDistance(kOne, ratio, kvWrapSub32(temperature, tA), kvWrapSub32(tB, temperature));
    for (int32_t &gain : *gains) gain = kvWrapDiv32(int64_t{factor} * gain, kOne);
    return status::Ok;
}

int32_t presetSetOf(int32_t wbMode) {
    for (const PresetOfMode &p : kPresetOfMode)
        if (p.mode == wbMode) return p.set;
    return 0;
}

void resolveWbMode(const RawPropertyBlock &block, EngineDevParamsJC2 &copy) {
    if (copy.wbMode != wb_mode::Camera) return;
    const int32_t atCapture = recordU16(block, tag::ShotInfo, kWbModeByte);
    // The range test comes before the cast because a large word would turn negative: 65535 would
    // become -1, the click mode.
    copy.wbMode = int16_t(atCapture <= INT16_MAX ? atCapture : wb_mode::Unlisted);
    if (atCapture == wb_mode::Temperature)
        copy.wb.colorTemperature =
            recordU16(block, tag::ColourTemperatures, kCaptureTemperatureByte);
}

void WbGainsOfMode(const RawPropertyBlock &block, int32_t wbMode, EngineWbResult &wb) {
    Gains gains{};
    if (wbMode == wb_mode::Temperature) {
        const WbReference c = wbReferenceOf(block);
        (void)WbGainsFromColorTemp(kvWrap32(wb.colorTemperature), temperatureTableOf(block), c[4],
                                   c[5], c[6], c[7], &gains);
    } else {
        // Sets are four words each after a leading word: mode 8 takes set 2, whose gains start at
        // byte 2 + 8 x 2 = 18.
        const uint32_t first = 2 + 8 * uint32_t(presetSetOf(wbMode));
        for (uint32_t i = 0; i < 4; ++i)
            gains[i] = recordU16(block, tag::ColourBalance, first + 2 * i);
    }
    for (uint32_t i = 0; i < 4; ++i) wb.gains[i] = gains[i];
    wb.valid = 1;
}

// Scales the gains in place, so it must run once per set of gains; a second call would apply the
// scale again. The click mode skips the temperature step and takes only the gain scale, where 2048
// would turn 832 into 1664.
void WbPipelineCorrection(const RawPropertyBlock &block, int32_t wbMode, uint32_t temperature,
                          EngineWbResult &wb) {
    if (wbMode != wb_mode::Temperature && wbMode != wb_mode::Click) return;
    Gains gains{};
    for (uint32_t i = 0; i < 4; ++i) gains[i] = wb.gains[i];
    if (wbMode == wb_mode::Temperature)
        (void)WbTempCorrection(kvWrap32(temperature), temperatureTableOf(block),
                               wbReferenceOf(block), &gains);
    const int32_t scale = gainScaleOf(block);
    for (uint32_t i = 0; i < 4; ++i) wb.gains[i] = kvWrapDiv32(int64_t{gains[i]} * scale, kOne);
}

} // namespace kv::img::jc2
