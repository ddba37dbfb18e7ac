// The colour-system stage: the tone curve segment by segment, the
// saturation curve at its knees, the two low-pass filters, and the round
// trip through R, G and B with black offsets, clamps, saturation and hue
// shares, all worked by hand.
#include "JC1/jc1ColourSystemStage.h"
#include "olderStageSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

TEST(ColorSystem, ToneCurveSegmentBySegment) {
    int16_t s[kToneCurveWords] = {};
    // Below 0: base s0 = -100, offset -5, linear 64.
    s[0] = -100, s[1] = -5, s[2] = 64;
    // 0..199 (4 s7 = 200): base 0, linear 128, quadratic 512 over 256 (l
    // = 1), shift 1 and the quarter flag.
    s[7] = 50, s[9] = 128, s[10] = 512, s[11] = 1, s[12] = 1, s[13] = 1;
    // 200..1007: base s7, offset 10, linear 64, quadratic -64, shift 2.
    s[14] = 10, s[15] = 64, s[16] = -64, s[18] = 2;
    // 1008..1919: base 252, offset 100, linear -64, shift 3.
    s[20] = 100, s[21] = -64, s[24] = 3;
    s[26] = 7; // 1920..3311: offset 7 only
    // From 4 s38 = 4000: base s38, f, d, e, g, h, l = 100, 64, 512, 2, 0, 1.
    s[38] = 1000, s[39] = 100, s[40] = 64, s[41] = 512, s[42] = 2, s[44] = 1;
    const struct {
        int32_t level, value;
    } points[] = {
        {-400, -160},  // m = 0: 32 x -5
        {-512, -160},  // raised to 4 s0 = -400
        {-300, -60},   // m = 100: 100 - 160
        {-200, 0},     // 200 - 160 > 0 below level 0 gives 0
        {100, 64},     // (512 x 100 x 100 / 256 + 12800) / 64 = 512, >> 2, >> 1
        {300, 340},    // m = 100: (-1250 + 6400) / 64 = 80, >> 2, + 320
        {1100, 3188},  // m = 92: -92 >> 3 = -12 (toward minus infinity), + 3200
        {2000, 224},   // 32 x 7
        {3500, 0},     // 3312..3999: every value 0
        {5000, 11262}, // m = 1000: (2000000 + 64000) / 64 = 32250 >> 2, + 3200
        // m = 4191: 512 m m passes 2^31 and is taken as 32-bit, 403079680
        // / 256 + 268224 = 1842754, / 64 = 28793, >> 2, + 3200.
        {8191, 10398},
    };
    for (const auto &p : points) EXPECT_EQ(ColorToneCurve(p.level, s), p.value) << p.level;
    // The result is the low 16 bits: 32 x 1100 = 35200 in the last segment
    // (from 4 s38 = 0 on).
    int16_t wide[kToneCurveWords] = {};
    wide[39] = 1100;
    EXPECT_EQ(ColorToneCurve(5000, wide), 35200 - 65536);
}

TEST(ColorSystem, SaturationCurveAtItsKnees) {
    struct Point {
        int32_t index, gain;
    };
    const struct {
        SaturationCurve curve;
        std::vector<Point> points;
    } cases[] = {
        // Start 150, knee gain 128 at 64, slopes 8/16 and 16/16, second knee
        // 96, delta 32/64: flat to e0 = (150 - 160) / -0.5 = 20, then 160 -
        // j / 2, 192 - j, and 144 - j / 2 past 96.
        {{150, 128, 64, 8, 16, 96, 32},
         {{0, 150}, {20, 150}, {21, 149}, {64, 128}, {65, 127}, {96, 96}, {97, 95}, {255, 16}}},
        // A first slope of 0 leaves only entry 0 at the start gain.
        {{150, 128, 64, 0, 16, 96, 32}, {{0, 150}, {1, 128}, {64, 128}, {65, 127}}},
        // A start above the first segment's line gives a negative e0, taken
        // as 0.
        {{170, 128, 64, 8, 16, 96, 32}, {{0, 170}, {1, 159}, {64, 128}}},
        // All slopes 0 and gains 128: unity everywhere.
        {{128, 128, 0, 0, 0, 0, 0}, {{0, 128}, {1, 128}, {128, 128}, {255, 128}}},
    };
    for (const auto &c : cases) {
        int32_t table[256];
        std::fill(std::begin(table), std::end(table), -999);
        BuildSaturationTable(c.curve, table);
        EXPECT_EQ(std::count(std::begin(table), std::end(table), -999), 0);
        for (const Point &p : c.points) EXPECT_EQ(table[p.index], p.gain) << p.index;
    }
}

