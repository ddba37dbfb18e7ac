// The older engines' TRW sensor decoder on any data. The input is a 16-byte
// prefix (u16 sensor width and height, u8 table set, u16 offset A, u8
// offset B, four black levels of u8 x 4, three unused bytes, u8 margin of the
// image area) followed by the file; DecodeRawPlane
// decodes, corrects and mirrors it. A decoded plane has exactly the
// sensor's size; a refused one reaches the caller as null; the source is
// closed either way.
#include "JC1/jc1Plane.h"
#include "JC1/jc1Properties.h"
#include "fuzzHostStream.h"
#include "older/trwSensorDecoder.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

using namespace kv::img::older;
using namespace kv::img::jc1;

namespace {

constexpr size_t kPrefix = 16;
constexpr uint64_t kMostSamples = uint64_t{1} << 18;

uint16_t u16le(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kPrefix) return 0;
    const uint16_t width = u16le(data), height = u16le(data + 2);
    if (uint64_t{width} * height > kMostSamples) return 0;
    const uint16_t margin = data[15];

    RawPropertyBlock block;
    const kv::MutableByteView sensor = propertySlot(block, 0x1031).withOrder(kv::hostByteOrder);
    const uint16_t words[13] = {34,
                                width,
                                height,
                                0,
                                0,
                                margin,
                                margin,
                                uint16_t(width - 1 - margin),
                                uint16_t(height - 1 - margin),
                                0,
                                0,
                                uint16_t(width - 1),
                                uint16_t(height - 1)};
    for (uint32_t i = 0; i < 13; ++i) sensor.putU16(2 * i, words[i]);
    const kv::MutableByteView table = propertySlot(block, 0x1835).withOrder(kv::hostByteOrder);
    table.putU32(0, data[4]);
    table.putU32(4, u16le(data + 5));
    table.putU32(8, data[7]);
    const kv::MutableByteView presets = propertySlot(block, 0x10A9).withOrder(kv::hostByteOrder);
    for (uint32_t c = 0; c < 4; ++c) presets.putU16(58 + 2 * c, uint16_t(data[8 + c] * 4));

    fuzzing::InputStream host(data + kPrefix, size - kPrefix);
    kvlStream *plane = reinterpret_cast<kvlStream *>(&host);
    const kv::img::core::Status result = DecodeRawPlane(&plane, host.stream(), block, kPlaneRules);
    fuzzing::checkClosed(host);
    if (result != 0) {
        KV_FUZZ_CHECK(plane == nullptr);
        return 0;
    }
    KV_FUZZ_CHECK(plane != nullptr);
    fuzzing::touch(kvlMemStreamData(plane), size_t{width} * height * 2);
    kvlDisposeMemStream(plane, 1);
    return 0;
}
