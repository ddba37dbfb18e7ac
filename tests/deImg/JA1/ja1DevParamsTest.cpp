// The JA1 develop parameters: the taps, switches, offsets and gains derived
// from a develop-parameter table written field by field here, the records
// chosen by sensitivity and level, the colour matrix and hue by colour
// temperature, and the white-balance gains by gain key. Expected values are
// worked by hand from the tables of the develop parameters.
#include "JA1/ja1DevParams.h"

#include "JA1/ja1CodeTables.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace kv::img::ja1;

constexpr std::array<uint32_t, 3> kSharpness{56, 148, 240};

// A table every code of which is in its table: identity luminance taps, and
// detail and edge horizontal codes 64 in the three sharpness records.
DevelopTables validTables() {
    DevelopTables t;
    t.setField(40, 128);
    t.setField(42, 255);
    for (uint32_t s : kSharpness) {
        t.setField(s + 12, 64);
        t.setField(s + 4, 64);
    }
    return t;
}

ShotRecord shotRecord() { return {276, 1, 0, 0, 0, 0, 0, 176}; }

struct Prepared {
    Status status;
    StageCoefficients c;
    DevelopTables t;
};
Prepared prepare(DevelopTables t, int32_t sensitivity = 100, UserDevelopParams user = {},
                 ShotRecord shot = shotRecord()) {
    Prepared p{status::Ok, {}, t};
    p.status = PrepareStageCoefficients(&p.t, user, sensitivity, shot, &p.c);
    return p;
}

TEST(Ja1DevParams, IdentityLuminanceCodesAndDefaults) {
    const Prepared p = prepare(validTables());
    ASSERT_EQ(p.status, status::Ok);
    const std::array<int32_t, 7> identity{0, 0, 0, 32, 0, 0, 0};
    EXPECT_EQ(p.c.lumaHorizontal, identity);
    EXPECT_EQ(p.c.lumaVertical, identity);
    EXPECT_EQ(p.c.chromaHorizontal, (std::array<int32_t, 9>{4, 7, 18, 21, 28, 21, 18, 7, 4}));
    EXPECT_EQ(p.c.chromaVertical, (std::array<int32_t, 9>{0, 0, 44, 40, 88, 40, 44, 0, 0}));
    EXPECT_EQ(p.c.sharpenHorizontal, (std::array<int32_t, 5>{11, 10, 22, 10, 11}));
    // Plain mode: sharpening vertical code 0 is 0 -1 0 2, type 3; edge
    // vertical code 0 the 7-row filter.
    EXPECT_EQ(p.c.sharpenVertical, (std::array<int32_t, 4>{0, -1, 0, 2}));
    EXPECT_EQ(p.c.sharpenVerticalType, 3);
    EXPECT_EQ(p.c.edgeVertical, (std::array<int32_t, 7>{11, 32, 53, 64, 53, 32, 11}));
    EXPECT_EQ(p.c.edgeHorizontalType, 0);
    EXPECT_EQ(p.c.fineShift, 3);
    EXPECT_EQ(p.c.undershoot, 1024);
    EXPECT_EQ(p.c.gainCb, 4 * 0 + 1024); // codes 0 and 0 are not the neutral pair
    EXPECT_TRUE(p.c.detailBranch);
    EXPECT_TRUE(p.c.fineBranch);
}

