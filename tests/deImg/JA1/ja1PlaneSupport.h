// What the JA1 plane, statistics, white-balance and raw-object tests share:
// planes in memory streams, develop information made in place, the
// camera's white-balance record with simple channel codes, and JA1 TRW
// files from the fixture writers.
#ifndef KV_TESTS_JA1_PLANE_SUPPORT_H
#define KV_TESTS_JA1_PLANE_SUPPORT_H

#include "JA1/ja1Plane.h"
#include "hostStream.h"
#include "ja1Fixtures.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace ja1_tests {

using fixtures::Bytes;
using fixtures::Ja1WbRecord;
using fixtures::OlderTrwSpec;
using testing_support::Call;
using testing_support::HostStream;
using namespace kv::img::ja1;

// A plane stream; disposed of with its data when it goes.
struct Plane {
    kvlStream *stream = nullptr;
    Plane() = default;
    explicit Plane(kvlStream *s) : stream(s) {}
    Plane(const Plane &) = delete;
    Plane &operator=(const Plane &) = delete;
    ~Plane() {
        if (stream != nullptr) kvlDisposeMemStream(stream, 1);
    }
    const uint16_t *samples() const { return kv::img::older::planeSamples(stream).data; }
    uint64_t count() const { return kv::img::older::planeSamples(stream).count; }
    uint16_t at(uint32_t x, uint32_t y, uint32_t width) const {
        return samples()[size_t{y} * width + x];
    }
};

using SampleFn = std::function<uint16_t(uint32_t x, uint32_t y)>;

inline std::vector<uint16_t> samplesOf(uint32_t width, uint32_t height, const SampleFn &sample) {
    std::vector<uint16_t> s(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) s[size_t{y} * width + x] = sample(x, y);
    return s;
}

// A full plane of width x height samples in a memory stream.
inline kvlStream *memoryPlane(uint32_t width, uint32_t height, const SampleFn &sample) {
    const std::vector<uint16_t> s = samplesOf(width, height, sample);
    kvlStream *plane = kvlCreateMemStream(uint32_t(s.size() * 2), 1, nullptr);
    std::memcpy(kvlMemStreamData(plane), s.data(), s.size() * 2);
    return plane;
}

// The colour of a site: 0 G1, 1 R, 2 B, 3 G2 (row 0 R G1, row 1 G2 B).
inline uint32_t colourAt(uint32_t x, uint32_t y) {
    constexpr uint32_t kSites[4] = {1, 0, 3, 2};
    return kSites[(x & 1) + 2 * (y & 1)];
}

// The first thirteen words of a sensor record: 34, width, height, 0, 0,
// crop left, top, right, bottom, mask left, top, right, bottom.
using SensorWords = std::array<uint16_t, 13>;

inline TRWDevelopInfo infoWithSensor(const SensorWords &words) {
    TRWDevelopInfo info;
    std::memset(&info, 0, sizeof info);
    for (uint32_t i = 0; i < words.size(); ++i) info.sensorInfo[i] = words[i];
    return info;
}

inline void putWbRecord(TRWDevelopInfo &info, const Ja1WbRecord &record) {
    const Bytes bytes = fixtures::ja1WbRecordBytes(record);
    std::memcpy(info.wbParamRecord, bytes.data(), sizeof info.wbParamRecord);
}

// The camera's record with channel codes that make the four outputs the
// four colour means (o0 G1, o1 R, o2 B, o3 G2: one code of shift 3 each),
// luminance shift code 2 (a shift of 1), no luminance offset and no class
// offsets.
inline Ja1WbRecord simpleCodesRecord() {
    Ja1WbRecord r = fixtures::ja1CameraWbRecord();
    r.codes = {0x0003, 0x0030, 0x0300, 0x3000};
    r.luminances = {900, 30, 950, 20, 0, 2};
    r.classOffsets = {0, 0};
    r.usableChannelMax = 500;
    return r;
}

inline WbModel modelOf(const Ja1WbRecord &record) {
    WbModel model;
    const Bytes bytes = fixtures::ja1WbRecordBytes(record);
    EXPECT_EQ(ParseWbParamRecord(kv::viewOf(bytes.data(), uint32_t(bytes.size())), &model), 0);
    return model;
}

// A JA1 camera's file with the sensor record's words and samples.
inline OlderTrwSpec ja1Spec(const SensorWords &words, const Ja1WbRecord &record) {
    OlderTrwSpec spec = fixtures::ja1TrwSpec();
    std::copy(words.begin(), words.end(), spec.sensor.begin());
    spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
    spec.words[0x0032] = fixtures::wordsOf(fixtures::ja1WbRecordBytes(record));
    return spec;
}

inline Bytes ja1File(const OlderTrwSpec &spec, const SampleFn &sample) {
    const uint32_t width = spec.sensor[1], height = spec.sensor[2];
    return fixtures::olderTrwFile(
        spec, fixtures::encodeTrwSensor(samplesOf(width, height, sample), width, height));
}

// The develop information of a file, read by the export.
inline TRWDevelopInfo infoOf(const Bytes &file) {
    TRWDevelopInfo info;
    HostStream host(file);
    int32_t err = 0;
    kvlStreamOpen(host.stream(), 1, &err);
    EXPECT_EQ(kvGetTRWdevelopInfo(host.stream(), &info), 0);
    kvlStreamClose(host.stream(), &err);
    return info;
}

} // namespace ja1_tests

#endif
