// The JA1 lookup tables: each curve built from a record written field by
// field here and read at entries worked by hand: segment starts and ends,
// arithmetic shifts and truncating divisions of negative values, the
// real-valued curves at entries away from truncation boundaries, and their
// ends.
#include "JA1/ja1Luts.h"

#include "records/engineStatus.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace kv::img::ja1;

struct Entry {
    uint32_t index;
    int32_t value;
};

template <class Table>
void expectEntries(const Table &table, std::initializer_list<Entry> entries) {
    for (const Entry &e : entries) EXPECT_EQ(int32_t(table[e.index]), e.value) << "at " << e.index;
}

// Writes consecutive fields from a byte offset.
void setFields(DevelopTables *t, uint32_t at, std::initializer_list<int32_t> values) {
    for (int32_t v : values) t->setField(at, v), at += 2;
}

TEST(Ja1Luts, LumaToneCurveSegments) {
    DevelopTables t;
    const uint32_t rec = 332;
    setFields(&t, rec, {100});                // a0: knot 400
    setFields(&t, rec + 52, {1000});          // a1: knot 4000
    setFields(&t, rec + 2, {0, 64, 0, 0, 0}); // r
    setFields(&t, rec + 12, {10, 128, 512, 1, 0});
    setFields(&t, rec + 22, {100, -64, 0, 0, 1}); // a falling line, quartered
    setFields(&t, rec + 42, {300, 0, 0, 0, 0});   // above the range
    setFields(&t, rec + 54, {0, 64, -1, 0, 0});
    auto curve = std::make_unique<LumaToneCurve>();
    BuildLumaToneCurve(t, rec, curve.get());
    expectEntries(*curve, {
                              {0, 0},
                              {399, 399},
                              // (128 x 100 + 100 x 100 x 512 / 512) >> 6 = 356, >> 1, + 320
                              {500, 498},
                              {1008, 3200},
                              // -64 x 93 >> 6 = -93, >> 2 = -24 (floor), + 3200
                              {1101, 3176},
                              {1920, 0},
                              {3311, 0},
                              {3312, 8191},
                              {4000, 0},
                              // (64 x 4191 - 17564481 / 512) >> 6 = (268224 - 34305) >> 6
                              {8191, 3654},
                          });
}

TEST(Ja1Luts, RgbToneCurveSegmentsBelowAndAboveZero) {
    DevelopTables t;
    const uint32_t rec = 908;
    setFields(&t, rec, {-10});       // b0: knot -40
    setFields(&t, rec + 14, {50});   // b1: knot 200
    setFields(&t, rec + 76, {1000}); // b2: knot 4000
    setFields(&t, rec + 2, {-10, 64, 0, 0, 0, 0});
    setFields(&t, rec + 16, {0, 64, 64, 0, 0, 1}); // fine: quadratic / 256
    setFields(&t, rec + 28, {0, -1, 0, 0, 0, 0});
    setFields(&t, rec + 64, {2000, 0, 0, 0, 0, 0}); // 64000 kept to 16 bits
    auto curve = std::make_unique<RgbToneCurve>();
    BuildRgbToneCurve(t, rec, curve.get());
    expectEntries(*curve, {
                              {0, -320},   // d = max(-512, -40): r = 0
                              {500, -292}, // d = -12: r = 28, 28 - 320
                              // d = 100: (6400 + 100 x 100 x 64 / 256) / 64 = 139
                              {612, 139},
                              // d = 265: -65 / 64 truncates to -1
                              {777, -1},
                              {512 + 3312, -1536},
                              {8703, 0},
                          });
    // Without the fine flag the quadratic divides by 512: 7650 / 64 = 119.
    setFields(&t, rec + 26, {0});
    BuildRgbToneCurve(t, rec, curve.get());
    EXPECT_EQ((*curve)[612], 119);
    // A positive value below 0 becomes 0.
    setFields(&t, rec + 2, {1});
    BuildRgbToneCurve(t, rec, curve.get());
    expectEntries(*curve, {{0, 0}, {500, 0}, {512, 0}});
}

TEST(Ja1Luts, SaturationCurve) {
    DevelopTables t;
    const uint32_t rec = 1868;
    // b 100, slope -1 through (320, 50), then slope -100 / 512.
    setFields(&t, rec, {100, 512, 100, 10, 50});
    auto curve = std::make_unique<SaturationCurve>();
    ASSERT_EQ(BuildSaturationCurve(t, rec, curve.get()), status::Ok);
    expectEntries(*curve, {
                              {0, 800},
                              {270, 800}, // trunc((100 - 370) / -1)
                              {271, 792}, // 8 (370 - 271)
                              {320, 400},
                              {321, 398},     // 8 (50 - 0.1953125) = 398.4375
                              {8191, -11898}, // 8 (50 - 0.1953125 x 7871) = -11898.4375
                          });
    setFields(&t, rec + 2, {0});
    EXPECT_EQ(BuildSaturationCurve(t, rec, curve.get()), status::BadModel);
}

TEST(Ja1Luts, EdgeCurves) {
    auto curve = std::make_unique<EdgeCurveTable>();
    // {h, d, c, b, a, f, e, g}: slopes 1, 0.5 and 3 give C 0.5, B 0.25,
    // A 3 / 1024; start -4 f / C = 400.
    BuildEdgeCurve({100, 200, 5, 1, 11, -50, 100, 500}, curve.get());
    expectEntries(*curve, {
                              {0, 0},
                              {400, 0},
                              {401, 0}, // -200 + 200.5
                              {600, 100},
                              {800, 200},
                              {801, 600}, // 400 + 200.25
                              {1600, 800},
                              {1601, 2004}, // 2000 + 4803 / 1024
                              {8191, 2023},
                          });
    // Code 3 has no slope: C = 0 starts the curve at 8 h.
    BuildEdgeCurve({100, 200, 3, 1, 11, -50, 100, 500}, curve.get());
    expectEntries(*curve, {{800, 0}, {801, 600}});
    // All three slopes 0: the whole curve is 0 whatever its offsets.
    BuildEdgeCurve({100, 200, 3, 3, 12, 500, 100, 500}, curve.get());
    expectEntries(*curve, {{0, 0}, {4000, 0}, {8191, 0}});
}

