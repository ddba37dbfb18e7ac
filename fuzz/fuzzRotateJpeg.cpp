// Any bytes as a file to turn with KVDevelopRotateJPEG, by the code the
// last byte chooses: a turn that succeeds writes a JPEG, and every path
// leaves the source closed and nothing behind (the sanitizers check the
// memory).
#include "fuzzHostStream.h"
#include "tqDvlp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Large images only slow the run down.
    if (size > (size_t{1} << 20)) return 0;
    fuzzing::InputStream input(data, size);
    testing_support::HostStream output;
    const auto rotation = static_cast<uint16_t>(size != 0 ? data[size - 1] % 4 : 1);
    const kvlResult status = KVDevelopRotateJPEG(input.stream(), rotation, output.stream());
    KV_FUZZ_CHECK(!input.isOpen());
    if (status == 0) {
        const std::vector<uint8_t> &out = output.data();
        KV_FUZZ_CHECK(out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8);
    }
    return 0;
}
