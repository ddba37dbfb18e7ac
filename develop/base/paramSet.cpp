#include "base/paramSet.h"

namespace kv::develop {

uint32_t fieldOffsetOf(int32_t item) {
    switch (item) {
    case KVDEV_WB_MODE: return offsetof(DevParamSet, wbMode);
    case KVDEV_STYLE_MODE: return offsetof(DevParamSet, styleMode);
    case KVDEV_COLOR_SPACE: return offsetof(DevParamSet, colorSpace);
    case KVDEV_PARAM_PRESET: return offsetof(DevParamSet, preset);
    case KVDEV_ALT_OPTION_1: return offsetof(DevParamSet, altOption1);
    case KVDEV_ALT_OPTION_2: return offsetof(DevParamSet, altOption2);
    case KVDEV_LOOKSET: return offsetof(DevParamSet, lookSet);
    case KVDEV_WB_SHIFT_CROSS: return offsetof(DevParamSet, wbShiftCross);
    case KVDEV_WB_SHIFT_TEMP: return offsetof(DevParamSet, wbShiftTemp);
    case KVDEV_EXPOSURE: return offsetof(DevParamSet, exposure);
    case KVDEV_LEVEL_A: return offsetof(DevParamSet, levelA);
    case KVDEV_MATRIX_LEVEL: return offsetof(DevParamSet, matrixLevel);
    case KVDEV_LEVEL_B: return offsetof(DevParamSet, levelB);
    case KVDEV_LEVEL_C: return offsetof(DevParamSet, levelC);
    case KVDEV_TONE_LEVEL: return offsetof(DevParamSet, toneLevel);
    case KVDEV_NEUTRAL: return offsetof(DevParamSet, neutral);
    case KVDEV_CLICK_WB_POINT: return offsetof(DevParamSet, clickPoint);
    case KVDEV_COLOR_TEMP: return offsetof(DevParamSet, colorTemperature);
    default: return 0;
    }
}

int32_t fieldAt(const DevParamSet &set, uint32_t offset) {
    int32_t value = 0;
    if (offset != 0 && offset <= sizeof set - sizeof value)
        std::memcpy(&value, reinterpret_cast<const uint8_t *>(&set) + offset, sizeof value);
    return value;
}

void storeField(DevParamSet &set, uint32_t offset, int32_t value) {
    if (offset != 0 && offset <= sizeof set - sizeof value)
        std::memcpy(reinterpret_cast<uint8_t *>(&set) + offset, &value, sizeof value);
}

int32_t itemValue(const DevParamSet &set, int32_t item) {
    return fieldAt(set, fieldOffsetOf(item));
}

bool storeItemValue(DevParamSet &set, int32_t item, int32_t value) {
    const uint32_t offset = fieldOffsetOf(item);
    if (offset == 0) return false;
    storeField(set, offset, value);
    return true;
}

bool listContains(const int32_t *list, int32_t value) {
    if (list == nullptr) return false;
    for (const int32_t *entry = list;; ++entry) {
        if (*entry == value) return true;
        if (*entry == KVDEV_VALUE_LIST_END) return false;
    }
}

int32_t engineWbMode(const DevParamSet &set) {
    if (set.wbMode == KVDEV_WB_AS_SHOT) return static_cast<int32_t>(set.asShotWbMode & 0xFFFF);
    return set.wbMode;
}

bool holdsCoefficients(ClickWbBlock block) {
    for (int i = 0; i < 4; ++i)
        if (block.coefficients[i] == 0) return false;
    return true;
}

bool takesCoefficients(ClickWbBlock block) {
    for (int i = 0; i < 4; ++i)
        if (block.coefficients[i] < 1 || block.coefficients[i] > kLargestCoefficient) return false;
    return true;
}

bool marksClickAsShot(int32_t asShotWbMode) {
    return static_cast<uint32_t>(asShotWbMode) >> 16 == kClickAsShotMark >> 16;
}

int32_t savedAsShotWbMode(int32_t asShotWbMode, bool marked) {
    const uint32_t sent = static_cast<uint32_t>(asShotWbMode) & 0xFFFF;
    if (marked) return static_cast<int32_t>(kClickAsShotMark | sent);
    return marksClickAsShot(asShotWbMode) ? static_cast<int32_t>(sent) : asShotWbMode;
}

void putWhiteBalance(DevParamSet &set, ClickWbBlock block, WbOrigin origin) {
    block.valid = holdsCoefficients(block) ? 1 : 0;
    set.clickWb = block;
    set.wbOrigin = origin;
    set.holdsAsShotReport = 0;
}

WhiteBalanceBlock whiteBalanceBlockOf(const DevParamSet &set) {
    return {set.clickWb, set.wbOrigin, set.asShotReport, set.holdsAsShotReport};
}

void putWhiteBalanceBlock(DevParamSet &set, const WhiteBalanceBlock &wb) {
    set.clickWb = wb.block;
    set.wbOrigin = wb.origin;
    set.asShotReport = wb.asShotReport;
    set.holdsAsShotReport = wb.holdsAsShotReport;
}

void copyWhiteBalance(DevParamSet &to, const DevParamSet &from) {
    putWhiteBalanceBlock(to, whiteBalanceBlockOf(from));
}

WbOrigin storedWbOrigin(const DevParamSet &set) {
    const bool asShotClick =
        set.wbMode == KVDEV_WB_AS_SHOT &&
        ((set.asShotWbMode & 0xFFFF) == 0xFFFF || marksClickAsShot(set.asShotWbMode));
    return set.wbMode == KVDEV_WB_CLICK || asShotClick ? WbOrigin::Click : WbOrigin::Engine;
}

ClickWbBlock pictureWhiteBalance(const DevParamSet &set, WbOrigin *origin) {
    const bool reported = set.holdsAsShotReport != 0;
    if (origin != nullptr) *origin = reported ? WbOrigin::Engine : set.wbOrigin;
    return reported ? set.asShotReport : set.clickWb;
}

bool givesWhiteBalance(const DevParamSet &set, ClickWbBlock *given) {
    if (set.wbMode == KVDEV_WB_CLICK && set.clickWb.valid == 0) return false;
    *given = pictureWhiteBalance(set, nullptr);
    return takesCoefficients(*given);
}

bool WhiteBalanceSettings::operator==(const WhiteBalanceSettings &o) const {
    return wbMode == o.wbMode && asShotWbMode == o.asShotWbMode && clickPoint == o.clickPoint &&
           colorTemperature == o.colorTemperature && wbShiftCross == o.wbShiftCross &&
           wbShiftTemp == o.wbShiftTemp && origin == o.origin &&
           std::memcmp(&block, &o.block, sizeof block) == 0;
}

WhiteBalanceSettings whiteBalanceOf(const DevParamSet &set) {
    return {set.wbMode,       set.asShotWbMode, set.clickPoint, set.colorTemperature,
            set.wbShiftCross, set.wbShiftTemp,  set.clickWb,    set.wbOrigin};
}

void followDevelopedWhiteBalance(DevParamSet &edit, const DevParamSet &developed,
                                 const WhiteBalanceSettings &before) {
    if (whiteBalanceOf(edit) == before) copyWhiteBalance(edit, developed);
}

} // namespace kv::develop
