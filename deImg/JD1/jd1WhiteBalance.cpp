#include "JD1/jd1WhiteBalance.h"

#include "support/fixedWidth.h"

namespace kv::img::jd1 {

namespace {

constexpr int32_t kUnitGain = 1024;
constexpr uint32_t kCoefficientMask = 0xFFFFFF; // click coefficients modulo 2^24

int32_t atLeast1(int32_t v) { return v < 1 ? 1 : v; }

// (x y + 2048) / 4096 on a 32-bit register.
int32_t scaled4096(int32_t x, int32_t y) { return kvWrapDiv32(int64_t{x} * y + 2048, 4096); }

// The slope (r0 - r1) 4096 / (s0 - s1) between two points: formed in 64
// bits, a width of 0 taken as 1, the quotient wrapped to 32 bits.
int32_t slope(int32_t r0, int32_t r1, int32_t s0, int32_t s1) {
    int64_t width = int64_t{s0} - s1;
    if (width == 0) width = 1;
    return kvWrap32((int64_t{r0} - r1) * 4096 / width);
}

// The three ratios of one channel in a set of the record: the reference
// sets' (`to`) and the camera sets' (`from`), for a map from `from` onto
// `to`.
struct ChannelSets {
    int32_t from[3], to[3];
};

ChannelSets redSets(const core::GreenRatios (&from)[3], const core::GreenRatios (&to)[3]) {
    return {{from[0].red, from[1].red, from[2].red}, {to[0].red, to[1].red, to[2].red}};
}
ChannelSets blueSets(const core::GreenRatios (&from)[3], const core::GreenRatios (&to)[3]) {
    return {{from[0].blue, from[1].blue, from[2].blue}, {to[0].blue, to[1].blue, to[2].blue}};
}

// A ratio x carried along the segment through points k and k + 1 of the
// sets, anchored at point `anchor` (k or k + 1):
// to[anchor] + (m x + 2048) / 4096 - (from[anchor] m + 2048) / 4096.
int32_t along(const ChannelSets &s, int k, int anchor, int32_t x) {
    const int32_t m = slope(s.to[k], s.to[k + 1], s.from[k], s.from[k + 1]);
    return kvWrapSub32(kvWrapAdd32(s.to[anchor], scaled4096(m, x)), scaled4096(s.from[anchor], m));
}

int32_t toValue(int32_t ratio) { return kvWrapDiv32(int64_t{ratio} * 1024, 4096); }

} // namespace

Channels CWbCalculatorJD1::NormaliseGains(Channels v) const {
    const int32_t t = kvWrap32(int64_t{kvWrapAdd32(atLeast1(v.g1), atLeast1(v.g2))} * 1024);
    const auto gain = [&](int32_t x) {
        const int32_t g = kvDivTrunc(t, kvWrap32(int64_t{2} * atLeast1(x)));
        return g > jd::kMaxGain ? jd::kMaxGain : g;
    };
    return {gain(v.r), kUnitGain, kUnitGain, gain(v.b)};
}

Channels CWbCalculatorJD1::GainsToValuesBody(Channels gains) const {
    const core::GreenRatios reference[3] = {SetRatios(0), SetRatios(1), SetRatios(2)};
    const core::GreenRatios camera[3] = {SetRatios(3), SetRatios(4), SetRatios(5)};
    const Channels v = ValuesOf(gains);
    const int32_t q = atLeast1(kvShiftRight(kvWrapAdd32(kvWrapAdd32(v.g1, v.g2), 1), 1));
    const int32_t u = kvWrapDiv32(int64_t{v.r} * 4096, q);
    const int32_t w = kvWrapDiv32(int64_t{v.b} * 4096, q);
    // Camera ratios onto reference ratios: red below the second camera set
    // along the segment through sets 4 and 5, blue above it likewise.
    const ChannelSets red = redSets(camera, reference), blue = blueSets(camera, reference);
    const int32_t r = u < red.from[1] ? along(red, 1, 1, u) : along(red, 0, 0, u);
    const int32_t b = blue.from[1] < w ? along(blue, 1, 1, w) : along(blue, 0, 0, w);
    return {toValue(r), kUnitGain, kUnitGain, toValue(b)};
}

Channels CWbCalculatorJD1::ValuesToGainsBody(Channels values, int32_t *temperature) const {
    const core::GreenRatios reference[3] = {SetRatios(0), SetRatios(1), SetRatios(2)};
    const core::GreenRatios camera[3] = {SetRatios(3), SetRatios(4), SetRatios(5)};
    const auto modulo = [](int32_t x) { return int32_t(uint32_t(x) & kCoefficientMask); };
    // Greens from the host that do not add up above 0 are taken as 1.
    const int32_t q = atLeast1(kvShiftRight(kvWrapAdd32(kvWrapAdd32(values.g1, values.g2), 1), 1));
    const int32_t u = kvWrapDiv32(int64_t{modulo(values.r)} * 4096, q);
    const int32_t w = kvWrapDiv32(int64_t{modulo(values.b)} * 4096, q);
    // Reference ratios onto camera ratios, the inverse of the map above.
    const ChannelSets red = redSets(reference, camera), blue = blueSets(reference, camera);
    const int32_t r = u < red.from[1] ? along(red, 1, 1, u) : along(red, 0, 0, u);
    const int32_t b = blue.from[1] < w ? along(blue, 1, 1, w) : along(blue, 0, 0, w);
    return GainsAtTemperatureOf({toValue(r), kUnitGain, kUnitGain, toValue(b)}, temperature);
}

jd::WbOutcome calcWhiteBalanceJD1(const CWbCalculatorJD1 &calculator, const jd::WbSources &sources,
                                  int32_t developMode, EngineDevParamBlock &caller,
                                  EngineDevParamBlock &resolved, int16_t *unpacked, size_t count) {
    return jd::calcWhiteBalanceJD(calculator, kColorPlaces, sources, developMode, caller, resolved,
                                  unpacked, count);
}

} // namespace kv::img::jd1
