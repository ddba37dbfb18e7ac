// TRW files a JC1 engine develops, written by the fixture writers: the
// sensor data of a sample function and the fourteen property records, with
// the engine record, colour temperatures and develop-parameter table of the
// synthetic JC1 develop (jc1DevelopSupport.h: a grey flat field stays grey
// and flat through every stage) and white-balance presets of 1.0.
#ifndef KV_TESTS_JC1_FILES_H
#define KV_TESTS_JC1_FILES_H

#include "heapFileFixtures.h"
#include "jc1DevelopSupport.h"
#include "probeFixtures.h"
#include "rawObjectFixtures.h"
#include "trwSensorFixtures.h"

#include <cstring>
#include <functional>

namespace jc1_files {

using fixtures::Bytes;

struct Jc1File {
    uint16_t width = 328, height = 208; // the sensor; width x height a multiple of 64
    // The crop (image) area, inclusive, and the optical-black mask.
    uint16_t cropLeft = 4, cropTop = 2, cropRight = 323, cropBottom = 201;
    uint16_t maskLeft = 0, maskTop = 0, maskRight = 3, maskBottom = 207;
    std::function<uint16_t(uint32_t x, uint32_t y)> sample = [](uint32_t, uint32_t) {
        return uint16_t(1600);
    };
    uint16_t wbMode = 0; // the camera's mode (record 0x102A)
    std::array<std::array<uint16_t, 4>, 7> presets = [] {
        std::array<std::array<uint16_t, 4>, 7> p{};
        for (auto &gains : p) gains = {832, 832, 832, 832};
        return p;
    }();
};

inline std::vector<uint16_t> slotWords(const kv::img::jc1::RawPropertyBlock &block, uint16_t tag) {
    const kv::ByteView slot = kv::img::older::propertySlot(block, tag);
    std::vector<uint16_t> words(slot.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = slot.withOrder(kv::hostByteOrder).u16(2 * i).value_or(0);
    return words;
}

inline fixtures::OlderTrwSpec jc1Spec(const Jc1File &f) {
    const older_tests::Jc1Develop d = older_tests::jc1Develop();
    fixtures::OlderTrwSpec spec;
    spec.sensor = {34,          f.width,     f.height,     0,          0,         f.cropLeft,
                   f.cropTop,   f.cropRight, f.cropBottom, f.maskLeft, f.maskTop, f.maskRight,
                   f.maskBottom};
    spec.isoCode = 160;
    spec.wbMode = f.wbMode;
    spec.presets = f.presets;
    spec.words[0x10C2] = slotWords(d.block, 0x10C2);
    spec.words[0x10A8] = slotWords(d.block, 0x10A8);
    const kv::ByteView table = kv::img::older::propertySlot(d.block, 0x0036);
    spec.developTable.assign(table.data(), table.data() + table.size());
    return spec;
}

inline std::vector<uint16_t> jc1Samples(const Jc1File &f) {
    std::vector<uint16_t> samples(size_t{f.width} * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) samples[size_t{y} * f.width + x] = f.sample(x, y);
    return samples;
}

// The sensor data alone (record 0x2005 of the file).
inline Bytes jc1Sensor(const Jc1File &f) {
    return fixtures::encodeTrwSensor(jc1Samples(f), f.width, f.height);
}

inline Bytes jc1File(const Jc1File &f = {}) {
    return fixtures::olderTrwFile(jc1Spec(f), jc1Sensor(f));
}

// A JC1 file as a host hands it to the develop library: the camera records
// the library reads (model 0x0000B900 in the camera sub-heap, the image
// information, names and firmware) beside the records and sensor data the
// engine reads, for the JC1 image size of 3072 x 2048 (a sensor of
// 3080 x 2056 with the image at (4, 2)) of the given sample function.
inline Jc1File hostSized(std::function<uint16_t(uint32_t, uint32_t)> sample) {
    Jc1File f;
    f.width = 3080;
    f.height = 2056;
    f.cropRight = 3075;
    f.cropBottom = 2049;
    f.maskBottom = 2055;
    f.sample = std::move(sample);
    return f;
}

// The camera's JPEG of the image (file record 0x2007) goes in when one is
// given.
inline Bytes jc1HostFile(const Jc1File &f, const Bytes &embeddedJpeg = {}) {
    fixtures::OlderTrwSpec older = jc1Spec(f);
    older.leaveOut = {0x1810, 0x080B}; // the library's records below hold them
    fixtures::HeapFileSpec spec;
    spec.model = "Kivra JC1";
    spec.firmware = "Firmware 1.0.0";
    spec.image->width = 3072;
    spec.image->height = 2048;
    spec.camera.push_back(fixtures::HeapRecord::u32(0x1834, {fixtures::model::kJC1[0]}));
    std::vector<fixtures::HeapRecord> records = fixtures::olderTrwProperties(older);
    for (fixtures::HeapRecord &r : fixtures::heapFileRecords(spec)) records.push_back(r);
    std::vector<fixtures::HeapRecord> data = {fixtures::HeapRecord::bytes(0x2005, jc1Sensor(f))};
    if (!embeddedJpeg.empty()) data.push_back(fixtures::HeapRecord::bytes(0x2007, embeddedJpeg));
    return fixtures::trwFile(records, false, data);
}

} // namespace jc1_files

#endif
