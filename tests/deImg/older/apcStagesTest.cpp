// The aperture-correction stages: the coring tables at their knees and
// edges, the odd-symmetric lookup and its lanes against its plain loop,
// each stage's band-pass worked by hand on a bright line or column through
// an identity table, and the refusals.
#include "JC1/jc1ApcStages.h"
#include "laneSets.h"
#include "olderStageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace older_tests {
namespace apc_stages_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

constexpr uint32_t kRow = 208; // the ApcParamRow of LEVEL_B 0

void putCurve(StageSettings &s, uint32_t byte, const ApcCurveParams &curve) {
    const int32_t v[8] = {curve.kneeA,  curve.kneeB,   curve.slope1,  curve.slope2,
                          curve.slope3, curve.offset1, curve.offset2, curve.offset3};
    for (uint32_t k = 0; k < 8; ++k) putTableWord(s, kRow + byte + 2 * k, v[k]);
}

// Slope 0.5 up to a knee past the table: T[k] = k + 8 x offset.
ApcCurveParams identity(int32_t entries, int32_t offset = 0) {
    return {entries / 4, entries / 4, 1, 0, 0, offset, 0, 0};
}

// LEVEL_B 0 with the row's checks passing and identity tables everywhere.
StageSettings apcSettings() {
    StageSettings s;
    s.levelB = 0;
    putTableWord(s, kRow + 4, 32);
    putTableWord(s, kRow + 8, 6);
    for (uint32_t byte : {20u, 36u, 52u, 68u}) putCurve(s, byte, identity(8192));
    putCurve(s, 84, identity(16384));
    return s;
}