TEST(Ja1Luts, LumaGainCurve) {
    auto curve = std::make_unique<ShortCurve>();
    // Rise 2 up to 50, plateau 1600 up to (100 - 1024) / -1 = 924, fall to 1024.
    BuildLumaGainCurve({100, 2, 1, 0}, curve.get());
    expectEntries(
        *curve,
        {{0, 0}, {49, 1568}, {50, 1600}, {923, 1600}, {924, 1600}, {925, 1584}, {1023, 16}});
    // Rise 2 to 101 / 2 = 50.5: entry 50 still rises.
    BuildLumaGainCurve({101, 2, 1, 0}, curve.get());
    expectEntries(*curve, {{50, 1600}, {51, 1616}});
    // No fall: the plateau runs to 1023, whose entry is 16 (0 + 0 i).
    BuildLumaGainCurve({100, 3, 0, 0}, curve.get());
    expectEntries(*curve, {{99, 1584}, {100, 1600}, {1022, 1600}, {1023, 0}});
    // No rise (code 0 skips it); fall -0.5 to end 800: g = 400, the
    // plateau runs to (100 - 400) / -0.5 = 600.
    BuildLumaGainCurve({100, 0, 2, 1}, curve.get());
    expectEntries(*curve, {{0, 1600}, {599, 1600}, {601, 1592}, {799, 8}, {800, 0}, {1023, 0}});
    // A plateau of 0 gives a curve of 0.
    BuildLumaGainCurve({0, 1, 1, 0}, curve.get());
    for (uint16_t v : *curve) ASSERT_EQ(v, 0);
}

TEST(Ja1Luts, ChromaCurveFiveFields) {
    DevelopTables t;
    StageCoefficients c;
    c.chromaRecord = 1788;
    // Rising 32 from 512 (to x1 = 16), steep -4, gentle -0.5; knee (640, 768):
    // x2 = 640 + 256 / -0.5 = 128.
    setFields(&t, 1788, {2, 1, 4, 1, 8, 96});
    auto curve = std::make_unique<ShortCurve>();
    BuildChromaCurve(t, c, curve.get());
    expectEntries(*curve, {{0, 512},
                           {10, 832},
                           {16, 1024},
                           {128, 1024},
                           {129, 1023},
                           {640, 768},
                           {641, 764},
                           {832, 0},
                           {900, 0},
                           {1023, 0}});
    // Codes outside the lists: a rising code above 3 acts as code 0 (1024
    // from the start), a gentle or steep code of 3 as slope 0.
    setFields(&t, 1788, {2, 7, 3, 3, 8, 96});
    BuildChromaCurve(t, c, curve.get());
    expectEntries(*curve, {{0, 1024}, {640, 1024}, {1023, 1024}});
}

TEST(Ja1Luts, ChromaCurveTenFields) {
    DevelopTables t;
    StageCoefficients c;
    c.chromaRecord = 1788;
    c.chromaTenField = true;
    c.chromaTenFieldRecord = 8;
    // Rising 64 from 0 (x1 16), middle -1, gentle 0 (x2 = the first knee
    // 512), first knee (512, 800), last -8 / 4 through (800, 400).
    const int32_t fields[] = {0, 3, 2, 0, 0, 100, 8, 18, 50, 4};
    for (uint32_t i = 0; i < 10; ++i) {
        t.chroma[8 + 2 * i] = uint8_t(fields[i] & 0xFF);
        t.chroma[9 + 2 * i] = uint8_t((fields[i] >> 8) & 0xFF);
    }
    auto curve = std::make_unique<ShortCurve>();
    BuildChromaCurve(t, c, curve.get());
    expectEntries(*curve, {{0, 0},
                           {8, 512},
                           {16, 1024},
                           {512, 1024},
                           {513, 799},
                           {800, 512},
                           {801, 398},
                           {1000, 0},
                           {1023, 0}});
    // A divisor of 0 counts as 1: slope -8 from (800, 400).
    t.chroma[8 + 18] = 0;
    BuildChromaCurve(t, c, curve.get());
    expectEntries(*curve, {{801, 392}, {850, 0}});
}

TEST(Ja1Luts, AllTablesFromPreparedCoefficients) {
    DevelopTables t;
    t.setField(40, 128);
    t.setField(42, 255);
    t.setField(148 + 12, 64);
    t.setField(148 + 4, 64);
    setFields(&t, 1878, {100, 512, 100, 10, 50}); // class 0, MATRIX_LEVEL 0
    StageCoefficients c;
    ASSERT_EQ(PrepareStageCoefficients(&t, {}, 100, {276, 1, 0, 0, 0, 0, 0, 176}, &c), status::Ok);
    auto tables = std::make_unique<LookupTables>();
    ASSERT_EQ(BuildLookupTables(t, c, tables.get()), status::Ok);
    EXPECT_EQ(tables->saturation[0], 800);
    setFields(&t, 1878 + 2, {0});
    EXPECT_EQ(BuildLookupTables(t, c, tables.get()), status::BadModel);
}

} // namespace
