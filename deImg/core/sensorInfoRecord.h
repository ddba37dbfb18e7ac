// The sensor geometry record of a raw file (the payload of property record
// 66): 17 u16 entries. The framework's stages carry one by value as their
// image geometry.
#ifndef KV_IMG_CORE_SENSOR_INFO_RECORD_H
#define KV_IMG_CORE_SENSOR_INFO_RECORD_H

#include <cstdint>

namespace kv::img::core {

struct SensorInfoRecord {
    // Entries by index (right and bottom inclusive).
    enum Entry : int {
        SensorWidth = 1,
        SensorHeight = 2,
        CropLeft = 5,
        CropTop = 6,
        CropRight = 7,
        CropBottom = 8,
        MaskLeft = 9,
        MaskTop = 10,
        MaskRight = 11,
        MaskBottom = 12,
    };
    uint16_t entry[17];
};
static_assert(sizeof(SensorInfoRecord) == 34, "17 u16 entries");

} // namespace kv::img::core

#endif