TEST(ApcStages, CoringTableSegments) {
    struct Case {
        const char *what;
        ApcCurveParams curve;
        std::vector<std::pair<int32_t, int32_t>> entries;
    } cases[] = {
        {"three segments, each later one rewriting its first entry",
         {2, 4, 5, 1, 9, 1, 2, 3},
         {{0, 8}, {7, 22}, {8, 24}, {15, 31}, {16, 24}, {8191, 87}}},
        {"both knees 0: all from the third segment",
         {0, 0, 5, 5, 5, 7, 8, 1},
         {{0, 8}, {2048, 16}}},
        {"negative knees: all from the third segment", {-3, -1, 5, 5, 5, 1, 2, 3}, {{0, 24}}},
        {"a knee past the table: all from the first",
         {5000, 6000, 1, 5, 5, 0, 9, 9},
         {{100, 100}, {8191, 8191}}},
        {"values negative in 16 bits become 0; slope code 12 is 0",
         {1, 1, 3, 3, 12, 5000, 0, -1},
         {{0, 0}, {3, 0}, {4, 0}, {8191, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> table(8192, -1);
        BuildApcLut(c.curve, table.data(), 8192);
        for (const auto &e : c.entries) EXPECT_EQ(table[size_t(e.first)], e.second) << e.first;
        EXPECT_EQ(std::count(table.begin(), table.end(), int16_t(-1)), 0);
    }
}

TEST(ApcStages, OddSymmetricLookupThroughAApc) {
    // T[k] = 16 + k / 256; divisor 16, 16384 entries.
    StageSettings s = apcSettings();
    putCurve(s, 84, {0, 0, 5, 5, 5, 0, 0, 2});
    const std::vector<int32_t> in = {0, 15, -15, -4096, 16 * 16383 * 2, -1600000, INT32_MIN};
    FixedLines body(kKindAFilterBody, 7, 1,
                    [&in](int32_t x, int32_t, int32_t) { return in[size_t(x)]; });
    CAApcComp a("A-APC Procs", 7, 1, 4, s);
    ASSERT_EQ(a.AddInput(&body), 0);
    ASSERT_EQ(a.Start(0), 0);
    // A detail of 0 takes T[0], whatever its sign before the division.
    EXPECT_EQ(lineOf(a, 0, 0), (std::vector<int32_t>{16, 16, 16, -17, 79, -79, -79}));

    // The input is required even when the stage is idle.
    CAApcComp alone("A-APC Procs", 7, 1, 4, s);
    alone.setApcOff(1);
    EXPECT_EQ(alone.Start(0), 96);
}

// The lookup's lanes of every set against its plain loop: details at the
// ends of 32 bits, random over them, and small ones that leave whole runs
// of lanes at 0 beside lone ones that are not; divisors that are powers of
// two (lanes) and one that is not (which the stages' rule gives the plain
// loop), tables of both sizes, at widths around the lanes' four and eight.
TEST(ApcStages, LookupLanesMatchThePlainLoop) {
    std::mt19937 random(16);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-300000, 300000),
        small(-40, 40);
    std::vector<int16_t> table(16384);
    for (int16_t &v : table) v = int16_t(any(random));
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, -16 * 16383, 16 * 16384};
    for (int32_t w : {1, 3, 4, 5, 8, 9, 12, 33}) {
        for (int32_t pattern = 0; pattern < 4; ++pattern) {
            std::vector<int32_t> in;
            for (int32_t x = 0; x < w; ++x)
                in.push_back(pattern == 0   ? extremes[size_t(x) % 7]
                             : pattern == 1 ? any(random)
                             : pattern == 2 ? near(random)
                                            : small(random) / (x % 11 == 6 ? 1 : 3));
            for (const int32_t divisor : {1, 2, 8, 16, 3}) {
                for (const int32_t n : {16384, 1024}) {
                    SCOPED_TRACE(testing::Message() << "width " << w << ", pattern " << pattern
                                                    << ", divisor " << divisor << ", n " << n);
                    std::vector<int32_t> plain(size_t(w), 5);
                    ApplyApcLut(w, table.data(), in.data(), plain.data(), divisor, n,
                                KvLaneSet::Plain);
                    for (const KvLaneSet each : testing_support::vectorLaneSets()) {
                        SCOPED_TRACE(int(each));
                        const KvLaneSet set = lanesDivide(divisor) ? each : KvLaneSet::Plain;
                        std::vector<int32_t> lanes(size_t(w), 5);
                        ApplyApcLut(w, table.data(), in.data(), lanes.data(), divisor, n, set);
                        EXPECT_EQ(lanes, plain);
                        // In place, as the stages call it.
                        std::vector<int32_t> inPlace = in;
                        ApplyApcLut(w, table.data(), inPlace.data(), inPlace.data(), divisor, n,
                                    set);
                        EXPECT_EQ(inPlace, plain);
                    }
                }
            }
        }
    }
}

// The curve's arithmetic against the table it was made beside: every table
// BuildApcLut makes follows its rule (knees inside, at and beyond the
// table, negative offsets, values that wrap in 16 bits, slope codes without
// a slope), and the rule's line gives the lookup's values in every lane set
// on details at the ends of 32 bits, random ones and ones near the knees;
// a table with one entry off keeps its lookups.
TEST(ApcStages, CurveRuleGivesTheLookupValues) {
    std::mt19937 random(90);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), word(-32768, 32767),
        knee(-8, 4200), code(-1, 13), small(-40000, 40000);
    std::vector<ApcCurveParams> curves = {{2, 4, 5, 1, 9, 1, 2, 3},
                                          {0, 0, 5, 5, 5, 7, 8, 1},
                                          {-3, -1, 5, 5, 5, 1, 2, 3},
                                          {5000, 6000, 1, 5, 5, 0, 9, 9},
                                          {1, 1, 3, 3, 12, 5000, 0, -1},
                                          {300, 100, 11, 0, 11, 4000, -7, 4095},
                                          {4096, 4096, 11, 11, 11, 32767, 32767, 32767},
                                          {2048, 3000, 11, 9, 7, -32768, -20, 12}};
    for (int32_t i = 0; i < 24; ++i)
        curves.push_back({knee(random), knee(random), code(random), code(random), code(random),
                          word(random) / (i % 3 == 0 ? 1 : 64), word(random) / 64, word(random)});
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, -16 * 16383, 16 * 16384};
    bool direct = false, wrapping = false;
    for (const ApcCurveParams &curve : curves) {
        for (const int32_t n : {8192, 16384}) {
            SCOPED_TRACE(testing::Message() << "knees " << curve.kneeA << ", " << curve.kneeB
                                            << ", offset " << curve.offset1 << ", n " << n);
            std::vector<int16_t> table(static_cast<size_t>(n));
            BuildApcLut(curve, table.data(), n);
            const ApcCurveRule rule = apcCurveRule(curve, table.data(), n);
            ASSERT_TRUE(rule.exact);
            (rule.direct ? direct : wrapping) = true;
            std::vector<int32_t> in;
            for (int32_t x = 0; x < 61; ++x) {
                const int32_t k = x % 2 ? 4 * curve.kneeA : 4 * curve.kneeB;
                in.push_back(x < 7        ? extremes[x]
                             : x % 5 == 0 ? any(random)
                             : x % 5 == 1 ? 16 * (k + x % 3 - 1) * (x % 4 == 1 ? -1 : 1)
                                          : small(random));
            }
            for (const int32_t divisor : {16, 2, 1, 3}) {
                for (const int32_t w : {61, 9, 4}) {
                    SCOPED_TRACE(testing::Message() << "divisor " << divisor << ", width " << w);
                    std::vector<int32_t> lookup(size_t(w), 5), plain(size_t(w), 5);
                    ApplyApcLut(w, table.data(), in.data(), lookup.data(), divisor, n,
                                KvLaneSet::Plain);
                    applyApcCurve(w, rule, in.data(), plain.data(), divisor, n, KvLaneSet::Plain);
                    EXPECT_EQ(plain, lookup);
                    for (const KvLaneSet each : testing_support::vectorLaneSets()) {
                        SCOPED_TRACE(int(each));
                        const KvLaneSet set = lanesDivide(divisor) ? each : KvLaneSet::Plain;
                        std::vector<int32_t> inPlace(in.begin(), in.begin() + w);
                        applyApcCurve(w, rule, inPlace.data(), inPlace.data(), divisor, n, set);
                        EXPECT_EQ(inPlace, lookup);
                    }
                }
            }
            table[size_t(n) / 2] = int16_t(table[size_t(n) / 2] + 1);
            EXPECT_FALSE(apcCurveRule(curve, table.data(), n).exact);
        }
    }
    EXPECT_TRUE(direct && wrapping);
}

