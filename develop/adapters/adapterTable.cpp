/*
 * Maps an engine type to its adapter and holds the table lookups and white-balance steps the
 * adapters share. Click runs and coefficient queries both go through runWhiteBalance, which takes
 * the develop lock and works on a copy, so a failed run leaves the caller's set alone. A click
 * point set outside the click mode is only stored; runStoredClick runs a pending one before
 * coefficients are computed or written. PropertyWriter is separate: it patches 16-bit words into
 * property records in place.
 */
#include "adapters/adapters.h"
#include "base/developLock.h"
#include "base/exportGuard.h"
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
    // The preset modes depend on the flag: 11 becomes 6 with it and stays 11 without it, while
    // mode 3 stays 3 either way.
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
    // The end test comes before the match, so asking for item 0 gives null and not the closing
    // row.
    for (const ItemRange *row = ranges; row->item != 0; ++row)
        if (row->item == item) return row;
    return nullptr;
}

bool sameWhiteBalance(const DevParamSet &a, const DevParamSet &b) {
    if (a.wbMode != b.wbMode) return false;
    // Two sets in click mode count as equal here even when their coefficients differ;
    // sameCoefficients compares those.
    return a.wbMode != KVDEV_WB_COLOR_TEMP || a.colorTemperature == b.colorTemperature;
}

int32_t clampedClickPoint(const DevRawObject &raw, int32_t point) {
    const uint32_t width = raw.info.imageWidth(), height = raw.info.imageHeight();
    // The unsigned subtraction would wrap for an image of 20 pixels or fewer, so the limit is then
    // 0. With a width of 3000, an x of 5000 becomes 2980; small coordinates are left as they are.
    const uint32_t xLimit = width > 20 ? width - 20 : 0, yLimit = height > 20 ? height - 20 : 0;
    const uint32_t x = std::min(static_cast<uint32_t>(point) >> 16, xLimit);
    const uint32_t y = std::min(static_cast<uint32_t>(point) & 0xFFFF, yLimit);
    return static_cast<int32_t>(x << 16 | y);
}

bool sameCoefficients(const ClickWbBlock &a, const ClickWbBlock &b) {
    return std::memcmp(a.coefficients, b.coefficients, sizeof a.coefficients) == 0;
}

Status runWhiteBalance(const EngineAdapter &adapter, DevRawObject &raw, DevParamSet &copy,
                       int32_t mode, int32_t clickPoint) {
    // The point is swapped in for this run only and put back whatever status the engine gives.
    const int32_t stored = copy.clickPoint;
    copy.clickPoint = clickPoint;
    Status status;
    {
        const DevelopLockHold hold;
        status = adapter.develop(raw, copy, mode, DEIMG_OUTPUT_RGB8, nullptr, nullptr);
    }
    copy.clickPoint = stored;
    return status;
}

namespace {

// The click run: the engine computes the white balance of the point on a
// copy of the set, which takes it as a click's. A click whose white balance
// has a zero coefficient cannot be developed: it is refused now, not at the
// develop.
Status runClick(const EngineAdapter &adapter, DevRawObject &raw, DevParamSet &set, int32_t point) {
    // The engine writes its result into this copy; the set changes only at takeClick, after both
    // checks have passed.
    DevParamSet copy = set;
    if (Status s =
            runWhiteBalance(adapter, raw, copy, DEIMG_MODE_WB_ONLY, clampedClickPoint(raw, point));
        !s.ok())
        return s;
    if (!holdsCoefficients(copy.clickWb)) return Error::InvalidParameter;
    takeClick(set, copy.clickWb);
    return {};
}

} // namespace

Status runStoredClick(const EngineAdapter &adapter, DevRawObject &raw, DevParamSet &set) {
    if (!holdsClickNotYetRun(set)) return {};
    return runClick(adapter, raw, set, set.clickPoint);
}

Status computedCoefficients(const EngineAdapter &adapter, DevRawObject &raw, const DevParamSet &set,
                            int32_t mode, ClickWbBlock *out) {
    DevParamSet copy = set;
    // The pending click must run first, because the next run passes no click point and would not
    // compute its white balance.
    if (Status s = runStoredClick(adapter, raw, copy); !s.ok()) return s;
    if (Status s = runWhiteBalance(adapter, raw, copy, mode); !s.ok()) return s;
    const ClickWbBlock used = pictureWhiteBalance(copy, nullptr);
    if (!holdsCoefficients(used)) return Error::InvalidParameter;
    *out = used;
    return {};
}

Status setWhiteBalanceItem(const EngineAdapter &adapter, DevRawObject &raw, int32_t item,
                           int32_t value) {
    DevParamSet &edit = raw.edit;
    if (item == KVDEV_CLICK_WB_POINT && edit.wbMode == KVDEV_WB_CLICK &&
        value != KVDEV_VALUE_LIST_END)
        return guardedUndoing([&] { return runClick(adapter, raw, edit, value); }, edit);
    (void)storeItemValue(edit, item, value);
    afterWhiteBalanceSetting(edit, item, value);
    return {};
}

namespace {

MutableByteView payloadOf(kvlPropertyRecord *record) {
    if (record == nullptr) return {};
    uint32_t length;
    // The length sits at byte 2 of the record, so it is copied out and not read through a possibly
    // misaligned pointer.
    std::memcpy(&length, reinterpret_cast<uint8_t *>(record) + 2, sizeof length);
    return MutableByteView(reinterpret_cast<uint8_t *>(record) + kPropertyHeadSize, length);
}

} // namespace

void PropertyWriter::operator()(uint16_t id, uint32_t offset, int32_t value) const {
    const MutableByteView payload = payloadOf(findPropertyRecord(records_, id));
    // Host order, as property records are kept.
    uint8_t bytes[2];
    // Keeps the low 16 bits, so -1 is stored as 0xFFFF.
    const uint16_t word = static_cast<uint16_t>(value);
    std::memcpy(bytes, &word, sizeof word);
    (void)payload.copyFrom(offset, bytes, sizeof bytes);
}

void PropertyWriter::clear(uint16_t id, uint32_t offset, uint32_t count) const {
    (void)payloadOf(findPropertyRecord(records_, id)).fill(offset, count, 0);
}

} // namespace kv::develop