TEST(Ja1DevParams, DirectionalModeTakesItsOwnSetsAndGuardsItsShifts) {
    DevelopTables t = validTables();
    t.setField(32, 1);
    t.setField(34, 4);  // k1 = 8
    t.setField(36, 2);  // k2 = 13: threshold (1 << 10) / 8 = 128
    t.setField(38, 50); // swap threshold 100
    t.setField(148 + 6, 4);
    t.setField(148 + 4, 35);
    Prepared p = prepare(t);
    ASSERT_EQ(p.status, status::Ok);
    EXPECT_EQ(p.c.k1, 8);
    EXPECT_EQ(p.c.k2, 13);
    EXPECT_EQ(p.c.directionThreshold, 128);
    EXPECT_EQ(p.c.swapThreshold, 100);
    EXPECT_EQ(p.c.sharpenVertical, (std::array<int32_t, 4>{0, 1, -4, 6}));
    EXPECT_EQ(p.c.sharpenVerticalType, 2);
    EXPECT_EQ(p.c.edgeVertical, (std::array<int32_t, 7>{0, 44, 40, 88, 40, 44, 0}));
    EXPECT_EQ(p.c.edgeHorizontalType, 3); // code 35's type 2, one more
    EXPECT_EQ(p.c.fineShift, 4);

    // k1 = 0, and shifts k2 - 11 below 0 or k2 - 3 above 30.
    for (auto [field, value] : {std::pair{34, -4}, {36, -1}, {36, 23}}) {
        DevelopTables bad = t;
        bad.setField(uint32_t(field), value);
        EXPECT_EQ(prepare(bad).status, status::BadModel) << field << " " << value;
        bad.setField(32, 0); // unused outside the directional mode
        EXPECT_EQ(prepare(bad).status, status::Ok) << field << " " << value;
    }
    t.setField(36, 22); // k2 = 33: shifts of 30 and 22
    EXPECT_EQ(prepare(t).status, status::Ok);
}

TEST(Ja1DevParams, CodeOutsideItsTableFails) {
    struct Case {
        uint32_t offset;
        int32_t value;
    };
    const Case cases[] = {
        {40, 23},      {42, 16},      {8, 2},        {10, 2},      {148 + 8, 1}, {148 + 6, 1},
        {148 + 12, 0}, {148 + 10, 3}, {148 + 2, 12}, {148 + 4, 0}, {1732, 4},    {1734, -1},
        {1736, -1},    {1738, 4},     {1742, 4},     {1742, -1},
    };
    for (const Case &c : cases) {
        DevelopTables t = validTables();
        t.setField(c.offset, c.value);
        EXPECT_EQ(prepare(t).status, status::BadModel) << c.offset << " = " << c.value;
    }
    // The sharpness record of another level is not read.
    DevelopTables t = validTables();
    t.setField(240 + 8, 1);
    EXPECT_EQ(prepare(t).status, status::Ok);
    UserDevelopParams plus;
    plus.levelB = 1;
    EXPECT_EQ(prepare(t, 100, plus).status, status::BadModel);
}

TEST(Ja1DevParams, AxisGainsOffsetsAndColourCorrection) {
    struct Case {
        int32_t cb, cr, gainCb, gainCr;
    };
    for (const Case &c :
         {Case{128, 128, 1024, 1024}, Case{128, 127, 1536, 1532}, Case{0, -256, 1024, 0}}) {
        DevelopTables t = validTables();
        t.setField(2030, c.cb);
        t.setField(2032, c.cr);
        const Prepared p = prepare(t);
        EXPECT_EQ(p.c.gainCb, c.gainCb) << c.cb << " " << c.cr;
        EXPECT_EQ(p.c.gainCr, c.gainCr) << c.cb << " " << c.cr;
    }
    DevelopTables t = validTables();
    t.setField(2018, -7); // -7 / 2 truncates to -3
    t.setField(2020, 1);
    t.setField(2022, -2);
    t.setField(2024, 3);
    t.setField(1732, 2); // b: type 2, range 1: -384
    t.setField(1734, 1);
    t.setField(1736, 3); // a: type 3, range 3: -1792, negated
    t.setField(1738, 3);
    t.setField(1740, 1);
    t.setField(1742, 3); // threshold 4
    const Prepared p = prepare(t);
    ASSERT_EQ(p.status, status::Ok);
    EXPECT_EQ(p.c.lumaOffset, -3);
    EXPECT_EQ(p.c.rgbOffset, (std::array<int32_t, 3>{4, -8, 12}));
    EXPECT_EQ(p.c.correctionB, -384);
    EXPECT_EQ(p.c.correctionA, 1792);
    EXPECT_EQ(p.c.correctionThreshold, 4);
}