TEST(ApcStages, HorizontalBandPasses) {
    // YMIX plane 1: one bright column (6400 at x = 6) in a line of 13.
    StageSettings s = apcSettings();
    putCurve(s, 20, identity(8192, 3)); // plane 0: T[k] = k + 24
    FixedLines ymix(kKindYMix, 13, 2, [](int32_t x, int32_t, int32_t plane) {
        return plane == 0 ? 99 : x == 6 ? 6400 : 0; // plane 0 is not read
    });
    CHApcComp h("H-APC Procs", 13, 1, 4, s);
    ASSERT_EQ(h.AddInput(&ymix), 0);
    ASSERT_EQ(h.Start(0), 0);
    std::vector<int32_t> plane0(13, 24);
    plane0[4] = plane0[8] = -(100 + 24);
    plane0[6] = 200 + 24;
    EXPECT_EQ(lineOf(h, 0, 0), plane0);
    EXPECT_EQ(lineOf(h, 0, 1),
              (std::vector<int32_t>{0, 0, 0, 25, -100, -25, 200, -25, -100, 25, 0, 0, 0}));

    struct Refusal {
        const char *what;
        int32_t check, levelB, neutral, apcOff;
        bool input;
        int32_t expected;
    } refusals[] = {
        {"row byte 4 not 32", 31, 0, 0, 0, true, 1},
        {"idle with aperture correction off", 31, 0, 0, 1, true, 0},
        {"idle with NEUTRAL", 31, 0, 1, 0, true, 0},
        {"no YMIX input", 32, 0, 0, 0, false, 96},
        {"LEVEL_B without a row", 32, 2, 0, 0, true, 96},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        StageSettings t = apcSettings();
        putTableWord(t, kRow + 4, r.check);
        t.levelB = int16_t(r.levelB);
        t.neutral = int16_t(r.neutral);
        CHApcComp stage("H-APC Procs", 13, 1, 4, t);
        stage.setApcOff(r.apcOff);
        if (r.input) {
            ASSERT_EQ(stage.AddInput(&ymix), 0);
        }
        EXPECT_EQ(stage.Start(0), r.expected);
    }
}

