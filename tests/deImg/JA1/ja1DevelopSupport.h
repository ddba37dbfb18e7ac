// What the JA1 develop tests share: a develop-parameter table whose every
// code is in its table and whose saturation records have a slope, written
// field by field into the develop information.
#ifndef KV_TESTS_JA1_DEVELOP_SUPPORT_H
#define KV_TESTS_JA1_DEVELOP_SUPPORT_H

#include "deImg.h"
#include "heapFileFixtures.h"
#include "ja1Fixtures.h"
#include "probeFixtures.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace ja1_tests {

inline void putTableField(TRWDevelopInfo &info, uint32_t offset, int32_t v) {
    info.developParamTable[offset] = uint8_t(v & 0xFF);
    info.developParamTable[offset + 1] = uint8_t((v >> 8) & 0xFF);
}

// Identity luminance codes (fields 40 and 42), detail and edge horizontal
// codes 64 in the three sharpness records, a saturation slope of 512
// (field 2) in every saturation record, and tone curves of LEVEL_A 0 at
// sensitivity codes up to 192 that are near the identity: linear 64 (1.0)
// in every segment and each segment's level its start / 32 (1008 and 3312
// fall 16 short), the last knot at 8192.
inline void putUsableDevelopTable(TRWDevelopInfo &info) {
    constexpr uint32_t kLuma = 332 + 64, kRgb = 908 + 90;
    const std::array<std::array<int32_t, 2>, 6> luma{
        {{2, 0}, {12, 0}, {22, 31}, {32, 60}, {42, 103}, {54, 0}}};
    for (const auto &[at, level] : luma) {
        putTableField(info, kLuma + at, level);
        putTableField(info, kLuma + at + 2, 64);
    }
    putTableField(info, kLuma + 52, 2048);
    const std::array<std::array<int32_t, 2>, 7> rgb{
        {{2, 0}, {16, 0}, {28, 0}, {40, 31}, {52, 60}, {64, 103}, {78, 0}}};
    for (const auto &[at, level] : rgb) {
        putTableField(info, kRgb + at, level);
        putTableField(info, kRgb + at + 2, 64);
    }
    putTableField(info, kRgb + 76, 2048);
    putTableField(info, 40, 128);
    putTableField(info, 42, 255);
    for (uint32_t s : {56u, 148u, 240u}) {
        putTableField(info, s + 12, 64);
        putTableField(info, s + 4, 64);
    }
    for (uint32_t r : {1868u, 1878u, 1888u}) putTableField(info, r + 2, 512);
    for (uint32_t cls = 0; cls < 4; ++cls)
        for (uint32_t step : {0u, 10u, 20u}) putTableField(info, 1898 + 30 * cls + step + 2, 512);
}

// A shot record that the develop takes: 276, 1, the rest 0.
inline void putUsableShotRecord(TRWDevelopInfo &info) {
    for (uint16_t &w : info.shotRecord) w = 0;
    info.shotRecord[0] = 276;
    info.shotRecord[1] = 1;
}

// A JA1 camera's file spec that the whole develop takes: the usable
// develop table and shot record, sensitivity code 100, gain key -1 (gains
// as given), the automatic white balance at capture and the levels at
// capture all 0.
inline fixtures::OlderTrwSpec developableSpec(fixtures::OlderTrwSpec spec) {
    TRWDevelopInfo info;
    std::memset(&info, 0, sizeof info);
    putUsableDevelopTable(info);
    spec.words[0x0036] = fixtures::wordsOf(fixtures::Bytes(
        info.developParamTable, info.developParamTable + sizeof info.developParamTable));
    spec.words[0x102C] = std::vector<uint16_t>(13, 0);
    spec.words[0x102C][0] = 276;
    spec.words[0x102C][1] = 1;
    std::vector<uint16_t> &shotInfo = spec.words[0x102A];
    shotInfo[2] = 100;
    shotInfo[4] = 0xFFFF;
    shotInfo[7] = 0;
    std::vector<uint16_t> &settings = spec.words[0x102D];
    settings[13] = settings[14] = settings[15] = 0;
    return spec;
}

// A JA1 camera's file as a host hands it to the develop library: the
// library's records (names, the image information of the given size, the
// capture time) with the camera records of `spec` in their sub-heaps, the
// develop records of `spec`, the sensor data (record 0x2005) and the
// camera's JPEG of the image (record 0x2007) when one is given.
inline fixtures::Bytes ja1HostFile(const fixtures::OlderTrwSpec &spec, uint32_t width,
                                   uint32_t height, const fixtures::Bytes &sensor,
                                   const fixtures::Bytes &embeddedJpeg = {}) {
    fixtures::HeapFileSpec host;
    host.model = "Kivra A1";
    host.firmware = "Firmware 1.0.0";
    host.image->width = width;
    host.image->height = height;
    std::vector<fixtures::HeapRecord> records;
    for (fixtures::HeapRecord &r : fixtures::olderTrwProperties(spec)) {
        if (r.tag == 0x300B) host.camera = r.records;
        if (r.tag == 0x2807)
            for (fixtures::HeapRecord &sub : r.records)
                if (sub.tag == 0x3004) host.firmwareInfo = sub.records;
        if (r.tag == 0x100A || r.tag == 0x3003) records.push_back(r);
    }
    for (fixtures::HeapRecord &r : fixtures::heapFileRecords(host)) records.push_back(r);
    std::vector<fixtures::HeapRecord> data = {fixtures::HeapRecord::bytes(0x2005, sensor)};
    if (!embeddedJpeg.empty()) data.push_back(fixtures::HeapRecord::bytes(0x2007, embeddedJpeg));
    return fixtures::trwFile(records, false, data);
}

} // namespace ja1_tests

#endif
