// The records every engine family reads the same way, the only part of the
// engines the older family shares with the engine core: the sensor
// geometry record of a raw file (the payload of property record 66, TRW
// record 0x1031): 17 u16 entries, entry 1 the sensor width, 2 its height, 5
// to 8 the crop rectangle's left, top, right and bottom, 9 to 12 the black
// mask's (right and bottom inclusive). The core's stages carry one by value
// as their image geometry. The records keep the namespace of the core,
// which defines them.
#ifndef KV_IMG_RECORDS_ENGINE_RECORDS_H
#define KV_IMG_RECORDS_ENGINE_RECORDS_H

#include <array>
#include <cstdint>

namespace kv::img::core {

using SensorInfoRecord = std::array<uint16_t, 17>;
static_assert(sizeof(SensorInfoRecord) == 34, "17 u16 entries");

namespace sensor {
enum Entry : uint8_t {
    Width = 1,
    Height = 2,
    CropLeft = 5,
    CropTop = 6,
    CropRight = 7,
    CropBottom = 8,
    MaskLeft = 9,
    MaskTop = 10,
    MaskRight = 11,
    MaskBottom = 12,
};
} // namespace sensor

} // namespace kv::img::core

#endif
