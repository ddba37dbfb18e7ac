#include "api/convertedProperties.h"

#include "adapters/adapters.h"
#include "base/paramSet.h"

namespace kv::develop {

namespace {
constexpr int32_t kUncalibratedSpace = 2; // KVDEV_COLOR_SPACE value
constexpr uint16_t kExifUncalibrated = 0xFFFF, kExifSrgb = 1;
} // namespace

Status updateConvertedProperties(const DevRawObject &raw, kvlPropertyRecord *const *records) {
    const EngineAdapter *adapter = adapterFor(raw.engineType);
    if (adapter == nullptr) return Error::NotSupported;
    if (Status s = adapter->updateProps(raw, records); !s.ok()) return s;
    const bool uncalibrated = itemValue(raw.reflected, KVDEV_COLOR_SPACE) == kUncalibratedSpace;
    const PropertyWriter write(records);
    write(PROP_COLOR_SPACE, 0, uncalibrated ? kExifUncalibrated : kExifSrgb);
    return {};
}

} // namespace kv::develop
