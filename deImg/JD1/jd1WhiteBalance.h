// The JD1 engine's white balance: the JD family's calculator with this
// engine's normalisation of gains and its two conversions of click
// coefficients, and the family's driver writing its colour results into the
// JD1 places of the unpacked values.
//
// JD1 normalises gains with truncating divisions, and converts
// click coefficients channel by channel: the red ratio and the blue ratio
// are each carried piecewise linearly through the three reference sets of
// the camera record onto its three camera sets (and back), never through a
// matrix that mixes the channels.
#ifndef KV_IMG_JD1_WHITE_BALANCE_H
#define KV_IMG_JD1_WHITE_BALANCE_H

#include "JD1/jd1Records.h"
#include "jd/calcWhiteBalance.h"
#include "jd/whiteBalance.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::jd1 {

using core::Channels;

class CWbCalculatorJD1 final : public jd::CWbCalculatorJD {
public:
    using jd::CWbCalculatorJD::CWbCalculatorJD;

    // Red and blue (G1 + G2) 1024 / (2 X), truncated and capped at 4800;
    // greens 1024; every value below 1 taken as 1.
    Channels NormaliseGains(Channels values) const override;

    // The bodies, also callable on their own.
    Channels GainsOfTemperature(int32_t kelvin, int32_t *temperature) const {
        return TemperatureGainsBody(kelvin, temperature);
    }
    Channels ValuesOfGains(Channels gains) const { return GainsToValuesBody(gains); }
    Channels GainsOfValues(Channels values, int32_t *temperature) const {
        return ValuesToGainsBody(values, temperature);
    }

protected:
    // Slopes between the sets are formed in 64 bits and wrap to 32; a
    // segment of no width divides by 1. Products and sums on the ratios wrap
    // to 32 bits before they are divided.
    Channels GainsToValuesBody(Channels gains) const override;
    // The red and blue coefficients are first taken modulo 2^24.
    Channels ValuesToGainsBody(Channels values, int32_t *temperature) const override;
};

// The white balance and colour of a develop (the family's driver over the
// JD1 places): see jd::calcWhiteBalanceJD. `unpacked` holds the 5696
// unpacked values.
jd::WbOutcome calcWhiteBalanceJD1(const CWbCalculatorJD1 &calculator, const jd::WbSources &sources,
                                  int32_t developMode, EngineDevParamBlock &caller,
                                  EngineDevParamBlock &resolved, int16_t *unpacked, size_t count);

} // namespace kv::img::jd1

#endif
