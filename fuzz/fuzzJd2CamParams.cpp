// The JD2 engine's camera parameters on any packed record: the input is a
// 6-byte request prefix (exposure code and ISO code, little-endian, and the
// two user levels as signed bytes) followed by the record 68 payload, of any
// length. The payload is stored into a block the size of JD2's (a short one
// counts as missing), unpacked (a missing or zero-led record takes the
// default) and the parameter block built from it, with the record and
// without one. Whatever the record holds: a record that was not stored
// whole and led by a non-zero word unpacks exactly as the default does; the
// block carries the detail switch, the trailing word and the pre-aperture
// constants; and its curve rows are rows of the unpacked values.
#include "JD2/jd2CamParams.h"
#include "fuzzHostStream.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace kv::img;

namespace {

constexpr size_t kPrefix = 6;

const std::vector<int16_t> &defaultValues() {
    static const std::vector<int16_t> values = [] {
        const kv::ByteView d = jd2::defaultColorData();
        std::vector<uint8_t> block(d.data(), d.data() + d.size());
        std::vector<int16_t> u(jd2::kUnpackedParams);
        KV_FUZZ_CHECK(
            jd2::unpackCamParams(kv::MutableByteView(block.data(), uint32_t(block.size())),
                                 u.data(), u.size())
                .ok());
        return u;
    }();
    return values;
}

// The row of `size` unpacked values from `first` on, `step` apart, that the
// block's values from `at` on equal.
bool isRowOf(const core::PipelineParamBlock &b, uint32_t at, const std::vector<int16_t> &u,
             uint32_t first, uint32_t step, uint32_t rows, uint32_t size) {
    for (uint32_t r = 0; r < rows; ++r)
        if (std::equal(b.v + at, b.v + at + size, u.begin() + first + step * r)) return true;
    return false;
}

void checkBlock(const core::PipelineParamBlock &b, const std::vector<int16_t> &u) {
    namespace cpp = core::pp;
    KV_FUZZ_CHECK(b[cpp::levelBGate] == u[1827]);
    KV_FUZZ_CHECK(b.v[core::kPipelineParams] == u[6002]);
    const int16_t preApc[] = {5, 7, 10, 9, 9, 30, 8, 31, 0, 0, 0};
    KV_FUZZ_CHECK(std::equal(std::begin(preApc), std::end(preApc), b.v + cpp::preApcCurve));
    KV_FUZZ_CHECK(isRowOf(b, cpp::levelARow, u, 2144, 40, 30, 40));
    KV_FUZZ_CHECK(isRowOf(b, cpp::toneCurve, u, 3344, 59, 6, 59));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kPrefix) return 0;
    const kv::ByteView payload(data + kPrefix, uint32_t(size - kPrefix));
    std::vector<uint8_t> block(jd2::kPackedColorDataSize, 0xA5);
    const kv::MutableByteView view(block.data(), uint32_t(block.size()));
    const bool stored = jd2::storeColorData(payload, view);
    const bool zeroLed = block[0] == 0 && block[1] == 0;
    std::vector<int16_t> u(jd2::kUnpackedParams);
    KV_FUZZ_CHECK(jd2::unpackCamParams(view, u.data(), u.size()).ok());
    if (!stored || zeroLed) KV_FUZZ_CHECK(u == defaultValues());

    core::RawInfoBlock info;
    info.shot[5] = uint16_t(data[0] | data[1] << 8);
    info.shot[2] = uint16_t(data[2] | data[3] << 8);
    const auto params = std::make_unique<EngineDevParams>();
    params->block.levelA = int8_t(data[4]);
    params->block.levelB = int8_t(data[5]);
    for (const kv::ByteView record : {kv::ByteView(view), kv::ByteView()}) {
        core::PipelineParamBlock b;
        KV_FUZZ_CHECK(
            jd2::buildPipelineParams(params->block, info, record, u.data(), u.size(), b).ok());
        checkBlock(b, u);
    }
    return 0;
}
