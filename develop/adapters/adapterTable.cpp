#include "adapters/adapters.h"
#include "base/propertyTable.h"

#include <cstring>

namespace kv::develop {

const EngineAdapter *adapterFor(int32_t engineType) {
    switch (engineType) {
    case 4: return &jdAdapter();
    case 5: return &je1Adapter();
    case 6: return &je2Adapter();
    case 7: return &jfAdapter();
    default: return nullptr; // the older generations have no adapter yet
    }
}

int32_t wbCode(int32_t wbMode, bool withCameraPresets) {
    if (wbMode == KVDEV_WB_AS_SHOT || wbMode == KVDEV_WB_CLICK) return 6;
    if (withCameraPresets && wbMode >= 10 && wbMode <= 12) return 6;
    return wbMode;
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
