// The JD2 packed colour data as a develop meets it: which record the
// unpacking takes (the file's, or the built-in default for a missing, short
// or zero-led one), on payloads and on raw files as the parser delivers
// them; the default record's given values and its inverse tone table; and, for the default and the
// test files' record alike, node codes that the nodes accept (the code lists
// of the anti-alias filters, the aperture correction and the chroma
// suppression, written here from their descriptions) and rising curves.
#include "JD2/jd2CamParams.h"
#include "core/colorSystemNode.h"
#include "core/lumaMixNodes.h"
#include "hostStream.h"
#include "propertyFixtures.h"
#include "rawObjectFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

using namespace kv::img;
using fixtures::Bytes;
namespace cpp = core::pp;

namespace {

Bytes defaultRecord() {
    const kv::ByteView d = jd2::defaultColorData();
    return Bytes(d.data(), d.data() + d.size());
}

Bytes fileRecord() {
    std::vector<uint16_t> tone(256);
    for (uint16_t i = 0; i < 256; ++i) tone[i] = uint16_t(16 * i);
    return fixtures::jd2ColorData(tone);
}

// The unpacked values of a payload as a develop gets them: stored into the
// holder's block (which held other bytes before), then unpacked.
std::vector<int16_t> unpackPayload(const Bytes *payload) {
    Bytes block(jd2::kPackedColorDataSize, 0xA5);
    const kv::MutableByteView view(block.data(), uint32_t(block.size()));
    (void)jd2::storeColorData(
        payload ? kv::ByteView(payload->data(), uint32_t(payload->size())) : kv::ByteView(), view);
    std::vector<int16_t> u(jd2::kUnpackedParams);
    EXPECT_TRUE(jd2::unpackCamParams(view, u.data(), u.size()).ok());
    return u;
}

TEST(Jd2ColorData, MissingShortAndZeroLedRecordsTakeTheDefault) {
    const Bytes whole = fileRecord();
    Bytes zeroLed = whole;
    zeroLed[0] = zeroLed[1] = 0;
    Bytes longer = whole;
    longer.resize(whole.size() + 40, 0x77);
    const Bytes shorter(whole.begin(), whole.end() - 1);
    const Bytes defaults = defaultRecord();
    const std::vector<int16_t> fromFile = unpackPayload(&whole);
    const std::vector<int16_t> fromDefault = unpackPayload(&defaults);
    ASSERT_NE(fromFile, fromDefault);
    EXPECT_EQ(fromFile[32], 817); // the interpolation kernel code
    EXPECT_EQ(fromDefault[32], 24);

    const struct {
        const char *name;
        const Bytes *payload;
        bool file;
    } cases[] = {
        {"no record", nullptr, false},
        {"one byte short", &shorter, false},
        {"first word 0", &zeroLed, false},
        {"whole", &whole, true},
        {"longer: its first 4960 bytes", &longer, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unpackPayload(c.payload), c.file ? fromFile : fromDefault);
    }
}

// Record 68 of a raw file as the parser writes it: none, or the payload of
// the last record 68.
std::unique_ptr<Bytes> record68Of(const Bytes &file) {
    testing_support::HostStream host(file), collector;
    kvlPixmapHead thumbnail{};
    PixmapInfo image{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    EXPECT_EQ(KVParseThumbnailFileStreamEx2(host.stream(), 0, &thumbnail, &image, nullptr, &capture,
                                            &exposure, collector.stream(), collector.stream(),
                                            collector.stream(), nullptr),
              0u);
    std::unique_ptr<Bytes> payload;
    for (const fixtures::DecodedRecord &r : fixtures::decodeRecords(collector.data()))
        if (r.id == PROP_MN4002) payload = std::make_unique<Bytes>(r.payload);
    return payload;
}

TEST(Jd2ColorData, RawFilesWithoutAWholeRecordDevelopWithTheDefault) {
    const Bytes defaults = defaultRecord();
    const Bytes whole = fileRecord();
    const struct {
        const char *name;
        fixtures::Jd2Record68 form;
        size_t payloadBytes; // 0: no record
        const Bytes *takes;
    } cases[] = {
        {"whole", fixtures::Jd2Record68::Whole, 4960, &whole},
        {"missing", fixtures::Jd2Record68::Missing, 0, &defaults},
        {"short", fixtures::Jd2Record68::Short, 2048, &defaults},
        {"zero-led", fixtures::Jd2Record68::ZeroLed, 4960, &defaults},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Bytes> payload =
            record68Of(fixtures::rawTr2File(fixtures::jd2DevelopOptions(c.form)));
        EXPECT_EQ(payload ? payload->size() : 0, c.payloadBytes);
        EXPECT_EQ(unpackPayload(payload.get()), unpackPayload(c.takes));
    }
}

uint16_t wordAt(const Bytes &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
int16_t valueAt(const Bytes &b, size_t at) { return int16_t(wordAt(b, at)); }

TEST(Jd2ColorData, DefaultRecordCarriesTheGivenValues) {
    const Bytes d = defaultRecord();
    ASSERT_EQ(d.size(), 4960u);
    EXPECT_EQ(wordAt(d, 0), 4960);
    EXPECT_EQ(wordAt(d, 2), 0);
    const int16_t thresholds[8] = {16, 44, 60, 64, 72, 88, 96, 120}; // A, C, B
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(valueAt(d, 2694 + 2 * k), thresholds[k]) << k;
    // Every row of the colour tables at 3000, 5000 and 7000 K: 30 matrix
    // rows of 13, 30 tone rows of 5, then the temperature values {K, 78,
    // 151, 28} at each point.
    const int16_t points[3] = {3000, 5000, 7000};
    for (size_t row = 0; row < 30; ++row) {
        EXPECT_EQ(valueAt(d, 2710 + 26 * row), points[row % 3]) << row;
        EXPECT_EQ(valueAt(d, 2710 + 780 + 10 * row), points[row % 3]) << row;
    }
    for (size_t p = 0; p < 3; ++p) {
        const int16_t expected[4] = {points[p], 78, 151, 28};
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(valueAt(d, 2710 + 1640 + 8 * p + 2 * k), expected[k]);
    }
    // The tone row of colour space 0, level 0 (the third level row).
    const int16_t tone[3][5] = {{3000, 17, 0, 0, -7}, {5000, 0, 0, 0, 0}, {7000, 0, 0, 0, 0}};
    for (size_t p = 0; p < 3; ++p)
        for (size_t k = 0; k < 5; ++k)
            EXPECT_EQ(valueAt(d, 2710 + 780 + 10 * (6 + p) + 2 * k), tone[p][k]) << p << k;
    // The reference style entry (colour space 0, level 0, category 0) as
    // stored, and the five scalars.
    const int16_t style[7] = {128, 4, 8, 120, 125, 100, 5};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(valueAt(d, 2710 + 1080 + 14 * 8 + 2 * k), style[k]);
    const int16_t scalars[5] = {0, 0, 155, 155, 155};
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(valueAt(d, 4374 + 2 * k), scalars[k]);
    EXPECT_TRUE(std::all_of(d.begin() + 4384, d.begin() + 4448, [](uint8_t b) { return b == 0; }));
    // The inverse tone table (from byte 4448): the default luminance curve
    // of level 0 run backwards, twice its input (units of four 13-bit
    // inputs) at which it reaches the 8-bit value: 0 at 0, 2 x 252 at its
    // knee of 96, 2 x (252 + 32 x 228 / 36) at 128, 2 x 2047 at 255; rising.
    const struct {
        size_t entry;
        uint16_t value;
    } inverse[] = {{0, 0}, {96, 504}, {128, 910}, {255, 4094}};
    for (const auto &t : inverse) EXPECT_EQ(wordAt(d, 4448 + 2 * t.entry), t.value) << t.entry;
    for (size_t e = 1; e < 256; ++e) EXPECT_GT(wordAt(d, 4448 + 2 * e), wordAt(d, 4446 + 2 * e));
}

// The codes the nodes accept, from their descriptions.
const std::set<int16_t> kHokanCodes = {24, 33, 42, 55, 98, 111, 116, 125, 128, 817};
const std::set<int16_t> kVerticalCodes = {8, 9, 10, 15, 24, 26, 28, 58};
const std::set<int16_t> kSlopeCodes = {0, 2, 1, 7, 4, 6, 5, 11, 8};
const std::set<int16_t> kRApcHorizontalModes = {0, 2, 3};
const std::set<int16_t> kRApcVerticalModes = {0, 1, 2};

TEST(Jd2ColorData, DefaultAndTestRecordsCarryCodesTheNodesAccept) {
    const Bytes defaults = defaultRecord(), file = fileRecord();
    for (const Bytes *record : {&defaults, &file}) {
        SCOPED_TRACE(record == &defaults ? "default" : "test file");
        const std::vector<int16_t> u = unpackPayload(record);
        // Every row by ISO class and both sets by the second level.
        for (int32_t isoCode : {0, 228, 272})
            for (int32_t levelB : {0, 1}) {
                SCOPED_TRACE(isoCode);
                SCOPED_TRACE(levelB);
                core::RawInfoBlock info;
                info.shot[2] = uint16_t(isoCode);
                const auto params = std::make_unique<EngineDevParams>();
                params->block.levelB = levelB;
                core::PipelineParamBlock b{};
                ASSERT_TRUE(
                    jd2::buildPipelineParams(params->block, info,
                                             kv::ByteView(record->data(), uint32_t(record->size())),
                                             u.data(), u.size(), b)
                        .ok());
                EXPECT_EQ(kHokanCodes.count(b[cpp::hokanLpfCode]), 1u) << b[cpp::hokanLpfCode];
                EXPECT_EQ(kVerticalCodes.count(b[cpp::verLpfCode]), 1u) << b[cpp::verLpfCode];
                EXPECT_EQ(kVerticalCodes.count(b[cpp::verLpf2Code]), 1u) << b[cpp::verLpf2Code];
                EXPECT_EQ(b[cpp::vApcHorMode0], 6);
                EXPECT_EQ(kRApcVerticalModes.count(b[cpp::rApcVertMode1]), 1u);
                EXPECT_EQ(kRApcHorizontalModes.count(b[cpp::rApcHorMode0]), 1u);
                EXPECT_EQ(kRApcHorizontalModes.count(b[cpp::rApcHorMode1]), 1u);
                EXPECT_LE(uint16_t(b[cpp::csDarkMode]), 3);
                EXPECT_EQ(kSlopeCodes.count(b[cpp::csHighSlopeAbove]), 1u);
                EXPECT_EQ(kSlopeCodes.count(b[cpp::csHighSlopeBelow]), 1u);
            }
    }
}

TEST(Jd2ColorData, DefaultAndTestRecordsCarryRisingCurves) {
    const Bytes defaults = defaultRecord(), file = fileRecord();
    for (const Bytes *record : {&defaults, &file}) {
        SCOPED_TRACE(record == &defaults ? "default" : "test file");
        const std::vector<int16_t> u = unpackPayload(record);
        for (size_t row = 0; row < 30; ++row) {
            SCOPED_TRACE(row);
            const int16_t *words = &u[2144 + 40 * row];
            int32_t last = 0;
            for (int32_t i = 0; i < 8192; ++i) {
                const int32_t v = core::CRamenToYMixNode8::CurveValue(words, i);
                ASSERT_GE(v, last) << i;
                last = v;
            }
            EXPECT_EQ(core::CRamenToYMixNode8::CurveValue(words, 0), 0);
            EXPECT_EQ(last, 255);
        }
        for (size_t row = 0; row < 6; ++row) {
            SCOPED_TRACE(row);
            const int16_t *curve = &u[3344 + 59 * row];
            int32_t last = 0;
            for (int32_t x = 0; x < 2048; ++x) {
                const int32_t v = core::curveValue8(x, curve);
                ASSERT_GE(v, last) << x;
                last = v;
            }
            EXPECT_EQ(core::curveValue8(100, curve), 100);
            EXPECT_EQ(last, 511);
        }
    }
}

} // namespace
