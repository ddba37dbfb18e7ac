#include "core/whiteBalance.h"

#include "core/colorTables.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstring>
#include <memory>

namespace kv::img::core {

namespace {

// Byte offsets in the camera record.
constexpr uint32_t kReferenceSets = 2;  // six {R, G1, G2, B}: three references, three camera
constexpr uint32_t kAsShotEntry = 50;   // {R, G1, G2, B, K}
constexpr uint32_t kCalibration = 150;  // 15 {red, blue, coordinate, K}
constexpr uint32_t kShiftFactors = 272; // 15 {red factor, blue factor} in 1/2048
constexpr uint32_t kGreenScale = 1130;  // k
constexpr uint32_t kBelowLowFactor = 1152;
constexpr uint32_t kAboveHighFactor = 1154;
constexpr uint32_t kLowTemperature = 1158;
constexpr uint32_t kHighTemperature = 1160;

constexpr int32_t kMinTemperature = 2500, kMaxTemperature = 10000;
constexpr int32_t kMinGain = 512, kMaxGain = 4870, kGreenGain = 1023;

// The preset entry of each white-balance mode 0..8; every other mode has
// entry 0's.
constexpr uint32_t kPresetEntry[9] = {60, 70, 90, 100, 110, 120, 130, 60, 80};

int32_t i16At(const uint8_t *record, uint32_t offset) {
    int16_t v;
    std::memcpy(&v, record + offset, 2);
    return v;
}

int32_t clampTemperature(int32_t k) { return kvClamp(k, kMinTemperature, kMaxTemperature); }

// The calculation is 32-bit arithmetic: every product and sum is formed
// wider and wrapped to 32 bits before it is divided, and divisions truncate
// toward zero (kvWrapDiv32).

// A ratio carried from one set of three ratios to the other, linearly on
// the segment between the first two points or between the last two: for
// red below the middle point of `from`, for blue above it.
int32_t throughSegments(int32_t v, const int32_t (&from)[3], const int32_t (&to)[3],
                        bool lastSegmentBelow) {
    const bool last = lastSegmentBelow ? v < from[1] : from[1] < v;
    const int i = last ? 1 : 0;
    return alongLine(v, from[i], from[i + 1], to[i], to[i + 1]);
}

// Table lookup over 15 points whose keys fall: the end values outside,
// interpolated between the bracketing points.
int32_t lookupFalling(const int32_t *keys, const int32_t *values, int n, int32_t x) {
    if (x >= keys[0]) return values[0];
    for (int i = 0; i < n - 1; ++i)
        if (keys[i] >= x && x > keys[i + 1])
            return lerpByDistance(values[i], values[i + 1], kvWrap32(int64_t{x} - keys[i + 1]),
                                  kvWrap32(int64_t{keys[i]} - x));
    return values[n - 1];
}

} // namespace

int32_t alongLine(int32_t x, int32_t from0, int32_t from1, int32_t to0, int32_t to1) {
    const int32_t m = kvWrapDiv32(int64_t{kvWrap32(int64_t{to0} - to1)} * 4096,
                                  from0 == from1 ? 1 : kvWrap32(int64_t{from0} - from1));
    const auto times = [m](int32_t v) { return kvWrapDiv32(int64_t{m} * v + 2048, 4096); };
    return kvWrap32(int64_t{to0} + times(x) - times(from0));
}

int32_t lookupRising(const int32_t *keys, const int32_t *values, int n, int32_t x) {
    if (x <= keys[0]) return values[0];
    for (int i = 0; i < n - 1; ++i)
        if (keys[i] <= x && x < keys[i + 1])
            return lerpByDistance(values[i], values[i + 1], kvWrap32(int64_t{keys[i + 1]} - x),
                                  kvWrap32(int64_t{x} - keys[i]));
    return values[n - 1];
}

CWbCalculator::CWbCalculator(const uint8_t *cameraRecord) : record_(cameraRecord) {
    calibrated_ = true;
    for (int i = 0; i < kPoints; ++i) {
        red_[i] = at(kCalibration + 8 * i);
        blue_[i] = at(kCalibration + 8 * i + 2);
        coord_[i] = at(kCalibration + 8 * i + 4);
        temperature_[i] = at(kCalibration + 8 * i + 6);
        shiftRed_[i] = at(kShiftFactors + 4 * i);
        shiftBlue_[i] = at(kShiftFactors + 4 * i + 2);
        if (temperature_[i] <= 0) calibrated_ = false;
    }
    for (uint32_t s = 0; s < 6; ++s)
        if (at(kReferenceSets + 8 * s + 2) + at(kReferenceSets + 8 * s + 4) <= 0)
            calibrated_ = false;
    k_ = at(kGreenScale);
}

int32_t CWbCalculator::at(uint32_t offset) const { return i16At(record_, offset); }

Channels CWbCalculator::ValuesOf(const ClickWbBlock &gains) const {
    const auto atLeast1 = [](int32_t g) { return int64_t{g < 1 ? 1 : g}; };
    const int64_t r = atLeast1(gains.coefficients[0]), g1 = atLeast1(gains.coefficients[1]);
    const int64_t g2 = atLeast1(gains.coefficients[2]), b = atLeast1(gains.coefficients[3]);
    const int64_t green = (g1 + g2) * 1024;
    const auto value = [&](int64_t x) { return kvWrapDiv32(green + x, kvWrap32(2 * x)); };
    return {value(r), value(g1), value(g2), value(b)};
}

ClickWbBlock CWbCalculator::NormaliseGains(Channels v) const {
    const auto atLeast1 = [](int32_t x) { return int64_t{x < 1 ? 1 : x}; };
    const int64_t t = kvWrap32(atLeast1(v.g1) + atLeast1(v.g2));
    const auto gain = [&](int32_t x) {
        const int32_t g = kvWrapDiv32(k_ * t + atLeast1(x), kvWrap32(2 * atLeast1(x)));
        return int32_t(g > kMaxGain ? kMaxGain : g < kMinGain ? kMinGain : g);
    };
    return {1, {gain(v.r), kGreenGain, kGreenGain, gain(v.b)}};
}

int32_t CWbCalculator::ChromaX(Channels v) {
    int32_t s = kvWrap32(int64_t{v.r} + v.g1 + v.g2 + v.b);
    if (s < 1) s = 1;
    const int32_t p = kvWrap32((int64_t{v.r} + v.g1) - (int64_t{v.g2} + v.b));
    const int32_t q = kvWrap32((int64_t{v.r} + v.b) - (int64_t{v.g1} + v.g2));
    const bool small = p >= -2097152 && p <= 2097151 && q >= -2097152 && q <= 2097151;
    return small ? kvWrapDiv32(int64_t{p} * 2048, s) : kvWrap32(int64_t{kvDivTrunc(p, s)} * 2048);
}

int32_t CWbCalculator::TemperatureFromCoord(int32_t x) const {
    return lookupRising(coord_, temperature_, kPoints, x);
}
int32_t CWbCalculator::TemperatureFromRed(int32_t r) const {
    return lookupRising(red_, temperature_, kPoints, r);
}
int32_t CWbCalculator::TemperatureFromBlue(int32_t b) const {
    return lookupFalling(blue_, temperature_, kPoints, b);
}
int32_t CWbCalculator::RedFromTemperature(int32_t k) const {
    return lookupFalling(temperature_, red_, kPoints, k);
}
int32_t CWbCalculator::BlueFromTemperature(int32_t k) const {
    return lookupFalling(temperature_, blue_, kPoints, k);
}
int32_t CWbCalculator::ShiftFactorRed(int32_t k) const {
    return lookupFalling(temperature_, shiftRed_, kPoints, k);
}
int32_t CWbCalculator::ShiftFactorBlue(int32_t k) const {
    return lookupFalling(temperature_, shiftBlue_, kPoints, k);
}

ClickWbBlock CWbCalculator::PresetGains(int32_t mode, int32_t *temperature) const {
    const uint32_t entry = mode >= 0 && mode <= 8 ? kPresetEntry[mode] : kPresetEntry[0];
    const auto gain = [&](uint32_t k) {
        const int32_t g = at(entry + 2 * k);
        return g <= 0 ? 1 : g;
    };
    *temperature = at(entry + 8);
    return {1, {gain(0), gain(1), gain(2), gain(3)}};
}

ClickWbBlock CWbCalculator::AsShotGains(int32_t *temperature) const {
    *temperature = at(kAsShotEntry + 8);
    return {1,
            {at(kAsShotEntry), at(kAsShotEntry + 2), at(kAsShotEntry + 4), at(kAsShotEntry + 6)}};
}

ClickWbBlock CWbCalculator::GainsFromTemperature(int32_t kelvin, int32_t *temperature) const {
    if (kelvin < 1) kelvin = 1;
    const Channels v{RedFromTemperature(kelvin), 1024, 1024, BlueFromTemperature(kelvin)};
    *temperature =
        static_cast<int16_t>(kvWrap16(clampTemperature(TemperatureFromCoord(ChromaX(v)))));
    return NormaliseGains(v);
}

int32_t CWbCalculator::TemperatureFromGains(const ClickWbBlock &gains) const {
    return clampTemperature(TemperatureFromCoord(ChromaX(ValuesOf(gains))));
}

Status readClickArea(kvlStream *plane, const PlaneGeometry &geometry, const CfaColorMap &colorMap,
                     int32_t clickPoint, Channels *averages) {
    if (plane == nullptr || plane->Read == nullptr || plane->Seek == nullptr)
        return Error::BadArgument;
    if (clickPoint == kNoClickPoint) return Error::BadArgument;
    const int32_t width = geometry.sensorWidth, height = geometry.sensorHeight;
    if (width < kClickBlock || height < kClickBlock) return Error::BadArgument;
    // The block lies inside the plane wherever the host clicked.
    const int32_t x =
        kvClamp(int64_t{kvParseSigned16(uint16_t(uint32_t(clickPoint) >> 16))} + geometry.cropLeft,
                0, width - kClickBlock);
    const int32_t y =
        kvClamp(int64_t{kvParseSigned16(uint16_t(clickPoint & 0xFFFF))} + geometry.cropTop, 0,
                height - kClickBlock);
    const int64_t offset = int64_t{y} * width * 2;
    if (offset > INT32_MAX) return Error::BadArgument;
    const auto bytes = static_cast<uint32_t>(width * 2 * kClickBlock);
    struct Freed {
        void operator()(void *p) const { (void)kvlFree(p); }
    };
    std::unique_ptr<uint8_t, Freed> lines(static_cast<uint8_t *>(kvlAlloc(bytes)));
    if (!lines) return Error::NoMemory;

    int32_t err = 0;
    kvlStreamOpen(plane, 1, &err);
    if (err != 0) return Status::passOn(err);
    kvlStreamSeek(plane, 1, static_cast<int32_t>(offset), &err);
    uint32_t got = bytes;
    if (err == 0) plane->Read(plane->context, lines.get(), &got, &err);
    int32_t closeErr = 0;
    kvlStreamClose(plane, &closeErr);
    if (err != 0) return Status::passOn(err);
    if (closeErr != 0) return Status::passOn(closeErr);
    if (got != bytes) return Error::BadArgument; // the plane is smaller than it claims

    int64_t sum[4] = {}, count[4] = {};
    for (int32_t r = 0; r < kClickBlock; ++r)
        for (int32_t j = x; j < x + kClickBlock; ++j) {
            uint16_t sample;
            std::memcpy(&sample, lines.get() + 2 * (int64_t{r} * width + j), 2);
            const int32_t colour = colorMap[(j & 1) + 2 * ((y + r) & 1)] & 3;
            sum[colour] += sample;
            ++count[colour];
        }
    int32_t average[4];
    for (int c = 0; c < 4; ++c) {
        average[c] = count[c] == 0 ? 0 : int32_t((sum[c] + count[c] / 2) / count[c]);
        if (average[c] == 0) average[c] = 1;
    }
    // Colour 1 is red, 0 the first green, 3 the second green, 2 blue.
    *averages = {average[1], average[0], average[3], average[2]};
    return {};
}

Status CWbCalculator::ClickGains(kvlStream *plane, const PlaneGeometry &geometry,
                                 const CfaColorMap &colorMap, int32_t clickPoint,
                                 ClickWbBlock *gains, int32_t *temperature) const {
    Channels v{};
    if (Status s = readClickArea(plane, geometry, colorMap, clickPoint, &v); !s.ok()) return s;
    *temperature = clampTemperature(TemperatureFromCoord(ChromaX(v)));
    *gains = NormaliseGains(v);
    return {};
}

void CWbCalculator::ShiftAlongTemperature(int32_t n, Channels &v) const {
    // The reciprocal temperature moves by 500 n per level; a channel whose
    // temperature or moved reciprocal is not above 0 stays as it is.
    const auto shifted = [&](int32_t kelvin) -> int32_t {
        if (kelvin <= 0) return 0;
        const int64_t reciprocal = 100000000 / kelvin - 500 * int64_t{n};
        if (reciprocal <= 0) return 0;
        return int32_t(100000000 / reciprocal);
    };
    if (const int32_t k = shifted(TemperatureFromRed(v.r)); k != 0) {
        v.r = RedFromTemperature(k);
        if (v.r <= 0) v.r = 1;
    }
    if (const int32_t k = shifted(TemperatureFromBlue(v.b)); k != 0) {
        v.b = BlueFromTemperature(k);
        if (v.b <= 0) v.b = 1;
    }
}

void CWbCalculator::ScaleShift(int32_t m, Channels &v) const {
    const int32_t fr = ShiftFactorRed(TemperatureFromRed(v.r));
    const int32_t fb = ShiftFactorBlue(TemperatureFromBlue(v.b));
    int32_t r = v.r, b = v.b;
    for (int32_t step = 0; step < (m > 0 ? m : -m); ++step) {
        if (m > 0) {
            r = kvWrapDiv32(int64_t{r} * fr + 1024, 2048);
            b = kvWrapDiv32(int64_t{b} * fb + 1024, 2048);
        } else {
            // A factor of 0 leaves its channel as it is.
            if (fr != 0) r = kvWrapDiv32(int64_t{r} * 2048 + kvShiftRight(fr, 1), fr);
            if (fb != 0) b = kvWrapDiv32(int64_t{b} * 2048 + kvShiftRight(fb, 1), fb);
        }
    }
    v.r = r <= 0 ? 1 : r;
    v.b = b <= 0 ? 1 : b;
}

void CWbCalculator::ShiftGains(int32_t crossLevel, int32_t temperatureLevel, int32_t wbMode,
                               ClickWbBlock *gains, int32_t *temperature) const {
    const int32_t m = kvClamp(crossLevel, -9, 9);
    const int32_t n = kvClamp(temperatureLevel, -9, 9);
    if (m == 0 && n == 0) return;
    Channels v = ValuesOf(*gains);
    if (n != 0) ShiftAlongTemperature(n, v);
    if (m != 0) ScaleShift(m, v);
    if (wbMode == 0)
        *temperature = at(kPresetEntry[0] + 8);
    else
        *temperature = clampTemperature(TemperatureFromCoord(ChromaX(v)));
    const int32_t valid = gains->valid;
    *gains = NormaliseGains(v);
    gains->valid = valid;
}

void CWbCalculator::ScaleGains(int32_t kelvin, int32_t greenOffset, ClickWbBlock *gains) const {
    *gains = scaleWbGainsByTemperature(kelvin, *gains, record_, greenOffset);
}

ClickWbBlock scaleWbGainsByTemperature(int32_t kelvin, const ClickWbBlock &gains,
                                       const uint8_t *record, int32_t greenOffset) {
    const int32_t lo = i16At(record, kLowTemperature), hi = i16At(record, kHighTemperature);
    const int32_t below = i16At(record, kBelowLowFactor);
    const int32_t above = i16At(record, kAboveHighFactor);
    const int64_t g = kelvin < lo   ? below
                      : kelvin > hi ? above
                                    : lerpByDistance(above, below, kvWrap32(int64_t{kelvin} - lo),
                                                     kvWrap32(int64_t{hi} - kelvin));
    const auto scaled = [&](int64_t x) { return kvWrapDiv32(g * x, 1024); };
    ClickWbBlock out = gains;
    out.coefficients[0] = scaled(gains.coefficients[0]);
    out.coefficients[1] = scaled(kvWrap32(int64_t{gains.coefficients[1]} - greenOffset));
    out.coefficients[2] = scaled(kvWrap32(int64_t{gains.coefficients[2]} - greenOffset));
    out.coefficients[3] = scaled(gains.coefficients[3]);
    return out;
}

GreenRatios greenRatios(int32_t r, int32_t g1, int32_t g2, int32_t b) {
    const int32_t g = kvWrap16((int64_t{g1} + g2 + 1) / 2);
    const int64_t twice = g < 0 ? 1 : 2 * int64_t{g};
    if (twice == 0) return {}; // only a set whose greens do not add up above 0
    return {kvWrapDiv32(int64_t{r} * 8192 + twice / 2, int32_t(twice)),
            kvWrapDiv32(int64_t{b} * 8192 + twice / 2, int32_t(twice))};
}

CWbCalculator::RatioSet CWbCalculator::Ratios(int firstSet) const {
    RatioSet ratios{};
    for (int k = 0; k < 3; ++k) {
        const uint32_t base = kReferenceSets + 8 * uint32_t(firstSet + k);
        const GreenRatios set = greenRatios(at(base), at(base + 2), at(base + 4), at(base + 6));
        ratios.red[k] = set.red;
        ratios.blue[k] = set.blue;
    }
    return ratios;
}

ClickWbBlock CWbCalculator::GainsToValues(const ClickWbBlock &gains) const {
    const RatioSet reference = Ratios(0), camera = Ratios(3);
    const Channels v = ValuesOf(gains);
    const int32_t vg = kvShiftRight(kvWrap32(int64_t{v.g1} + v.g2 + 1), 1);
    const int32_t green = vg < 1 ? 1 : vg;
    const int32_t r =
        throughSegments(kvWrapDiv32(int64_t{v.r} * 4096, green), camera.red, reference.red, true);
    const int32_t b = throughSegments(kvWrapDiv32(int64_t{v.b} * 4096, green), camera.blue,
                                      reference.blue, false);
    return {
        gains.valid,
        {kvWrapDiv32(int64_t{r} * 1024, 4096), 1024, 1024, kvWrapDiv32(int64_t{b} * 1024, 4096)}};
}

ClickWbBlock CWbCalculator::ValuesToGains(const ClickWbBlock &c, int32_t *temperature) const {
    const RatioSet reference = Ratios(0), camera = Ratios(3);
    const int32_t vg =
        kvShiftRight(kvWrap32(int64_t{c.coefficients[1]} + c.coefficients[2] + 1), 1);
    const int32_t green = vg < 1 ? 1 : vg; // greens from the host that do not add up above 0
    const int32_t r = throughSegments(kvWrapDiv32(int64_t{c.coefficients[0]} * 4096, green),
                                      reference.red, camera.red, true);
    const int32_t b = throughSegments(kvWrapDiv32(int64_t{c.coefficients[3]} * 4096, green),
                                      reference.blue, camera.blue, false);
    const Channels v{kvWrapDiv32(int64_t{r} * 1024, 4096), 1024, 1024,
                     kvWrapDiv32(int64_t{b} * 1024, 4096)};
    *temperature = clampTemperature(TemperatureFromCoord(ChromaX(v)));
    ClickWbBlock gains = NormaliseGains(v);
    gains.valid = c.valid;
    return gains;
}

} // namespace kv::img::core
