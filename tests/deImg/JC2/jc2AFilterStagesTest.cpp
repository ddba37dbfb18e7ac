// JC2's A-Filter stages: the vertical kernels by their own codes (58 added,
// an unknown code refused), the five-tap interpolation low-pass by code with
// its line ends, the notch low-pass, and the body with its five inputs and
// its brightness-scaled direction measure, worked by hand.
#include "JC2/jc2AFilterStages.h"

#include "JC2/jc2DirectionWeights.h"
#include "jc2StageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <random>
#include <type_traits>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;

StageSettings filterSettings(int32_t verCode, int32_t ver2Code, int32_t interpCode) {
    StageSettings s;
    put(s.filterLevelValues, 22, interpCode); // table byte 78 + 28 kB
    put(s.filterLevelValues, 24, verCode);    // 80 + 28 kB
    put(s.filterLevelValues, 26, ver2Code);   // 82 + 28 kB
    return s;
}

// One stage over lines of a field (of an input kind), and a sink; the
// stage reads a copy of the settings that lives as long as it.
template <class Stage> struct OneStage {
    OneStage(int32_t width, const Field &field, int32_t inputKind, const char *name,
             const StageSettings &given = StageSettings())
        : settings(given), in(fieldLines(inputKind, width, field)),
          stage(make(name, width, settings)), sink(1, width) {
        connect(stage, {&in});
        connect(sink, {&stage});
    }
    static Stage make(const char *name, int32_t width, const StageSettings &s) {
        if constexpr (std::is_constructible_v<Stage, const char *, int32_t, int32_t, int32_t,
                                              const StageSettings &>)
            return Stage(name, width, 1, 4, s);
        else
            return Stage(name, width, 1, 4);
    }
    StageSettings settings;
    FixedLines in;
    Stage stage;
    SinkStage sink;
};

TEST(Jc2VerLpf, KernelsByTheirOwnCodes) {
    // A bright line (line 4 = v + d) in a field of v.
    const int32_t v = 1000, d = 80;
    const Field line4 = [](int32_t, int32_t line) { return line == 4 ? v + d : v; };
    const StageSettings s = filterSettings(28, 58, 24);
    OneStage<CVerLpfComp> ver(6, line4, kKindWhiteBalance, "VerLpf for A-Filter", s);
    OneStage<CVerLpf2Comp> ver2(6, line4, kKindWhiteBalance, "VerLpf2 for A-Filter", s);
    EXPECT_EQ(ver.stage.kind(), 31);
    EXPECT_EQ(ver2.stage.kind(), 38);
    ASSERT_EQ(ver.sink.Start(4), 0);
    ASSERT_EQ(ver2.sink.Start(4), 0);
    // Line 4, green at odd columns: code 28 (k3 = 16) 4v + 4d, code 58
    // (k1 = 2, k3 = 12) (12 (v + d) + 2 (2v)) / 4 = 4v + 3d; R sites see
    // no line one or three away.
    EXPECT_EQ(lineOf(ver.stage, 0, 0),
              (Lines{4 * v, 4 * v + 4 * d, 4 * v, 4 * v + 4 * d, 4 * v, 4 * v + 4 * d}));
    EXPECT_EQ(lineOf(ver2.stage, 0, 0)[1], 4 * v + 3 * d);
    EXPECT_EQ(lineOf(ver2.stage, 0, 0)[0], 4 * v);
    ASSERT_EQ(ver2.sink.RequestLine(5), 0);
    // Line 5: its green sites (even columns) take lines 3 and 7, without
    // d; its B sites take line 4 one line away: (8 ((v + d) + v)) / 4 =
    // 4v + 2d (k0 = 0).
    EXPECT_EQ(lineOf(ver2.stage, 0, 0),
              (Lines{4 * v, 4 * v + 2 * d, 4 * v, 4 * v + 2 * d, 4 * v, 4 * v + 2 * d}));

    // Code 58 on a flat field: 4v at both kinds of site.
    const Field flat = [](int32_t, int32_t) { return v; };
    OneStage<CVerLpfComp> flat58(5, flat, kKindWhiteBalance, "VerLpf for A-Filter",
                                 filterSettings(58, 0, 24));
    ASSERT_EQ(flat58.sink.Start(7), 0);
    EXPECT_EQ(lineOf(flat58.stage, 0, 0), Lines(5, 4 * v));
}

