// JC2's luminance stages over fixed planes, worked by hand: the tone table's
// segments in double precision, YMIX's ends and middle columns in both
// output depths with its clamps, YMain's gain tables (truncation, floor and
// tail with their bounds), the saturated-colour tables with shift counts
// outside 0..31, and YMain's detail, gain index, clamps and saturated-colour
// step in both depths, with the refusals.
#include "JC2/jc2LuminanceStages.h"

#include "jc2StageSupport.h"
#include "support/fixedWidth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;

// A Ramen row with seven segments: g0 = 10, g26 = 1000, g32 = 1500.
TableSlice<80> ramenRow() {
    TableSlice<80> g;
    const int32_t words[38] = {10,   2,   64,    0,      0, 0,  // i < 40
                               5,    128, 16384, 1,      1,     // i < 1008, base 10
                               100,  -64, 0,     3,      0,     // i < 1920
                               300,  0,   0,     0,      0,     // i < 3312
                               -10,  0,   0,     0,      0,     // i < 4000
                               1000, 10,  64,    -16384, 0, 0,  // i < 6000, base 1000
                               1500, 0,   1,     1,      0, 0}; // from 6000, base 1500
    for (uint32_t k = 0; k < 38; ++k) g.words[k] = int16_t(words[k]);
    return g;
}

TEST(Jc2RamenTone, SegmentsByHand) {
    const TableSlice<80> g = ramenRow();
    struct Case {
        int32_t i, value;
    } cases[] = {
        {10, 10 + 64}, // m 10, slope 1
        {100, 400},    // m 60: (30 + 2) 60 = 1920, quarter 480, >> 1 240, + 160
        {1100, 3188},  // m 92: -92 >> 3 = -12 (toward minus infinity), + 3200
        {2000, 8191},  // 9600 clamped
        {3500, 0},     // -320 clamped
        {4010, 280},   // m 10: (-5 + 1) 10 = -40, + 320
        {6100, 1},     // m 100: (100 / 32768 + 1 / 64) 100 = 1.87 in double
    };
    for (const Case &c : cases) EXPECT_EQ(RamenToneValue(c.i, g), c.value) << c.i;
}

struct YMixGraph {
    YMixGraph(const StageSettings &given, int32_t h, int32_t a, int32_t v0, int32_t v3,
              int32_t outputSampleSize)
        : settings(given), hor(kKindHorLpf, 6, 1, [h](int32_t, int32_t, int32_t) { return h; }),
          body(kKindAFilterBody, 6, 1, [a](int32_t, int32_t, int32_t) { return a; }),
          vh(kKindVHInterp, 6, 4,
             [v0, v3](int32_t, int32_t, int32_t p) { return p == 0   ? v0
                                                            : p == 3 ? v3
                                                                     : 0; }),
          mix("Ramen to YMIX", 6, 1, 4, 0, outputSampleSize, settings) {
        connect(mix, {&hor, &body, &vh});
    }
    StageSettings settings;
    FixedLines hor, body, vh;
    CRamenToYMixComp mix;
};

// Weights c 16, b 8; offsets o0 20, o3 30, om 10; w0 64, wm 128, w3 32.
StageSettings yMixSettings(int16_t neutral, int16_t levelB) {
    StageSettings s;
    s.develop.neutral = neutral;
    s.develop.levelB = levelB;
    put(s.filterLevelValues, 14, 16);
    put(s.filterLevelValues, 16, 8);
    put(s.ramenValues, 0, 20);
    put(s.ramenValues, 2, 30);
    put(s.ramenValues, 4, 10);
    s.tempValues = {64, 128, 32};
    s.ramenRow = ramenRow();
    return s;
}

