// JC2's VHDiff, VH and interpolation-circuit stages: the circuit's nine
// planes at every Bayer site worked from its six steps (each colour
// difference rule taken at least once), a flat field, the line ends of a
// width-6 line, the direction blending's weights and its lanes against its
// plain loop, the smoothing's lanes against its plain loop, both by column
// chunks against the steps in turn, the exchange switch, the VH threshold
// without a LEVEL_B, and the missing inputs.
#include "JC2/jc2InterpStages.h"

#include "JC2/jc2DirectionWeights.h"
#include "jc2StageSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;
constexpr int32_t kPlanes = CInterpCircuitComp::kCircuitPlanes;

// White-balance lines of a field and VHDiff values by column (fixed), the
// circuit over them and a sink.
struct CircuitGraph {
    CircuitGraph(int32_t width, const Field &field, const Lines &diff, const StageSettings &given)
        : settings(given), wb(fieldLines(kKindWhiteBalance, width, field)),
          vhDiff(fieldLines(kKindVHDiff, width,
                            [diff](int32_t x, int32_t) { return diff[size_t(x)]; })),
          circuit("circuit", width, 1, 4, settings), sink(1, width) {
        connect(circuit, {&vhDiff, &wb});
        connect(sink, {&circuit});
    }
    Lines plane(int32_t k) { return lineOf(circuit, 0, k); }
    StageSettings settings; // the stages keep a reference to it
    FixedLines wb, vhDiff;
    CInterpCircuitComp circuit;
    SinkStage sink;
};

StageSettings circuitSettings(int32_t exchange, int32_t threshold, int32_t shift, int32_t start,
                              int32_t mode) {
    StageSettings s;
    put(s.headValues, 8, exchange);    // table byte 16
    put(s.interpValues, 2, threshold); // 32
    put(s.interpValues, 10, shift);    // 40
    put(s.interpValues, 12, start);    // 42
    put(s.interpValues, 14, mode);     // 44
    return s;
}

// Values 200..2999 that change from site to site and line to line, with a
// step inside line 5 (the mosaic wraps there).
int32_t texture(int32_t x, int32_t line) {
    return 200 + (9 * x + 496 * line + 17 * x * line) % 2800;
}

TEST(Jc2InterpCircuit, NinePlanesAtEverySiteWorkedFromTheSteps) {
    // Weights: shift 5 (c = 8), start 20: entries 20..51 rise by one, then
    // 32. Brightness scaling on; S on, T 10; VHDiff of every kind of site.
    const Lines diff = {-400, -120, 130, 0, 60, 300, -120, -5};
    CircuitGraph g(8, texture, diff, circuitSettings(1, 10, 5, 20, 0));
    // Worked from the six steps for the lines 4 (R G R G ...) and 5 (G B G
    // B ...) with the line ends mirrored; the colour differences take the
    // direct pair, the crossed pair, R - G / B - G and the minimum on each.
    const Lines even[9] = {
        {7490, 7644, 7952, 8260, 8568, 8876, 9030, 9184},
        {-154, -154, 0, 0, 0, 0, 1246, -154},
        {154, 154, 700, 700, -1400, 700, -2800, 154},
        {9044, 9198, 9352, 8960, 7168, 5376, 4984, 5138},
        {8736, 9044, 9352, 8260, 7168, 7476, 7784, 10892},
        {7336, 7644, 8389, 8260, 8568, 10276, 9092, 9184},
        {9044, 9160, 9352, 8960, 7168, 5376, 4984, 5138},
        {7336, 7644, 7952, 8260, 8568, 8876, 9184, 9184},
        {9044, 9044, 9352, 9660, 7168, 4676, 4984, 5292},
    };
    const Lines odd[9] = {
        {5308, 5496, 5872, 6248, 6624, 7000, 7188, 7376},
        {-188, -188, 0, 0, 0, 0, 2612, -188},
        {188, 188, 1050, 3150, 3150, 1050, -1400, 188},
        {9696, 9884, 10072, 9398, 6624, 3850, 3176, 3364},
        {10720, 8296, 8672, 6248, 3824, 4200, 4576, 7752},
        {5120, 5496, 5872, 6248, 6624, 7000, 7376, 7376},
        {9696, 9826, 10553, 9398, 6624, 2800, 3176, 3364},
        {5120, 5496, 5872, 6248, 6624, 7000, 7376, 7376},
        {9696, 9696, 10072, 10448, 6624, 2800, 3176, 3552},
    };
    ASSERT_EQ(g.sink.Start(4), 0);
    for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(g.plane(k), even[k]) << "line 4 plane " << k;
    ASSERT_EQ(g.sink.RequestLine(5), 0);
    for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(g.plane(k), odd[k]) << "line 5 plane " << k;
    EXPECT_EQ(g.circuit.LinePointer(0, 9), nullptr); // nine planes only
}

