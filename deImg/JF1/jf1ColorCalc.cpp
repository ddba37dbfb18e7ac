#include "JF1/jf1ColorCalc.h"

#include "JF1/jf1Records.h"
#include "JF1/jf1WhiteBalance.h"
#include "core/whiteBalance.h"
#include "support/fixedWidth.h"

#include <algorithm>
#include <cstring>

namespace kv::img::jf1 {

namespace {

constexpr int32_t kClickMode = -1;
constexpr int32_t kTemperatureMode = 9;

// The camera record's i16 values the colour step reads.
constexpr uint32_t kToneOffsets = 50;    // added to tone values 0 and 1
constexpr uint32_t kStyleNumerator = 54; // of the first style value
constexpr uint32_t kGreenOffset = 1314;  // taken from both green gains

// The packed colour data: the temperature points K0..K2 (style selectors 17
// to 19), the preset styles' tables, the alternative style's own entries,
// the style divisor and the style flag (bits 0 to 2).
constexpr uint32_t kTemperaturePoints = kStyleSelectorsAt + 2 * 17;
constexpr uint32_t kPresetMatrices = 5626, kPresetMatrixBytes = 96;
constexpr uint32_t kPresetStyles = 6376, kPresetStyleBytes = 252;
constexpr uint32_t kPresetTones = 7650, kPresetToneBytes = 432;
constexpr uint32_t kAlternativeStyle = 7636, kAlternativeTone = 9810;
constexpr uint32_t kStyleDivisor = 6418;
constexpr uint32_t kStyleFlag = 4436;

// Where a LookSet record keeps the same tables.
constexpr uint32_t kRecordMatrix = 6, kRecordStyles = 110, kRecordAlternativeStyle = 362;
constexpr uint32_t kRecordTones = 376, kRecordAlternativeTone = 808;

// One style's tables: a matrix table (eight values per colour space and
// temperature point), a style-entry table (seven per colour space and
// matrix level), a tone table (four per colour space, tone level and
// point), and the alternative style's entries when the style takes them.
struct StyleTables {
    ByteView view;
    uint32_t matrix, style, tone;
    bool alternative;
    uint32_t alternativeStyle, alternativeTone;