TEST(Jc2RamenToYMix, EndsAndMiddleByHand) {
    struct Case {
        const char *what;
        int16_t levelB;
        int32_t h, a, v0, v3, outputSampleSize;
        Lines mixed, luma, index;
    } cases[] = {
        // Base 1160 - 80 = 1080. Ends: m 125, a 1980, c 970, index 49160 /
        // 512, mix 173760 / 32. Middle: m 130, a 1990, c 985, index 6181 >>
        // 6; 8-bit mix (512 + 3968 + 960) & ~255, exact 175520 / 32.
        {"8-bit",
         0,
         1000,
         80,
         4000,
         2000,
         1,
         {5430, 5376, 5376, 5376, 5376, 5430},
         Lines(6, 1160),
         Lines(6, 96)},
        {"16-bit",
         0,
         1000,
         80,
         4000,
         2000,
         2,
         {5430, 5485, 5485, 5485, 5485, 5430},
         Lines(6, 1160),
         Lines(6, 96)},
        // LEVEL_B 3: no detail share. Base 1000: ends m 115, index 48780 /
        // 512; middle m 120, index 6143 >> 6.
        {"LEVEL_B 3",
         3,
         1000,
         80,
         4000,
         2000,
         2,
         {5390, 5445, 5445, 5445, 5445, 5390},
         Lines(6, 1000),
         Lines(6, 95)},
        // The base is clamped to 65534: ends m 8181 (not 8191), index
        // ((-20 + 16362) 19 - 210) / 512; the middle m (16383 - 10) >> 1 =
        // 8186, index ((2046 - 2) 19 + 7 (-2)) >> 6.
        {"base clamped, negative terms",
         0,
         1000000,
         0,
         0,
         0,
         2,
         {32724, 32744, 32744, 32744, 32744, 32724},
         Lines(6, 1000000),
         {606, 606, 606, 606, 606, 606}},
        // Negative terms only: the index is clamped to 0.
        {"all negative", 0, 0, 0, 0, 0, 2, Lines(6, 0), Lines(6, 0), Lines(6, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        YMixGraph g(yMixSettings(1, c.levelB), c.h, c.a, c.v0, c.v3, c.outputSampleSize);
        ASSERT_EQ(g.mix.Start(0), 0);
        EXPECT_EQ(g.mix.kind(), 34);
        EXPECT_EQ(lineOf(g.mix, 0, 0), c.mixed);
        EXPECT_EQ(lineOf(g.mix, 0, 1), c.luma);
        EXPECT_EQ(lineOf(g.mix, 0, 2), c.index);
    }
}

TEST(Jc2RamenToYMix, ToneTableFromTheRowUnlessNeutral) {
    YMixGraph g(yMixSettings(0, 0), 1000, 80, 4000, 2000, 2);
    ASSERT_EQ(g.mix.Start(0), 0);
    ASSERT_NE(g.mix.toneTable(), nullptr);
    EXPECT_EQ(g.mix.toneTable()[100], 400);
    EXPECT_EQ(g.mix.toneTable()[6100], 1);
    // Ends: T[125] = 632 ((42.5 + 2) 85 = 3782, >> 2, >> 1, + 160), T[1980]
    // = 8191 (9600 clamped), T[970] = 8191; (128 x 632 + 96 x 8191) / 32.
    EXPECT_EQ(lineOf(g.mix, 0, 0)[0], 27101);
}

TEST(Jc2RamenToYMix, Refusals) {
    StageSettings s = yMixSettings(1, 0);
    FixedLines hor(kKindHorLpf, 6, 1, [](int32_t, int32_t, int32_t) { return 0; });
    FixedLines vh(kKindVHInterp, 6, 4, [](int32_t, int32_t, int32_t) { return 0; });
    CRamenToYMixComp noBody("m", 6, 1, 4, 0, 1, s);
    connect(noBody, {&hor, &vh});
    EXPECT_EQ(noBody.Start(0), 96);
    FixedLines body(kKindAFilterBody, 6, 1, [](int32_t, int32_t, int32_t) { return 0; });
    CRamenToYMixComp noVh("m", 6, 1, 4, 0, 1, s);
    connect(noVh, {&hor, &body});
    EXPECT_EQ(noVh.Start(0), 96);
}

// Gain words p0..p10.
using Gains = std::array<int16_t, 11>;

std::vector<uint16_t> gainTable(const Gains &p, int32_t s) {
    int16_t words[11];
    for (uint32_t k = 0; k < 11; ++k) words[k] = p[k];
    std::vector<uint16_t> table(kLumaIndexes, 0xEEEE);
    BuildYMainGainTable(words, s, table.data());
    return table;
}

// YMIX's two passes in one, in every lane set and the plain, against the
// plain passes one after the other: lines at the ends of 32 bits, random
// over them and near the luminance range, weights and offsets whose
// products and differences wrap, terms clamped to both ends of the tone
// table, temperature weights at the ends of 16 bits in both precisions, at
// widths that leave tails for four and eight lanes and span more than one
// chunk of the tone lookups; random and identity tone tables, and weights
// of 0 (whose terms the lanes leave out). The columns the middle pass does
// not own keep their values.
TEST(Jc2RamenToYMix, LineLanesMatchThePlainLoops) {
    std::mt19937 random(34);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-80000, 600000),
        toneIndex(0, kLumaLevels - 1);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 65535, -65536, 524287};
    const auto line = [&](int32_t w, int32_t pattern, int32_t shift) {
        Lines l;
        for (int32_t x = 0; x < w; ++x)
            l.push_back(pattern == 0   ? extremes[size_t(x + shift) % 8]
                        : pattern == 1 ? any(random)
                                       : near(random));
        return l;
    };
    std::vector<uint16_t> tone(kLumaLevels), identity(kLumaLevels);
    for (uint16_t &t : tone) t = uint16_t(toneIndex(random));
    tone.back() = kLumaLevels - 1;
    for (int32_t i = 0; i < kLumaLevels; ++i) identity[size_t(i)] = uint16_t(i);
    const YMixTone tones[] = {yMixToneOf(tone.data()), yMixToneOf(identity.data())};
    ASSERT_FALSE(tones[0].identity);
    ASSERT_TRUE(tones[1].identity);
    const YMixWeights mixes[] = {{8, 16, 8, true},
                                 {8, 16, 8, false},
                                 {32767, 32767, 32767, true},
                                 {-32768, 32767, -1, false},
                                 {-32768, -32768, -32768, true},
                                 {32, 0, 0, false},
                                 {32767, 0, -32768, true},
                                 {0, -1, 0, false}};
    for (int32_t w : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 13, 19, 37, 300, 531}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            const Lines h = line(w, pattern, 0), a = line(w, pattern, 3);
            const Lines p0 = line(w, pattern, 5), p3 = line(w, pattern, 6);
            const std::pair<int32_t, int32_t> weights[] = {{0, 0}, {8, 8}, {65535, 1}, {3, 65535}};
            for (const auto &[c, b] : weights) {
                SCOPED_TRACE(testing::Message() << "width " << w << ", pattern " << pattern
                                                << ", weights " << c << " " << b);
                Lines plainDetail(size_t(w), 7), plainMixed = plainDetail;
                YMixAFilterTerms(w, h.data(), a.data(), c, b, plainDetail.data(),
                                 plainMixed.data());
                // Both passes in one against the plain passes one after the
                // other.
                for (const YMixTone &t : tones) {
                    for (const YMixWeights &m : mixes) {
                        for (const int32_t o : {0, 300, -1, INT32_MIN, INT32_MAX}) {
                            SCOPED_TRACE(testing::Message()
                                         << "in one pass: offset " << o << ", mix " << m.base << " "
                                         << m.plane0 << " " << m.plane3 << " " << m.exact
                                         << ", identity " << t.identity);
                            const int32_t o0 = kvWrapAdd32(o, 17), o3 = kvWrapSub32(o, 5);
                            Lines twoPassIndex(size_t(w), -9);
                            Lines twoPassMixed = plainMixed;
                            YMixMiddleColumns(w, twoPassMixed.data(), p0.data(), p3.data(), o, o0,
                                              o3, t, m, twoPassIndex.data());
                            for (KvLaneSet set : testing_support::everyLaneSet()) {
                                Lines detail(size_t(w), 7), mixed = detail, index(size_t(w), -9);
                                YMixTermsAndMiddleColumns(w,
                                                          {h.data(), a.data(), p0.data(), p3.data(),
                                                           detail.data(), mixed.data(),
                                                           index.data()},
                                                          {c, b, o, o0, o3, t, m}, set);
                                EXPECT_EQ(detail, plainDetail) << "lane set " << int(set);
                                EXPECT_EQ(mixed, twoPassMixed) << "lane set " << int(set);
                                EXPECT_EQ(index, twoPassIndex) << "lane set " << int(set);
                            }
                        }
                    }
                }
            }
            const Lines mixed = line(w, pattern, 1);
            for (const int32_t o : {0, 300, -1, INT32_MIN, INT32_MAX}) {
                for (const YMixTone &t : tones) {
                    for (const YMixWeights &m : mixes) {
                        SCOPED_TRACE(testing::Message()
                                     << "width " << w << ", pattern " << pattern << ", offset " << o
                                     << ", mix " << m.base << " " << m.plane0 << " " << m.plane3
                                     << " " << m.exact << ", identity " << t.identity);
                        std::pair<Lines, Lines> plain(Lines(size_t(w), -9), mixed);
                        YMixMiddleColumns(w, plain.second.data(), p0.data(), p3.data(), o,
                                          kvWrapAdd32(o, 17), kvWrapSub32(o, 5), t, m,
                                          plain.first.data());
                        EXPECT_EQ(plain.first.front(), -9);
                        EXPECT_EQ(plain.first.back(), -9);
                        EXPECT_EQ(plain.second.front(), mixed.front());
                        EXPECT_EQ(plain.second.back(), mixed.back());
                    }
                }
            }
        }
    }
}