TEST(Jc2InterpCircuit, FlatFieldGivesFlatPlanesAndNoDifferences) {
    for (int32_t v : {128, 1000, 4095}) {
        SCOPED_TRACE(v);
        CircuitGraph g(
            7, [v](int32_t, int32_t) { return v; }, {-300, -5, 0, 5, 300, 0, -1},
            circuitSettings(1, 0, 4, 16, 0));
        ASSERT_EQ(g.sink.Start(3), 0);
        for (int32_t k = 0; k < 9; ++k) {
            const int32_t expected = k == 1 || k == 2 ? 0 : 4 * v;
            EXPECT_EQ(g.plane(k), Lines(7, expected)) << "plane " << k;
        }
    }
}

TEST(Jc2InterpCircuit, LineEndsOfAWidthSixLine) {
    // With every weight 32 (start 0, shift 0: entry 0 is 0, the rest 32)
    // and VHDiff 300, planes 5 and 6 keep their step-B values; with VHDiff
    // -300 they take the step-C planes 7 and 8.
    const Field field = [](int32_t x, int32_t line) { return 100 * x + 10 * line + 300; };
    CircuitGraph forward(6, field, Lines(6, 300), circuitSettings(0, 0, 0, 0, 1));
    ASSERT_EQ(forward.sink.Start(4), 0);
    // Line 4 step A: plane 5 holds 2c at the even (R) columns, plane 6 the
    // vertical pair h at the odd columns; c = 100x + 340, h = 200x + 680.
    const auto c = [](int32_t x) { return 100 * x + 340; };
    const auto h = [](int32_t x) { return 200 * x + 680; };
    const Lines p5 = forward.plane(5), p6 = forward.plane(6);
    EXPECT_EQ(p6[1], (6 * h(1) + 2 * h(3)) / 4);         // s[-1] mirrored to s[3]
    EXPECT_EQ(p5[4], (2 * 2 * c(2) + 6 * 2 * c(4)) / 4); // s[6] mirrored to s[2]
    EXPECT_EQ(p5[5], 2 * 2 * c(4));                      // s[6] is s[4]
    EXPECT_EQ(p6[0], 2 * h(1));
    EXPECT_EQ(p5[0], (6 * 2 * c(0) + 2 * 2 * c(2)) / 4);
    EXPECT_EQ(p6[5], (h(3) + 6 * h(5) + h(3)) / 4);
    // Plane 4: 2 p[x] at both ends (p = h at R, 2c at G sites), three taps
    // inside.
    const Lines p4 = forward.plane(4);
    EXPECT_EQ(p4[0], 2 * h(0));
    EXPECT_EQ(p4[5], 2 * 2 * c(5));
    EXPECT_EQ(p4[2], (2 * c(1) + 2 * h(2) + 2 * c(3)) / 2);

    CircuitGraph backward(6, field, Lines(6, -300), circuitSettings(0, 0, 0, 0, 1));
    ASSERT_EQ(backward.sink.Start(4), 0);
    // Planes 7 and 8 from step A's 0 (v at even columns) and 3 (4h of the
    // B lines at odd columns): present (2 s[x]) / 4, missing (s[x-1] +
    // s[x+1]) / 4, mirrored at the ends.
    const auto v = [](int32_t x) { return 8 * (100 * x + 340); };
    EXPECT_EQ(backward.plane(5), backward.plane(7));
    EXPECT_EQ(backward.plane(6), backward.plane(8));
    EXPECT_EQ(backward.plane(7)[0], 2 * v(0) / 4);
    EXPECT_EQ(backward.plane(7)[5], 2 * v(4) / 4);
    EXPECT_EQ(backward.plane(8)[0], 2 * 4 * h(1) / 4);
    EXPECT_EQ(backward.plane(8)[2], (4 * h(1) + 4 * h(3)) / 4);
}