// An identity tone curve: below 0, base -128 and offset -16 give level + 512
// - 512; from 0 to 4 x 2100, base 0 with the linear factor 64.
void putIdentityTone(StageSettings &s, uint32_t record) {
    putTableWord(s, record + 0, -128);
    putTableWord(s, record + 2, -16);
    putTableWord(s, record + 4, 64);
    putTableWord(s, record + 14, 2100);
    putTableWord(s, record + 18, 64);
}

// The matrix's luminance and the chroma differences as columns.
struct ColourGraph {
    using Column = std::function<int32_t(int32_t x, int32_t plane)>;
    ColourGraph(int32_t width, const StageSettings &given, const Column &ycc)
        : settings(given), matrix(kKindMatrix4x3, width, 3,
                                  [ycc](int32_t x, int32_t, int32_t) { return ycc(x, 0); }),
          chroma(kKindChromaSuppress, width, 2,
                 [ycc](int32_t x, int32_t, int32_t p) { return ycc(x, p + 1); }),
          colour(kColourSystemName, width, 1, 4, settings) {}
    void connect() {
        EXPECT_EQ(colour.AddInput(&chroma), 0);
        EXPECT_EQ(colour.AddInput(&matrix), 0);
    }
    StageSettings settings;
    FixedLines matrix, chroma;
    CColorSystemComp colour;
};

struct Ycc {
    int32_t y, cr, cb;
};

