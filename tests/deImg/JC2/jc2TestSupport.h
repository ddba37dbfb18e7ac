// What the JC2 engine's tests share: JC2 files from the fixture writers
// (JC2's records at JC2's sizes, sensor data of the sensor record's size)
// and their property block read behind a host stream.
#ifndef KV_TESTS_JC2_TEST_SUPPORT_H
#define KV_TESTS_JC2_TEST_SUPPORT_H

#include "JC2/jc2Properties.h"
#include "olderTestSupport.h"
#include "statusNumbers.h"

#include <functional>

namespace jc2_tests {

using fixtures::Bytes;
using fixtures::OlderTrwSpec;
using older_tests::HostStream;
using namespace kv::img::jc2;

inline uint32_t sensorWidth(const OlderTrwSpec &spec) { return spec.sensor[1]; }
inline uint32_t sensorHeight(const OlderTrwSpec &spec) { return spec.sensor[2]; }

// Samples for the writer's sensor record, sample(x, y) at each site.
inline std::vector<uint16_t> samplesOf(const OlderTrwSpec &spec,
                                       const std::function<uint16_t(uint32_t, uint32_t)> &sample) {
    std::vector<uint16_t> s(size_t{sensorWidth(spec)} * sensorHeight(spec));
    for (uint32_t y = 0; y < sensorHeight(spec); ++y)
        for (uint32_t x = 0; x < sensorWidth(spec); ++x)
            s[y * sensorWidth(spec) + x] = sample(x, y);
    return s;
}

// A textured sensor: each sample tells its position (within the coding's
// range).
inline uint16_t textured(uint32_t x, uint32_t y) { return uint16_t(1000 + x * 7 + y * 31); }

inline Bytes jc2File(const OlderTrwSpec &spec, const std::vector<uint16_t> &samples) {
    return fixtures::olderTrwFile(
        spec, fixtures::encodeTrwSensor(samples, sensorWidth(spec), sensorHeight(spec)));
}

// Reads the file's block; the stream must be closed afterwards.
inline int32_t readBlock(const Bytes &file, RawPropertyBlock *block) {
    HostStream host(file);
    const Status result = ReadRawProperties(block, host.stream());
    EXPECT_FALSE(host.isOpen());
    return result.number();
}

// Puts a 16-bit word at a byte of a record's slot (host order, as the
// block holds its records).
inline void putWord(RawPropertyBlock &block, uint16_t t, uint32_t byte, int32_t value) {
    (void)kv::img::older::propertySlot(block, t)
        .withOrder(kv::hostByteOrder)
        .putU16(byte, uint16_t(value));
}

} // namespace jc2_tests

#endif