TEST(Jc2InterpCircuit, ExchangeSwitchAndThreshold) {
    // Column 6 of line 4 above (VHDiff -120) is the site where exchanging
    // the greens first changes the colour differences: the crossed pair
    // (1246, -2800) against the direct one (-154, 154).
    const Lines diff = {-400, -120, 130, 0, 60, 300, -120, -5};
    struct Case {
        int32_t exchange, threshold;
        bool exchanged;
    } cases[] = {{0, 10, false}, {0, -1000, false}, {1, 10, true},
                 {1, 119, true}, {1, 120, false},   {1, 500, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.exchange << " " << c.threshold);
        CircuitGraph g(8, texture, diff, circuitSettings(c.exchange, c.threshold, 5, 20, 0));
        ASSERT_EQ(g.sink.Start(4), 0);
        EXPECT_EQ(g.plane(1)[6], c.exchanged ? 1246 : -154);
        EXPECT_EQ(g.plane(2)[6], c.exchanged ? -2800 : 154);
        EXPECT_EQ(g.plane(1)[0], -154); // -400 < -T too, but no other pair fits
    }
}

// The blending's lane sets (SSE2, and AVX2 where the processor has it)
// against its plain loop: planes of a developed
// range (every brightness scale, measures inside the ramp), at the lanes'
// limits of +-2^28 and beyond them (which leave a column to the plain
// loop), at the ends of 32 bits and random over them; every scaling mode,
// the exchange off and on with thresholds at their limits, at widths around
// the lanes' four and eight.
TEST(Jc2InterpCircuit, BlendLanesMatchThePlainLoop) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), developed(-2000, 17000),
        direction(-600, 600), limit((1 << 28) - 40, (1 << 28) + 40);
    // Ramps (shift, start) rising inside the table, at once, never, and
    // past the table; each with its weights looked up and worked out.
    struct Ramp {
        uint8_t weights[256];
        DirectionRamp rule;
    } ramps[4];
    const int16_t words[4][2] = {{2, 30}, {5, 20}, {9, 5}, {4, 300}};
    for (size_t r = 0; r < 4; ++r) {
        buildDirectionWeights(ramps[r].weights, words[r][0], words[r][1]);
        ASSERT_TRUE(directionRampOf(ramps[r].weights, words[r][0], words[r][1], ramps[r].rule));
    }
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1 << 28, -(1 << 28), (1 << 28) + 1};
    for (int32_t w : {1, 3, 4, 5, 8, 9, 15, 33}) {
        for (int32_t pattern = 0; pattern < 4; ++pattern) {
            std::vector<int32_t> planes[CInterpCircuitComp::kCircuitPlanes], diff;
            const auto value = [&](int32_t x, int32_t k) {
                switch (pattern) {
                case 0: return k == 9 ? direction(random) : developed(random);
                case 1: return (random() & 1) != 0 ? limit(random) : -limit(random);
                case 2: return extremes[size_t(x + k) % 7];
                default: return any(random);
                }
            };
            for (int32_t x = 0; x < w; ++x) diff.push_back(value(x, 9));
            for (int32_t k = 0; k < CInterpCircuitComp::kCircuitPlanes; ++k)
                for (int32_t x = 0; x < w; ++x) planes[k].push_back(value(x, k));
            for (const int32_t mode : {1, 0}) {
                for (const bool exchange : {false, true}) {
                    for (const int64_t threshold : {int64_t{0}, int64_t{300}, int64_t{-5},
                                                    int64_t{INT16_MIN}, int64_t{INT16_MAX}}) {
                        for (size_t r = 0; r < 4; ++r) {
                            for (const bool rule : {false, true}) {
                                SCOPED_TRACE(testing::Message()
                                             << "width " << w << ", pattern " << pattern
                                             << ", mode " << mode << ", exchange " << exchange
                                             << ", T " << threshold << ", ramp " << r << ", rule "
                                             << rule);
                                const BlendSettings settings = {ramps[r].weights, mode, exchange,
                                                                threshold,
                                                                rule ? &ramps[r].rule : nullptr};
                                const auto run = [&](KvLaneSet set) {
                                    std::vector<Lines> out(planes, planes + kPlanes);
                                    int32_t *p[kPlanes];
                                    for (int32_t k = 0; k < kPlanes; ++k) p[k] = out[k].data();
                                    blendCircuitLine(p, diff.data(), w, settings, set);
                                    return out;
                                };
                                const std::vector<Lines> plain = run(KvLaneSet::Plain);
                                for (const KvLaneSet set : vectorLaneSets())
                                    EXPECT_EQ(run(set), plain) << "lane set " << int(set);
                            }
                        }
                    }
                }
            }
        }
    }
}

