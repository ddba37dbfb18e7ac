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

} // namespace kv::develop