TEST(Jc2VerLpf, CodeWithoutAKernelIsRefused) {
    const Field flat = [](int32_t, int32_t) { return 100; };
    for (int32_t code : {0, 7, 11, 57, 59, 817, -58}) {
        SCOPED_TRACE(code);
        const StageSettings s = filterSettings(code, 58, 24);
        OneStage<CVerLpfComp> ver(4, flat, kKindWhiteBalance, "VerLpf for A-Filter", s);
        EXPECT_EQ(ver.sink.Start(0), 96);
        // VerLpf2 reads its own word.
        OneStage<CVerLpf2Comp> ver2(4, flat, kKindWhiteBalance, "VerLpf2 for A-Filter", s);
        EXPECT_EQ(ver2.sink.Start(0), 0);
        const StageSettings swapped = filterSettings(58, code, 24);
        OneStage<CVerLpf2Comp> bad2(4, flat, kKindWhiteBalance, "VerLpf2 for A-Filter", swapped);
        EXPECT_EQ(bad2.sink.Start(0), 96);
    }
}

TEST(Jc2InterpLpf, TapsByCodeAndTheLineEnds) {
    // A ramp: s[x] = 10 x + 100 line + 7.
    const Field ramp = [](int32_t x, int32_t line) { return 10 * x + 100 * line + 7; };
    const auto s = [](int32_t x) { return 10 * x + 407; }; // line 4
    {
        const StageSettings set = filterSettings(28, 58, 817);
        OneStage<CAFilterInterpLpfComp> lpf(7, ramp, kKindWhiteBalance, "A-Filter Hokan LPF", set);
        EXPECT_EQ(lpf.stage.kind(), 32);
        ASSERT_EQ(lpf.sink.Start(4), 0); // even line: green at the odd columns
        // Code 817 {1, 4, 6}: green (6 s[x] + s[x-2] + s[x+2]) >> 2, R (4
        // (s[x-1] + s[x+1])) >> 2; a neighbour past an end is mirrored.
        EXPECT_EQ(lineOf(lpf.stage, 0, 0),
                  (Lines{(4 * 2 * s(1)) >> 2, (6 * s(1) + 2 * s(3)) >> 2, (4 * (s(1) + s(3))) >> 2,
                         (6 * s(3) + s(1) + s(5)) >> 2, (4 * (s(3) + s(5))) >> 2,
                         (6 * s(5) + 2 * s(3)) >> 2, (4 * 2 * s(5)) >> 2}));
    }
    {
        // The older codes {0, 4, 8}: JC1's low-pass, 2 s[x] and s[x-1] +
        // s[x+1]; on an odd line the green sites are the even columns.
        const StageSettings set = filterSettings(28, 58, 128);
        OneStage<CAFilterInterpLpfComp> lpf(5, ramp, kKindWhiteBalance, "A-Filter Hokan LPF", set);
        ASSERT_EQ(lpf.sink.Start(3), 0);
        const auto t = [](int32_t x) { return 10 * x + 307; };
        EXPECT_EQ(lineOf(lpf.stage, 0, 0),
                  (Lines{2 * t(0), t(0) + t(2), 2 * t(2), t(2) + t(4), 2 * t(4)}));
    }
    {
        // ">> 2" is arithmetic: -6 >> 2 is -2.
        const StageSettings set = filterSettings(28, 58, 817);
        OneStage<CAFilterInterpLpfComp> lpf(
            5, [](int32_t, int32_t) { return -1; }, kKindWhiteBalance, "A-Filter Hokan LPF", set);
        ASSERT_EQ(lpf.sink.Start(0), 0);
        EXPECT_EQ(lineOf(lpf.stage, 0, 0), (Lines{-2, -2, -2, -2, -2}));
    }
    // Code 817 on a flat field v: 2v at every site.
    const StageSettings set = filterSettings(28, 58, 817);
    OneStage<CAFilterInterpLpfComp> flat(
        6, [](int32_t, int32_t) { return 900; }, kKindWhiteBalance, "A-Filter Hokan LPF", set);
    ASSERT_EQ(flat.sink.Start(1), 0);
    EXPECT_EQ(lineOf(flat.stage, 0, 0), Lines(6, 1800));
}

TEST(Jc2InterpLpf, RefusesUnknownCodesAndOtherInputs) {
    const Field flat = [](int32_t, int32_t) { return 1; };
    for (int32_t code : {100, 0, 816, 818, 25}) {
        SCOPED_TRACE(code);
        OneStage<CAFilterInterpLpfComp> lpf(4, flat, kKindWhiteBalance, "A-Filter Hokan LPF",
                                            filterSettings(28, 58, code));
        EXPECT_EQ(lpf.sink.Start(0), 96);
    }
    OneStage<CAFilterInterpLpfComp> other(4, flat, kKindVHDiff, "A-Filter Hokan LPF",
                                          filterSettings(28, 58, 817));
    EXPECT_EQ(other.sink.Start(0), 96);
}