// The smoothing's lane sets (SSE2, and AVX2 where the processor has it)
// against its plain loop on both kinds of line: developed values, values at
// the ends of 32 bits (whose sums wrap) and random over them, at widths
// around the lanes' four and eight, the two columns each end keeps to the
// plain rules and the lanes' chunks of columns.
TEST(Jc2InterpCircuit, SmoothingLanesMatchThePlainLoop) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), developed(128, 4095);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, INT32_MAX / 6, INT32_MIN / 4 - 1};
    for (int32_t w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 37, 258, 515}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            Lines rows[5];
            for (int32_t r = 0; r < 5; ++r) {
                for (int32_t x = 0; x < w; ++x) {
                    rows[r].push_back(pattern == 0   ? developed(random)
                                      : pattern == 1 ? extremes[size_t(x * 5 + r) % 6]
                                                     : any(random));
                }
            }
            const int32_t *const in[5] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                          rows[3].data(), rows[4].data()};
            for (const bool odd : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << ", pattern " << pattern << ", odd " << odd);
                const auto run = [&](KvLaneSet set) {
                    Lines scratch(size_t(7 * w), 0x5A5A5A5A);
                    std::vector<Lines> out(kPlanes, Lines(size_t(w), -7));
                    int32_t *p[kPlanes];
                    for (int32_t k = 0; k < kPlanes; ++k) p[k] = out[k].data();
                    smoothCircuitLine(p, in, odd, w, scratch.data(), set);
                    return out;
                };
                const std::vector<Lines> plain = run(KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets())
                    EXPECT_EQ(run(set), plain) << "lane set " << int(set);
            }
        }
    }
}

