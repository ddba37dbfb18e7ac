// The white-balance calculator: gains (R, G1, G2, B in 1/1024) and colour
// temperatures from the camera's own calibration in its camera record
// (property record 67), for every way a host chooses the white balance.
// It works on channel values rather than gains: for gains R, G1, G2, B the
// value of channel X is ((G1 + G2) * 1024 + X) / (2 X), its response relative
// to green in 1/1024. All arithmetic is integer; divisions truncate.
#ifndef KV_IMG_CORE_WHITE_BALANCE_H
#define KV_IMG_CORE_WHITE_BALANCE_H

#include "core/rawInfo.h"
#include "core/whiteBalanceRecords.h"
#include "deImg.h"
#include "records/engineStatus.h"

#include <cstdint>

namespace kv::img::core {

// The white balance of a camera record that lacks its calibration.
constexpr int32_t kFallbackTemperature = 5200;
constexpr ClickWbBlock kFallbackGains = {1, {1024, 1023, 1023, 1024}};

// The click white balance's sample block and its "no point" value.
constexpr int32_t kClickBlock = 20;
constexpr int32_t kNoClickPoint = 0x7FFFFFFF;

// Four channel values (or gains) in the record's order R, G1, G2, B.
struct Channels {
    int32_t r, g1, g2, b;
};

class CWbCalculator {
public:
    // Over a camera record of kCameraRecordSize bytes (host order).
    explicit CWbCalculator(const uint8_t *cameraRecord);

    // Whether every division of the calculator has a divisor: reference and
    // camera sets whose greens sum above 0, calibration temperatures above 0.
    bool Calibrated() const { return calibrated_; }

    // The preset of a white-balance mode (entry 0 for a mode without one).
    ClickWbBlock PresetGains(int32_t mode, int32_t *temperature) const;
    // The as-shot entry, gains sign-extended.
    ClickWbBlock AsShotGains(int32_t *temperature) const;
    ClickWbBlock GainsFromTemperature(int32_t kelvin, int32_t *temperature) const;
    // Averages a 20 x 20 block of the decoded raw plane around the click point
    // (high 16 bits x, low 16 bits y, both signed, from the crop origin); the
    // block is moved inside the plane. 96 without a plane, a point or a plane
    // of 20 x 20 samples, 3 without memory, a stream's error as it gave it.
    Status ClickGains(kvlStream *plane, const PlaneGeometry &geometry, const CfaColorMap &colorMap,
                      int32_t clickPoint, ClickWbBlock *gains, int32_t *temperature) const;
    int32_t TemperatureFromGains(const ClickWbBlock &gains) const;
    // The shift of the two axes (each limited to -9..9); the temperature
    // follows the shifted values (the mode-0 preset's for mode 0).
    void ShiftGains(int32_t crossLevel, int32_t temperatureLevel, int32_t wbMode,
                    ClickWbBlock *gains, int32_t *temperature) const;
    // The gains scaled by the factor of the temperature, the greens first
    // lowered by the engine's offset.
    void ScaleGains(int32_t kelvin, int32_t greenOffset, ClickWbBlock *gains) const;
    // Camera-independent coefficients into this camera's gains, and back.
    ClickWbBlock ValuesToGains(const ClickWbBlock &coefficients, int32_t *temperature) const;
    ClickWbBlock GainsToValues(const ClickWbBlock &gains) const;

    // The building blocks, over the 15 calibration points.
    Channels ValuesOf(const ClickWbBlock &gains) const;
    ClickWbBlock NormaliseGains(Channels values) const;
    static int32_t ChromaX(Channels values);
    int32_t TemperatureFromCoord(int32_t x) const;
    int32_t TemperatureFromRed(int32_t red) const;
    int32_t TemperatureFromBlue(int32_t blue) const;
    int32_t RedFromTemperature(int32_t kelvin) const;
    int32_t BlueFromTemperature(int32_t kelvin) const;
    int32_t ShiftFactorRed(int32_t kelvin) const;
    int32_t ShiftFactorBlue(int32_t kelvin) const;

private:
    static constexpr int kPoints = 15;
    int32_t at(uint32_t offset) const; // the record's i16 at a byte offset
    void ShiftAlongTemperature(int32_t level, Channels &v) const;
    void ScaleShift(int32_t level, Channels &v) const;
    // The red and blue ratios to green (in 1/4096) of three sets: the
    // references from set 0, this camera's from set 3.
    struct RatioSet {
        int32_t red[3], blue[3];
    };
    RatioSet Ratios(int firstSet) const;

