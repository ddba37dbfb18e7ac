// The JD engines' white-balance calculator: gains (R, G1, G2, B in 1/1024)
// and colour temperatures from the camera's calibration in its camera record
// (property record 67), interpolated in reciprocal temperature
// (n = 100000000 / K). Its methods have the roles of the core's calculator;
// the arithmetic is the JD engines'. Values of gains here carry no rounding
// term: vX = ((G1 + G2) 1024) / (2 X). All arithmetic is on 32-bit
// registers: a product or sum wraps before it is divided, and divisions
// truncate toward zero.
//
// Five methods have bodies an engine of the family may give its own (the
// temperature's gains, the click's gains from the channel means, the shift,
// and both conversions of click coefficients), and so has the one step every
// body takes to turn values into gains (the normalisation); the wrappers
// around them, the lookups and every other method are the family's.
#ifndef KV_IMG_JD_WHITE_BALANCE_H
#define KV_IMG_JD_WHITE_BALANCE_H

#include "core/whiteBalance.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jd {

using core::Channels;
using core::Status;

// The JD camera record: 1306 bytes of i16 values. Byte offsets of what the
// calculator reads.
constexpr uint32_t kCameraRecordSize = 1306;
namespace camera {
constexpr uint32_t kReferenceSets = 0;  // six {R, G1, G2, B}: three references, three camera
constexpr uint32_t kDefaultPreset = 48; // {R, G1, G2, B, K}: mode 0 and modes without an entry
constexpr uint32_t kAsShot = 68;        // {R, G1, G2, B, K}
constexpr uint32_t kCalibration = 328;  // 15 {red, blue, coordinate, K}
constexpr uint32_t kShiftFactors = 512; // 15 {red factor, blue factor} in 1/2048
constexpr uint32_t kLowFactor = 1294;   // gain factor (1/1024) at the low temperature
constexpr uint32_t kUpperFactor = 1296; // at the upper temperature
constexpr uint32_t kLowTemperature = 1300;
constexpr uint32_t kUpperTemperature = 1302;
constexpr uint32_t kUpperLimit = 1304; // above it the gains are not scaled
constexpr int kPoints = 15;
static_assert(kReferenceSets + 6 * 8 == kDefaultPreset && kAsShot + 10 <= kCalibration &&
                  kCalibration + 8 * kPoints <= kShiftFactors &&
                  kShiftFactors + 4 * kPoints <= kLowFactor && kUpperLimit + 2 == kCameraRecordSize,
              "the calculator's fields lie apart, inside the camera record");
} // namespace camera

// Reported temperatures, and the range a temperature is held to before its
// reciprocal is looked up (the range the develop record's temperature is
// resolved to).
constexpr int32_t kMinTemperature = 2500, kMaxTemperature = 10000;
constexpr int32_t kMinRequestTemperature = 2800, kMaxRequestTemperature = 10000;
// The largest red or blue gain a normalisation gives.
constexpr int32_t kMaxGain = 4800;

// The two chroma coordinates of four channel values, in 1/1024.
struct Chroma {
    int32_t x, y;
};

class CWbCalculatorJD {
public:
    // Over a camera record of kCameraRecordSize bytes; bytes a shorter view
    // lacks read as 0.
    explicit CWbCalculatorJD(ByteView cameraRecord);
    virtual ~CWbCalculatorJD() = default;
    CWbCalculatorJD(const CWbCalculatorJD &) = delete;
    CWbCalculatorJD &operator=(const CWbCalculatorJD &) = delete;

    // Whether the calculation has its divisors: calibration temperatures
    // above 0 and reference and camera sets whose greens add up above 0.
    bool Calibrated() const { return calibrated_; }

