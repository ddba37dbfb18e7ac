// The luminance stages: the YMIX mix worked by hand, YMain's detail gain
// table and luminance tone curve at their segment edges, the detail sum
// with its smoothed gain index, the neutral and aperture-correction-off
// paths, the saturated-colour step with its shift counts, and the
// refusals; the YMIX and YMain line lanes against their plain loops.
#include "JC1/jc1LuminanceStages.h"
#include "laneSets.h"
#include "olderStageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

constexpr uint32_t kRow = 208;        // the ApcParamRow of LEVEL_B 0
constexpr uint32_t kLevelRow = 36;    // the level row of LEVEL_B 0
constexpr uint32_t kCurveSet2 = 1028; // LumaCurveRecord of LEVEL_A 0, ISO set 2
constexpr uint32_t kSaturated = 3002; // saturated-colour values of LEVEL_A 0

using PlaneValue = std::function<int32_t(int32_t x, int32_t line, int32_t plane)>;

TEST(LuminanceStages, YMixWorkedByHand) {
    StageSettings s;
    s.levelB = 0;
    putTableWord(s, kLevelRow + 8, 4);  // c
    putTableWord(s, kLevelRow + 10, 2); // b
    putTableWord(s, 2980, 11);          // black 11: z = (11 / 2) x 8 = 40
    const std::vector<int32_t> detail = {-160, -81, 0, 80, 160};
    FixedLines hor(kKindHorLpf, 5, 1, [](int32_t x, int32_t, int32_t) { return 1000 + x; });
    FixedLines body(kKindAFilterBody, 5, 1,
                    [detail](int32_t x, int32_t, int32_t) { return detail[size_t(x)]; });
    FixedLines vh(kKindVHInterp, 5, 4, [](int32_t x, int32_t, int32_t p) {
        return p == 0 ? 100 * x : p == 3 ? 50 : 7;
    });
    CRamenToYMixComp mix("Ramen to YMIX", 5, 1, 4, s);
    mix.setWeights(64, 128, 64);
    for (CComponent *in : {static_cast<CComponent *>(&hor), static_cast<CComponent *>(&body),
                           static_cast<CComponent *>(&vh)})
        ASSERT_EQ(mix.AddInput(in), 0);
    ASSERT_EQ(mix.Start(0), 0);
    // Plane 1 = H + 4 A / 8 (truncated: -40.5 gives -40); plane 0 = (128
    // (plane 1 - 2 A / 8) + 64 S(P0) + 64 S(P3)) / 256 - 40, the ends of S
    // four times the centre.
    EXPECT_EQ(lineOf(mix, 0, 1), (std::vector<int32_t>{920, 961, 1002, 1043, 1084}));
    EXPECT_EQ(lineOf(mix, 0, 0), (std::vector<int32_t>{490, 600, 711, 821, 932}));

    StageSettings refused = s;
    refused.levelB = 2;
    CRamenToYMixComp noRow("Ramen to YMIX", 5, 1, 4, refused);
    ASSERT_EQ(noRow.AddInput(&hor), 0);
    ASSERT_EQ(noRow.AddInput(&body), 0);
    ASSERT_EQ(noRow.AddInput(&vh), 0);
    EXPECT_EQ(noRow.Start(0), 96);
    CRamenToYMixComp noVh("Ramen to YMIX", 5, 1, 4, s);
    ASSERT_EQ(noVh.AddInput(&hor), 0);
    ASSERT_EQ(noVh.AddInput(&body), 0);
    EXPECT_EQ(noVh.Start(0), 96);
}