    const uint8_t *record_;
    int32_t coord_[kPoints];
    int32_t red_[kPoints], blue_[kPoints], temperature_[kPoints];
    int32_t shiftRed_[kPoints], shiftBlue_[kPoints];
    int32_t k_;
    bool calibrated_ = false;
};

// The host's camera-independent click coefficients into a camera's gains
// (ToCamera) or back (ToCaller) through its calculator, in place; the valid
// flag stays. 98 when one of the four coefficients is 0. A calculator
// without its calibration has nothing to convert by: the values pass as
// they are, and the develop takes its fallback gains.
template <class Calculator>
Status convertClickCoefficients(const Calculator &calculator, ClickWbDirection direction,
                                ClickWbBlock &block) {
    for (int k = 0; k < 4; ++k)
        if (block.coefficients[k] == 0) return Error::StateError;
    if (!calculator.Calibrated()) return {};
    const int32_t valid = block.valid;
    int32_t temperature = 0;
    if (direction == ClickWbDirection::ToCamera)
        block = calculator.ValuesToGains(block, &temperature);
    else if (direction == ClickWbDirection::ToCaller)
        block = calculator.GainsToValues(block);
    block.valid = valid;
    return {};
}

// The value at x of the line through (from0, to0) and (from1, to1) in the
// calibration's fixed point: its slope m = ((to0 - to1) 4096) / (from0 -
// from1), a divisor of 1 when from0 = from1, then to0 + (m x + 2048) / 4096
// - (m from0 + 2048) / 4096, each term wrapped to 32 bits.
int32_t alongLine(int32_t x, int32_t from0, int32_t from1, int32_t to0, int32_t to1);

// The table lookup of the calibration: over `count` rising keys, the first
// value at or below the first key, the last at or above the last, between
// two bracketing keys their values weighed by the distances (lerpByDistance).
int32_t lookupRising(const int32_t *keys, const int32_t *values, int count, int32_t x);

// The averages of the 20 x 20 block of the decoded raw plane at a click point
// (high 16 bits x, low 16 bits y, both signed, from the crop origin), one per
// colour in the order R, G1, G2, B, each at least 1; the block is moved inside
// the plane. 96 without a plane, a point or a plane of 20 x 20 samples, 3
// without memory, a stream's error as it gave it.
Status readClickArea(kvlStream *plane, const PlaneGeometry &geometry, const CfaColorMap &colorMap,
                     int32_t clickPoint, Channels *averages);

// The red and blue ratios to green (1/4096) of a set {R, G1, G2, B} of a
// camera record: green g = (G1 + G2 + 1) / 2 as an i16, doubled (1 when g is
// negative), each ratio (X 8192 + 2g / 2) / 2g. A set whose green is 0 has
// ratios 0.
struct GreenRatios {
    int32_t red, blue;
};
GreenRatios greenRatios(int32_t r, int32_t g1, int32_t g2, int32_t b);

// The gain factor of a temperature: below the record's low temperature its
// below-low factor, above its high temperature the above-high factor,
// between them the two interpolated. Then R' = g R / 1024, G' = (G - o) g /
// 1024, B' = g B / 1024, o being the engine's green offset (its
// profile's).
ClickWbBlock scaleWbGainsByTemperature(int32_t kelvin, const ClickWbBlock &gains,
                                       const uint8_t *cameraRecord, int32_t greenOffset);

} // namespace kv::img::core

#endif