// Smoothing and blending chunk by chunk against the plain smoothing then
// the plain blending of the whole line: widths from one column to several
// chunks with a short last one, VHDiff as wide as the line and narrower
// (the columns past it keep their smoothed values), developed values and
// ones that wrap or leave the blend lanes' limits; both kinds of line, the
// scaling on and off (its ramp worked out, and looked up), the exchange on.
TEST(Jc2InterpCircuit, ChunkedLineMatchesTheStepsInTurn) {
    std::mt19937 random(13);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), developed(128, 4095),
        direction(-600, 600);
    uint8_t weights[256];
    buildDirectionWeights(weights, 4, 16);
    DirectionRamp rule{};
    ASSERT_TRUE(directionRampOf(weights, 4, 16, rule));
    for (int32_t w : {1, 3, 6, 13, 255, 256, 257, 258, 600}) {
        for (int32_t pattern = 0; pattern < 2; ++pattern) {
            Lines rows[5], diff;
            for (Lines &row : rows)
                for (int32_t x = 0; x < w; ++x)
                    row.push_back(pattern == 0 ? developed(random) : any(random));
            for (int32_t x = 0; x < w; ++x)
                diff.push_back(pattern == 0 || x % 3 != 0 ? direction(random) : any(random));
            const int32_t *const in[5] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                          rows[3].data(), rows[4].data()};
            for (const int32_t blendWidth : {w, w - 3}) {
                for (const bool odd : {false, true}) {
                    for (const int32_t mode : {0, 1}) {
                        SCOPED_TRACE(testing::Message()
                                     << "width " << w << ", VHDiff " << blendWidth << ", pattern "
                                     << pattern << ", odd " << odd << ", mode " << mode);
                        const BlendSettings settings = {weights, mode, true, 40,
                                                        mode == 0 ? &rule : nullptr};
                        Lines expected[CInterpCircuitComp::kCircuitPlanes];
                        Lines scratch(size_t(7 * w), 0x5A5A5A5A);
                        int32_t *p[CInterpCircuitComp::kCircuitPlanes];
                        for (int32_t k = 0; k < CInterpCircuitComp::kCircuitPlanes; ++k)
                            expected[k].assign(size_t(w), -7), p[k] = expected[k].data();
                        smoothCircuitLine(p, in, odd, w, scratch.data(), KvLaneSet::Plain);
                        blendCircuitLine(p, diff.data(), blendWidth < 0 ? 0 : blendWidth, settings,
                                         KvLaneSet::Plain);
                        for (const KvLaneSet set : testing_support::everyLaneSet()) {
                            Lines out[CInterpCircuitComp::kCircuitPlanes];
                            scratch.assign(size_t(7 * w), 0x5A5A5A5A);
                            for (int32_t k = 0; k < CInterpCircuitComp::kCircuitPlanes; ++k)
                                out[k].assign(size_t(w), -7), p[k] = out[k].data();
                            circuitLine(p, in, odd, w, scratch.data(), diff.data(), blendWidth,
                                        settings, set);
                            for (int32_t k = 0; k < CInterpCircuitComp::kCircuitPlanes; ++k)
                                EXPECT_EQ(out[k], expected[k])
                                    << "lane set " << int(set) << ", plane " << k;
                        }
                    }
                }
            }
        }
    }
}

TEST(Jc2InterpCircuit, MissingInputs) {
    const StageSettings s = circuitSettings(0, 0, 4, 16, 1);
    FixedLines wb = fieldLines(kKindWhiteBalance, 6, [](int32_t, int32_t) { return 500; });
    FixedLines diff = fieldLines(kKindVHDiff, 6, [](int32_t, int32_t) { return 0; });
    CInterpCircuitComp noDiff("circuit", 6, 1, 4, s), noWb("circuit", 6, 1, 4, s);
    connect(noDiff, {&wb});
    connect(noWb, {&diff});
    SinkStage a(1, 6), b(1, 6);
    connect(a, {&noDiff});
    connect(b, {&noWb});
    EXPECT_EQ(a.Start(0), 98);
    EXPECT_EQ(lineOf(noDiff, 0, 0), Lines(6, 2000)); // the smoothing ran
    EXPECT_EQ(noDiff.weightTable(), nullptr);
    EXPECT_EQ(b.Start(0), 98);
}

TEST(Jc2DirectionWeights, BrightnessScaledMeasure) {
    struct Case {
        int64_t magnitude;
        int32_t green, mode;
        int64_t measure;
    } cases[] = {
        {100, 16 << 8, 0, 50},               // k = 16: a >> 1
        {100, 17 << 8, 0, (100 * 124) >> 8}, // k = 17: 48
        {100, 32 << 8 | 255, 0, (100 * 64) >> 8},
        {1000, 64 << 8, 0, (1000 * 64) >> 9}, // 125
        {1000, 200 << 8, 0, 125},             // k limited to 64
        {100, -5000, 0, 50},                  // k limited to 0
        {100, 40 << 8, 1, 100},               // mode 1: |D| as it is
        {int64_t(1) << 31, 0, 1, int64_t(1) << 31},
        // A product past 32 bits wraps: 2^26 x 64 is 2^32, 0 on the
        // register; 2^25 x 64 is 2^31, negative there (its weight is 32).
        {int64_t(1) << 26, 32 << 8, 0, 0},
        {int64_t(1) << 25, 32 << 8, 0, -(int64_t(1) << 23)},
        {int64_t(1) << 24, 32 << 8, 0, int64_t(1) << 22},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scaledDirection(c.magnitude, c.green, c.mode), c.measure)
            << c.magnitude << " " << c.green << " " << c.mode;
    }
}