TEST(Jc2NotchLpf, TwiceTheGreenAndTheNeighboursElsewhere) {
    const Field ramp = [](int32_t x, int32_t line) { return 10 * x + 100 * line + 7; };
    OneStage<CHorNotchLpfComp> notch(5, ramp, kKindWhiteBalance, "H-Pai-Notch LPF");
    EXPECT_EQ(notch.stage.kind(), 37);
    ASSERT_EQ(notch.sink.Start(2), 0); // even line: R G R G R
    const auto s = [](int32_t x) { return 10 * x + 207; };
    EXPECT_EQ(lineOf(notch.stage, 0, 0),
              (Lines{2 * s(1), 2 * s(1), s(1) + s(3), 2 * s(3), 2 * s(3)}));
    OneStage<CHorNotchLpfComp> other(5, ramp, kKindSourceReader, "H-Pai-Notch LPF");
    EXPECT_EQ(other.sink.Start(0), 96);
}

// The body over fixed inputs: the circuit's smoothed green (plane 4),
// HorLpf H, VHDiff D, the Hokan LPF A and VerLpf2 V, by column.
struct BodyGraph {
    BodyGraph(const StageSettings &given, const Lines &green, const Lines &h, const Lines &d,
              const Lines &a, const Lines &v)
        : settings(given), circuit(kKindInterpCircuit, 6, 5,
                                   [green](int32_t x, int32_t, int32_t plane) {
                                       return plane == 4 ? green[size_t(x)] : 0;
                                   }),
          hor(column(kKindHorLpf, h)), diff(column(kKindVHDiff, d)),
          interp(column(kKindAFilterInterpLpf, a)), ver2(column(kKindVerLpf2, v)),
          ver(column(kKindVerLpf, v)), body("A-Filter body", 6, 1, 4, settings), sink(1, 6) {
        connect(sink, {&body});
    }
    static FixedLines column(int32_t kind, const Lines &values) {
        return fieldLines(kind, 6, [values](int32_t x, int32_t) { return values[size_t(x)]; });
    }
    StageSettings settings;
    FixedLines circuit, hor, diff, interp, ver2, ver;
    CAFilterBodyComp body;
    SinkStage sink;
};

StageSettings bodySettings(int32_t shift, int32_t start, int32_t mode) {
    StageSettings s;
    put(s.interpValues, 4, shift); // table byte 34
    put(s.interpValues, 6, start); // 36
    put(s.interpValues, 8, mode);  // 38
    return s;
}