TEST(Jc2YMainGains, SegmentsFloorAndTailByHand) {
    struct Entry {
        int32_t i;
        uint16_t g;
    };
    struct Case {
        const char *what;
        Gains p;
        int32_t s;
        std::vector<Entry> entries;
    } cases[] = {
        // k1 160, k2 192: 128 - trunc(3i / 16) (toward zero), then 2 (160 - i)
        // + 100, then (192 - i) + 50 (negative entries kept to 16 bits).
        {"segments",
         {128, 3, 32, 16, 0, 0, 0, 100, 50, 0, 10},
         256,
         {{0, 128}, {5, 128}, {6, 127}, {100, 110}, {170, 80}, {200, 42}, {300, 65478}}},
        {"scale 512", {128, 3, 32, 16, 0, 0, 0, 100, 50, 0, 10}, 512, {{0, 256}, {170, 160}}},
        // Floor step 16: the ramp 16 i replaces entries until entry 8 (127,
        // not above 128).
        {"floor",
         {128, 3, 32, 16, 1, 0, 0, 100, 50, 0, 10},
         256,
         {{0, 0}, {1, 16}, {7, 112}, {8, 127}, {100, 110}}},
        // Negative scale: every entry stays above the negative ramp; the
        // floor ends with the table.
        {"floor, negative scale",
         {128, 3, 32, 16, 1, 0, 0, 100, 50, 0, 10},
         -256,
         {{0, 0}, {1, 65520}, {1023, 49168}}},
        // Flat 1000 (k1 384, k2 480). Tail step -4 from 1023 (z 1024): r =
        // 1024 - i down to 513.
        {"tail from the end",
         {1000, 0, 0, 0, 0, 1, 0, 1000, 1000, 7, 19},
         256,
         {{1023, 1}, {700, 324}, {513, 511}, {512, 1000}}},
        // z 800: 801..1023 become 0, the ramp (800 - i) starts at 800.
        {"tail from z",
         {1000, 0, 0, 0, 0, 1, 1, 1000, 1000, 7, 19},
         256,
         {{1023, 0}, {801, 0}, {800, 0}, {700, 100}, {513, 287}, {512, 1000}}},
        // z 448 < 513: only the zeros.
        {"tail below 513",
         {1000, 0, 0, 0, 0, 1, -10, 1000, 1000, 7, 19},
         256,
         {{448, 1000}, {449, 0}, {1023, 0}}},
        // z far below the table: every entry becomes 0.
        {"tail before the table",
         {1000, 0, 0, 0, 0, 2, -1000, 1000, 1000, 7, 19},
         256,
         {{0, 0}, {1023, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint16_t> t = gainTable(c.p, c.s);
        for (const Entry &e : c.entries) EXPECT_EQ(t[size_t(e.i)], e.g) << e.i;
    }
}

TEST(Jc2YMainGains, SaturatedTableWithinItsBoundsAndShiftsClamped) {
    struct Case {
        int32_t shift, j, value;
    } cases[] = {
        {2, 100, 80},   // ramp 0: the base
        {2, 150, 180},  // (128 x 50) / 16 = 400 >> 2
        {2, 200, 240},  // 280 above base + span
        {2, 50, 80},    // below the base
        {32, 150, 80},  // shift 31: 400 >> 31 = 0
        {-1, 105, 120}, // shift 0: 40
    };
    for (const Case &c : cases) {
        int16_t t[256];
        BuildSaturatedTable(10, 20, 16, 100, c.shift, t);
        EXPECT_EQ(t[c.j], c.value) << c.shift << " " << c.j;
    }
}

// Settings of a flat positive and negative gain (s 256).
StageSettings yMainSettings(int16_t positive, int16_t negative) {
    StageSettings s;
    put(s.apcParamRow, 0, 1);
    put(s.yMainLevelWord, 0, 1);
    const Gains pos = {positive, 0, 0, 0, 0, 0, 0, positive, positive, 7, 19};
    const Gains neg = {negative, 0, 0, 0, 0, 0, 0, negative, negative, 7, 19};
    for (uint32_t k = 0; k < 11; ++k) {
        put(s.apcParamRow, 100 + 2 * k, pos[k]);
        put(s.apcParamRow, 122 + 2 * k, neg[k]);
    }
    return s;
}

struct YMainGraph {
    using Column = std::function<int32_t(int32_t x)>;
    YMainGraph(const StageSettings &given, int32_t width, int32_t plain, int32_t outputSampleSize,
               Column luma, Column index, int32_t h0, int32_t h1, int32_t r, int32_t v,
               int32_t cr = 0, int32_t cb = 0)
        : settings(given),
          hApc(kKindHApc, width, 2, [h0, h1](int32_t, int32_t, int32_t p) { return p ? h1 : h0; }),
          rApc(kKindRApc, width, 1, [r](int32_t, int32_t, int32_t) { return r; }),
          vApc(kKindVApc, width, 1, [v](int32_t, int32_t, int32_t) { return v; }),
          yMix(kKindYMix, width, 3,
               [luma, index](int32_t x, int32_t, int32_t p) {
                   return p == 0 ? luma(x) : p == 2 ? index(x) : 0;
               }),
          colour(kKindColourSystem, width, 3,
                 [cr, cb](int32_t, int32_t, int32_t p) { return p == 1   ? cr
                                                                : p == 2 ? cb
                                                                         : 0; }),
          yMain("YMain Procs", width, 1, 4, int16_t(plain), outputSampleSize, settings) {
        connect(yMain, {&hApc, &rApc, &vApc, &yMix, &colour});
    }
    StageSettings settings;
    FixedLines hApc, rApc, vApc, yMix, colour;
    CYMainComp yMain;
};

int32_t runColumn(const StageSettings &s, int32_t plain, int32_t outputSampleSize, int32_t y,
                  int32_t h0, int32_t h1, int32_t r, int32_t v, int32_t cr = 0, int32_t cb = 0) {
    YMainGraph g(
        s, 6, plain, outputSampleSize, [y](int32_t) { return y; }, [](int32_t) { return 0; }, h0,
        h1, r, v, cr, cb);
    EXPECT_EQ(g.yMain.Start(0), 0);
    const Lines out = lineOf(g.yMain, 0, 0);
    for (int32_t x = 1; x < 6; ++x) EXPECT_EQ(out[size_t(x)], out[0]) << x;
    return out[0];
}

TEST(Jc2YMain, DetailByHandInBothDepths) {
    struct Case {
        const char *what;
        int16_t positive, negative;
        int32_t y, h0, h1, r, v, outputSampleSize, out;
    } cases[] = {
        // S 200, g 128: t = 102400 / 3 = 34133. 8-bit: 100 + (t >> 10) = 133,
        // times 32. 16-bit: 3200 + (t >> 5).
        {"positive, 8-bit", 128, 64, 25600, 100, 50, 30, 20, 1, 133 * 32},
        {"positive, 16-bit", 128, 64, 25600, 100, 50, 30, 20, 2, 4266},
        // S -200, g 64: t = -17066; -17066 >> 10 = -17, >> 5 = -534.
        {"negative, 8-bit", 128, 64, 25600, -100, -50, -30, -20, 1, 83 * 32},
        {"negative, 16-bit", 128, 64, 25600, -100, -50, -30, -20, 2, 2666},
        // Equal tables: the gain does not depend on the sign.
        {"equal tables", 64, 64, 25600, 100, 50, 30, 20, 2, 3200 + 533},
        // S 5000 clamped to 4095 (g 8): t = 43680, >> 5 = 1365.
        {"sum clamped", 8, 8, 25600, 4000, 1000, 0, 0, 2, 4565},
        // D clamped: 698880 >> 10 = 682 -> 511 and >> 5 = 21840 -> 16383.
        {"detail clamped, 8-bit", 128, 128, -100000, 4095, 0, 0, 0, 1, 121 * 32},
        {"detail clamped, 16-bit", 128, 128, -100000, 4095, 0, 0, 0, 2, 3883},
        {"output clamped, 8-bit", 128, 128, 80000, 4095, 0, 0, 0, 1, 255 * 32},
        {"output clamped, 16-bit", 128, 128, 80000, 4095, 0, 0, 0, 2, 8191},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runColumn(yMainSettings(c.positive, c.negative), 0, c.outputSampleSize, c.y, c.h0,
                            c.h1, c.r, c.v),
                  c.out);
    }
}

TEST(Jc2YMain, GainIndexSmoothedBetweenTheEndsAndTheLastColumnComputed) {
    // Gain i at index i (p1 -16 from 0); S 96 gives D = 4 g in 16-bit.
    StageSettings s = yMainSettings(0, 0);
    const Gains ramp = {0, -16, 0, 0, 0, 0, 0, 0, 0, 27, 19};
    for (uint32_t k = 0; k < 11; ++k) put(s.apcParamRow, 100 + 2 * k, ramp[k]);
    const Lines index = {0, 0, 0, 0, 800, 0, 0, 300};
    YMainGraph g(
        s, 8, 0, 2, [](int32_t) { return 0; }, [index](int32_t x) { return index[size_t(x)]; }, 96,
        0, 0, 0);
    ASSERT_EQ(g.yMain.Start(0), 0);
    // Columns 2..4: 800 / 8, 1600 / 8, 1600 / 8; columns 5..7 their own.
    EXPECT_EQ(lineOf(g.yMain, 0, 0), (Lines{0, 0, 400, 800, 800, 0, 0, 1200}));
}

TEST(Jc2YMain, SaturatedColoursLoweredOnTheThirteenBitScale) {
    // tR 32 x 4 (q6 3), tB 32; red 800, blue 400; Cr 1128, Cb 2032: the
    // excesses 1000 and 2000 each take (6250000 / 128) / 8 = 781.
    StageSettings s = yMainSettings(128, 128);
    put(s.yMainColorValues, 0, 1);
    put(s.yMainColorValues, 2 * 2, 50);
    put(s.yMainColorValues, 2 * 6, 3);
    put(s.yMainColorValues, 2 * 8, 100);
    put(s.yMainColorValues, 2 * 9, 100);
    struct Case {
        const char *what;
        int16_t neutral;
        int32_t plain, outputSampleSize, cr, out;
    } cases[] = {
        {"8-bit", 0, 0, 1, 1128, 3200 - 1562},
        {"16-bit", 0, 0, 2, 1128, 3200 - 1562},
        {"plain, 8-bit", 0, 1, 1, 1128, 3200},
        {"plain, 16-bit", 0, 1, 2, 1128, 3200},
        {"below zero", 0, 0, 2, 1000000, 0},
        // NEUTRAL: the detail is left out, the colours still lowered.
        {"neutral, 8-bit", 1, 0, 1, 1128, 3200 - 1562},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s.develop.neutral = c.neutral;
        EXPECT_EQ(runColumn(s, c.plain, c.outputSampleSize, 25600, 0, 0, 0, 0, c.cr, 2032), c.out);
    }
    s.develop.neutral = 1;
    EXPECT_EQ(runColumn(s, 1, 1, 25600, 4000, 0, 0, 0, 1128, 2032), 3200);
}

// YMain's line in every lane set against the plain loop: detail sums near
// the clamp, at the ends of 32 bits (whose lanes give way to the plain
// loop) and random, indexes and luminance beyond their ranges, colour
// differences below, around and far past the thresholds, gains and
// saturated tables over their ranges, in each switch combination, at
// widths that leave tails for four and eight lanes and lines that span
// more than one chunk of the lookups; many random lines, as a quotient off
// by one shows only where it moves a shifted detail. Each
// with random tables and with flat ones (the gains of each sign apart, the
// colour tables at 0 and not), whose values the lanes take without a
// lookup.
TEST(Jc2YMain, LineLanesMatchThePlainLoop) {
    std::mt19937 random(29);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), detail(-3000, 3000),
        level(-2000, 70000), index(-2000, 12000), word(0, 65535), signedWord(-32768, 32767);
    // Gains mostly small enough that the detail is not clamped, some at the
    // top of 16 bits.
    std::vector<uint16_t> gains(2 * kLumaIndexes);
    for (uint16_t &g : gains)
        g = uint16_t(word(random) % 8 == 0 ? word(random) : word(random) % 96);
    gains[5] = 65535, gains[kLumaIndexes + 5] = 65535;
    std::vector<int16_t> colour(512);
    for (int16_t &c : colour) c = int16_t(signedWord(random));
    // Flat gains g whose 4 g leaves 2 (positive) and 1 (negative) over a
    // multiple of 3, then 0 for both (the top of 16 bits, and 0).
    std::vector<uint16_t> flatGains(2 * kLumaIndexes, 77), otherFlatGains(2 * kLumaIndexes, 65535);
    std::fill(flatGains.begin() + kLumaIndexes, flatGains.end(), uint16_t(100));
    std::fill(otherFlatGains.begin() + kLumaIndexes, otherFlatGains.end(), uint16_t(0));
    std::vector<int16_t> zeroColour(512, 0), flatColour(512, -900);
    std::fill(flatColour.begin() + 256, flatColour.end(), int16_t(32767));
    struct Tables {
        const uint16_t *gains;
        const int16_t *colour;
    } const tables[] = {{gains.data(), colour.data()},
                        {flatGains.data(), colour.data()},
                        {gains.data(), flatColour.data()},
                        {flatGains.data(), zeroColour.data()},
                        {otherFlatGains.data(), colour.data()}};
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 4095, -4096, 1 << 28, -(1 << 28)};
    for (int32_t w : {1, 2, 3, 5, 6, 7, 9, 12, 13, 14, 17, 21, 40, 300, 700}) {
        for (int32_t round = 0; round < 24; ++round) {
            const int32_t pattern = round < 2 ? round : round == 2 ? 2 : 1;
            std::vector<Lines> in(8);
            for (int32_t x = 0; x < w; ++x) {
                const auto pick = [&](size_t k, std::uniform_int_distribution<int32_t> &usual) {
                    return pattern == 0   ? extremes[(size_t(x) + 3 * k) % 9]
                           : pattern == 1 ? usual(random)
                                          : any(random);
                };
                in[0].push_back(pick(0, level));
                in[1].push_back(pattern == 0 ? 5 : pick(1, index));
                for (size_t k = 2; k < 6; ++k) in[k].push_back(pick(k, detail));
                // Every third round's colours stay below both thresholds.
                const bool pale = round % 3 == 0;
                in[6].push_back(pattern == 2 ? any(random)
                                : pale       ? 96 - x % 50
                                             : 128 + pick(6, detail));
                in[7].push_back(pattern == 2 ? any(random)
                                : pale       ? 128 - x % 70
                                             : 128 + pick(7, detail));
            }
            // A detail past 2^28 far into a wide line, where the lanes give
            // way to the plain loop in the middle of a chunk.
            if (round == 3 && w > 256) in[4][size_t(w) * 2 / 3] = 1 << 28;
            for (int32_t mode = 0; mode < 40; ++mode) {
                const Tables &t = tables[mode >> 3];
                YMainLineSettings s = {t.gains, t.colour,        t.colour + 256,  96,
                                       128,     (mode & 1) != 0, (mode & 2) != 0, (mode & 4) != 0};
                s.flatGains = YMainGainsFlat(t.gains);
                s.flatColours = YMainColoursFlat(t.colour, t.colour + 256);
                ASSERT_EQ(s.flatGains, t.gains != gains.data());
                ASSERT_EQ(s.flatColours, t.colour != colour.data()) << mode;
                SCOPED_TRACE(testing::Message()
                             << "width " << w << ", round " << round << ", mode " << mode);
                const auto run = [&](KvLaneSet set) {
                    Lines out(size_t(w), 7);
                    const YMainRows rows = {in[0].data(), in[1].data(), in[2].data(),
                                            in[3].data(), in[4].data(), in[5].data(),
                                            in[6].data(), in[7].data(), out.data()};
                    YMainLine(w, rows, s, set);
                    return out;
                };
                const Lines plain = run(KvLaneSet::Plain);
                for (KvLaneSet set : vectorLaneSets())
                    EXPECT_EQ(run(set), plain) << "lane set " << int(set);
            }
        }
    }
}

