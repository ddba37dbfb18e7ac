// The JC1 parameter tables: the record 0x10C2 layout, lookups by colour
// temperature with interpolation by distance, the derived cross-mix and
// saturation values, the ISO parameter set and the colour temperature of a
// white-balance mode.
#include "JC1/jc1ParamTables.h"

#include "JC1/jc1StageSettings.h"
#include "olderTestSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

// Record 0x10C2 written word by word in host order, as the property block
// holds it.
class EngineRecordWriter {
public:
    void word(int32_t v) { words.push_back(uint16_t(v)); }
    void key(int32_t k) {
        word(int32_t(uint32_t(k) & 0xFFFF));
        word(int32_t(uint32_t(k) >> 16));
    }
    std::vector<uint16_t> words;
};

struct RecordSpec {
    int32_t format = 16;
    int32_t offset1 = 0, offset2 = 0, satNumerator = 100;
    // Keys of each group's rows; a row's values are key / 100 + value index.
    std::vector<int32_t> keys = {3000, 5000, 7000, -1, -1, -1, -1};
};

RawPropertyBlock blockWithRecord(const RecordSpec &spec) {
    EngineRecordWriter w;
    w.word(0x7777); // not read
    for (int32_t v : {1, spec.format, spec.offset1, spec.offset2, 11, 12, spec.satNumerator, 0, 0})
        w.word(v);
    auto rows = [&](int valueWords, int skipWords, bool label) {
        for (int g = 0; g < 3; ++g) {
            for (int r = 0; r < 7; ++r) {
                const int32_t k = spec.keys[size_t(r)];
                w.key(k);
                if (label) w.word(g - 1);
                for (int v = 0; v < valueWords; ++v) w.word(k / 100 + 10 * g + v);
                for (int s = 0; s < skipWords; ++s) w.word(0x5555);
            }
        }
    };
    rows(8, 1, true);             // matrix
    rows(4, 1, true);             // cross-mix
    rows(7, 0, true);             // saturation
    for (int r = 0; r < 7; ++r) { // luma mix: one group, no label
        const int32_t k = spec.keys[size_t(r)];
        w.key(k);
        for (int v = 0; v < 3; ++v) w.word(k / 100 + v);
        w.word(0x5555);
    }
    EXPECT_EQ(w.words.size(), 682u);
    RawPropertyBlock block;
    const kv::MutableByteView slot = propertySlot(block, 0x10C2).withOrder(kv::hostByteOrder);
    for (size_t i = 0; i < w.words.size(); ++i) slot.putU16(2 * i, w.words[i]);
    return block;
}

EngineParamTables load(const RecordSpec &spec) {
    EngineParamTables t;
    const RawPropertyBlock block = blockWithRecord(spec);
    EXPECT_EQ(LoadEngineParamRecord(propertySlot(block, 0x10C2), t), 0);
    return t;
}

TEST(Jc1ParamTables, LoadsEveryItemInRecordOrder) {
    const EngineParamTables t = load({});
    EXPECT_EQ(t.scalars[kScalarCbGain], 11);
    EXPECT_EQ(t.scalars[kScalarCrGain], 12);
    // Group 1, row 1 (key 5000): stored m0, m3, m4, m5, m6, m7, m8, m11 are
    // 70..77; the others are the negated pairs.
    const TempRow<12> &m = t.matrix[7 * 2 + 1];
    EXPECT_EQ(m.key, 5000);
    const std::vector<int32_t> expected = {70, -70, -71, 71, 72, 73, 74, 75, 76, -76, -77, 77};
    EXPECT_EQ(std::vector<int32_t>(m.values, m.values + 12), expected);
    EXPECT_EQ(t.crossMix[7 + 2].values[3], 70 + 10 + 3);
    EXPECT_EQ(t.saturation[2].values[6], 70 + 6);
    EXPECT_EQ(t.lumaMix[1].values[2], 52);
    EXPECT_EQ(t.lumaMix[3].key, -1);
}

TEST(Jc1ParamTables, FormatWordOtherThan16IsRefused) {
    RecordSpec spec;
    spec.format = 15;
    EngineParamTables t;
    const RawPropertyBlock block = blockWithRecord(spec);
    EXPECT_EQ(LoadEngineParamRecord(propertySlot(block, 0x10C2), t), 1);
    EXPECT_EQ(LoadEngineParamRecord(propertySlot(block, 0x10C2).sub(0, 100), t), 1);
}