    // The gains of each way of choosing the white balance, valid 1.
    // Presets and the as-shot entry are used as stored (a preset's gain not
    // above 0 becomes 1); the others are scaled by their temperature.
    ClickWbBlock PresetGains(int32_t mode, int32_t *temperature) const;
    ClickWbBlock AsShotGains(int32_t *temperature) const;
    // The temperature is first held to 2800..10000.
    ClickWbBlock GainsFromTemperature(int32_t kelvin, int32_t *temperature) const;
    // The click's 20 x 20 block as the core reads it (its statuses), then the
    // gains of its channel means; gains and temperature stay as they were
    // when the reading fails.
    Status ClickGains(kvlStream *plane, const core::PlaneGeometry &geometry,
                      const core::CfaColorMap &colorMap, int32_t clickPoint, ClickWbBlock *gains,
                      int32_t *temperature) const;
    int32_t TemperatureFromGains(const ClickWbBlock &gains) const;
    // Both levels held to -9..9; the four gains change in place, the valid
    // flag stays. No temperature follows from a shift.
    void ShiftGains(int32_t crossLevel, int32_t temperatureLevel, ClickWbBlock *gains) const;
    // This camera's gains into camera-independent coefficients, and back.
    ClickWbBlock GainsToValues(const ClickWbBlock &gains) const;
    ClickWbBlock ValuesToGains(const ClickWbBlock &values, int32_t *temperature) const;

    // The building blocks.
    static Channels ValuesOf(const ClickWbBlock &gains);
    static Channels ValuesOf(Channels gains);
    // Red and blue (t + v) / (2 v), t = (vG1 + vG2) 1024, at most 4800; greens
    // 1024; every value below 1 taken as 1. The one step an engine of the
    // family may round its own way: every body that turns values into gains
    // goes through it.
    virtual Channels NormaliseGains(Channels values) const;
    static Chroma ChromaCoords(int32_t a, int32_t b, int32_t c, int32_t d);
    int32_t TemperatureFromCoord(int32_t x) const;
    void ScaleGainsByTemperature(int32_t kelvin, Channels &gains) const;
    void ScaleShift(int32_t level, Channels &values) const;
    // Piecewise linear in n over the 15 points, extrapolated beyond the ends
    // from the end segments; a segment of no width gives the table's end
    // value.
    int32_t RedFromInvTemp(int32_t n) const;
    int32_t BlueFromInvTemp(int32_t n) const;
    // Their inverses (slopes in 1/4096; equal values divide by 1).
    int32_t InvTempFromRed(int32_t red) const;
    int32_t InvTempFromBlue(int32_t blue) const;
    // The end factors outside the points, interpolated in n between them.
    int32_t ShiftFactorRed(int32_t n) const;
    int32_t ShiftFactorBlue(int32_t n) const;
    // 100000000 / (temperature of point i), a temperature below 1 taken as 1.
    int32_t InvTemp(int point) const { return invTemp_[point]; }

protected:
    // The engine's bodies behind GainsFromTemperature, ClickGains (after the
    // reading), ShiftGains (after the levels are held), GainsToValues and
    // ValuesToGains (whose wrappers mark the result valid).
    virtual Channels TemperatureGainsBody(int32_t kelvin, int32_t *temperature) const;
    virtual Channels ClickGainsBody(Channels means, int32_t *temperature) const;
    virtual Channels ShiftGainsBody(int32_t temperatureLevel, int32_t crossLevel,
                                    Channels gains) const;
    virtual Channels GainsToValuesBody(Channels gains) const;
    virtual Channels ValuesToGainsBody(Channels values, int32_t *temperature) const;

    // The record's i16 at a byte offset (0 beyond the view).
    int32_t At(uint32_t offset) const;
    // The red and blue ratios to green (1/4096) of the record's set 0..5.
    core::GreenRatios SetRatios(int set) const;
    // The temperature of chroma coordinate x of four values, held to
    // 2500..10000.
    int32_t TemperatureOfValues(Channels values) const;
    // The gains of four values: their temperature (into *temperature), and
    // their normalised gains scaled by it.
    Channels GainsAtTemperatureOf(Channels values, int32_t *temperature) const;

private:
    int32_t AlongInvTemp(const int32_t (&values)[camera::kPoints], int32_t n) const;
    int32_t InvTempAlong(const int32_t (&values)[camera::kPoints], int32_t v, bool falling) const;
    int32_t FactorAt(const int32_t (&factors)[camera::kPoints], int32_t n) const;

    ByteView record_;
    int32_t red_[camera::kPoints], blue_[camera::kPoints], coord_[camera::kPoints];
    int32_t temperature_[camera::kPoints], invTemp_[camera::kPoints];
    int32_t shiftRed_[camera::kPoints], shiftBlue_[camera::kPoints];
    bool calibrated_ = false;
};

} // namespace kv::img::jd

#endif
