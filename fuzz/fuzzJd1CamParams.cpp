// The JD1 engine's camera records on any input: a 6-byte request prefix
// (exposure code and ISO code, little-endian, and two signed bytes: the
// first user level and the white-balance mode, the second user level taken
// from the mode's byte) followed by bytes that are both written to the
// develop-information sink as property records and taken as a record 68
// payload of any length. The filed record 67 (whatever it holds) is the
// camera record of the white balance. Whatever the bytes: the filing stays
// inside the record, a payload that was not stored whole and led by a
// non-zero word unpacks exactly as the default does, the white balance and
// the click conversions answer without undefined arithmetic, and the block
// carries its constants, its zero values and its reserved bytes cleared.
#include "JD1/jd1CamParams.h"
#include "JD1/jd1PipelineParams.h"
#include "JD1/jd1Records.h"
#include "JD1/jd1WhiteBalance.h"
#include "core/devInfoRecord.h"
#include "fuzzHostStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace kv::img;

namespace {

constexpr size_t kPrefix = 6;

const std::vector<int16_t> &defaultValues() {
    static const std::vector<int16_t> values = [] {
        const kv::ByteView d = jd1::defaultColorData();
        std::vector<uint8_t> block(d.data(), d.data() + d.size());
        std::vector<int16_t> u(jd1::kUnpackedParams);
        KV_FUZZ_CHECK(
            jd1::unpackCamParams(kv::MutableByteView(block.data(), uint32_t(block.size())),
                                 u.data(), u.size())
                .ok());
        return u;
    }();
    return values;
}

void checkBlock(const jd1::PipelineParamBlock &b) {
    const int16_t preApc[] = {5, 7, 10, 9, 9, 30, 8, 31};
    KV_FUZZ_CHECK(std::equal(std::begin(preApc), std::end(preApc), b.v + jd1::pp::preApcCurve));
    KV_FUZZ_CHECK(b[jd1::pp::reserved] == 0);
    KV_FUZZ_CHECK(b[jd1::pp::styleValues + 7] == 0); // the white balance wrote 0
    KV_FUZZ_CHECK(std::all_of(std::begin(b.reserved), std::end(b.reserved),
                              [](uint8_t v) { return v == 0; }));
    KV_FUZZ_CHECK(b[jd1::pp::apcGainScale] == b[jd1::pp::apcGainScale2] &&
                  b[jd1::pp::apcGainScale + 1] == b[jd1::pp::apcGainScale2 + 1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kPrefix) return 0;
    const uint8_t *body = data + kPrefix;
    const uint32_t bodySize = uint32_t(size - kPrefix);

    // Filing: the bytes as property records.
    auto devInfo = std::make_unique<jd1::DevInfoRecord>();
    kvlStream *sink = core::makeDevInfoSink(devInfo.get());
    KV_FUZZ_CHECK(sink != nullptr);
    uint32_t length = bodySize;
    int32_t err = 1;
    sink->Write(sink->context, body, &length, &err);
    KV_FUZZ_CHECK(err == 0);
    KV_FUZZ_CHECK(devInfo->count() <= bodySize / 6);
    KV_FUZZ_CHECK(core::disposeDevInfoSink(sink) == 0);

    // Storing and unpacking: the bytes as a record 68 payload.
    std::vector<uint8_t> block(jd1::kPackedColorDataSize, 0xA5);
    const kv::MutableByteView view(block.data(), uint32_t(block.size()));
    const bool stored = jd1::storeColorData(kv::ByteView(body, bodySize), view);
    const bool zeroLed = block[0] == 0 && block[1] == 0;
    std::vector<int16_t> u(jd1::kUnpackedParams);
    KV_FUZZ_CHECK(jd1::unpackCamParams(view, u.data(), u.size()).ok());
    if (!stored || zeroLed) KV_FUZZ_CHECK(u == defaultValues());

    // The white balance over the filed camera record.
    const jd1::CWbCalculatorJD1 calc(devInfo->payload(67));
    core::RawInfoBlock info;
    info.shot[5] = uint16_t(data[0] | data[1] << 8);
    info.shot[2] = uint16_t(data[2] | data[3] << 8);
    auto caller = std::make_unique<EngineDevParams>();
    auto working = std::make_unique<EngineDevParams>();
    EngineDevParamBlock &request = working->block;
    request.levelA = int8_t(data[4]);
    request.wbMode = int8_t(data[5]);
    request.levelB = int8_t(data[5]) / 16;
    request.colorTemperature = int32_t(info.shot[5]) * 4;
    request.wbShiftCross = int8_t(data[1]) % 12;
    request.wbShiftTemp = int8_t(data[3]) % 12;
    request.colorSpace = 1 + (data[4] & 1);
    if (request.wbMode == 100)
        request.clickWb = {1, {int8_t(data[0]), 1024, 1024, int8_t(data[2])}};
    jd::WbSources sources;
    sources.packed = view;
    sources.isoCode = kvParseSigned16(info.shot[2]);
    const jd::WbOutcome out = jd1::calcWhiteBalanceJD1(calc, sources, data[4] & 8 ? 8 : 0,
                                                       caller->block, request, u.data(), u.size());
    (void)out;
    for (const auto direction :
         {core::ClickWbDirection::ToCaller, core::ClickWbDirection::ToCamera}) {
        ClickWbBlock gains = request.clickWb;
        (void)jd::convertClickWbCoefs(calc, direction, gains);
    }

    // Both blocks, with the record and without one.
    for (const kv::ByteView record : {kv::ByteView(view), kv::ByteView()}) {
        auto b = std::make_unique<jd1::PipelineParamBlock>();
        auto params = std::make_unique<core::PipelineParamBlock>();
        std::memset(b.get(), 0x5A, sizeof *b);
        KV_FUZZ_CHECK(
            jd1::buildCoreParams(request, info, record, u.data(), u.size(), *b, *params).ok());
        checkBlock(*b);
        KV_FUZZ_CHECK((*params)[core::pp::matrix4x3] == (*b)[jd1::pp::matrix4x3]);
    }
    return 0;
}
