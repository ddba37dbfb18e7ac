// JC2 files that develop through every stage, for the engine's tests and
// for hosts through the develop library: the fixture writer's JC2 records (ISO code 256: ISO set 2
// of five, 1 of four; every level at capture 0; the first colour space) with a develop-parameter
// table and an engine-parameter record whose every code has a meaning, and sensor data with the
// black levels of the Bayer sites added, so that a flat field is flat after the black subtraction.
#ifndef KV_TESTS_JC2_DEVELOP_SUPPORT_H
#define KV_TESTS_JC2_DEVELOP_SUPPORT_H

#include "heapFileFixtures.h"
#include "probeFixtures.h"
#include "rawObjectFixtures.h"
#include "trwSensorFixtures.h"

#include <algorithm>

namespace jc2_files {

using fixtures::Bytes;
using fixtures::OlderTrwSpec;

// Table bytes of the slices the develop's settings select (levels 0, ISO
// set 2 of five, colour space 0).
namespace table_at {
constexpr size_t Head = 8, Interp = 30, Filter = 56 + 28 * 2, Detail = 196 + 176 * 2,
                 YMainLevel = 1076 + 4 * 2, ToneCurve = 3096, Ramen = 1096 + 80 * (5 * 2 + 2),
                 ChromaLevel = 3214 + 8 * 4, ChromaSuppress = 3294 + 16 * 2, ChromaValues = 3374,
                 YMainColour = 3442 + 24 * 4;
} // namespace table_at

inline void putTableWord(OlderTrwSpec &spec, size_t byte, int32_t v) {
    spec.developTable[byte] = uint8_t(v & 0xFF);
    spec.developTable[byte + 1] = uint8_t((v >> 8) & 0xFF);
}

inline OlderTrwSpec jc2DevelopSpec() {
    OlderTrwSpec spec = fixtures::jc2TrwSpec();
    for (auto &gains : spec.presets) gains = {1024, 1024, 1024, 1024};
    std::fill(spec.developTable.begin(), spec.developTable.end(), uint8_t(0));
    const auto put = [&spec](size_t slice, size_t byte, int32_t v) {
        putTableWord(spec, slice + byte, v);
    };
    // Interpolation ramps; the A-Filter kernels 24, 28 and 58.
    put(table_at::Interp, 4, 4);
    put(table_at::Interp, 6, 16);
    put(table_at::Interp, 10, 3);
    put(table_at::Interp, 12, 8);
    put(table_at::Filter, 22, 24);
    put(table_at::Filter, 24, 28);
    put(table_at::Filter, 26, 58);
    // Chroma suppression at unity up to the tail.
    put(table_at::ChromaSuppress, 8, 127);
    put(table_at::ChromaSuppress, 12, 1023);
    for (size_t byte = 0; byte < 8; byte += 2) put(table_at::ChromaLevel, byte, 128);
    // Detail: identity coring tables of strength 1, flat YMain gains.
    put(table_at::Detail, 0, 1);
    put(table_at::Detail, 8, 6);
    for (size_t byte : {20u, 36u, 52u, 68u}) {
        put(table_at::Detail, byte, 1);
        put(table_at::Detail, byte + 2, 16);
        put(table_at::Detail, byte + 4, 512);
    }
    const int16_t gains[11] = {128, 0, 0, 0, 0, 0, 0, 128, 128, 7, 19};
    for (size_t k = 0; k < 11; ++k) {
        put(table_at::Detail, 100 + 2 * k, gains[k]);
        put(table_at::Detail, 122 + 2 * k, gains[k]);
    }
    for (size_t k : {0u, 2u, 4u, 6u}) put(table_at::Detail, 150 + 2 * k, 100);
    put(table_at::Detail, 168, 1);
    put(table_at::YMainLevel, 0, 1);
    // The colour tone: one linear segment over the levels 0..2046 (the
    // quarter of the level, slope 1.0 on quarter levels).
    put(table_at::ToneCurve, 14, 2047); // t7
    put(table_at::ToneCurve, 18, 512);  // t9: the linear factor
    put(table_at::ToneCurve, 26, 1);    // t13: on quarter levels
    // The luminance tone: one segment up to 4 x 2048 of slope 1.
    put(table_at::Ramen, 0, 2048);
    put(table_at::Ramen, 4, 64);

    std::vector<uint16_t> &engine = spec.words[0x10C2];
    const auto clr = [&engine](size_t word, int32_t v) { engine[1 + word] = uint16_t(v); };
    constexpr size_t kMatrix = 9, kTone = kMatrix + 18 * 9, kStyle = kTone + 18 * 5,
                     kTempValues = kStyle + 24 * 7;
    for (size_t row = 0; row < 18; ++row) {
        clr(kMatrix + 9 * row, 3000 + 2000 * int32_t(row % 3)); // temperatures
        clr(kTone + 5 * row, 3000 + 2000 * int32_t(row % 3));
        // The colour differences pass as they are (m0 and m10 2048 = 1.0),
        // the luminance plane is the mean of the four interpolated planes.
        clr(kMatrix + 9 * row + 1, 2048);
        clr(kMatrix + 9 * row + 8, -2048);
        for (size_t k = 3; k <= 6; ++k) clr(kMatrix + 9 * row + k, 128);
    }
    // Saturation 1.0 (e1 = 128) at every level, e0 kept at 255 by the
    // style scale K4 over row 8's e0.
    clr(6, 255);
    for (size_t row = 0; row < 24; ++row) {
        clr(kStyle + 7 * row, 255);
        clr(kStyle + 7 * row + 1, 128);
    }
    for (size_t row = 0; row < 3; ++row) {
        clr(kTempValues + 4 * row, 3000 + 2000 * int32_t(row));
        clr(kTempValues + 4 * row + 2, 32);
    }
    return spec;
}

// Sensor samples: the value at each site with the site's black level of the
// spec added.
inline std::vector<uint16_t> flatSamples(const OlderTrwSpec &spec, uint16_t value) {
    const uint32_t width = spec.sensor[1], height = spec.sensor[2];
    std::vector<uint16_t> samples(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            samples[size_t{y} * width + x] = uint16_t(value + spec.black[(x & 1) + 2 * (y & 1)]);
    return samples;
}

// The file as a host hands it to the develop library: the camera records
// the library reads (the JC2 model 0x80000E42 in the camera sub-heap, the
// image information of the crop's size, names and firmware) beside the
// records and sensor data the engine reads, and the camera's JPEG of the
// image (file record 0x2007) when one is given, and further records of the
// camera sub-heap when given.
inline Bytes jc2HostFile(const OlderTrwSpec &given, const std::vector<uint16_t> &samples,
                         const Bytes &embeddedJpeg = {},
                         const std::vector<fixtures::HeapRecord> &cameraRecords = {}) {
    OlderTrwSpec older = given;
    older.leaveOut = {0x1810, 0x080B}; // the library's records below hold them
    fixtures::HeapFileSpec spec;
    spec.model = "Kivra JC2";
    spec.firmware = "Firmware 1.0.0";
    spec.image->width = uint32_t(older.sensor[7] - older.sensor[5] + 1);
    spec.image->height = uint32_t(older.sensor[8] - older.sensor[6] + 1);
    spec.camera.push_back(fixtures::HeapRecord::u32(0x1834, {fixtures::model::kJC2[0]}));
    spec.camera.insert(spec.camera.end(), cameraRecords.begin(), cameraRecords.end());
    std::vector<fixtures::HeapRecord> records = fixtures::olderTrwProperties(older);
    for (fixtures::HeapRecord &r : fixtures::heapFileRecords(spec)) records.push_back(r);
    const Bytes sensor = fixtures::encodeTrwSensor(samples, older.sensor[1], older.sensor[2]);
    std::vector<fixtures::HeapRecord> data = {fixtures::HeapRecord::bytes(0x2005, sensor)};
    if (!embeddedJpeg.empty()) data.push_back(fixtures::HeapRecord::bytes(0x2007, embeddedJpeg));
    return fixtures::trwFile(records, false, data);
}

} // namespace jc2_files

#endif
