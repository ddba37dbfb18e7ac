// Any bytes as a camera file whose tags are asked for, a few of every area
// and delivery: kvParseGetTagData never writes past a destination of the
// row's capacity (or of the caller's for tag 0x4005), delivers a count
// within it with the row's type, or nothing (type and count 0), and leaves
// the stream as it found it.
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <vector>

using namespace kv::parse;

namespace {

struct Ask {
    uint16_t tag;
    uint16_t where;
    uint16_t type;
    uint32_t capacity;
};

// Make, ExposureTime, ExposureBiasValue, UserComment, SubjectLocation and
// maker-note tags 1, 4, 7, 12 and 0x4005.
constexpr Ask kAsks[] = {
    {271, 0, 2, 64}, {33434, 0, 5, 8}, {37380, 0, 10, 8}, {37510, 0, 7, 392}, {41492, 0, 3, 2},
    {1, 1, 3, 92},   {4, 1, 3, 68},    {7, 1, 2, 32},     {12, 1, 4, 4},      {0x4005, 1, 7, 50},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const Ask &ask : kAsks) {
        fuzzing::InputStream input(data, size);
        std::vector<uint8_t> dest(ask.capacity);
        uint16_t type = 0xEEEE;
        uint32_t count = ask.tag == 0x4005 ? ask.capacity : 0xEEEEEEEE;
        const kvlResult result =
            kvParseGetTagData(input.stream(), ask.tag, ask.where, &type, &count, dest.data());
        KV_FUZZ_CHECK(input.calls(testing_support::Call::Open) == 0 && !input.isOpen());
        if (result == 0) {
            KV_FUZZ_CHECK(type == ask.type && count <= ask.capacity);
            if (type == 2) KV_FUZZ_CHECK(count > 0 && dest[count - 1] == 0);
        } else if (result == 0x04000060) {
            KV_FUZZ_CHECK(type == 0 && count == 0);
        }
    }
    return 0;
}