TEST(Jc1ParamTables, LookupsByTemperature) {
    const EngineParamTables t = load({});
    int32_t out[3];
    struct Case {
        int32_t temperature;
        std::vector<int32_t> expected;
    } cases[] = {
        {2000, {30, 31, 32}}, // below the first key: the first row
        {3000, {30, 31, 32}}, // on a key: that row
        {4000, {40, 41, 42}}, // halfway: the mean of 30 and 50
        {4500, {45, 46, 47}}, // a quarter of the way from 5000
        {7000, {70, 71, 72}}, // the last key
        {9000, {70, 71, 72}}, // beyond: the last row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.temperature);
        ASSERT_EQ(LookupLumaMixByTemp(t, c.temperature, out), 0);
        EXPECT_EQ(std::vector<int32_t>(out, out + 3), c.expected);
    }
    int32_t m[12];
    ASSERT_EQ(LookupMatrixByTemp(t, 4000, -1, m), 0);
    EXPECT_EQ(m[0], 40);
    EXPECT_EQ(m[1], -40);
    EXPECT_EQ(LookupMatrixByTemp(t, 4000, 2, m), 96);
    EXPECT_EQ(LookupMatrixByTemp(t, 4000, -2, m), 96);
    int32_t c4[4];
    EXPECT_EQ(LookupCrossMixByTemp(t, 4000, 5, c4), 96);
}

TEST(Jc1ParamTables, EmptyGroupAndUnterminatedGroup) {
    RecordSpec spec;
    spec.keys = {-1, -1, -1, -1, -1, -1, -1};
    int32_t out[3];
    EXPECT_EQ(LookupLumaMixByTemp(load(spec), 5000, out), 1);
    spec.keys = {1000, 2000, 3000, 4000, 5000, 6000, 7000};
    ASSERT_EQ(LookupLumaMixByTemp(load(spec), 9000, out), 0);
    EXPECT_EQ(out[0], 70); // the seventh row ends the group
}

TEST(Jc1ParamTables, LerpByDistance) {
    EXPECT_EQ(LerpByDistance(10, 20, 0, 0), 15); // no distance: equal weights
    EXPECT_EQ(LerpByDistance(10, 20, 1, 0), 10); // on a
    EXPECT_EQ(LerpByDistance(10, 21, 1, 1), 15); // toward zero
    EXPECT_EQ(LerpByDistance(-10, -21, 1, 1), -15);
    EXPECT_EQ(LerpByDistance(0x80000, 0, 0x80000, 0x80000), 0x40000);
    EXPECT_EQ(LerpByDistance(0x7FFFFFFF, 0x7FFFFFFF, 1, 1), 0x7FFFF000);
    // Hostile distances and values, on 32-bit registers: the quartered
    // distance x 4096 and a negative value x its weight wrap before they are
    // divided.
    EXPECT_EQ(LerpByDistance(0, 1000, 0x7FFFFFFF, 1), 1000);
    EXPECT_EQ(LerpByDistance(100, 200, -0x10000000, 1), 200);
    EXPECT_EQ(LerpByDistance(-0x100000, 1000, 3, 1), 262394);
}

TEST(Jc1ParamTables, CrossMixOffsetsAndSaturationScaling) {
    RecordSpec spec;
    spec.offset1 = 100;
    spec.offset2 = 200;
    spec.satNumerator = 200;
    const EngineParamTables t = load(spec);
    int32_t c[4];
    ASSERT_EQ(LookupCrossMixByTemp(t, 3000, 1, c), 0);
    // Group 1 row 0 holds 50..53; the reference row (group 0, row 1) holds
    // 60..63 in values 3 and 4 at 62 and 63.
    EXPECT_EQ(std::vector<int32_t>(c, c + 4),
              (std::vector<int32_t>{50, 51, 52 + 100 - 62, 53 + 200 - 63}));
    int32_t s[7];
    ASSERT_EQ(LookupSaturationByTemp(t, 3000, 0, s), 0);
    EXPECT_EQ(s[0], 40 * 200 / 60);
    ASSERT_EQ(LookupSaturationByTemp(t, 7000, 1, s), 0);
    EXPECT_EQ(s[0], 255); // 80 * 200 / 60 = 266
    spec.satNumerator = 1;
    spec.keys = {-2000, -1000, 0, -1, -1, -1, -1}; // reference value 1 of 0
    EXPECT_EQ(LookupSaturationByTemp(load(spec), 0, 0, s), 96);
}

TEST(Jc1ParamTables, IsoParameterSet) {
    const std::pair<int32_t, int32_t> cases[] = {{160, 0}, {192, 1}, {224, 2},
                                                 {256, 3}, {268, 4}, {200, -1}};
    for (const auto &c : cases) {
        RawPropertyBlock block;
        propertySlot(block, 0x102A).withOrder(kv::hostByteOrder).putU16(4, uint16_t(c.first));
        int32_t index = -1;
        EXPECT_EQ(ParamSetIndexOf(block, &index), c.second < 0 ? 96 : 0) << c.first;
        if (c.second >= 0) {
            EXPECT_EQ(index, c.second);
        }
    }
}

