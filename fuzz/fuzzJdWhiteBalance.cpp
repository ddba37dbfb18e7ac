// The JD white-balance calculator, its develop driver and the colour tables
// on any camera record and packed colour tables. The input is a 24-byte
// request (white-balance mode, flags, both shift levels, the colour
// temperature, matrix and tone levels, colour space, four handed-in gains,
// the ISO code and the click point; little-endian) followed by the camera
// record (record 67, 1306 bytes; a short one ends in zeros) and the tables
// and scalars written at the JD2 places (1674 bytes). Flag bit 0 asks for
// the coefficients (develop mode 8), bit 1 hands the gains in, bit 2
// withholds the decoded plane (a 32 x 24 plane of the input's bytes).
//
// Whatever the records hold: the develop succeeds; a record that is not
// calibrated gives the fallback gains at 5200 K; a temperature the
// calculator derives lies in 2500..10000 K; nothing but the colour places of
// the unpacked values changes; the same request gives the same result; the
// click coefficients convert both ways, refusing a zero one.
#include "JD2/jd2Records.h"
#include "fuzzHostStream.h"
#include "jd/calcWhiteBalance.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace kv::img;

namespace {

constexpr size_t kPrefix = 24;
constexpr size_t kTables = jd::kColorTableBytes + 10;

int16_t i16(const uint8_t *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// The decoded plane of a 32 x 24 sensor, from the input's first bytes.
std::vector<uint8_t> plane(const uint8_t *data, size_t size) {
    std::vector<uint8_t> p(32 * 24 * 2);
    for (size_t i = 0; i < p.size(); ++i) p[i] = data[i % size];
    return p;
}

struct Outcome {
    jd::WbOutcome outcome;
    std::unique_ptr<EngineDevParams> resolved, caller;
    std::vector<int16_t> unpacked;
};

Outcome develop(const uint8_t *data, size_t size, const jd::CWbCalculatorJD &calc,
                kv::ByteView packed) {
    Outcome o{{},
              std::make_unique<EngineDevParams>(),
              std::make_unique<EngineDevParams>(),
              std::vector<int16_t>(jd2::kUnpackedParams, 0x5A5A)};
    EngineDevParamBlock &b = o.resolved->block;
    b.wbMode = int8_t(data[0]);
    b.wbShiftCross = int8_t(data[2]);
    b.wbShiftTemp = int8_t(data[3]);
    b.colorTemperature = i16(data + 4);
    b.matrixLevel = int8_t(data[6]);
    b.toneLevel = int8_t(data[7]);
    b.colorSpace = int8_t(data[8]);
    b.clickWb.valid = (data[1] & 2) != 0;
    for (int k = 0; k < 4; ++k) b.clickWb.coefficients[k] = i16(data + 10 + 2 * k);
    b.clickPoint =
        int32_t(uint32_t(data[20] | data[21] << 8 | data[22] << 16) | uint32_t(data[23]) << 24);
    fuzzing::HostStream raw(plane(data, size));
    jd::WbSources sources;
    sources.packed = packed;
    sources.isoCode = i16(data + 18);
    sources.plane = (data[1] & 4) != 0 ? nullptr : raw.stream();
    sources.geometry.sensorWidth = 32;
    sources.geometry.sensorHeight = 24;
    o.outcome = jd::calcWhiteBalanceJD(calc, jd2::kColorPlaces, sources,
                                       (data[1] & 1) != 0 ? DEIMG_MODE_WB_COEFS : 0,
                                       o.caller->block, b, o.unpacked.data(), o.unpacked.size());
    fuzzing::checkClosed(raw);
    return o;
}

bool colourPlace(size_t i) {
    const jd::ColorPlaces &p = jd2::kColorPlaces;
    return (i >= p.style && i < p.style + 8) || (i >= p.tone && i < p.tone + 4) ||
           (i >= p.matrix && i < p.matrix + 12) || (i >= p.tempValues && i < p.tempValues + 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kPrefix) return 0;
    const size_t recordBytes = std::min(size - kPrefix, size_t{jd::kCameraRecordSize});
    std::vector<uint8_t> record(jd::kCameraRecordSize, 0);
    std::copy(data + kPrefix, data + kPrefix + recordBytes, record.begin());
    std::vector<uint8_t> packed(jd2::kPackedColorDataSize, 0);
    const size_t tableBytes = std::min(size - kPrefix - recordBytes, kTables);
    std::copy(data + kPrefix + recordBytes, data + kPrefix + recordBytes + tableBytes,
              packed.begin() + jd2::kColorTablesAt);
    const kv::ByteView packedView(packed.data(), uint32_t(packed.size()));

    const jd::CWbCalculatorJD calc(kv::ByteView(record.data(), uint32_t(record.size())));
    const Outcome a = develop(data, size, calc, packedView);
    KV_FUZZ_CHECK(a.outcome.status.ok());
    const ClickWbBlock g = a.resolved->block.clickWb;
    const int32_t mode = a.resolved->block.wbMode;
    const bool handedIn = (data[1] & 2) != 0;
    if (!calc.Calibrated()) {
        KV_FUZZ_CHECK(a.outcome.temperature == core::kFallbackTemperature);
        for (int k = 0; k < 4; ++k)
            KV_FUZZ_CHECK(g.coefficients[k] == core::kFallbackGains.coefficients[k]);
    } else if (handedIn || mode == 9 || (mode == -1 && a.outcome.click.ok())) {
        KV_FUZZ_CHECK(a.outcome.temperature >= jd::kMinTemperature &&
                      a.outcome.temperature <= jd::kMaxTemperature);
    }
    for (size_t i = 0; i < a.unpacked.size(); ++i)
        if (!colourPlace(i)) KV_FUZZ_CHECK(a.unpacked[i] == 0x5A5A);

    const Outcome b = develop(data, size, calc, packedView);
    KV_FUZZ_CHECK(b.outcome.temperature == a.outcome.temperature);
    KV_FUZZ_CHECK(b.outcome.click == a.outcome.click);
    KV_FUZZ_CHECK(
        std::memcmp(&b.resolved->block, &a.resolved->block, sizeof(EngineDevParamBlock)) == 0);
    KV_FUZZ_CHECK(b.unpacked == a.unpacked);

    for (const auto direction :
         {core::ClickWbDirection::ToCamera, core::ClickWbDirection::ToCaller}) {
        ClickWbBlock c = a.resolved->block.clickWb;
        bool zero = false;
        for (int k = 0; k < 4; ++k) zero = zero || c.coefficients[k] == 0;
        const kv::img::core::Status s = jd::convertClickWbCoefs(calc, direction, c);
        KV_FUZZ_CHECK(s.number() == (zero ? 98 : 0));
    }
    return 0;
}