TEST(LuminanceStages, YMixProductsWrapTo32BitsBeforeTheyAreDivided) {
    // Plane 1 = H + c x A / 8 with H 1000 and c read unsigned: the product
    // wraps to 32 bits, then divides toward zero.
    struct Case {
        int32_t c, a, plane1;
    } cases[] = {
        {4, -160, 920},
        {-1, 0x10000, 1000 - 8192},             // 65535 x 65536 = 0xFFFF0000 = -65536, / 8
        {-32768, 0x20000, 1000},                // 32768 x 2^17 = 2^32 wraps to 0
        {3, 0x7FFFFFFF, 1000 + 0x7FFFFFFD / 8}, // 0x17FFFFFFD wraps to 0x7FFFFFFD
        {2, -0x7FFFFFFF - 1, 1000},             // -2^32 wraps to 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << " x " << c.a);
        StageSettings s;
        s.levelB = 0;
        putTableWord(s, kLevelRow + 8, c.c);
        FixedLines hor(kKindHorLpf, 3, 1, [](int32_t, int32_t, int32_t) { return 1000; });
        FixedLines body(kKindAFilterBody, 3, 1, [&c](int32_t, int32_t, int32_t) { return c.a; });
        FixedLines vh(kKindVHInterp, 3, 4, [](int32_t, int32_t, int32_t) { return 0; });
        CRamenToYMixComp mix("Ramen to YMIX", 3, 1, 4, s);
        for (CComponent *in : {static_cast<CComponent *>(&hor), static_cast<CComponent *>(&body),
                               static_cast<CComponent *>(&vh)})
            ASSERT_EQ(mix.AddInput(in), 0);
        ASSERT_EQ(mix.Start(0), 0);
        EXPECT_EQ(lineOf(mix, 0, 1), std::vector<int32_t>(3, c.plane1));
    }
}

// The inputs of YMain served as fixed lines: the YMIX luminance, the five
// detail planes (H-APC 0 and 1, R-, V-, A-APC) and the colour differences.
struct YMainGraph {
    YMainGraph(int32_t width, const StageSettings &given, const PlaneValue &luma,
               const PlaneValue &detail, const PlaneValue &colour, int16_t plainLuma = 0,
               bool withColour = true, bool withHApc = true)
        : settings(given), hApc(kKindHApc, width, 2, detail), rApc(kKindRApc, width, 1, detail),
          vApc(kKindVApc, width, 1, detail), aApc(kKindAApc, width, 1, detail),
          yMix(kKindYMix, width, 2, luma), colourSystem(kKindColourSystem, width, 3, colour),
          yMain("YMain Procs", width, 1, 4, plainLuma, settings) {
        if (withHApc) {
            EXPECT_EQ(yMain.AddInput(&hApc), 0);
        }
        for (CComponent *in : {static_cast<CComponent *>(&rApc), static_cast<CComponent *>(&vApc),
                               static_cast<CComponent *>(&aApc), static_cast<CComponent *>(&yMix)})
            EXPECT_EQ(yMain.AddInput(in), 0);
        if (withColour) {
            EXPECT_EQ(yMain.AddInput(&colourSystem), 0);
        }
        yMain.setParamSet(2);
    }
    StageSettings settings;
    FixedLines hApc, rApc, vApc, aApc, yMix, colourSystem;
    CYMainComp yMain;
};

const PlaneValue kZero = [](int32_t, int32_t, int32_t) { return 0; };

// LEVEL_B 0 and LEVEL_A 0 with the gain-curve and negative-detail codes.
StageSettings yMainSettings(int32_t rise, int32_t fall, int32_t end, int32_t negC = 0,
                            int32_t negD = 1) {
    StageSettings s;
    s.levelB = 0;
    s.levelA = 0;
    putTableWord(s, kRow + 102, rise);
    putTableWord(s, kRow + 104, fall);
    putTableWord(s, kRow + 106, end);
    putTableWord(s, kRow + 110, negC);
    putTableWord(s, kRow + 112, negD);
    return s;
}

// A luminance curve of x + 32 e over the whole range.
void putLinearCurve(StageSettings &s, int32_t e) {
    putTableWord(s, kCurveSet2, 2047); // s0: the first segment reaches 8188
    putTableWord(s, kCurveSet2 + 2, e);
    putTableWord(s, kCurveSet2 + 4, 64);
    putTableWord(s, kCurveSet2 + 54, e); // s27, s28: the last segment from 0
    putTableWord(s, kCurveSet2 + 56, 64);
}

