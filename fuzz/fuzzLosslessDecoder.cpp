// The engine core's TR2 lossless JPEG decoder on any bytes. The input is a
// 16-byte request prefix (CFA pattern and slicing flag, slice count and
// width, four black levels, image offset) followed by the file; the plane is
// sized to the first frame header the file seems to hold, so that damaged
// tables and entropy data behind valid headers reach the decoding loops.
// A refused image leaves the plane and the capacity as they were; a decoded
// one fills exactly the frame and stores no sample above 32767.
#include "core/losslessJpegDecoder.h"
#include "fuzzHostStream.h"

#include <vector>

using namespace kv::img::core;

namespace {

constexpr size_t kPrefix = 16;
constexpr uint16_t kUntouched = 0xA5A5;
constexpr uint64_t kMostSamples = uint64_t{1} << 18;

uint16_t u16le(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// X and Y of the first SOF0, SOF1 or SOF3 marker in the file; 0 when none.
void frameSize(const uint8_t *file, size_t size, uint32_t &x, uint32_t &y) {
    x = y = 0;
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (file[i] != 0xFF || (file[i + 1] != 0xC0 && file[i + 1] != 0xC1 && file[i + 1] != 0xC3))
            continue;
        y = uint32_t(file[i + 5] << 8 | file[i + 6]);
        x = uint32_t(file[i + 7] << 8 | file[i + 8]);
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kPrefix) return 0;
    const uint8_t *file = data + kPrefix;
    const size_t fileSize = size - kPrefix;

    uint32_t x, y;
    frameSize(file, fileSize, x, y);
    uint64_t width = 2 * uint64_t{x}, height = y;
    if (width * height == 0 || width * height > kMostSamples) width = height = 2;

    LosslessDecodeRequest request;
    request.cfaPattern = 1 + (data[0] & 3);
    request.sliceCount = data[1];
    request.sliceWidth = u16le(data + 2);
    if ((data[0] & 4) != 0 && uint64_t{request.sliceCount} * request.sliceWidth <= width)
        request.lastSliceWidth =
            uint32_t(width - uint64_t{request.sliceCount} * request.sliceWidth);
    for (int i = 0; i < 4; ++i) request.black[i] = int16_t(u16le(data + 4 + 2 * i));
    request.imageOffset = data[12];

    std::vector<uint16_t> plane(size_t(width * height), kUntouched);
    const uint32_t before = uint32_t(plane.size() * 2 - (data[13] & 1));
    uint32_t capacity = before;
    request.data = file;
    request.dataLength = uint32_t(fileSize);
    request.plane = plane.data();
    request.capacity = &capacity;
    request.planeWidth = uint32_t(width);
    request.planeHeight = uint32_t(height);

    CLosslessJpegDecoder decoder;
    if (decoder.Decode(request) == kLosslessDecoded) {
        KV_FUZZ_CHECK(capacity == plane.size() * 2);
        for (uint16_t sample : plane) KV_FUZZ_CHECK(sample <= 32767);
    } else {
        KV_FUZZ_CHECK(capacity == before);
        for (uint16_t sample : plane) KV_FUZZ_CHECK(sample == kUntouched);
    }
    return 0;
}
