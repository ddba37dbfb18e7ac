// The engine core's TR2 lossless JPEG decoder on any bytes. The input is a
// 16-byte request prefix (CFA pattern and slicing flag, slice count and
// width, four black levels, image offset) followed by the file; the plane is
// sized to the first frame header the file seems to hold, so that damaged
// tables and entropy data behind valid headers reach the decoding loops.
// A refused image leaves the plane and the capacity as they were; a decoded
// one fills exactly the frame and stores no sample above 32767, and the same
// lines decoded in parts on four threads (when the parts take them) are the
// line decoder's.
#include "fuzzHostStream.h"
#include "fuzzLosslessInput.h"

#include <vector>

using namespace kv::img::core;
using namespace fuzz_lossless;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in;
    if (!in.read(data, size)) return 0;
    CLosslessJpegDecoder decoder;
    if (decoder.Decode(in.request) == kLosslessDecoded) {
        KV_FUZZ_CHECK(in.capacity == in.plane.size() * 2);
        for (uint16_t sample : in.plane) KV_FUZZ_CHECK(sample <= 32767);
        std::vector<uint16_t> parts(in.plane.size(), kUntouched);
        uint32_t capacity = in.before;
        LosslessDecodeRequest request = in.request;
        request.plane = parts.data();
        request.capacity = &capacity;
        request.threads = 4;
        request.partCosts = {1.0, 512}; // parts that pay on small inputs too
        CLosslessJpegDecoder split;
        KV_FUZZ_CHECK(split.Begin(request) == kLosslessDecoded);
        if (split.DecodeLinesInParts(request)) KV_FUZZ_CHECK(parts == in.plane);
    } else {
        KV_FUZZ_CHECK(in.capacity == in.before);
        for (uint16_t sample : in.plane) KV_FUZZ_CHECK(sample == kUntouched);
    }
    return 0;
}