TEST(LuminanceStages, DetailGainTable) {
    struct Case {
        int32_t rise, fall, end, plateau;
        std::vector<std::pair<int32_t, int32_t>> entries;
    } cases[] = {
        {1,
         1,
         0,
         8,
         {{0, 0}, {1, 64}, {2, 128}, {1015, 128}, {1016, 128}, {1017, 112}, {1023, 16}}},
        {0, 0, 1, 10, {{0, 160}, {1022, 160}, {1023, 0}}},
        {3, 3, 7, 8, {{5, 80}, {959, 128}, {960, 128}, {961, 124}, {991, 4}, {992, 0}, {1023, 0}}},
        {2, 2, 0, 7, {{2, 64}, {3, 112}, {1010, 112}, {1011, 104}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rise << c.fall << c.end);
        StageSettings s = yMainSettings(c.rise, c.fall, c.end);
        s.neutral = 1;
        YMainGraph g(4, s, kZero, kZero, kZero);
        g.yMain.setApcGainMax(c.plateau);
        ASSERT_EQ(g.yMain.Start(0), 0);
        ASSERT_NE(g.yMain.gainTable(), nullptr);
        for (const auto &e : c.entries)
            EXPECT_EQ(g.yMain.gainTable()[e.first], e.second) << e.first;
    }
    for (const auto &codes : {std::array<int32_t, 3>{4, 0, 0}, std::array<int32_t, 3>{0, 4, 0},
                              std::array<int32_t, 3>{0, 0, 8}}) {
        StageSettings s = yMainSettings(codes[0], codes[1], codes[2]);
        s.neutral = 1;
        YMainGraph g(4, s, kZero, kZero, kZero);
        EXPECT_EQ(g.yMain.Start(0), 96);
    }
}

TEST(LuminanceStages, ToneCurveSegments) {
    StageSettings s = yMainSettings(0, 0, 0);
    const std::pair<uint32_t, int32_t> record[] = {
        {0, 100},                                                // s0: 4 s0 = 400
        {1, 2},     {2, 64},   {3, 0},     {4, 0},      {5, 0},  // x + 64
        {6, 10},    {7, 0},    {8, 512},   {9, 0},      {10, 0}, // m^2 / 64 + 320
        {11, 100},  {12, -64}, {13, 0},    {14, 2},     {15, 1}, // floor(-m / 16) + 3200
        {16, 300},                                               // 9600, clamped
        {21, 0},    {22, 0},   {23, -512},                       // -m^2 / 64, clamped
        {26, 1000}, {27, 0},   {28, 0},    {29, 32767},          // a product past 32 bits:
    };
    for (const auto &w : record) putTableWord(s, kCurveSet2 + 2 * w.first, w.second);
    YMainGraph g(4, s, kZero, kZero, kZero);
    ASSERT_EQ(g.yMain.Start(0), 0);
    const uint16_t *t = g.yMain.toneTable();
    ASSERT_NE(t, nullptr);
    const std::pair<int32_t, int32_t> entries[] = {
        {0, 64},      {399, 463},   {400, 320},   {408, 321},   {1007, 6077}, {1008, 3200},
        {1009, 3199}, {1024, 3199}, {1025, 3198}, {1919, 3143}, {1920, 8191}, {3311, 8191},
        {3312, 0},    {3400, 0},    {4000, 0},    {4016, 255},  {8191, 296},
    };
    // Entry 8191: 32767 x 4191 x 4191 = 575535348927 wraps to 9731263 before
    // the division by 512 (19006), then >> 6 gives 296.
    for (const auto &e : entries) EXPECT_EQ(t[e.first], e.second) << e.first;

    // The plain path takes the identity whatever the record holds.
    YMainGraph plain(4, s, kZero, kZero, kZero, 1);
    ASSERT_EQ(plain.yMain.Start(0), 0);
    EXPECT_EQ(plain.yMain.toneTable()[5000], 5000);
    // An ISO set beyond the five has no record.
    YMainGraph noSet(4, s, kZero, kZero, kZero);
    noSet.yMain.setParamSet(5);
    EXPECT_EQ(noSet.yMain.Start(0), 96);
}

TEST(LuminanceStages, DetailSumWithSmoothedGainIndex) {
    // Gain 16 x index (128 = 1.0), so a detail sum of 8 adds the index;
    // line 1 carries the negative sum, scaled by 128 / 1024.
    StageSettings s = yMainSettings(3, 0, 0, 0, 1);
    YMainGraph g(
        8, s, [](int32_t x, int32_t, int32_t) { return 6400 * x; },
        [](int32_t, int32_t line, int32_t plane) {
            const int32_t v = plane == 1 ? 4 : 1; // H-APC 1 + 4, the other three 1
            return line == 0 ? v : -v;
        },
        kZero, 1);
    g.yMain.setApcGainMax(2000);
    ASSERT_EQ(g.yMain.Start(0), 0);
    // Gain index Y / 64 at columns 0, 1 and from W-3 on (the last column
    // as the one before it), the five-column smoothing / 512 between.
    EXPECT_EQ(lineOf(g.yMain, 0, 0),
              (std::vector<int32_t>{0, 812, 1625, 2437, 3250, 4062, 4875, 5687}));
    ASSERT_EQ(g.yMain.RequestLine(1), 0);
    EXPECT_EQ(lineOf(g.yMain, 0, 0),
              (std::vector<int32_t>{0, 798, 1596, 2395, 3193, 3992, 4790, 5589}));
}

TEST(LuminanceStages, NeutralAndApertureCorrectionOff) {
    const std::vector<int32_t> luma = {-16, 7, 8000, 70000};
    const PlaneValue lumaLine = [luma](int32_t x, int32_t, int32_t) { return luma[size_t(x)]; };
    const PlaneValue detail = [](int32_t, int32_t, int32_t) { return 5000; };
    // NEUTRAL: Y / 8 clamped, no tone curve and no colour step (so neither
    // LEVEL_A nor the colour input is needed).
    StageSettings neutral = yMainSettings(1, 1, 0);
    neutral.neutral = 1;
    neutral.levelA = 2;
    YMainGraph n(4, neutral, lumaLine, detail, kZero, 0, false);
    n.yMain.setApcGainMax(8);
    ASSERT_EQ(n.yMain.Start(0), 0);
    EXPECT_EQ(lineOf(n.yMain, 0, 0), (std::vector<int32_t>{0, 0, 1000, 8191}));
    // Aperture correction off: the same division, then the tone curve.
    StageSettings off = yMainSettings(1, 1, 0);
    putLinearCurve(off, 10);
    YMainGraph o(4, off, lumaLine, detail, kZero);
    o.yMain.setApcGainMax(8);
    o.yMain.setApcOff(1);
    ASSERT_EQ(o.yMain.Start(0), 0);
    EXPECT_EQ(lineOf(o.yMain, 0, 0), (std::vector<int32_t>{320, 320, 1320, 8191}));
}

TEST(LuminanceStages, SaturatedColours) {
    struct Case {
        const char *what;
        int32_t p[6];
        int32_t cr, cb, y, expected;
    } cases[] = {
        {"l 64, m 10, threshold 64", {4, 3, 1, 1, 0, 2}, 164, 1064, 5000, 2969},
        {"below the threshold", {4, 3, 1, 1, 0, 2}, -500, -500, 5000, 5000},
        {"shift counts 31 and 0 (mod 32), m negated, threshold wraps to 0",
         {4, 4, 1, 35, 1, 0},
         100,
         50,
         1000,
         1125},
        {"all four 0: unchanged; threshold shift 32 is 0",
         {0, 0, 0, 0, 0, 33},
         5000,
         5000,
         777,
         777},
        {"threshold 1 << 31 is negative: Cr - t wraps to INT32_MIN, no excess",
         {0, 0, 1, 1, 0, 27},
         0,
         0,
         4000,
         4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = yMainSettings(1, 1, 0);
        putLinearCurve(s, 0);
        for (uint32_t k = 0; k < 6; ++k) putTableWord(s, kSaturated + 2 * k, c.p[k]);
        YMainGraph g(
            4, s, [&c](int32_t, int32_t, int32_t) { return 8 * c.y; }, kZero,
            [&c](int32_t, int32_t, int32_t plane) { return plane == 1 ? c.cr : c.cb; });
        g.yMain.setApcOff(1);
        ASSERT_EQ(g.yMain.Start(0), 0);
        EXPECT_EQ(lineOf(g.yMain, 0, 0), std::vector<int32_t>(4, c.expected));
    }
}

TEST(LuminanceStages, YMainRefusals) {
    struct Case {
        const char *what;
        int32_t levelA, levelB, neutral, negD;
        bool colour, hApc;
        int32_t expected;
    } cases[] = {
        {"LEVEL_A without a curve", 2, 0, 0, 1, true, true, 96},
        {"LEVEL_A unused under NEUTRAL", 2, 0, 1, 1, true, true, 0},
        {"no colour-system input", 0, 0, 0, 1, false, true, 96},
        {"colour input unused under NEUTRAL", 0, 0, 1, 1, false, true, 0},
        {"negative-detail code 3 with code 0", 0, 0, 0, 3, true, true, 96},
        {"LEVEL_B without a row", 0, 2, 0, 1, true, true, 96},
        {"no H-APC input, even under NEUTRAL", 0, 0, 1, 1, true, false, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = yMainSettings(1, 1, 0, 0, c.negD);
        s.levelA = int16_t(c.levelA);
        s.levelB = int16_t(c.levelB);
        s.neutral = int16_t(c.neutral);
        YMainGraph g(4, s, kZero, kZero, kZero, 0, c.colour, c.hApc);
        EXPECT_EQ(g.yMain.Start(0), c.expected);
    }
}

// The YMIX line, vector lanes against the plain loop on hostile lines of
// every width up to a few groups of eight plus the end columns, each lane set: samples at
// the 32-bit extremes so that the detail shares, the three-tap sums and
// the weighted mix wrap before their divisions, weights of both signs and
// black offsets beyond 32 bits.
TEST(LuminanceStages, YMixLineLanesMatchThePlainLoop) {
    const int32_t hostile[] = {
        INT32_MIN, INT32_MIN + 1, -1000000, -65536, -257,  -256,    -255,     -9, -8, -1, 0, 1, 7,
        8,         255,           256,      8191,   65535, 1 << 28, INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    const YMixWeights weights[] = {
        {0, 0, 0, 0, 0, 0},
        {128, 64, 200, 14, 14, 8 * 100},
        {65535, 65535, -32768, 32767, -32768, -8 * 16384},
        {1, 65535, 32767, -1, 32767, (int64_t(1) << 33) + 5},
    };
    for (const YMixWeights &k : weights) {
        for (int32_t width = 1; width <= 3 * kCount; ++width) {
            std::vector<int32_t> in[4];
            for (int32_t line = 0; line < 4; ++line)
                for (int32_t x = 0; x < width; ++x)
                    in[line].push_back(
                        hostile[static_cast<size_t>((x * (2 * line + 1) + 3 * line) % kCount)]);
            std::vector<int32_t> plain[2];
            for (int32_t k2 = 0; k2 < 2; ++k2) plain[k2].assign(static_cast<size_t>(width), 0);
            const YMixRows plainRows = {in[0].data(), in[1].data(),    in[2].data(),
                                        in[3].data(), plain[0].data(), plain[1].data(),
                                        nullptr};
            yMixLine(plainRows, k, width, KvLaneSet::Plain);
            for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                std::vector<int32_t> lanes[2] = {std::vector<int32_t>(plain[0].size(), 0),
                                                 std::vector<int32_t>(plain[1].size(), 0)};
                const YMixRows laneRows = {in[0].data(), in[1].data(),    in[2].data(),
                                           in[3].data(), lanes[0].data(), lanes[1].data(),
                                           nullptr};
                yMixLine(laneRows, k, width, set);
                ASSERT_EQ(lanes[0], plain[0])
                    << "mix, set " << int(set) << " width " << width << " main " << k.main;
                ASSERT_EQ(lanes[1], plain[1])
                    << "detail, set " << int(set) << " width " << width << " share " << k.share;
            }
        }
    }
}

// YMain's line kernels, vector lanes against the plain loop on hostile
// lines: every width up to a few groups of eight plus a tail, each lane set (the two and
// three edge columns with their own gain index), inputs at the 32-bit
// extremes so that the detail sum, its products and the smoothed index
// wrap, gains and tones over the whole 16-bit range, negative-detail
// factors of none and of the largest codes, and saturated-colour factors
// of both signs around thresholds at either end.
TEST(LuminanceStages, YMainLineLanesMatchThePlainLoop) {
    const int32_t hostile[] = {INT32_MIN, INT32_MIN + 1,
                               -1000000,  -65536,
                               -513,      -512,
                               -511,      -8,
                               -1,        0,
                               1,         7,
                               8,         511,
                               512,       8191,
                               8192,      65535,
                               1 << 20,   INT32_MAX - 7,
                               INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    const auto value = [&](int32_t x, int32_t line) {
        return hostile[static_cast<size_t>((x * (2 * line + 1) + 3 * line) % kCount)];
    };
    std::vector<uint16_t> gain(1024), tone(8192);
    for (size_t i = 0; i < gain.size(); ++i) gain[i] = uint16_t((i * 40503u) % 65536u);
    gain[0] = 65535, gain[1023] = 65535;
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = uint16_t((i * 7919u) % 65536u);
    struct Case {
        int32_t negativeFactor, l, m, t;
        bool lowerSaturated;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false},
        {576, 524312, -524312, INT32_MIN, true},
        {768, 40, 80, 32, true},
        {128, 8, -8, INT32_MAX, true},
    };
    for (const Case &c : cases) {
        for (int32_t width = 1; width <= 3 * kCount; ++width) {
            std::vector<int32_t> lines[8];
            for (int32_t line = 0; line < 8; ++line)
                for (int32_t x = 0; x < width; ++x) lines[line].push_back(value(x, line));
            const YMainDetailInputs detail = {lines[0].data(), lines[1].data(),  lines[2].data(),
                                              lines[3].data(), lines[4].data(),  lines[5].data(),
                                              gain.data(),     c.negativeFactor, nullptr};
            const YMainToneInputs toneIn = {tone.data(), lines[6].data(), lines[7].data(), c.l, c.m,
                                            c.t,         c.lowerSaturated};
            std::vector<int32_t> plain(static_cast<size_t>(width));
            yMainDetailLine(detail, plain.data(), width, KvLaneSet::Plain);
            const std::vector<int32_t> plainDetail = plain;
            yMainToneLine(toneIn, plain.data(), width, KvLaneSet::Plain);
            for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                std::vector<int32_t> lanes(plain.size());
                yMainDetailLine(detail, lanes.data(), width, set);
                ASSERT_EQ(lanes, plainDetail) << "detail, set " << int(set) << " width " << width;
                yMainToneLine(toneIn, lanes.data(), width, set);
                ASSERT_EQ(lanes, plain)
                    << "tone, set " << int(set) << " width " << width << " t " << c.t;
            }
        }
    }
}

// The detail gain's rule made beside every table the codes make (plateaus
// beyond 16 bits, negative ones and 0 among them) follows the table, and
// the detail lanes by the rule give the plain loop's lookups on smoothed
// luminance over the whole index range and beyond it.
TEST(LuminanceStages, DetailGainRuleGivesTheLookupValues) {
    std::vector<int32_t> lines[6];
    constexpr int32_t kWidth = 1100;
    for (int32_t x = 0; x < kWidth; ++x) {
        // A luminance ramp whose smoothed index is x - 8 (every index from
        // below 0 to past 1023), details of both signs.
        lines[0].push_back(64 * (x - 8));
        for (int32_t k = 1; k < 6; ++k) lines[k].push_back((x * 37 * k) % 4001 - 2000);
    }
    for (int32_t rise = 0; rise < 4; ++rise) {
        for (int32_t fall = 0; fall < 4; ++fall) {
            for (int32_t end = 0; end < 8; ++end) {
                for (const int32_t plateau : {0, 7, 1001, 4999, -3, 32767}) {
                    SCOPED_TRACE(testing::Message()
                                 << "codes " << rise << fall << end << ", plateau " << plateau);
                    StageSettings s = yMainSettings(rise, fall, end);
                    s.neutral = 1;
                    YMainGraph g(4, s, kZero, kZero, kZero);
                    g.yMain.setApcGainMax(plateau);
                    ASSERT_EQ(g.yMain.Start(0), 0);
                    ASSERT_TRUE(g.yMain.gainRule().exact);
                    YMainDetailInputs detail = {
                        lines[0].data(), lines[1].data(), lines[2].data(),     lines[3].data(),
                        lines[4].data(), lines[5].data(), g.yMain.gainTable(), 576,
                        nullptr};
                    std::vector<int32_t> plain(kWidth), lanes(kWidth);
                    yMainDetailLine(detail, plain.data(), kWidth, KvLaneSet::Plain);
                    detail.gainRule = &g.yMain.gainRule();
                    for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                        yMainDetailLine(detail, lanes.data(), kWidth, set);
                        ASSERT_EQ(lanes, plain) << int(set);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace older_tests
