// The JB1 engine's sensor planes on any sensor data: the decode with its
// checks of the frame header against the sensor, then the reduction and the
// crop of what it accepts. Byte 0 chooses the model (bit 0), the reduction
// level (bits 1 and 2: 2048, 1024, 512 or none) and whether zero bytes
// enough for a whole frame of one-bit codes and an EOI follow the input
// (bit 3), so that headers the fuzzer changes meet a scan long enough to
// decode; bytes 1 to 8 are the crop rectangle (four u16); the rest is the
// sensor data, at offset 0 of the file. A decoded plane holds exactly the
// sensor's samples, and every plane made is given back.
#include "JB1/sensorPlanes.h"
#include "fuzzHostStream.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <cstring>
#include <vector>

using namespace kv::img::jb1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kPrefix = 9;
    if (size < kPrefix || size > 0x100000) return 0;
    JB1MakerNoteSet set;
    set.model = (data[0] & 1) != 0 ? kModelE31 : kModelE01;
    set.sensorOffset = 0;
    const uint32_t levels[4] = {2048, 1024, 512, 4096};
    const uint32_t level = levels[(data[0] >> 1) & 3];
    uint16_t rect[4];
    std::memcpy(rect, data + 1, sizeof rect);

    std::vector<uint8_t> file(data + kPrefix, data + size);
    if ((data[0] & 8) != 0) {
        const Jb1Sensor sensor = sensorOf(set.model);
        file.resize(file.size() + size_t{sensor.width} * (sensor.height - 2) / 8 + 16, 0);
        file.push_back(0xFF);
        file.push_back(0xD9);
    }
    fuzzing::HostStream source(file);
    kvlStream *full = nullptr;
    const kv::img::core::Status decoded = DecodeJB1SensorPlane(&full, source.stream(), set);
    fuzzing::checkClosed(source);
    if (decoded != status::Ok) {
        KV_FUZZ_CHECK(full == nullptr);
        return 0;
    }
    const Jb1Sensor sensor = sensorOf(set.model);
    KV_FUZZ_CHECK(kvlBlockSize(kvlMemStreamData(full)) == sensor.width * sensor.height * 2);

    Jb1PlaneGeometry g;
    uint32_t sw = 0, sh = 0;
    MakeJB1PlaneGeometry(set, level, 32, g, sw, sh);
    kvlStream *plane = full;
    kvlStream *reduced = nullptr;
    if (level < 4096) {
        KV_FUZZ_CHECK(ReduceJB1Plane(&reduced, full, g, sw, sh, level) == status::Ok);
        KV_FUZZ_CHECK(kvlBlockSize(kvlMemStreamData(reduced)) ==
                      uint32_t{g.plane.planeWidth} * g.plane.planeHeight * 8);
        plane = reduced;
    }
    kvlStream *cropped = nullptr;
    if (CropJB1Plane(&cropped, plane, g, rect[0], rect[1], rect[2], rect[3]) == status::Ok)
        KV_FUZZ_CHECK(kvlBlockSize(kvlMemStreamData(cropped)) ==
                      uint32_t{g.plane.planeWidth} * g.plane.planeHeight * 8);
    kvlDisposeMemStream(cropped, 1);
    kvlDisposeMemStream(reduced, 1);
    kvlDisposeMemStream(full, 1);
    return 0;
}