    int32_t at(uint32_t offset) const { return kvParseSigned16(view.u16(offset).value_or(0)); }
};

StyleTables presetTables(ByteView packed, int32_t style) {
    const uint32_t i = uint32_t(style - lookset::FirstPreset);
    return {packed,
            kPresetMatrices + kPresetMatrixBytes * i,
            kPresetStyles + kPresetStyleBytes * i,
            kPresetTones + kPresetToneBytes * i,
            style == lookset::Alternative,
            kAlternativeStyle,
            kAlternativeTone};
}

StyleTables recordTables(ByteView record, bool alternative) {
    return {record,      kRecordMatrix,           kRecordStyles,         kRecordTones,
            alternative, kRecordAlternativeStyle, kRecordAlternativeTone};
}

// The tables of the develop's LookSet style: an external record stands for
// user style 65's for this develop only; a style outside the engine's
// (unresolved) and -2 without a record take preset style 129.
StyleTables tablesOf(ByteView packed, const EngineDevParamBlock &b, ByteView external) {
    const bool alternativeItem = b.selectedLookSet == lookset::Alternative;
    if (b.lookSet == lookset::External) {
        const ByteView record = external.sub(0, kLookSetRecordSize);
        if (record.present()) return recordTables(record, alternativeItem);
    } else if (b.lookSet >= kFirstUserLookSet && b.lookSet <= kLastUserLookSet) {
        const uint32_t i = uint32_t(b.lookSet - kFirstUserLookSet);
        return recordTables(
            packed.sub(kUserLookSetsAt + kLookSetRecordSize * i, kLookSetRecordSize),
            alternativeItem);
    } else if (b.lookSet >= lookset::FirstPreset && b.lookSet <= lookset::Alternative) {
        return presetTables(packed, b.lookSet);
    }
    return presetTables(packed, lookset::FirstPreset);
}

// The colour of one temperature.
struct Colour {
    int16_t style[8];
    int16_t tone[4];
    int16_t matrix[12];
};

Colour colourAt(int32_t k, const EngineDevParamBlock &b, ByteView packed, ByteView external,
                const uint8_t *cameraRecord) {
    const auto packedAt = [&](uint32_t offset) { return int32_t(packed.u16(offset).value_or(0)); };
    const auto cameraAt = [&](uint32_t offset) {
        int16_t v;
        std::memcpy(&v, cameraRecord + offset, 2);
        return int32_t{v};
    };
    const StyleTables tables = tablesOf(packed, b, external);
    const uint32_t cs = b.colorSpace == 2 ? 1 : 0;
    const uint32_t t = uint32_t(kvClamp(int64_t{b.toneLevel} + 4, 0, 8));
    const uint32_t m = uint32_t(kvClamp(int64_t{b.matrixLevel} + 4, 0, 8));
    const int32_t points[3] = {packedAt(kTemperaturePoints), packedAt(kTemperaturePoints + 2),
                               packedAt(kTemperaturePoints + 4)};
    const int32_t band = temperatureBand(k, points[0], points[1], points[2]);

    // Value i of a row of three points `step` bytes apart: the point of the
    // band, or the two points around the temperature interpolated.
    const auto byBand = [&](uint32_t row, uint32_t step, uint32_t i) -> int32_t {
        if (band < 0) return tables.at(row + 2 * i);
        if (band > 1) return tables.at(row + 2 * step + 2 * i);
        const uint32_t j = uint32_t(band);
        return CWbCalculatorJF::LerpByDistance(
            tables.at(row + step * j + 2 * i), tables.at(row + step * (j + 1) + 2 * i),
            kvWrap32(int64_t{points[j + 1]} - k), kvWrap32(int64_t{k} - points[j]));
    };
    const auto i16 = [](int64_t v) { return int16_t(kvWrap16(v)); };

    Colour c{};
    int32_t mv[8];
    for (uint32_t i = 0; i < 8; ++i) mv[i] = byBand(tables.matrix + 16 * (3 * cs), 16, i);
    const int64_t matrix[12] = {mv[0], -int64_t{mv[0]}, -int64_t{mv[1]}, mv[1],
                                mv[2], mv[3],           mv[4],           mv[5],
                                mv[6], -int64_t{mv[6]}, -int64_t{mv[7]}, mv[7]};
    for (int i = 0; i < 12; ++i) c.matrix[i] = i16(matrix[i]);

    int32_t tone[4];
    if (tables.alternative) {
        for (uint32_t i = 0; i < 4; ++i) tone[i] = tables.at(tables.alternativeTone + 2 * i);
    } else {
        for (uint32_t i = 0; i < 4; ++i) tone[i] = byBand(tables.tone + 24 * (9 * cs + t), 8, i);
    }
    c.tone[0] = i16(tone[2]);
    c.tone[1] = i16(tone[3]);
    c.tone[2] = i16(tone[0]);
    c.tone[3] = i16(tone[1]);
    if (!tables.alternative) {
        c.tone[0] = i16(int64_t{c.tone[0]} + cameraAt(kToneOffsets));
        c.tone[1] = i16(int64_t{c.tone[1]} + cameraAt(kToneOffsets + 2));
    }

    if (tables.alternative) {
        for (uint32_t i = 0; i < 7; ++i)
            c.style[i] = i16(tables.at(tables.alternativeStyle + 2 * i));
    } else {
        const uint32_t row = tables.style + 14 * (9 * cs + m);
        for (uint32_t i = 0; i < 7; ++i) c.style[i] = i16(tables.at(row + 2 * i));
        // A divisor of 0 keeps the value unscaled.
        const int32_t divisor = packedAt(kStyleDivisor);
        if (divisor != 0)
            c.style[0] = i16(kvWrapDiv32(int64_t{cameraAt(kStyleNumerator)} * c.style[0], divisor));
    }
    c.style[7] = int16_t(packed.u8(kStyleFlag).value_or(0) & 7);
    return c;
}

} // namespace

int32_t temperatureBand(int32_t k, int32_t k0, int32_t k1, int32_t k2) {
    if (k < k0) return -1;
    if (k <= k1) return 0;
    if (k <= k2) return 1;
    return 2;
}

core::Status calcWhiteBalance(core::CCamParamHolder &holder, kvlStream *plane,
                              const core::PlaneGeometry &geometry,
                              const core::CfaColorMap &colorMap, int32_t developMode,
                              EngineDevParamBlock &caller, EngineDevParamBlock &resolved,
                              ByteView externalLookSet) {
    core::RawInfoBlock &info = *holder.info();
    const core::EngineRecordSizes &sizes = holder.sizes();
    if (sizes.unpackedParams < kUnpackedParams || sizes.cameraRecord < kCameraRecordSize ||
        sizes.packedColorData < kPackedColorDataSize || info.cameraRecord == nullptr ||
        info.packedColorData == nullptr)
        return core::Error::Internal;
    const CWbCalculatorJF wb(info.cameraRecord);
    const ByteView packed(info.packedColorData, kPackedColorDataSize);
    const auto toCaller = [&] { std::memcpy(&caller, &resolved, sizeof caller); };
    const auto setGains = [&](const Channels &g) {
        resolved.clickWb.coefficients[0] = g.r;
        resolved.clickWb.coefficients[1] = g.g1;
        resolved.clickWb.coefficients[2] = g.g2;
        resolved.clickWb.coefficients[3] = g.b;
    };
    const auto gainsOf = [](const ClickWbBlock &block) {
        return Channels{block.coefficients[0], block.coefficients[1], block.coefficients[2],
                        block.coefficients[3]};
    };

    core::Status status;
    int32_t k = core::kFallbackTemperature;
    if (!wb.Calibrated()) {
        // Without its calibration the record would give gains of 0: the
        // develop goes on with unit gains at the fallback temperature.
        resolved.clickWb.valid = 1;
        setGains({1024, 1024, 1024, 1024});
        toCaller();
    } else {
        // 1. The starting gains.
        if (resolved.clickWb.valid == 0) {
            Channels g{};
            bool have = true;
            if (resolved.wbMode == kClickMode) {
                status = wb.ClickGains(plane, geometry, colorMap, resolved.clickPoint, &g);
                have = status.ok(); // a failed click leaves the block as it was
            } else if (resolved.wbMode == kTemperatureMode) {
                g = wb.GainsFromTemperature(resolved.colorTemperature);
            } else {
                g = wb.PresetGains(resolved.wbMode);
            }
            if (have) {
                setGains(g);
                resolved.clickWb.valid = 1;
            }
        }
        // 2 to 4. The caller's gains, then the shift.
        toCaller();
        setGains(
            wb.ShiftGains(resolved.wbShiftCross, resolved.wbShiftTemp, gainsOf(resolved.clickWb)));
        if (developMode == DEIMG_MODE_WB_COEFS) toCaller();
        // 5. Scaled by their temperature, the greens lowered by the camera's
        // offset.
        Channels values = CWbCalculatorJF::ValuesFromGains(gainsOf(resolved.clickWb), 1024);
        const int32_t g = wb.ScaleGainsByTemperature(values);
        Channels gains = wb.LimitedGains(values, g);
        k = wb.TemperatureFromCoord(values);
        int16_t offset;
        std::memcpy(&offset, info.cameraRecord + kGreenOffset, 2);
        gains.g1 = kvWrap32(int64_t{gains.g1} - offset);
        gains.g2 = kvWrap32(int64_t{gains.g2} - offset);
        setGains(gains);
    }

    // 5 to 7. The colour of the temperature where the pipeline parameters
    // are built from, and the neutral develop's matrix.
    const Colour c = colourAt(k, resolved, packed, externalLookSet, info.cameraRecord);
    int16_t *u = holder.unpacked();
    std::memcpy(u + kStyleEntryAt, c.style, sizeof c.style);
    std::memcpy(u + kToneValuesAt, c.tone, sizeof c.tone);
    std::memcpy(u + kMatrixValuesAt, c.matrix, sizeof c.matrix);
    if (resolved.neutral == 1) {
        std::memcpy(info.neutralMatrix, c.matrix, sizeof c.matrix);
        info.neutralMatrixFlag = 1;
    } else {
        info.neutralMatrixFlag = 0;
    }
    return status;
}

core::Status convertClickWbCoefs(const core::CCamParamHolder &holder,
                                 core::ClickWbDirection direction, ClickWbBlock &block) {
    for (int32_t v : block.coefficients)
        if (v == 0) return core::Error::StateError;
    const core::RawInfoBlock &info = *holder.info();
    if (holder.sizes().cameraRecord < kCameraRecordSize || info.cameraRecord == nullptr)
        return core::Error::Internal;
    const CWbCalculatorJF wb(info.cameraRecord);
    if (!wb.Calibrated()) return {}; // nothing to convert by
    const Channels in{block.coefficients[0], block.coefficients[1], block.coefficients[2],
                      block.coefficients[3]};
    Channels out = in;
    if (direction == core::ClickWbDirection::ToCamera)
        out = wb.ValuesToGains(in);
    else if (direction == core::ClickWbDirection::ToCaller)
        out = wb.GainsToValues(in);
    block.coefficients[0] = out.r;
    block.coefficients[1] = out.g1;
    block.coefficients[2] = out.g2;
    block.coefficients[3] = out.b;
    return {};
}

} // namespace kv::img::jf1