// The rules the lanes take in place of a table hold only where every entry
// follows them: one entry off, at either end of either table, breaks each.
TEST(Jc2LumaTables, RulesHoldOnlyForEveryEntry) {
    std::vector<uint16_t> tone(kLumaLevels);
    for (int32_t i = 0; i < kLumaLevels; ++i) tone[size_t(i)] = uint16_t(i);
    EXPECT_TRUE(yMixToneOf(tone.data()).identity);
    for (const size_t at : {size_t(0), size_t(kLumaLevels - 1)}) {
        std::vector<uint16_t> off = tone;
        off[at] ^= 1;
        EXPECT_FALSE(yMixToneOf(off.data()).identity) << at;
    }
    const std::vector<uint16_t> gains = [] {
        std::vector<uint16_t> g(2 * kLumaIndexes, 5);
        std::fill(g.begin() + kLumaIndexes, g.end(), uint16_t(9));
        return g;
    }();
    EXPECT_TRUE(YMainGainsFlat(gains.data()));
    for (const size_t at : {size_t(kLumaIndexes - 1), size_t(kLumaIndexes), gains.size() - 1}) {
        std::vector<uint16_t> off = gains;
        off[at] = 6;
        EXPECT_FALSE(YMainGainsFlat(off.data())) << at;
    }
    std::vector<int16_t> red(256, -3), blue(256, 0);
    EXPECT_TRUE(YMainColoursFlat(red.data(), blue.data()));
    red.back() = 0;
    EXPECT_FALSE(YMainColoursFlat(red.data(), blue.data()));
    EXPECT_FALSE(YMainColoursFlat(blue.data(), red.data()));
}

TEST(Jc2YMain, Refusals) {
    const auto zero = [](int32_t, int32_t, int32_t) { return 0; };
    StageSettings s = yMainSettings(128, 128);
    FixedLines h(kKindHApc, 6, 2, zero), r(kKindRApc, 6, 1, zero), v(kKindVApc, 6, 1, zero);
    FixedLines mix(kKindYMix, 6, 3, zero), colour(kKindColourSystem, 6, 3, zero);
    CYMainComp noColour("y", 6, 1, 4, 0, 1, s);
    connect(noColour, {&h, &r, &v, &mix});
    EXPECT_EQ(noColour.Start(0), 96);
    CYMainComp noHApc("y", 6, 1, 4, 0, 1, s);
    connect(noHApc, {&r, &v, &mix, &colour});
    EXPECT_EQ(noHApc.Start(0), 96);
    StageSettings zeroRow = s;
    put(zeroRow.apcParamRow, 0, 0);
    CYMainComp badRow("y", 6, 1, 4, 0, 1, zeroRow);
    connect(badRow, {&h, &r, &v, &mix, &colour});
    EXPECT_EQ(badRow.Start(0), 96);
}

} // namespace
} // namespace jc2_tests