TEST(Ja1DevParams, SwitchesAndUndershoot) {
    DevelopTables t = validTables();
    t.setField(14, 1);
    t.setField(16, 1);
    t.setField(148, 1);
    const Prepared on = prepare(t);
    EXPECT_TRUE(on.c.median);
    EXPECT_TRUE(on.c.swap1);
    EXPECT_FALSE(on.c.swap2);
    EXPECT_TRUE(on.c.sharpening);
    UserDevelopParams internal;
    internal.internalWord = -1;
    EXPECT_FALSE(prepare(t, 100, internal).c.median);

    // Slope codes c, b, a of 3 switch the detail (E2) and fine (E4) branches off.
    for (uint32_t at : {148u + 18, 148u + 20, 148u + 22, 148u + 34, 148u + 36, 148u + 38})
        t.setField(at, 3);
    const Prepared off = prepare(t);
    EXPECT_FALSE(off.c.detailBranch);
    EXPECT_FALSE(off.c.fineBranch);

    struct Case {
        int32_t on, first, second, factor;
    };
    for (const Case &c : {Case{0, 0, 0, 1024}, Case{1, 0, 0, 0}, Case{1, 1, 3, 576},
                          Case{1, 2, 2, 768}, Case{1, 2, 3, 1024}, Case{1, 0, 3, 1024}}) {
        DevelopTables u = validTables();
        u.setField(148 + 78, c.on);
        u.setField(148 + 80, c.first);
        u.setField(148 + 82, c.second);
        EXPECT_EQ(prepare(u).c.undershoot, c.factor) << c.first << " " << c.second;
    }
}

TEST(Ja1DevParams, SharpnessRecordFieldsByLevel) {
    // Each level's record: LEVEL_B 1 takes 240, -1 takes 56, others 148.
    for (auto [levelB, base] : {std::pair{1, 240u}, {-1, 56u}, {0, 148u}, {5, 148u}}) {
        DevelopTables t = validTables();
        t.setField(base + 12, 88); // detail horizontal: 0 1 -4 6 -4 1 0, type 1
        t.setField(base + 10, 5);  // detail vertical (plain): 1 -4 -1 8 -1 -4 1, type 5
        t.setField(base + 14, 11); // E2's h
        t.setField(base + 30, 22); // E4's h
        t.setField(base + 46, 33); // E3's h
        t.setField(base + 62, 44); // E1's h
        t.setField(base + 76, 45); // E1's g
        t.setField(base + 84, 500);
        t.setField(base + 86, 2);
        t.setField(base + 88, 3);
        t.setField(base + 90, 7);
        UserDevelopParams user;
        user.levelB = levelB;
        const Prepared p = prepare(t, 100, user);
        ASSERT_EQ(p.status, status::Ok) << levelB;
        EXPECT_EQ(p.c.sharpnessRecord, base);
        EXPECT_EQ(p.c.detailHorizontal, (std::array<int32_t, 7>{0, 1, -4, 6, -4, 1, 0}));
        EXPECT_EQ(p.c.detailHorizontalType, 1);
        EXPECT_EQ(p.c.detailVertical, (std::array<int32_t, 7>{1, -4, -1, 8, -1, -4, 1}));
        EXPECT_EQ(p.c.detailVerticalType, 5);
        EXPECT_EQ(p.c.edgeCurves[kEdgeE1].h, 44);
        EXPECT_EQ(p.c.edgeCurves[kEdgeE1].g, 45);
        EXPECT_EQ(p.c.edgeCurves[kEdgeE2].h, 11);
        EXPECT_EQ(p.c.edgeCurves[kEdgeE3].h, 33);
        EXPECT_EQ(p.c.edgeCurves[kEdgeE4].h, 22);
        EXPECT_EQ(p.c.lumaGain.plateau, 500);
        EXPECT_EQ(p.c.lumaGain.rise, 2);
        EXPECT_EQ(p.c.lumaGain.fall, 3);
        EXPECT_EQ(p.c.lumaGain.end, 7);
    }
}