TEST(Jc2AFilterBody, BrightnessScaledDirectionWorkedByHand) {
    // Weights: shift 5 (c = 8), start 100: entries 100..131 are j - 100,
    // then 32.
    const Lines green = {64 << 8, 64 << 8, 10 << 8, 20 << 8, 0, 33 << 8};
    const Lines h = {500, 500, 400, 100, 7, 100}, d = {1000, -1000, -300, 250, 0, 1000};
    const Lines a = {100, 0, 0, 10, 1000, 60}, v = {0, 300, 50, 0, 0, 0};
    struct Case {
        int32_t mode;
        Lines out;
    } cases[] = {
        // Mode 0, by column: k 64, d (1000 x 64) >> 9 = 125, w 25, (8A -
        // H) 300 x 25 / 32; k 64 and D < 0, (4V - H) 700 x 25 / 32; k 10,
        // 300 >> 1 = 150 past the ramp, w 32; k 20, (250 x 112) >> 8 =
        // 109, w 9, -20 x 9 / 32 truncated; D 0, w 0; k 33, (1000 x 126)
        // >> 9 = 246, w 32.
        {0, {234, 546, -200, -5, 0, 380}},
        // Mode 1: d = |D|: 32, 32, 32, 32 (250 is past 131), 0, 32.
        {1, {300, 700, -200, -20, 0, 380}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        BodyGraph g(bodySettings(5, 100, c.mode), green, h, d, a, v);
        connect(g.body, {&g.diff, &g.ver2, &g.hor, &g.interp, &g.circuit});
        ASSERT_EQ(g.sink.Start(0), 0);
        EXPECT_EQ(lineOf(g.body, 0, 0), c.out);
        ASSERT_NE(g.body.weightTable(), nullptr);
        EXPECT_EQ(g.body.weightTable()[125], 25);
    }
}

// The body's line in every lane set against the plain loop (which reads
// the ramp's table, the lanes its numbers): directions at the ends of 32
// bits (|-2^31| whose scaled products wrap), around the ramp's ends, random,
// and every measure of the table and past it; greens in every brightness
// band and outside 0..64 after the shift; details whose products wrap;
// each scaling mode; ramps rising by more and less than 1 a step, of step
// 0, from starts within and past the table; at widths that leave tails for
// four and eight lanes.
TEST(Jc2AFilterBody, LineLanesMatchThePlainLoop) {
    std::mt19937 random(33);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-600, 600),
        green(-4000, 20000);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 255, -256, 256, 1 << 30};
    struct Ramp {
        int16_t shift, start;
    } ramps[] = {{5, 100}, {0, 0}, {9, 3}, {3, -1}, {8, 7}, {6, 200}, {0x107, 0}, {4, 250}};
    for (const auto &[ramp, ruled] : [&] {
             std::vector<std::pair<Ramp, bool>> v;
             for (const Ramp &r : ramps)
                 for (bool rule : {true, false}) v.push_back({r, rule});
             return v;
         }()) {
        BodyWeights weights = bodyWeights(ramp.shift, ramp.start);
        ASSERT_TRUE(weights.ruled) << "ramp " << ramp.shift << "/" << ramp.start;
        weights.ruled = ruled; // the lanes both work the weights out and look them up
        {
            SCOPED_TRACE(testing::Message() << "ramp " << ramp.shift << "/" << ramp.start);
            constexpr int32_t kMeasures = 300;
            std::vector<Lines> in(5, Lines(kMeasures, 1000));
            for (int32_t x = 0; x < kMeasures; ++x) in[1][size_t(x)] = x;
            const auto run = [&](KvLaneSet set) {
                Lines out(kMeasures, 7);
                const AFilterBodyRows rows = {in[0].data(), in[1].data(), in[2].data(),
                                              in[3].data(), in[4].data(), out.data()};
                AFilterBodyLine(kMeasures, rows, weights, 1, set);
                return out;
            };
            const Lines plain = run(KvLaneSet::Plain);
            for (KvLaneSet set : vectorLaneSets())
                EXPECT_EQ(run(set), plain) << "lane set " << int(set);
        }
        for (int32_t w : {1, 3, 4, 5, 7, 8, 9, 13, 17, 40}) {
            for (int32_t round = 0; round < 6; ++round) {
                const int32_t pattern = round < 3 ? round : 1;
                std::vector<Lines> in(5);
                for (int32_t x = 0; x < w; ++x) {
                    for (size_t k = 0; k < 5; ++k) {
                        const int32_t usual = k == 4 ? green(random) : near(random);
                        in[k].push_back(pattern == 0   ? extremes[(size_t(x) + 2 * k) % 9]
                                        : pattern == 1 ? usual
                                                       : any(random));
                    }
                }
                for (int32_t mode : {0, 1, 2}) {
                    SCOPED_TRACE(testing::Message()
                                 << "ramp " << ramp.shift << "/" << ramp.start << ", width " << w
                                 << ", round " << round << ", mode " << mode);
                    const auto run = [&](KvLaneSet set) {
                        Lines out(size_t(w), 7);
                        const AFilterBodyRows rows = {in[0].data(), in[1].data(), in[2].data(),
                                                      in[3].data(), in[4].data(), out.data()};
                        AFilterBodyLine(w, rows, weights, mode, set);
                        return out;
                    };
                    const Lines plain = run(KvLaneSet::Plain);
                    for (KvLaneSet set : vectorLaneSets())
                        EXPECT_EQ(run(set), plain) << "lane set " << int(set);
                }
            }
        }
    }
}

TEST(Jc2AFilterBody, TakesExactlyItsFiveInputs) {
    const Lines zero(6, 0);
    BodyGraph g(bodySettings(4, 16, 1), zero, zero, zero, zero, zero);
    FixedLines extra = BodyGraph::column(kKindHorLpf, zero);
    struct Case {
        const char *what;
        std::vector<CComponent *> inputs;
    } cases[] = {
        {"VerLpf in the place of VerLpf2", {&g.diff, &g.ver, &g.hor, &g.interp, &g.circuit}},
        {"four", {&g.diff, &g.ver2, &g.hor, &g.interp}},
        {"HorLpf twice", {&g.diff, &g.ver2, &g.hor, &extra, &g.circuit}},
        {"a sixth", {&g.diff, &g.ver2, &g.hor, &g.interp, &g.circuit, &extra}},
        {"the five", {&g.circuit, &g.hor, &g.diff, &g.interp, &g.ver2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CAFilterBodyComp body("A-Filter body", 6, 1, 4, g.settings);
        for (CComponent *in : c.inputs) ASSERT_EQ(body.AddInput(in), 0);
        SinkStage sink(1, 6);
        connect(sink, {&body});
        EXPECT_EQ(sink.Start(0), std::string(c.what) == "the five" ? 0 : 96);
    }
}

} // namespace
} // namespace jc2_tests
