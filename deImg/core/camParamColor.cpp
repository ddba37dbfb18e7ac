// The white balance and colour of one develop: gains and colour temperature
// by the host's white-balance mode, and from the temperature the colour
// matrix, tone values and style entry the colour nodes read through the
// unpacked camera parameters.
#include "core/camParamHolder.h"
#include "core/colorTables.h"
#include "core/paramResolve.h"
#include "core/whiteBalance.h"

#include <cstring>

namespace kv::img::core {

namespace {

constexpr int32_t kAsShotMode = -10;
constexpr int32_t kClickMode = -1;
constexpr int32_t kTemperatureMode = 9;

// Where the colour results go in the unpacked parameters.
constexpr uint32_t kStyleAt = 336, kToneAt = 347, kMatrixAt = 371;

// The bytes of the develop record's block the engine works on.
constexpr size_t kBlockBytes = 400;

} // namespace

Status CCamParamHolder::CalcWhiteBalance(kvlStream *plane, const PlaneGeometry &geometry,
                                         const CfaColorMap &colorMap, int32_t developMode,
                                         EngineDevParamBlock &caller, EngineDevParamBlock &resolved,
                                         int32_t greenOffset) {
    const CWbCalculator calculator(info_->cameraRecord);
    const auto toCaller = [&] { std::memcpy(&caller, &resolved, kBlockBytes); };
    const auto shiftAndScale = [&](int32_t *temperature) {
        ClickWbBlock gains = resolved.clickWb;
        toCaller();
        calculator.ShiftGains(resolved.wbShiftCross, resolved.wbShiftTemp, resolved.wbMode, &gains,
                              temperature);
        resolved.clickWb = gains;
        if (developMode == DEIMG_MODE_WB_COEFS) toCaller();
        calculator.ScaleGains(*temperature, greenOffset, &gains);
        resolved.clickWb = gains;
    };

    int32_t temperature = kFallbackTemperature;
    if (!calculator.Calibrated()) {
        // Without its calibration the camera record divides by nothing: the
        // develop goes on with neutral gains at the fallback temperature.
        resolved.clickWb = kFallbackGains;
        toCaller();
    } else if (resolved.clickWb.valid != 0) {
        // Gains handed in: their own temperature, on every develop alike.
        temperature = calculator.TemperatureFromGains(resolved.clickWb);
        shiftAndScale(&temperature);
    } else if (resolved.wbMode == kAsShotMode) {
        resolved.clickWb = calculator.AsShotGains(&temperature);
    } else {
        ClickWbBlock gains{};
        if (resolved.wbMode == kClickMode) {
            if (Status s = calculator.ClickGains(plane, geometry, colorMap, resolved.clickPoint,
                                                 &gains, &temperature);
                !s.ok())
                return s;
        } else if (resolved.wbMode == kTemperatureMode) {
            gains = calculator.GainsFromTemperature(resolved.colorTemperature, &temperature);
        } else {
            gains = calculator.PresetGains(resolved.wbMode, &temperature);
        }
        resolved.clickWb = gains;
        shiftAndScale(&temperature);
    }

    // The colour tables at that temperature.
    const ColorTables tables =
        ColorTables::Load(ByteView(info_->packedColorData, kPackedColorDataSize));
    CClrAlgorResult colour;
    (void)colour.SetMatrix(tables, temperature, resolved.matrixLevel, resolved.colorSpace);
    (void)colour.SetTone(tables, temperature, resolved.toneLevel, resolved.colorSpace);
    const Status styled = colour.SetStyle(tables, int32_t(shotCategory(*info_)),
                                          resolved.matrixLevel, resolved.colorSpace);
    resolved.colorTemperature = temperature;

    int16_t *u = unpacked_.get();
    const int16_t *s = colour.style;
    const int16_t style[8] = {s[0], s[3], s[4], s[2], s[1], s[5], s[6], 0};
    std::memcpy(u + kStyleAt, style, sizeof style);
    const int16_t *t = colour.tone;
    const int16_t tone[4] = {t[2], t[3], t[0], t[1]};
    std::memcpy(u + kToneAt, tone, sizeof tone);
    std::memcpy(u + kMatrixAt, colour.matrix, sizeof colour.matrix);
    return styled;
}

Status CCamParamHolder::ConvertClickWbCoefs(ClickWbDirection direction, ClickWbBlock &block) const {
    return convertClickCoefficients(CWbCalculator(info_->cameraRecord), direction, block);
}

} // namespace kv::img::core