// H-APC's band-passes, vector lanes against the plain loop on hostile
// lines of every width up to a few groups of four plus the ends: samples
// within the lanes' exact range up to its bounds, samples at the 32-bit
// extremes (the narrow pass wraps before it divides, the wide one divides
// first), and a tame line with one such sample among its neighbours.
TEST(ApcStages, HorizontalBandPassLanesMatchThePlainLoop) {
    constexpr int32_t kReach = 1 << 26;
    const int32_t tame[] = {-kReach, -kReach + 1, -65536, -17, -16,  -15,   -1,        0,
                            1,       15,          16,     17,  8191, 65535, kReach - 1};
    const int32_t hostile[] = {
        INT32_MIN, INT32_MIN + 1, -kReach - 1, kReach, INT32_MAX - 15, INT32_MAX, 0, -1, 1};
    const auto pick = [](const auto &table, int32_t x) {
        const int32_t n = int32_t(sizeof(table) / sizeof(table[0]));
        return table[static_cast<size_t>((x * 7 + x / n) % n)];
    };
    for (int32_t kind = 0; kind < 3; ++kind) {
        for (int32_t width = 1; width <= 40; ++width) {
            std::vector<int32_t> line;
            for (int32_t x = 0; x < width; ++x)
                line.push_back(kind == 1 ? pick(hostile, x) : pick(tame, x));
            if (kind == 2) line[static_cast<size_t>(width / 2)] = INT32_MIN;
            std::vector<int32_t> plain[2];
            for (int32_t k = 0; k < 2; ++k) plain[k].assign(static_cast<size_t>(width), -7);
            hApcBandPassLine(line.data(), plain[0].data(), plain[1].data(), width,
                             KvLaneSet::Plain);
            for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                std::vector<int32_t> lanes[2] = {std::vector<int32_t>(plain[0].size(), -7),
                                                 std::vector<int32_t>(plain[1].size(), -7)};
                hApcBandPassLine(line.data(), lanes[0].data(), lanes[1].data(), width, set);
                EXPECT_EQ(lanes[0], plain[0])
                    << "set " << int(set) << " kind " << kind << " width " << width;
                EXPECT_EQ(lanes[1], plain[1])
                    << "set " << int(set) << " kind " << kind << " width " << width;
            }
        }
    }
}

// R-APC's three planes, each lane set against the plain loops on hostile
// lines of every width up to a few groups of eight plus the ends: samples
// at the 32-bit extremes (every sum wraps before it is divided), every
// vertical code (a code of none takes the last kernel), the horizontal
// codes the stages accept, and weights at both ends.
TEST(ApcStages, RApcPlaneLanesMatchThePlainLoops) {
    const int32_t hostile[] = {INT32_MIN, INT32_MIN + 1, -65536,   -17, -16, -1, 0, 1, 15, 16, 8191,
                               65535,     INT32_MAX - 7, INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    const struct {
        int32_t code0, vertical, horizontal, weight;
    } codes[] = {{0, 0, 0, 4},  {3, 1, 3, 0},  {2, 2, 2, 8},
                 {0, 7, 3, -3}, {3, -1, 2, 5}, {2, 1, 0, 4}};
    for (int32_t width = 1; width <= 3 * kCount; ++width) {
        const size_t n = static_cast<size_t>(width);
        std::vector<int32_t> lines[7];
        for (int32_t i = 0; i < 7; ++i)
            for (int32_t x = 0; x < width; ++x)
                lines[i].push_back(hostile[static_cast<size_t>((x * (2 * i + 1) + i) % kCount)]);
        const int32_t *const l[7] = {lines[0].data(), lines[1].data(), lines[2].data(),
                                     lines[3].data(), lines[4].data(), lines[5].data(),
                                     lines[6].data()};
        for (const auto &c : codes) {
            std::vector<int32_t> plain[4];
            for (auto &plane : plain) plane.assign(n, -7);
            rApcPlanes(l, plain[3].data(), width, c.code0, c.vertical, c.horizontal, c.weight,
                       plain[0].data(), plain[1].data(), plain[2].data(), KvLaneSet::Plain);
            for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                std::vector<int32_t> lanes[4];
                for (auto &plane : lanes) plane.assign(n, -7);
                rApcPlanes(l, lanes[3].data(), width, c.code0, c.vertical, c.horizontal, c.weight,
                           lanes[0].data(), lanes[1].data(), lanes[2].data(), set);
                for (int32_t k = 0; k < 3; ++k)
                    ASSERT_EQ(lanes[k], plain[k])
                        << "plane " << k << " width " << width << " codes " << c.code0 << " "
                        << c.vertical << " " << c.horizontal << " set " << int(set);
            }
        }
    }
}

