/*
 * Settles a develop's gains and colour temperature first, then looks up the colour values at that
 * temperature and writes them into the unpacked camera parameters. The source of the gains decides
 * the branch: no calibration, gains handed in, as shot, or a click, temperature or preset mode.
 * The resolved block carries the working state throughout, and the moment it is copied to the
 * caller's block decides whether the caller sees gains before or after the shift.
 */
#include "jd/calcWhiteBalance.h"

#include <cstddef>
#include <cstring>

namespace kv::img::jd {

namespace {

constexpr int32_t kAsShotMode = -10;
constexpr int32_t kClickMode = -1;
constexpr int32_t kTemperatureMode = 9;

// The part of the develop record's block the engine works on.
constexpr size_t kBlockBytes = 400;
static_assert(offsetof(EngineDevParamBlock, lookSet) == kBlockBytes,
              "the working block ends before the LookSet fields");

// Subtracts instead of adding, so a large `first` cannot wrap; the first test keeps the
// subtraction from going below zero. With count 100, eight values fit from 92 but not from 93.
bool fits(uint32_t first, size_t values, size_t count) {
    return first <= count && values <= count - first;
}

} // namespace

// The division drops the remainder, so codes up to 227 give 0, up to 259 give 1 and up to 291 give
// 2. Code 250 gives 62 + 32 = 94, category 1.
int32_t styleCategory(int32_t isoCode) {
    const int32_t v = isoCode / 4 + 32;
    return v <= 88 ? 0 : v <= 96 ? 1 : v <= 104 ? 2 : 3;
}

WbOutcome calcWhiteBalanceJD(const CWbCalculatorJD &calculator, const ColorPlaces &places,
                             const WbSources &sources, int32_t developMode,
                             EngineDevParamBlock &caller, EngineDevParamBlock &resolved,
                             int16_t *unpacked, size_t count) {
    // Checked before anything is written, so on this error both blocks and the unpacked values are
    // as they came.
    if (!fits(places.style, 8, count) || !fits(places.tone, 4, count) ||
        !fits(places.matrix, 12, count) || !fits(places.tempValues, 3, count))
        return {core::Error::Internal, {}, 0};

    // Copies only the working block; the caller's LookSet fields and what follows them stay as
    // they are.
    const auto toCaller = [&] { std::memcpy(&caller, &resolved, kBlockBytes); };
    const bool shifted = resolved.wbShiftCross != 0 || resolved.wbShiftTemp != 0;
    const auto shift = [&] {
        calculator.ShiftGains(resolved.wbShiftCross, resolved.wbShiftTemp, &resolved.clickWb);
    };

    int32_t temperature = core::kFallbackTemperature;
    Status click;
    if (!calculator.Calibrated()) {
        // Without its calibration the record divides by nothing: neutral
        // gains at the fallback temperature.
        resolved.clickWb = core::kFallbackGains;
        toCaller();
    } else if (resolved.clickWb.valid != 0) {
        // Gains handed in: their own temperature, on every develop alike.
        toCaller();
        if (shifted) shift();
        if (developMode == DEIMG_MODE_WB_COEFS) toCaller();
        // Read after the shift, so the temperature, and with it the colour, follows the shifted
        // gains. In the click, temperature and preset modes the temperature is fixed before the
        // shift and does not move with it.
        temperature = calculator.TemperatureFromGains(resolved.clickWb);
    } else if (resolved.wbMode == kAsShotMode) {
        resolved.clickWb = calculator.AsShotGains(&temperature);
    } else {
        ClickWbBlock gains = resolved.clickWb;
        if (resolved.wbMode == kClickMode)
            click = calculator.ClickGains(sources.plane, sources.geometry, sources.colorMap,
                                          resolved.clickPoint, &gains, &temperature);
        else if (resolved.wbMode == kTemperatureMode)
            gains = calculator.GainsFromTemperature(resolved.colorTemperature, &temperature);
        else
            gains = calculator.PresetGains(resolved.wbMode, &temperature);
        resolved.clickWb = gains;
        toCaller();
        // `click` stays at its initial success in the temperature and preset modes, so there only
        // a failed click reading holds the shift back.
        if (shifted && click.ok()) shift();
        if (developMode == DEIMG_MODE_WB_COEFS) toCaller();
    }

    // The colour at that temperature.
    const ColorTables tables = ColorTables::Load(sources.packed, places.tables);
    // The arrays start at zero. The style status is dropped, so an entry the lookup refuses goes
    // into the unpacked values as eight zeros.
    CClrAlgorResult colour;
    (void)colour.SetMatrix(tables, temperature, resolved.matrixLevel, resolved.colorSpace);
    (void)colour.SetTone(tables, temperature, resolved.toneLevel, resolved.colorSpace);
    (void)colour.SetStyle(tables, styleCategory(sources.isoCode), resolved.matrixLevel,
                          resolved.colorSpace);
    const Status valued = colour.SetTempValues(tables, temperature);
    // Set after the copies to the caller, so the new temperature reaches the resolved block only.
    resolved.colorTemperature = temperature;

    const int16_t *s = colour.style;
    // Undoes the reordering made when the tables were loaded: s3, s4, s2 and s1 hold source words
    // w1, w2, w3 and w4. The unpacked entry thus stands in record order, w0 to w6, with 0 as its
    // eighth value.
    const int16_t style[8] = {s[0], s[3], s[4], s[2], s[1], s[5], s[6], 0};
    std::memcpy(unpacked + places.style, style, sizeof style);
    const int16_t *t = colour.tone;
    // The two halves change places: t2 and t3 come first, then t0 and t1.
    const int16_t tone[4] = {t[2], t[3], t[0], t[1]};
    std::memcpy(unpacked + places.tone, tone, sizeof tone);
    std::memcpy(unpacked + places.matrix, colour.matrix, sizeof colour.matrix);
    std::memcpy(unpacked + places.tempValues, colour.tempValues, sizeof colour.tempValues);
    return {valued, click, temperature};
}

Status convertClickWbCoefs(const CWbCalculatorJD &calculator, core::ClickWbDirection direction,
                           ClickWbBlock &block) {
    return core::convertClickCoefficients(calculator, direction, block);
}

} // namespace kv::img::jd
