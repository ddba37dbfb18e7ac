// The JD1 engine's decode of its sensor data on any bytes, in the input form
// of the core decoder's target, of which bits 0 and 1 of byte 0 also ask for
// a move the pass must not make; the black is JD1's 128. A refused image
// leaves the plane and the capacity as they were; a decoded one fills
// exactly the frame, and a sliced one of 3 lines or more holds its line 1
// twice (JD1's block move, and no other).
#include "JD1/jd1RawDecoder.h"
#include "fuzzHostStream.h"
#include "fuzzLosslessInput.h"

#include <algorithm>
#include <cstring>

using namespace kv::img;
using namespace fuzz_lossless;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in;
    if (!in.read(data, size)) return 0;
    std::fill(in.request.black, in.request.black + 4, int16_t{jd1::kBlackLevel});
    in.request.slicedMove = core::SlicedMove(data[0] & 3); // never made

    core::CLosslessJpegDecoder decoder;
    if (jd1::decodeLosslessJpegJD1(decoder, in.request) == core::kLosslessDecoded) {
        KV_FUZZ_CHECK(in.capacity == in.plane.size() * 2 && in.before == in.capacity);
        if (in.sliced && in.height >= 3)
            KV_FUZZ_CHECK(std::memcmp(in.plane.data() + in.width, in.plane.data() + 2 * in.width,
                                      size_t(in.width) * 2) == 0);
    } else {
        KV_FUZZ_CHECK(in.capacity == in.before);
        for (uint16_t sample : in.plane) KV_FUZZ_CHECK(sample == kUntouched);
    }
    return 0;
}