// V-APC's line in lanes of every set against its plain steps, for both
// vertical codes and one without a band-pass: random lines, lines of 32-bit
// extremes whose sums wrap, and small negative ones that show division
// toward zero, at widths that leave tails for four and eight lanes.
TEST(ApcStages, VApcLineLanesMatchThePlainSteps) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), small(-40, 3);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 7, -1, 0, 1};
    for (int32_t kind = 0; kind < 3; ++kind) {
        for (int32_t width = 1; width <= 40; ++width) {
            std::vector<int32_t> lines[7];
            for (int32_t i = 0; i < 7; ++i)
                for (int32_t x = 0; x < width; ++x)
                    lines[i].push_back(kind == 0   ? any(random)
                                       : kind == 1 ? extremes[size_t(x * 3 + i) % 7]
                                                   : small(random));
            const int32_t *l[7];
            for (int32_t i = 0; i < 7; ++i) l[i] = lines[i].data();
            for (const int32_t code : {0, 5, 3}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << ", width " << width << ", code " << code);
                std::vector<int32_t> plainV(size_t(width), -7), plainOut(size_t(width), -7);
                vApcLine(code, l, plainV.data(), plainOut.data(), width, KvLaneSet::Plain);
                for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                    std::vector<int32_t> v(size_t(width), -7), out(size_t(width), -7);
                    vApcLine(code, l, v.data(), out.data(), width, set);
                    EXPECT_EQ(v, plainV) << "set " << int(set);
                    EXPECT_EQ(out, plainOut) << "set " << int(set);
                }
            }
        }
    }
}

// The V-APC or R-APC stage at lines first..last over a Hokan LPF field.
template <class Stage>
std::vector<std::vector<int32_t>> runLines(const StageSettings &s, int32_t width,
                                           const std::function<int32_t(int32_t, int32_t)> &field,
                                           int32_t first, int32_t last, int32_t plane = 0) {
    FixedLines lpf(kKindAFilterInterpLpf, width, 1,
                   [field](int32_t x, int32_t line, int32_t) { return field(x, line); });
    Stage stage("APC", width, 1, 4, s);
    EXPECT_EQ(stage.AddInput(&lpf), 0);
    std::vector<std::vector<int32_t>> lines;
    for (int32_t line = first; line <= last; ++line) {
        EXPECT_EQ(line == first ? stage.Start(line) : stage.RequestLine(line), 0) << line;
        lines.push_back(lineOf(stage, 0, plane));
    }
    return lines;
}

TEST(ApcStages, VerticalBandPassByCode) {
    // A bright line (160 at line 10) seen from lines 7..13, divisor 2.
    const auto brightLine = [](int32_t, int32_t line) { return line == 10 ? 160 : 0; };
    struct Case {
        int32_t code;
        std::vector<int32_t> byLine;
    } cases[] = {
        {0, {0, -40, 0, 80, 0, -40, 0}},
        {5, {10, -40, -10, 80, -10, -40, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        StageSettings s = apcSettings();
        putTableWord(s, kRow + 6, c.code);
        const auto lines = runLines<CVApcComp>(s, 6, brightLine, 7, 13);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], std::vector<int32_t>(6, c.byLine[i])) << i;
    }

    // A bright column: the horizontal smoothing [1 4 6 4 1] / 16, the two
    // columns at each end left as they are.
    StageSettings s = apcSettings();
    const auto column = runLines<CVApcComp>(
        s, 10, [](int32_t x, int32_t line) { return x == 4 && line == 10 ? 160 : 0; }, 10, 10);
    EXPECT_EQ(column[0], (std::vector<int32_t>{0, 0, 5, 20, 30, 20, 5, 0, 0, 0}));

    // A code without a band-pass gives 0 on every line, never what the
    // ring held before: T[0] throughout.
    putTableWord(s, kRow + 6, 3);
    putCurve(s, 52, identity(8192, 3));
    for (const auto &line : runLines<CVApcComp>(s, 6, brightLine, 0, 12))
        EXPECT_EQ(line, std::vector<int32_t>(6, 24));

    putTableWord(s, kRow + 8, 5);
    FixedLines lpf(kKindAFilterInterpLpf, 6, 1, [](int32_t, int32_t, int32_t) { return 0; });
    CVApcComp v("V-APC Procs", 6, 1, 4, s);
    ASSERT_EQ(v.AddInput(&lpf), 0);
    EXPECT_EQ(v.Start(0), 1);
}

