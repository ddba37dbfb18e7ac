// Any bytes as a BMP file for KVDevelopRotateBMP with a rotation code from
// the input's last byte: both streams are closed afterwards, a success is a
// BMP file whose header describes exactly the bytes written, and turning
// that file back by the opposite code gives what a plain copy of the input
// gives.
#include "fuzzHostStream.h"
#include "tqDvlp.h"

namespace {

uint32_t u32At(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint16_t opposite(uint16_t code) {
    switch (code) {
    case 1: return 3;
    case 3: return 1;
    default: return code;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint16_t code = size != 0 ? data[size - 1] % 5 : 0;
    fuzzing::InputStream input(data, size);
    fuzzing::HostStream turned;
    const kvlResult result = KVDevelopRotateBMP(input.stream(), turned.stream(), code);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(turned);
    if (result != 0) return 0;

    const std::vector<uint8_t> &out = turned.data();
    KV_FUZZ_CHECK(out.size() >= 54 && out[0] == 'B' && out[1] == 'M');
    KV_FUZZ_CHECK(u32At(out, 2) == out.size() && u32At(out, 10) == 54 && u32At(out, 14) == 40);
    const auto width = static_cast<int32_t>(u32At(out, 18));
    const auto height = static_cast<int32_t>(u32At(out, 22));
    KV_FUZZ_CHECK(width > 0 && height != 0);
    const uint64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
    KV_FUZZ_CHECK(54 + rows * ((uint64_t{uint32_t(width)} * 3 + 3) / 4 * 4) == out.size());

    fuzzing::InputStream again(out.data(), out.size());
    fuzzing::HostStream back, copy;
    KV_FUZZ_CHECK(KVDevelopRotateBMP(again.stream(), back.stream(), opposite(code)) == 0);
    fuzzing::InputStream original(data, size);
    KV_FUZZ_CHECK(KVDevelopRotateBMP(original.stream(), copy.stream(), 0) == 0);
    KV_FUZZ_CHECK(back.data() == copy.data());
    return 0;
}
