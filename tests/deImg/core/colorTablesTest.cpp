// The colour matrix, tone values and style entry by colour temperature, from
// tables the fixture writer puts into packed colour data: interpolation
// below, between, on and above the calibration points (and over a row whose
// points do not rise), truncation toward zero, the tone targets with their
// 16-bit wrap, the style scaling and its reference, indices held to the
// tables.
#include "core/colorTables.h"

#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <array>

using namespace kv::img::core;

namespace {

// Matrix row of colour space cs and level index l (0..4 for -2..2), point p.
size_t row(int cs, int l, int p) { return size_t((cs * 5 + l) * 3 + p); }

fixtures::ColorTableValues tableValues() {
    fixtures::ColorTableValues t;
    for (int cs = 0; cs < 2; ++cs)
        for (int l = 0; l < 5; ++l)
            for (int p = 0; p < 3; ++p) {
                auto &m = t.matrix[row(cs, l, p)];
                m[0] = int16_t(3000 + 2000 * p);
                for (int j = 0; j < 12; ++j) m[1 + j] = int16_t((cs * 5 + l) * 1000 + 100 * p + j);
                auto &tone = t.tone[row(cs, l, p)];
                tone[0] = int16_t(3000 + 2000 * p);
                for (int j = 0; j < 4; ++j) tone[1 + j] = int16_t(10 * (j + 1) + p);
            }
    // A row whose points fall (colour space 0, level 2).
    for (int p = 0; p < 3; ++p) t.matrix[row(0, 4, p)][0] = int16_t(5000 - 1000 * p);
    // Negative values one apart (colour space 0, level -2, first value).
    t.matrix[row(0, 0, 0)][1] = -101;
    t.matrix[row(0, 0, 1)][1] = -100;
    // The reference tone point (colour space 0, level 0, point 1): t2 -500.
    t.tone[row(0, 2, 1)][3] = -500;
    t.tone[row(1, 1, 2)][3] = 32700;
    for (size_t e = 0; e < 50; ++e) t.style[e] = {100, 1, 2, 3, 4, 5, 6};
    t.style[(0 * 5 + 2) * 5 + 0][0] = 128; // the reference style value
    t.style[(1 * 5 + 4) * 5 + 3][0] = 150; // scales to 300
    t.style[(1 * 5 + 0) * 5 + 0][0] = -10; // scales to -20
    t.style[49][0] = 7;
    t.scalars = {300, 400, 256, 9, 9};
    return t;
}

ColorTables load(const fixtures::ColorTableValues &values) {
    static fixtures::Bytes packed;
    packed = fixtures::packedColorData(std::nullopt);
    fixtures::putColorTables(packed, values);
    return ColorTables::Load(kv::ByteView(packed.data(), uint32_t(packed.size())));
}

TEST(LerpByDistance, WeightsByTheOtherDistance) {
    const struct {
        int32_t a, b, c, d, mean;
    } cases[] = {
        {100, 200, 1, 1, 150},
        {100, 200, 0, 0, 150},           // no distance: equal weights
        {1000, 2000, 3, 1, 1250},        // a weighs 3/4
        {-101, -100, 1, 1, -100},        // truncated toward zero
        {300000, 100, 1, 1, 149554},     // a large term divided first
        {100, 200, 400000, 400000, 150}, // large distances divided by 4
        {5, 7, 262145, -262142, 6},      // distances that cancel once divided
        // On 32 bits: 2^28 x 4096 (the quartered distance) wraps to 0, so the
        // weight of a is 0; INT32_MIN x 2048 wraps to 0 before / 4096.
        {100, 200, 1 << 30, 1 << 30, 200},
        {INT32_MIN, 0, 1, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lerpByDistance(c.a, c.b, c.c, c.d), c.mean) << c.a << " " << c.b;
}

TEST(ColorTables, MatrixByTemperature) {
    const ColorTables t = load(tableValues());
    const struct {
        const char *name;
        int32_t kelvin, level, space;
        int16_t first, last;
    } cases[] = {
        {"below the first point", 2000, 1, 1, 8000, 8011},
        {"on the first point", 3000, 1, 1, 8000, 8011},
        {"halfway", 4000, 1, 1, 8050, 8061},
        {"on the middle point", 5000, 1, 1, 8100, 8111},
        {"nearer the last point", 6500, 1, 1, 8175, 8186},
        {"on the last point", 7000, 1, 1, 8200, 8211},
        {"above the last point", 12000, 1, 1, 8200, 8211},
        {"negative values truncated toward zero", 4000, -2, 0, -100, 61},
        {"falling row above its first point: the last point", 6000, 2, 0, 4200, 4211},
        {"falling row below its first point: the first point", 4500, 2, 0, 4000, 4011},
        {"level and colour space held to the table", 3000, 9, -4, 4000, 4011},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int16_t m[12];
        t.GetMatrix(c.kelvin, c.level, c.space, m);
        EXPECT_EQ(m[0], c.first);
        EXPECT_EQ(m[11], c.last);
    }
    // Through the result object, whose colour space is 1 or 2.
    CClrAlgorResult r;
    EXPECT_TRUE(r.SetMatrix(t, 5000, 1, 2).ok());
    EXPECT_EQ(r.matrix[0], 8100);
}

TEST(ColorTables, ToneValuesMovedOntoTheirTargets) {
    const ColorTables t = load(tableValues());
    int16_t tone[4];
    // The reference point gives the targets S0 and S1 exactly.
    t.GetTone(5000, 0, 0, tone);
    EXPECT_EQ(tone[0], 11);
    EXPECT_EQ(tone[1], 21);
    EXPECT_EQ(tone[2], 300);
    EXPECT_EQ(tone[3], 400 + 41 - 41);
    // Elsewhere t2 and t3 keep their distance to the reference.
    t.GetTone(3000, -1, 1, tone);
    EXPECT_EQ(tone[2], 30 + 500 + 300);
    EXPECT_EQ(tone[3], 40 - 41 + 400);
    // In 16-bit arithmetic: 32700 + 500 + 300 wraps.
    t.GetTone(7000, -1, 1, tone);
    EXPECT_EQ(tone[2], 33500 - 65536);
    CClrAlgorResult r;
    EXPECT_TRUE(r.SetTone(t, 5000, 0, 1).ok());
    EXPECT_EQ(r.tone[2], 300);
}

TEST(ColorTables, StyleScaledByItsReference) {
    const ColorTables t = load(tableValues());
    const struct {
        const char *name;
        int32_t category, level, space;
        int16_t s0;
    } cases[] = {
        {"the reference itself", 0, 0, 0, 255}, // 128 * 256 / 128 = 256
        {"scales to 300", 3, 2, 1, 255},        {"scales to -20", 0, -2, 1, -20},
        {"scales to 200", 1, 0, 0, 200},        {"indices held to the table", 9, 7, 5, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int16_t s[7] = {};
        EXPECT_TRUE(t.GetStyle(c.category, c.level, c.space, s).ok());
        EXPECT_EQ(s[0], c.s0);
        EXPECT_EQ(s[6], 6);
    }
    // A reference of 0 answers 1 and writes nothing.
    fixtures::ColorTableValues values = tableValues();
    values.style[10][0] = 0;
    const ColorTables unset = load(values);
    int16_t s[7] = {77, 77, 77, 77, 77, 77, 77};
    EXPECT_EQ(unset.GetStyle(1, 0, 0, s).number(), 1);
    EXPECT_EQ(s[0], 77);
    CClrAlgorResult r;
    EXPECT_EQ(r.SetStyle(unset, 0, 0, 1).number(), 1);
    EXPECT_EQ(r.SetStyle(t, 3, 2, 2).number(), 0);
    EXPECT_EQ(r.style[0], 255);
}

} // namespace