TEST(ApcStages, BandPassSumsWrapTo32BitsBeforeTheyAreDivided) {
    // V-APC code 0 on a bright line of v at line 10: (2 v - 0 - 0) wraps to
    // 32 bits, / 2; the smoothing's sum 16 x that wraps again, / 16; the
    // coring table is the identity (output = value / 2, held to +-8191).
    struct Case {
        int32_t v;
        std::vector<int32_t> line10;
    } cases[] = {
        {160, {80, 80, 80, 80, 80, 80}},
        // 2 v = 0xA0000000 = -0x60000000, / 2 = -0x30000000: the ends hold
        // it (-8191 after the table); 16 x it = -0x300000000 wraps to 0.
        {0x50000000, {-8191, -8191, 0, 0, -8191, -8191}},
        // 2 v = 0x100000000 wraps to 0.
        {-0x7FFFFFFF - 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        StageSettings s = apcSettings();
        putTableWord(s, kRow + 6, 0);
        const auto lines = runLines<CVApcComp>(
            s, 6, [&c](int32_t, int32_t line) { return line == 10 ? c.v : 0; }, 10, 10);
        EXPECT_EQ(lines[0], c.line10);
    }
}

TEST(ApcStages, UnsharpDifferenceByWeight) {
    // A bright line (64 at line 10), horizontal codes 0; divisor 8.
    struct Case {
        int32_t weight, line, expected;
    } cases[] = {
        {0, 10, 16}, {8, 10, 8}, {4, 10, 12}, {0, 11, 0}, {8, 11, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " line " << c.line);
        StageSettings s = apcSettings();
        putTableWord(s, kRow + 16, c.weight);
        const auto lines = runLines<CRApcComp>(
            s, 6, [](int32_t, int32_t line) { return line == 10 ? 64 : 0; }, 10, c.line);
        EXPECT_EQ(lines.back(), std::vector<int32_t>(6, c.expected));
    }

    // A flat field of 8 with both horizontal codes 2: plane 0 keeps its
    // end columns unscaled, plane 1 scales them by 4, so on a flat field
    // weight 0 leaves detail at the ends only and weight 8 none.
    for (int32_t weight : {0, 8}) {
        SCOPED_TRACE(weight);
        StageSettings s = apcSettings();
        putTableWord(s, kRow + 12, 2);
        putTableWord(s, kRow + 14, 2);
        putTableWord(s, kRow + 16, weight);
        const auto flat = [](int32_t, int32_t) { return 8; };
        EXPECT_EQ(runLines<CRApcComp>(s, 8, flat, 0, 0, 1)[0], std::vector<int32_t>(8, 128));
        EXPECT_EQ(runLines<CRApcComp>(s, 8, flat, 0, 0, 2)[0], std::vector<int32_t>(8, 128));
        EXPECT_EQ(runLines<CRApcComp>(s, 8, flat, 0, 0)[0],
                  weight == 0 ? (std::vector<int32_t>{12, 12, 0, 0, 0, 0, 12, 12})
                              : std::vector<int32_t>(8, 0));
    }
}

TEST(ApcStages, UnsharpRefusals) {
    struct Case {
        const char *what;
        int32_t code0, code1, weight, levelB, expected;
    } cases[] = {
        {"plane 0 horizontal code 1", 1, 0, 0, 0, 96},
        {"plane 0 code read unsigned", -1, 0, 0, 0, 96},
        {"plane 1 vertical code 3", 0, 3, 0, 0, 1},
        {"plane 1 code 1 has no horizontal pass", 0, 1, 0, 0, 96},
        {"negative weight", 0, 0, -1, 0, 1},
        {"LEVEL_B without a row", 0, 0, 0, 2, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = apcSettings();
        putTableWord(s, kRow + 12, c.code0);
        putTableWord(s, kRow + 14, c.code1);
        putTableWord(s, kRow + 16, c.weight);
        s.levelB = int16_t(c.levelB);
        FixedLines lpf(kKindAFilterInterpLpf, 6, 1, [](int32_t, int32_t, int32_t) { return 0; });
        CRApcComp r("R-APC Procs", 6, 1, 4, s);
        ASSERT_EQ(r.AddInput(&lpf), 0);
        EXPECT_EQ(r.Start(0), c.expected);
    }
}

} // namespace
} // namespace apc_stages_tests
} // namespace older_tests
