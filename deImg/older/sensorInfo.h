// The sensor-information record of a TRW file (record 0x1031): seventeen u16
// words, of which the older engines read the sensor's width and height, the
// image area (crop) and the optical-black area (mask), both inclusive.
#ifndef KV_IMG_OLDER_SENSOR_INFO_H
#define KV_IMG_OLDER_SENSOR_INFO_H

#include "records/engineRecords.h"
#include "support/byteView.h"

namespace kv::img::older {

// The same record the newer engines read (words 1, 2, 5 to 12).
using SensorInfoRecord = core::SensorInfoRecord;
namespace sensor = core::sensor;

// Its tag in the image-properties heap.
constexpr uint16_t kSensorInfoTag = 0x1031;

// The record from its slot (host-order words).
inline SensorInfoRecord sensorInfoFrom(ByteView slot) {
    SensorInfoRecord s{};
    const ByteView host = slot.withOrder(hostByteOrder);
    for (size_t i = 0; i < s.size(); ++i) s[i] = host.u16(2 * i).value_or(0);
    return s;
}

// A rectangle of the record that is ordered (right >= left, bottom >= top)
// and lies inside the sensor.
inline bool sensorRectInside(const SensorInfoRecord &s, uint8_t left, uint8_t top, uint8_t right,
                             uint8_t bottom) {
    using namespace sensor;
    return s[left] <= s[right] && s[top] <= s[bottom] && s[right] < s[Width] &&
           s[bottom] < s[Height];
}

// A record whose sensor and image area can be trusted: a sensor of at
// least one sample and the crop inside it. The mask is not looked at.
inline bool sensorCropUsable(const SensorInfoRecord &s) {
    using namespace sensor;
    return s[Width] != 0 && s[Height] != 0 &&
           sensorRectInside(s, CropLeft, CropTop, CropRight, CropBottom);
}

// A record the geometry can trust: a sensor of at least one sample, crop
// and mask each ordered (right >= left, bottom >= top) and inside it.
inline bool sensorInfoUsable(const SensorInfoRecord &s) {
    using namespace sensor;
    return sensorCropUsable(s) && sensorRectInside(s, MaskLeft, MaskTop, MaskRight, MaskBottom);
}

} // namespace kv::img::older

#endif