TEST(ColorSystem, RoundTripByHand) {
    const int32_t flatSaturation[7] = {128, 128, 0, 0, 0, 0, 0};
    const int32_t workedSaturation[7] = {150, 128, 64, 8, 16, 96, 32};
    // Halves 127 and 128 of the saturation index: unity up to 127, then 64.
    const int32_t kneeAt127[7] = {128, 128, 127, 0, 16 * 64, 255, 0};
    const int32_t shares[4] = {-40, 16, -64, 32};
    const int32_t noShares[4] = {};
    const struct Case {
        const char *what;
        int16_t neutral;
        Ycc in;
        int32_t black[3];
        const int32_t *saturation;
        const int32_t *mix;
        Ycc out; // R, Cr, Cb
    } cases[] = {
        // R = 2300, B = 1800, G = (604 x 2000 - 307 x 300 + 113 x 200) / 604 =
        // 1884; Cr = (512 R - 429 G - 83 B) / 1024, Cb = (512 B - 340 G - 172
        // R) / 1024.
        {"neutral", 1, {2000, 300, -200}, {0, 0, 0}, flatSaturation, shares, {2300, 214, -111}},
        // R less 100, B plus 40.
        {"black offsets",
         1,
         {2000, 300, -200},
         {25, 0, -10},
         flatSaturation,
         shares,
         {2200, 161, -75}},
        // B and G clamp to -512, Cr to 4095.
        {"clamps", 1, {0, 8000, -8000}, {0, 0, 0}, flatSaturation, shares, {8000, 4095, -1429}},
        // Hue: Cr + 8 x (32 + 16) x -111 / 1024, Cb + 8 x -64 x 214 / 1024.
        {"hue", 0, {2000, 300, -200}, {0, 0, 0}, flatSaturation, shares, {2300, 173, -218}},
        // Cr -214 and Cb 112: Cr + 8 x 32 x 112 / 1024, Cb + 8 x (-64 - 40) x
        // -214 / 1024.
        {"hue of a negative red",
         0,
         {2000, -300, 200},
         {0, 0, 0},
         flatSaturation,
         shares,
         {1700, -186, 285}},
        // Index 214 / 32 = 6, gain 150: Cr 250, Cb -130, then the hue.
        {"saturation",
         0,
         {2000, 300, -200},
         {0, 0, 0},
         workedSaturation,
         shares,
         {2300, 202, -255}},
        // Index 4095 / 32 = 127 keeps unity.
        {"index 127", 0, {0, 8000, -8000}, {0, 0, 0}, kneeAt127, noShares, {8000, 4095, -1429}},
        // Cr clamps to -4096, index 128, gain 64: -2048 and 1461 x 64 / 128.
        {"index 128", 0, {8000, -9000, 8000}, {0, 0, 0}, kneeAt127, noShares, {-512, -2048, 730}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s;
        s.neutral = c.neutral;
        s.levelA = 0;
        putIdentityTone(s, 1990 + 2 * 90); // LEVEL_A 0, ISO set 2
        for (uint32_t k = 0; k < 3; ++k) putTableWord(s, 2982 + 2 * k, c.black[k]);
        ColourGraph g(9, s, [&c](int32_t, int32_t p) {
            return p == 0 ? c.in.y : p == 1 ? c.in.cr : c.in.cb;
        });
        int32_t mix[4], saturation[7];
        std::copy(c.mix, c.mix + 4, mix);
        std::copy(c.saturation, c.saturation + 7, saturation);
        g.colour.setCrossMix(mix);
        g.colour.setSaturation(saturation);
        g.colour.setParamSet(2);
        g.connect();
        ASSERT_EQ(g.colour.Start(0), 0);
        EXPECT_EQ(lineOf(g.colour, 0, 0), std::vector<int32_t>(9, c.out.y));
        EXPECT_EQ(lineOf(g.colour, 0, 1), std::vector<int32_t>(9, c.out.cr));
        EXPECT_EQ(lineOf(g.colour, 0, 2), std::vector<int32_t>(9, c.out.cb));
        EXPECT_EQ(g.colour.toneTable() != nullptr, c.neutral == 0);
    }
}

TEST(ColorSystem, LowPassFilters) {
    // NEUTRAL 1 and no colour: plane 0 is the filtered luminance. An
    // impulse of 1280 in column 6 of 13 and 640 in column 0; columns 0..3
    // and 9..12 are copied.
    const struct {
        int32_t choice;
        std::vector<int32_t> line;
    } cases[] = {
        // 9 taps: 1280 x (18, 21, 28, 21, 18) / 128, and 4 x 640 / 128 in
        // column 4.
        {0, {640, 0, 0, 0, 180 + 20, 210, 280, 210, 180, 0, 0, 0, 0}},
        // 7 taps: 1280 x (8, 13, 16, 13, 8) / 64; column 0 is out of reach.
        {1, {640, 0, 0, 0, 160, 260, 320, 260, 160, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        StageSettings s;
        s.neutral = 1;
        putTableWord(s, 8, c.choice);
        ColourGraph g(13, s, [](int32_t x, int32_t p) {
            return p != 0 ? 0 : x == 6 ? 1280 : x == 0 ? 640 : 0;
        });
        g.connect();
        ASSERT_EQ(g.colour.Start(0), 0);
        EXPECT_EQ(lineOf(g.colour, 0, 0), c.line) << c.choice;
    }
}

TEST(ColorSystem, Refusals) {
    const auto grey = [](int32_t, int32_t p) { return p == 0 ? 1000 : 0; };
    {
        StageSettings s;
        ColourGraph g(9, s, grey);
        ASSERT_EQ(g.colour.AddInput(&g.matrix), 0);
        EXPECT_EQ(g.colour.Start(0), 96);
    }
    for (int32_t levelA : {2, -2}) {
        StageSettings s;
        s.levelA = int16_t(levelA);
        ColourGraph g(9, s, grey);
        g.connect();
        EXPECT_EQ(g.colour.Start(0), 96) << levelA;
        EXPECT_EQ(g.colour.toneTable(), nullptr);
    }
    {
        // LEVEL_A 2 does not matter without the tone curve.
        StageSettings s;
        s.neutral = 1;
        s.levelA = 2;
        ColourGraph g(9, s, grey);
        g.connect();
        EXPECT_EQ(g.colour.Start(0), 0);
    }
}

// The colour line's lane sets, and JC1's line with its eight-column lanes
// in front, against the plain loop on hostile lines:
// every width up to a few groups of eight plus a tail, inputs at the 32-bit
// extremes (the sums wrap) and around the quotients' truncation, both
// clamps, black offsets, hue shares of both signs, and tone and saturation
// tables that take every entry a line can reach, both with and without
// the grading.
TEST(ColorSystem, ColourLineLanesMatchThePlainLoop) {
    const int32_t hostile[] = {INT32_MIN,     INT32_MIN + 1, -1000000, -604, -603, -513,
                               -512,          -511,          -1,       0,    1,    603,
                               604,           605,           2000,     8191, 8192, 1000000,
                               INT32_MAX - 1, INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    std::vector<int32_t> tone(8704), sat(256);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int32_t((i * 7919) % 65536) - 32768;
    for (size_t i = 0; i < sat.size(); ++i) sat[i] = int32_t((i * 37) % 256);
    // Gains at the ends of the range the 16-bit products take and just
    // beyond it, and tone entries past 16 bits (where the lanes must keep
    // the 32-bit sums).
    std::vector<int32_t> satEdge(256), satBeyond(256), toneWide(8704);
    const int32_t edgeGains[] = {-1023, 1023, 500, -7}, beyondGains[] = {-1024, 1023, 1024, 40000};
    for (size_t i = 0; i < 256; ++i) {
        satEdge[i] = edgeGains[i % 4];
        satBeyond[i] = beyondGains[i % 4];
    }
    for (size_t i = 0; i < toneWide.size(); ++i) toneWide[i] = 16 * tone[i] + int32_t(i % 16);
    const ColourLineConstants constants[] = {
        {0, 0, 0, hueSharesOf(0, 0, 0, 0), tone.data(), sat.data(), false},
        {4 * 25, 4 * -300, 4 * -10, hueSharesOf(-40, 16, -64, 32), tone.data(), sat.data(), false},
        {4 * -32768, 4 * 32767, 4 * 1000, hueSharesOf(32767, -32768, -32768, 32767), tone.data(),
         sat.data(), false},
        // Shares at -32768 and 32760, and one share of 32768.
        {4 * 25, 4 * -300, 4 * -10, hueSharesOf(0, 0, 4095, -4096), tone.data(), satEdge.data(),
         false},
        {0, 0, 0, hueSharesOf(0, 0, 4095, -4096), toneWide.data(), satEdge.data(), false},
        {4 * -7, 0, 4 * 3, hueSharesOf(1, 0, 4095, -4096), tone.data(), satEdge.data(), false},
        {0, 0, 0, hueSharesOf(-40, 16, -64, 32), tone.data(), satBeyond.data(), false},
    };
    // Grey lines (no colour differences) make the green sums whole
    // multiples of 604.
    bool grey = false;
    const auto value = [&](int32_t x, int32_t line) {
        if (grey && line > 0) return 0;
        return hostile[static_cast<size_t>((x * (2 * line + 1) + 5 * line) % kCount)];
    };
    for (ColourLineConstants k : constants) {
        // The narrow lanes where the constants allow them, as the stage
        // decides once it has its tables.
        k.narrow = narrowGrading(k.hue, k.sat);
        for (const bool graded : {false, true}) {
            for (const bool greyLines : {false, true}) {
                grey = greyLines;
                for (int32_t width = 1; width <= 3 * kCount; ++width) {
                    std::vector<int32_t> plain[3];
                    for (int32_t line = 0; line < 3; ++line)
                        for (int32_t x = 0; x < width; ++x) plain[line].push_back(value(x, line));
                    const std::vector<int32_t> input[3] = {plain[0], plain[1], plain[2]};
                    colourSystemLine(plain[0].data(), plain[1].data(), plain[2].data(), width, k,
                                     graded, KvLaneSet::Plain);
                    for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                        std::vector<int32_t> lanes[3] = {input[0], input[1], input[2]};
                        colourSystemLine(lanes[0].data(), lanes[1].data(), lanes[2].data(), width,
                                         k, graded, set);
                        for (int32_t line = 0; line < 3; ++line) {
                            ASSERT_EQ(lanes[line], plain[line])
                                << "graded " << graded << " grey " << grey << " width " << width
                                << " plane " << line << " set " << int(set);
                        }
                    }
                }
            }
        }
    }
}

// The colour system's low-pass filters, each lane set against the plain
// loop on every width up to a few groups of eight plus both ends, with
// samples at the 32-bit extremes so that the weighted sums wrap before
// they are divided.
TEST(ColorSystem, LowPassLineLanesMatchThePlainLoop) {
    const int32_t hostile[] = {INT32_MIN, INT32_MIN + 1, -1000000, -129, -128,     -1, 0, 1, 63,
                               64,        127,           128,      8191, INT32_MAX};
    for (const bool nineTaps : {false, true}) {
        for (int32_t width = 1; width <= 40; ++width) {
            std::vector<int32_t> line;
            for (int32_t x = 0; x < width; ++x) line.push_back(hostile[(x * 5 + x / 14) % 14]);
            std::vector<int32_t> plain(static_cast<size_t>(width), -7);
            lowPassLine(line.data(), plain.data(), width, nineTaps, KvLaneSet::Plain);
            for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                std::vector<int32_t> lanes(static_cast<size_t>(width), -7);
                lowPassLine(line.data(), lanes.data(), width, nineTaps, set);
                ASSERT_EQ(lanes, plain)
                    << "nine taps " << nineTaps << " width " << width << " set " << int(set);
            }
        }
    }
}

} // namespace
} // namespace older_tests
