// The JF1 engine's white-balance calculator: gains (R, G1, G2, B in 1/1024)
// and colour temperatures from the calibration in its 1592-byte camera
// record. The operations bear the names of the core's calculator but round
// and scale their own way: quotients round to the nearest with halves away
// from a quotient above 0 (DivNearest), gains come from channel values
// through the camera's gain limits (LimitedGains), and the click
// coefficients convert through two reference points. Every product and sum
// is a 32-bit one, wrapped before it is divided, but LimitedGains, which
// forms its gains on 64 bits up to the clamp. Nothing is kept between calls.
#ifndef KV_IMG_JF1_WHITE_BALANCE_H
#define KV_IMG_JF1_WHITE_BALANCE_H

#include "core/rawInfo.h"
#include "core/whiteBalance.h"
#include "core/whiteBalanceRecords.h"
#include "deImg.h"
#include "records/engineStatus.h"

#include <cstdint>

namespace kv::img::jf1 {

// Four channel values or gains in the order R, G1, G2, B.
using core::Channels;

// The temperature-axis shift works on reciprocal temperatures in 1e8 / K.
constexpr int32_t kReciprocalKelvin = 100000000;

class CWbCalculatorJF {
public:
    // Over a camera record of kCameraRecordSize bytes (host order).
    explicit CWbCalculatorJF(const uint8_t *cameraRecord) : record_(cameraRecord) {}
    virtual ~CWbCalculatorJF() = default;

    // Whether the record holds a calibration to compute with: calibration
    // temperatures above 0 and red and blue gain maxima of at least 1. A
    // record without one (a file without record 67 leaves it zero) would
    // turn every white balance into gains of 0.
    bool Calibrated() const;

    // The gains of a white-balance mode's entry: modes 0..12 by the entry
    // map, every other mode entry 4; each gain at least 1.
    Channels PresetGains(int32_t wbMode) const;
    // The gains of a colour temperature (K at least 1).
    Channels GainsFromTemperature(int32_t kelvin) const;
    // The gains of the averages of the raw plane's 20 x 20 block around the
    // click point, with readClickArea's statuses (96 without a plane).
    core::Status ClickGains(kvlStream *plane, const core::PlaneGeometry &geometry,
                            const core::CfaColorMap &colorMap, int32_t clickPoint,
                            Channels *gains) const;
    // The two shift axes (each held to -9..9) applied to the gains, which
    // always pass through the gain limits.
    Channels ShiftGains(int32_t crossLevel, int32_t temperatureLevel, Channels gains) const;
    // The click coefficients of the caller into this camera's gains (before
    // a develop), and this camera's gains back into coefficients (after it).
    // A conversion mode other than 0 or 1 gives the four values back as they
    // are.
    Channels ValuesToGains(Channels coefficients) const;
    Channels GainsToValues(Channels gains) const;

    // The building blocks.
    // (n + s h) / d, h = d / 2, s = 1 when n / d > 0, else -1 (a quotient
    // from 0 to 1 gives 0); d = 0 gives 0, a divisor no caller passes.
    static int32_t DivNearest(int32_t n, int32_t d);
    // The weighted mean of a and b by the distances c (from b's point) and d
    // (from a's point), weights in 1/4096: the core's lerpByDistance, but
    // distances of either sign are quartered as often as it takes to bring
    // them within 0x40000 (the core's quarters a positive one once).
    static int32_t LerpByDistance(int32_t a, int32_t b, int32_t c, int32_t d);
    // The values scaled so that the mean of the greens is u.
    static Channels NormaliseToGreen(Channels v, int32_t u);
    // The values of four gains relative to green in unit u (and of four
    // values, the gains).
    static Channels ValuesFromGains(Channels gains, int32_t u);
    // The gains of four values in unit u, red and blue within the camera's
    // limits.
    Channels LimitedGains(Channels values, int32_t u) const;
    // The chroma coordinate x of four values (y is not used).
    static int32_t ChromaX(Channels values);
    int32_t TemperatureFromCoord(Channels values) const;
    int32_t RedFromTemperature(int32_t kelvin) const;
    int32_t BlueFromTemperature(int32_t kelvin) const;
    int32_t TemperatureFromRed(int32_t red) const;
    int32_t TemperatureFromBlue(int32_t blue) const;
    // The values scaled by the factor of their temperature; the factor (1024
    // where the values stay as they are).
    int32_t ScaleGainsByTemperature(Channels &values) const;

private:
    int32_t at(uint32_t offset) const; // the record's i16 at a byte offset
    int32_t coord(int i) const;
    int32_t red(int i) const;
    int32_t blue(int i) const;
    int32_t kelvin(int i) const;
    // The coefficient conversion's second step: n into this camera's values
    // or back, from reference point `from` to `to` by the coefficients at
    // the given offsets.
    Channels Convert(Channels n, uint32_t fromPoint, uint32_t toPoint, bool beforeDevelop) const;

    const uint8_t *record_;
};

} // namespace kv::img::jf1

#endif