// A weight shift from its word's low byte: 9 and above (also 32 and 255,
// which a shift of a 32-bit register could not take) give a ramp that
// never rises.
TEST(Jc2DirectionWeights, ShiftsOfNineAndAboveGiveNoRamp) {
    struct Case {
        int32_t shift, start;
        std::vector<std::pair<int32_t, int32_t>> entries; // index, weight
    } cases[] = {
        {4, 16, {{15, 0}, {16, 0}, {17, 2}, {31, 30}, {32, 32}, {255, 32}}},
        {8, 0, {{7, 0}, {8, 1}, {255, 31}}},
        {0x108, 0, {{8, 1}, {255, 31}}}, // the low byte, 8
        {9, 0, {{0, 0}, {100, 0}, {255, 0}}},
        {32, 0, {{255, 0}}},
        {255, 3, {{255, 0}}},
        {-1, 0, {{255, 0}}},  // low byte 255
        {4, 300, {{255, 0}}}, // a start past the table
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << " " << c.start);
        uint8_t weights[256];
        buildDirectionWeights(weights, int16_t(c.shift), int16_t(c.start));
        for (const auto &[index, weight] : c.entries) EXPECT_EQ(weights[index], weight) << index;
    }
}

// The ramp's rule against the table it stands for: every shift byte with
// starts inside, at the end of and past the table; a table that is not
// the words' ramp has no rule.
TEST(Jc2DirectionWeights, RuleGivesEveryEntryOfTheRamp) {
    for (int32_t shift = 0; shift < 256; ++shift) {
        for (const int32_t start : {0, 1, 7, 30, 255, 256, 300, 65535}) {
            SCOPED_TRACE(testing::Message() << shift << " " << start);
            uint8_t weights[256];
            buildDirectionWeights(weights, int16_t(shift | 0x300), int16_t(start));
            DirectionRamp rule{};
            ASSERT_TRUE(directionRampOf(weights, int16_t(shift | 0x300), int16_t(start), rule));
            for (int32_t d = 0; d < 256; ++d) EXPECT_EQ(rampRule(rule, d), weights[d]) << d;
        }
    }
    uint8_t weights[256];
    buildDirectionWeights(weights, 4, 16);
    weights[100] = 7;
    DirectionRamp rule{};
    EXPECT_FALSE(directionRampOf(weights, 4, 16, rule));
}

TEST(Jc2VHStages, DiffWithoutALevelAndThresholdFromItsOwnWord) {
    // Vertical stripes: H > 0, V = 0, VHDiff negative inside the line.
    const Field stripes = [](int32_t x, int32_t) { return x % 4 < 2 ? 1000 : 200; };
    for (int16_t levelB : {-2, 2, 3}) { // JC1 has no row for -2 and 2
        for (int32_t threshold : {2399, 2400}) {
            SCOPED_TRACE(testing::Message() << levelB << " " << threshold);
            StageSettings s;
            s.develop.levelB = levelB;
            put(s.interpValues, 2, threshold); // table byte 32
            FixedLines wb = fieldLines(kKindWhiteBalance, 8, stripes);
            CVHDiffComp diff("VHDiff", 8, 1, 4);
            CVHInterpComp vh(" hokan VH Proc ", 8, 1, 4, s);
            SinkStage sink(1, 8);
            connect(diff, {&wb});
            connect(vh, {&wb, &diff});
            connect(sink, {&vh});
            ASSERT_EQ(sink.Start(4), 0);
            // H = |2 c[x] - c[x-2] - c[x+2]| + |c[x-1] - c[x+1]| = 1600 +
            // 800 inside the line, V = 0.
            EXPECT_EQ(lineOf(diff, 0, 0), (Lines{0, 0, -2400, -2400, -2400, -2400, 0, 0}));
            // The R site at column 2: green 1 horizontal (2 x (1000 + 200)),
            // green 2 vertical (2 x (200 + 200)); exchanged where -2400 < -T.
            const bool exchanged = threshold < 2400;
            EXPECT_EQ(lineOf(vh, 0, 1)[2], exchanged ? 800 : 2400);
            EXPECT_EQ(lineOf(vh, 0, 2)[2], exchanged ? 2400 : 800);
        }
    }
}

} // namespace
} // namespace jc2_tests
