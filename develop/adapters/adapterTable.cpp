#include "adapters/adapters.h"
#include "base/developLock.h"
#include "base/propertyTable.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {

const EngineAdapter *adapterFor(int32_t engineType) {
    switch (engineType) {
    case 1: return &jaAdapter();
    case 2: return &jbAdapter();
    case 3: return &jcAdapter();
    case 4: return &jdAdapter();
    case 5: return &je1Adapter();
    case 6: return &je2Adapter();
    case 7: return &jfAdapter();
    default: return nullptr;
    }
}

int32_t wbCode(int32_t wbMode, bool withCameraPresets) {
    if (wbMode == KVDEV_WB_AS_SHOT || wbMode == KVDEV_WB_CLICK) return 6;
    if (withCameraPresets && wbMode >= 10 && wbMode <= 12) return 6;
    return wbMode;
}

const int32_t *valueListIn(const ItemValues *lists, int32_t item) {
    for (const ItemValues *row = lists; row->values != nullptr; ++row)
        if (row->item == item) return row->values;
    return nullptr;
}

const ItemRange *rangeIn(const ItemRange *ranges, int32_t item) {
    for (const ItemRange *row = ranges; row->item != 0; ++row)
        if (row->item == item) return row;
    return nullptr;
}

bool sameWhiteBalance(const DevParamSet &a, const DevParamSet &b) {
    if (a.wbMode != b.wbMode) return false;
    return a.wbMode != KVDEV_WB_COLOR_TEMP || a.colorTemperature == b.colorTemperature;
}

int32_t clampedClickPoint(const DevRawObject &raw, int32_t point) {
    const uint32_t width = raw.info.imageWidth(), height = raw.info.imageHeight();
    const uint32_t xLimit = width > 20 ? width - 20 : 0, yLimit = height > 20 ? height - 20 : 0;
    const uint32_t x = std::min(static_cast<uint32_t>(point) >> 16, xLimit);
    const uint32_t y = std::min(static_cast<uint32_t>(point) & 0xFFFF, yLimit);
    return static_cast<int32_t>(x << 16 | y);
}

bool sendsCoefficients(const DevParamSet &set) {
    if (set.clickWb.valid == 0) return false;
    const bool clickMode = (engineWbMode(set) & 0xFFFF) == 0xFFFF;
    return set.wbOrigin != WbOrigin::Engine || clickMode;
}

bool sameCoefficients(const ClickWbBlock &a, const ClickWbBlock &b) {
    return std::memcmp(a.coefficients, b.coefficients, sizeof a.coefficients) == 0;
}

void takeReturnedWhiteBalance(DevParamSet &set, ClickWbBlock sent, bool usedAsSent,
                              ClickWbBlock returned) {
    const bool keepsValid = set.wbMode == KVDEV_WB_CLICK || set.wbMode == KVDEV_WB_AS_SHOT;
    if (usedAsSent) {
        putWhiteBalance(set, sent, set.wbOrigin);
    } else if (set.wbMode == KVDEV_WB_AS_SHOT && sent.valid != 0 &&
               set.wbOrigin != WbOrigin::Engine) {
        // "As shot" developed other coefficients than a click's or a given
        // block (the white balance at capture, on JA1, JC1 and JC2): the
        // block stays with its origin, for the click mode, and the report is
        // held beside it as the picture's.
        returned.valid = holdsCoefficients(returned) ? 1 : 0;
        set.asShotReport = returned;
        set.holdsAsShotReport = 1;
    } else {
        putWhiteBalance(set, returned, WbOrigin::Engine);
    }
    if (!keepsValid) set.clickWb.valid = 0;
}

Status setGivenCoefficients(DevParamSet &edit, ClickWbBlock given) {
    const ClickWbBlock none{};
    const bool taken = takesCoefficients(given);
    if (!taken && !sameCoefficients(given, none)) return Error::InvalidParameter;
    putWhiteBalance(edit, given, WbOrigin::Given);
    if (taken && edit.wbMode != KVDEV_WB_CLICK && edit.wbMode != KVDEV_WB_AS_SHOT) {
        edit.wbMode = KVDEV_WB_CLICK;
        edit.clickPoint = KVDEV_VALUE_LIST_END;
    }
    return {};
}

Status runWhiteBalance(const EngineAdapter &adapter, DevRawObject &raw, DevParamSet &copy,
                       int32_t mode) {
    const DevelopLockHold hold;
    return adapter.develop(raw, copy, mode, DEIMG_OUTPUT_RGB8, nullptr, nullptr);
}

Status computedCoefficients(const EngineAdapter &adapter, DevRawObject &raw, const DevParamSet &set,
                            int32_t mode, ClickWbBlock *out) {
    DevParamSet copy = set;
    if (Status s = runWhiteBalance(adapter, raw, copy, mode); !s.ok()) return s;
    const ClickWbBlock used = pictureWhiteBalance(copy, nullptr);
    if (!holdsCoefficients(used)) return Error::InvalidParameter;
    *out = used;
    return {};
}

Status setWhiteBalanceItem(const EngineAdapter &adapter, DevRawObject &raw, int32_t item,
                           int32_t value) {
    DevParamSet &edit = raw.edit;
    (void)storeItemValue(edit, item, value);
    // A report held beside the block stands only while "as shot" does.
    if (edit.wbMode != KVDEV_WB_AS_SHOT) edit.holdsAsShotReport = 0;
    if (item == KVDEV_CLICK_WB_POINT && edit.wbMode == KVDEV_WB_CLICK &&
        value != KVDEV_VALUE_LIST_END) {
        // The click run: the engine computes the white balance of the point.
        DevParamSet copy = edit;
        copy.clickPoint = clampedClickPoint(raw, value);
        const Status developed = runWhiteBalance(adapter, raw, copy, DEIMG_MODE_WB_ONLY);
        edit.clickPoint = KVDEV_VALUE_LIST_END;
        putWhiteBalance(edit, copy.clickWb, WbOrigin::Click);
        // A click whose white balance has a zero coefficient cannot be
        // developed: it is refused now, not at the develop.
        if (developed.ok() && !holdsCoefficients(copy.clickWb)) return Error::InvalidParameter;
        return developed;
    }
    // A white balance other than a click point's no longer holds the
    // coefficients of the last click. The as-shot mode keeps coefficients
    // the block holds (a click's, a host's, a file's) where an engine takes
    // them; without them the engine develops the white balance at capture.
    if (edit.wbMode != KVDEV_WB_CLICK)
        edit.clickWb.valid =
            (item == KVDEV_WB_MODE && value == KVDEV_WB_AS_SHOT && takesCoefficients(edit.clickWb))
                ? 1
                : 0;
    return {};
}

namespace {

MutableByteView payloadOf(kvlPropertyRecord *record) {
    if (record == nullptr) return {};
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<uint8_t *>(record) + 2, sizeof length);
    return MutableByteView(reinterpret_cast<uint8_t *>(record) + kPropertyHeadSize, length);
}

} // namespace

void PropertyWriter::operator()(uint16_t id, uint32_t offset, int32_t value) const {
    const MutableByteView payload = payloadOf(findPropertyRecord(records_, id));
    // Host order, as property records are kept.
    uint8_t bytes[2];
    const uint16_t word = static_cast<uint16_t>(value);
    std::memcpy(bytes, &word, sizeof word);
    (void)payload.copyFrom(offset, bytes, sizeof bytes);
}

void PropertyWriter::clear(uint16_t id, uint32_t offset, uint32_t count) const {
    (void)payloadOf(findPropertyRecord(records_, id)).fill(offset, count, 0);
}

} // namespace kv::develop
