// The JD colour tables over invented tables the fixture writer puts at the
// JD2 places of a packed colour data record: rows of colour space c, level
// l (-2..2) and point p at 3000 + 2000 p K; matrix value j = 1000 c +
// 100 (l + 2) + 10 p + j, tone value j = 100 (j + 1) + 10 p; every style
// entry {64 + e, 1, 2, 3, 4, 5, 6} for entry e; temperature values at 4000,
// 5000 and 6000 K.
#include "jd/colorTables.h"

#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv::img;
using fixtures::Bytes;

namespace {

constexpr jd::ColorTablePlaces kPlaces{2710, 4374};

fixtures::JdColorTableValues inventedTables() {
    fixtures::JdColorTableValues t;
    for (int c = 0; c < 2; ++c)
        for (int l = 0; l < 5; ++l)
            for (int p = 0; p < 3; ++p) {
                const int row = (c * 5 + l) * 3 + p;
                t.matrix[row][0] = t.tone[row][0] = int16_t(3000 + 2000 * p);
                for (int j = 0; j < 12; ++j)
                    t.matrix[row][1 + j] = int16_t(1000 * c + 100 * l + 10 * p + j);
                for (int j = 0; j < 4; ++j) t.tone[row][1 + j] = int16_t(100 * (j + 1) + 10 * p);
            }
    for (int e = 0; e < 40; ++e) t.style[e] = {int16_t(64 + e), 1, 2, 3, 4, 5, 6};
    t.tempValues = {{{4000, 70, 140, 30}, {5000, 80, 150, 26}, {6000, 90, 160, 22}}};
    t.scalars = {300, 400, 72, 9, 9};
    return t;
}

jd::ColorTables load(const fixtures::JdColorTableValues &t) {
    Bytes packed = fixtures::jd2ColorData(std::nullopt);
    fixtures::putJd2ColorTables(packed, t);
    return jd::ColorTables::Load(kv::ByteView(packed.data(), uint32_t(packed.size())), kPlaces);
}

std::vector<int16_t> values(const int16_t *v, int n) { return {v, v + n}; }

TEST(JdColorTables, StyleEntriesStoredInTheirOrder) {
    fixtures::JdColorTableValues t = inventedTables();
    // Colour space 1, level 1, category 2, and the reference entry (colour
    // space 0, level 0, category 0 = entry 8) at 72, the scaling's numerator.
    t.style[(1 * 5 + 3) * 4 + 2] = {1, 2, 3, 4, 5, 6, 7};
    t.style[8][0] = 72;
    const jd::ColorTables tables = load(t);
    jd::CClrAlgorResult r;
    ASSERT_TRUE(r.SetStyle(tables, 2, 1, 2).ok());
    EXPECT_EQ(values(r.style, 7), (std::vector<int16_t>{1, 5, 4, 2, 3, 6, 7}));
    // s0 scaled by 72 / reference; the fourth category is the last.
    ASSERT_TRUE(r.SetStyle(tables, 3, -2, 1).ok());
    EXPECT_EQ(values(r.style, 7), (std::vector<int16_t>{67, 4, 3, 1, 2, 5, 6}));
    ASSERT_TRUE(r.SetStyle(tables, 7, -2, 1).ok());
    EXPECT_EQ(r.style[0], 67);

    // A scaled value above 255 is 255; a reference of 0 writes nothing.
    t.scalars[2] = 720;
    ASSERT_TRUE(r.SetStyle(load(t), 3, -2, 1).ok());
    EXPECT_EQ(r.style[0], 255);
    t.style[8][0] = 0;
    jd::CClrAlgorResult untouched;
    EXPECT_EQ(untouched.SetStyle(load(t), 0, 0, 1).number(), 1);
    EXPECT_EQ(values(untouched.style, 7), std::vector<int16_t>(7, 0));
}

TEST(JdColorTables, TemperatureValuesOverTheirThreePoints) {
    const jd::ColorTables tables = load(inventedTables());
    const struct {
        int32_t kelvin;
        std::vector<int16_t> want;
    } cases[] = {
        {3000, {70, 140, 30}},  // below the first point
        {4000, {70, 140, 30}},  // on it
        {4500, {75, 145, 28}},  // halfway
        {5000, {80, 150, 26}},  // on the middle point
        {5750, {87, 157, 23}},  // three quarters of the way: 80 + 7.5, 26 - 3
        {6000, {90, 160, 22}},  // the last point
        {12000, {90, 160, 22}}, // beyond it
    };
    for (const auto &c : cases) {
        jd::CClrAlgorResult r;
        ASSERT_TRUE(r.SetTempValues(tables, c.kelvin).ok());
        EXPECT_EQ(values(r.tempValues, 3), c.want) << c.kelvin;
    }
}

TEST(JdColorTables, MatrixAndToneAtTheTableEnds) {
    const jd::ColorTables tables = load(inventedTables());
    jd::CClrAlgorResult r;
    // Colour space 2, level 2: row values 1000 + 400 + 10 p + j.
    ASSERT_TRUE(r.SetMatrix(tables, 2000, 2, 2).ok());
    EXPECT_EQ(r.matrix[0], 1400);
    EXPECT_EQ(r.matrix[11], 1411);
    ASSERT_TRUE(r.SetMatrix(tables, 9000, 2, 2).ok());
    EXPECT_EQ(r.matrix[0], 1420);
    ASSERT_TRUE(r.SetMatrix(tables, 4000, -2, 1).ok());
    EXPECT_EQ(r.matrix[3], 8);
    // Levels and colour spaces beyond the tables take their last rows.
    ASSERT_TRUE(r.SetMatrix(tables, 7000, 40, 9).ok());
    EXPECT_EQ(r.matrix[0], 1420);
    ASSERT_TRUE(r.SetMatrix(tables, 3000, -40, -9).ok());
    EXPECT_EQ(r.matrix[0], 0);
    // The tone's last two values move onto the scalars at the reference
    // point (colour space 1, level 0, point 1 at 5000 K).
    ASSERT_TRUE(r.SetTone(tables, 5000, 0, 1).ok());
    EXPECT_EQ(values(r.tone, 4), (std::vector<int16_t>{110, 210, 300, 400}));
    ASSERT_TRUE(r.SetTone(tables, 8000, 1, 2).ok());
    EXPECT_EQ(values(r.tone, 4), (std::vector<int16_t>{120, 220, 310, 410}));
}

} // namespace