TEST(Ja1DevParams, RecordsBySensitivityAndLevels) {
    struct Case {
        int32_t code, levelA, matrixLevel, cls;
        uint32_t lumaTone, rgbTone, saturation, chroma;
        int32_t plateau; // of 1000
    };
    const Case cases[] = {
        {160, 2, 2, 0, 332, 908, 1868, 1788, 1000},
        {161, 0, 0, 1, 396, 998, 1908, 1804, 900}, // 1000 x 922 / 1024 = 900.3
        {192, 1, 1, 1, 460, 1088, 1918, 1804, 900},
        {193, 2, 2, 2, 524, 1178, 1928, 1820, 700}, // 700.1
        {224, 2, 0, 2, 524, 1178, 1938, 1820, 700},
        {225, 0, 2, 3, 780, 1538, 1958, 1836, 299}, // 299.8
        {288, 1, 1, 4, 844, 1628, 2008, 1852, 99},  // 99.6
        {300, 2, 0, 5, 332, 908, 1878, 1788, 0},
    };
    for (const Case &c : cases) {
        DevelopTables t = validTables();
        t.setField(148 + 84, 1000);
        UserDevelopParams user;
        user.levelA = c.levelA;
        user.matrixLevel = c.matrixLevel;
        const Prepared p = prepare(t, c.code, user);
        ASSERT_EQ(p.status, status::Ok);
        EXPECT_EQ(p.c.sensitivityClass, c.cls) << c.code;
        EXPECT_EQ(p.c.lumaToneRecord, c.lumaTone) << c.code;
        EXPECT_EQ(p.c.rgbToneRecord, c.rgbTone) << c.code;
        EXPECT_EQ(p.c.saturationRecord, c.saturation) << c.code;
        EXPECT_EQ(p.c.chromaRecord, c.chroma) << c.code;
        EXPECT_EQ(p.c.lumaGain.plateau, c.plateau) << c.code;
        EXPECT_EQ(p.t.field(148 + 84), c.plateau) << c.code;
    }
}

TEST(Ja1DevParams, ShotRecordAdjustsChromaAndSaturationRecords) {
    DevelopTables t = validTables();
    t.setField(1788 + 16 * 2, 3); // class 2's radius
    t.setField(1938, 200);        // class 2, MATRIX_LEVEL 0: saturation b
    ShotRecord shot = shotRecord();
    shot[3] = 90;  // byte 6: g1, into byte 14
    shot[4] = 70;  // byte 8: g2, into byte 12
    shot[7] = 264; // byte 14: b x 264 / 176 = 300
    const Prepared p = prepare(t, 200, {}, shot);
    ASSERT_EQ(p.status, status::Ok);
    EXPECT_EQ(p.c.chromaRadius, 3);
    EXPECT_EQ(p.c.chromaGain1, 90);
    EXPECT_EQ(p.c.chromaGain2, 70);
    EXPECT_EQ(p.t.field(1820 + 14), 90);
    EXPECT_EQ(p.t.field(1820 + 12), 70);
    EXPECT_EQ(p.t.field(1938), 300);
    EXPECT_FALSE(p.c.chromaTenField);
    EXPECT_EQ(p.c.chromaTenFieldRecord, 8u + 40);
}

TEST(Ja1DevParams, ShotRecordMustBeginWith276And1) {
    TRWDevelopInfo info{};
    ShotRecord shot{};
    EXPECT_FALSE(TakeShotRecord(info, &shot));
    info.shotRecord[0] = 276;
    info.shotRecord[1] = 1;
    info.shotRecord[5] = 0xFFFE;
    ASSERT_TRUE(TakeShotRecord(info, &shot));
    EXPECT_EQ(shot[5], -2);
    info.shotRecord[1] = 2;
    EXPECT_FALSE(TakeShotRecord(info, &shot));
}