TEST(Jc1ParamTables, ColourTemperatureOfTheWhiteBalanceMode) {
    RawPropertyBlock block;
    const kv::MutableByteView rec = propertySlot(block, 0x10A8).withOrder(kv::hostByteOrder);
    for (uint32_t i = 0; i < 8; ++i) rec.putU16(2 * i, uint16_t(4000 + i));
    struct Case {
        int32_t mode;
        bool gainsGiven;
        int32_t expected; // -1: refused
    } cases[] = {{-1, false, 4000}, {0, false, 4001}, {6, false, 4007},
                 {7, false, -1},    {-2, false, -1},  {15, true, 4000},
                 {16, true, 4000},  {15, false, -1},  {17, true, -1}};
    for (const Case &c : cases) {
        int32_t kelvin = 0;
        const Status result = DevelopColourTemperature(block, c.mode, c.gainsGiven, &kelvin);
        EXPECT_EQ(result, c.expected < 0 ? 96 : 0) << c.mode;
        if (c.expected >= 0) {
            EXPECT_EQ(kelvin, c.expected) << c.mode;
        }
    }
}

} // namespace
} // namespace older_tests

namespace older_tests {
namespace {

TEST(StageSettings, FromTheJc1DevelopRecordAndTable) {
    EngineDevParamsJC1 p = {};
    p.neutral = 1;
    p.levelA = -1;
    p.matrixLevel = 1;
    p.levelB = 3;
    p.toneLevel = -1;
    p.internalWord = -1;
    p.exposure = -7;
    p.wb.valid = 1;
    p.wb.gains[0] = 900;
    p.wb.gains[3] = 1100;
    std::vector<uint8_t> table(100, 0);
    table[42] = 0x34;
    table[43] = 0xF2; // -3532
    const StageSettings s = settingsFromJC1(p, kv::ByteView(table.data(), uint32_t(table.size())));
    EXPECT_EQ(std::vector<int32_t>({s.neutral, s.levelA, s.matrixLevel, s.levelB, s.toneLevel,
                                    s.medianSwitch, s.exposure, s.wbValid, s.gains[0], s.gains[3]}),
              std::vector<int32_t>({1, -1, 1, 3, -1, -1, -7, 1, 900, 1100}));
    EXPECT_EQ(s.levelRows[levelRow(0)].threshold, -3532);
    EXPECT_EQ(s.apcRows[0].gainMax[1], 0); // byte 200: beyond the table given
    const std::pair<int32_t, int32_t> rows[] = {{-1, 0}, {0, 1}, {1, 2}, {3, 3}, {2, -1}, {-2, -1}};
    for (const auto &r : rows) EXPECT_EQ(levelRow(r.first), r.second) << r.first;
}

TEST(Jc1StageSettings, TableBytesNameTheirSettings) {
    // One word of the table at a time, at the first and last words of each
    // region: it lands in its setting and nowhere else.
    using Field = int16_t (*)(const StageSettings &);
    struct Case {
        uint32_t at;
        Field field;
    } cases[] = {
        {8, [](const StageSettings &s) { return s.filterChoice; }},
        {16, [](const StageSettings &s) { return s.exchangeSwitch; }},
        {22, [](const StageSettings &s) { return s.levelRows[0].weightShift; }},
        {82, [](const StageSettings &s) { return s.levelRows[3].verticalCode; }},
        {88, [](const StageSettings &s) { return s.apcRows[0].hApcCheck; }},
        {104, [](const StageSettings &s) { return s.apcRows[0].curves[kHApcCurve0].kneeA; }},
        {430, [](const StageSettings &s) { return s.apcRows[2].curves[kAApcCurve].offset3; }},
        {560, [](const StageSettings &s) { return s.apcRows[3].gainFall; }},
        {578, [](const StageSettings &s) { return s.apcRows[3].gainMax[4]; }},
        {580, [](const StageSettings &s) { return s.lumaCurves[0][0][0]; }},
        {1538, [](const StageSettings &s) { return s.lumaCurves[2][4][31]; }},
        {2258, [](const StageSettings &s) { return s.colourTones[1][2][44]; }},
        {2978, [](const StageSettings &s) { return s.chromaRows[4][8]; }},
        {2980, [](const StageSettings &s) { return s.lumaBlack; }},
        {2986, [](const StageSettings &s) { return s.blackOffsets[2]; }},
        {3028, [](const StageSettings &s) { return s.saturated[2][6]; }},
    };
    EngineDevParamsJC1 p{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<uint8_t> table(kParamTableSize, 0);
        table[c.at] = 0x34;
        table[c.at + 1] = 0xF2; // -3532
        const StageSettings s =
            settingsFromJC1(p, kv::ByteView(table.data(), uint32_t(table.size())));
        EXPECT_EQ(c.field(s), -3532);
        for (const Case &other : cases) {
            if (&other != &c) {
                EXPECT_EQ(other.field(s), 0) << other.at;
            }
        }
    }
    // Bytes that hold no setting, odd bytes and bytes past the table change
    // nothing.
    StageSettings s;
    for (uint32_t at : {0u, 18u, 84u, 100u, 23u, 3030u, 5000u}) setJc1TableWord(s, at, 7);
    for (const Case &c : cases) EXPECT_EQ(c.field(s), 0) << c.at;
    EXPECT_EQ(s.levelRows[0].weightShift, 0);
}

} // namespace
} // namespace older_tests
