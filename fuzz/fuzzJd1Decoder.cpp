// The JD1 engine's decode of its sensor data on any bytes, behind the
// 16-byte request prefix of the core decoder's target (of which the slicing
// flag, slice count and width, a move the pass must not make and the
// short-plane bit are read; the black is JD1's 128), then the file. The plane is sized to the
// first frame header the file seems to hold, one byte short when the prefix
// asks. A refused image leaves the plane and the capacity as they were; a
// decoded one fills exactly the frame, and a sliced one of 3 lines or more
// holds its line 1 twice (JD1's block move, and no other).
#include "JD1/jd1RawDecoder.h"
#include "fuzzHostStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kv::img;

namespace {

constexpr size_t kPrefix = 16;
constexpr uint16_t kUntouched = 0xA5A5;
constexpr uint64_t kMostSamples = uint64_t{1} << 18;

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

    core::LosslessDecodeRequest request;
    request.sliceCount = data[1];
    request.sliceWidth = uint32_t(data[2] | data[3] << 8);
    const bool sliced =
        (data[0] & 4) != 0 && uint64_t{request.sliceCount} * request.sliceWidth <= width;
    if (sliced)
        request.lastSliceWidth =
            uint32_t(width - uint64_t{request.sliceCount} * request.sliceWidth);
    std::fill(request.black, request.black + 4, int16_t{jd1::kBlackLevel});
    request.slicedMove = core::SlicedMove(data[0] & 3); // never made

    std::vector<uint16_t> plane(size_t(width * height), kUntouched);
    const uint32_t before = uint32_t(plane.size() * 2 - (data[13] & 1));
    uint32_t capacity = before;
    request.data = file;
    request.dataLength = uint32_t(fileSize);
    request.plane = plane.data();
    request.capacity = &capacity;
    request.planeWidth = uint32_t(width);
    request.planeHeight = uint32_t(height);

    core::CLosslessJpegDecoder decoder;
    if (jd1::decodeLosslessJpegJD1(decoder, request) == core::kLosslessDecoded) {
        KV_FUZZ_CHECK(capacity == plane.size() * 2 && before == capacity);
        if (sliced && height >= 3)
            KV_FUZZ_CHECK(std::memcmp(plane.data() + width, plane.data() + 2 * width,
                                      size_t(width) * 2) == 0);
    } else {
        KV_FUZZ_CHECK(capacity == before);
        for (uint16_t sample : plane) KV_FUZZ_CHECK(sample == kUntouched);
    }
    return 0;
}