WbModel colourModel() {
    WbModel m;
    m.matrix.count = 2;
    m.matrix.entries[0].key = 3000;
    m.matrix.entries[1].key = 5000;
    for (size_t i = 0; i < 12; ++i) {
        m.matrix.entries[0].m[i] = int32_t(i) * 100;
        m.matrix.entries[1].m[i] = int32_t(i) * 100 + 400;
    }
    m.hue.count = 2;
    m.hue.entries[0] = {3000, {10, 20, 30, 40}};
    m.hue.entries[1] = {5000, {50, 60, 70, 80}};
    return m;
}

TEST(Ja1DevParams, ColourMatrixAndHueByTemperature) {
    const WbModel model = colourModel();
    ShotRecord shot = shotRecord();
    struct Case {
        uint32_t temperature;
        int32_t m5, h0, h3;
    };
    // Below the first key the first entry, at 3500 a quarter of the way
    // (weights 3072 and 1024 of 4096), from the last key on the last.
    for (const Case &c : {Case{1000, 500, 10, 40}, Case{3000, 500, 10, 40}, Case{3500, 600, 20, 50},
                          Case{5000, 900, 50, 80}, Case{90000, 900, 50, 80}}) {
        ColourSet set;
        ASSERT_EQ(InterpolateColour(model, c.temperature, shot, false, &set), status::Ok);
        EXPECT_EQ(set.matrix[5], c.m5) << c.temperature;
        EXPECT_EQ(set.hue[0], c.h0) << c.temperature;
        EXPECT_EQ(set.hue[3], c.h3) << c.temperature;
    }
    // The shot's bytes 10 and 12 raise h2 and h3 once; NEUTRAL takes the
    // neutral matrix and keeps the hue.
    shot[5] = -5;
    shot[6] = 7;
    ColourSet set;
    ASSERT_EQ(InterpolateColour(model, 1000, shot, true, &set), status::Ok);
    EXPECT_EQ(set.hue, (std::array<int32_t, 4>{10, 20, 25, 47}));
    EXPECT_EQ(set.matrix, kNeutralMatrix);

    WbModel empty = model;
    empty.matrix.count = 0;
    EXPECT_EQ(InterpolateColour(empty, 4000, shot, false, &set), status::BadModel);
}

TEST(Ja1DevParams, WhiteBalanceGainsByGainKey) {
    EngineWbResult wb{};
    wb.gains[0] = 2000; // R
    wb.gains[1] = 1024; // G1
    wb.gains[2] = 1000; // G2
    wb.gains[3] = 3000; // B
    struct Case {
        int32_t key, code;
        std::array<int32_t, 4> gains; // G1, R, B, G2
    };
    const Case cases[] = {
        {97, 100, {1024, 2000, 3000, 1000}}, // above the table: unchanged
        {-1, 100, {1024, 2000, 3000, 1000}}, // below it
        {96, 100, {1024, 2000, 3000, 1000}}, // factor 1024
        {80, 100, {1024, 2000, 3000, 1000}}, // 1024
        {64, 100, {1046, 2042, 3064, 1021}},
        {48, 100, {1059, 2068, 3102, 1034}}, // 1059: 3000 x 1059 / 1024 = 3102.5
        {32, 100, {1167, 2279, 3418, 1139}}, // 1167 // 1046: 2000 x 1046 / 1024 = 2042.97
        {0, 100, {1813, 3541, 5311, 1770}},  // 1813
        {8, 100, {1579, 3083, 4625, 1541}},  // halfway 16..0: (1346 + 1813) / 2 = 1579.5
        {16, 288, {2692, 5256, 7886, 2628}}, // 1346, then doubled
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WbGainsByCfa(wb, c.key, c.code), c.gains) << c.key;
    }
}

} // namespace
