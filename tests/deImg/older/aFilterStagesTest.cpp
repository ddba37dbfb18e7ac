// The A-Filter stages: the vertical kernels by code, the horizontal
// low-pass (default and set kernels), the interpolated green, the weight
// ramp and the body's choice of direction, on flat fields, a bright line
// and hand-worked sites, with the refusals; the low-pass and body lines'
// lanes against their plain loops.
#include "JC1/jc1AFilterStages.h"
#include "olderStageSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

void putWord(StageSettings &s, uint32_t at, int32_t v) { putTableWord(s, at, v); }

// LEVEL_B 0 (row 1) with the given row settings.
StageSettings rowSettings(int32_t verticalCode, int32_t interpCode = 24, int32_t shift = 4,
                          int32_t start = 16) {
    StageSettings s;
    s.levelB = 0;
    putWord(s, 36 + 2, shift);
    putWord(s, 36 + 4, start);
    putWord(s, 36 + 12, interpCode);
    putWord(s, 36 + 14, verticalCode);
    return s;
}

using Field = std::function<int32_t(int32_t x, int32_t line)>;

// The white-balance lines of a field feeding VerLpf, HorLpf (1 2 1, divisor
// 1) after it, the Hokan LPF, and the body reading those and a fixed VHDiff.
struct AFilterGraph {
    AFilterGraph(int32_t width, const Field &field, const StageSettings &given,
                 const Field &diffField)
        : settings(given), wb(kKindWhiteBalance, width, 1,
                              [field](int32_t x, int32_t l, int32_t) { return field(x, l); }),
          diff(kKindVHDiff, width, 1,
               [diffField](int32_t x, int32_t l, int32_t) { return diffField(x, l); }),
          ver("VerLpf for A-Filter", width, 1, 4, settings),
          hor("HorLpf for A-Filter after V-LPF", 3, width, 1, 4, 1),
          interp("A-Filter Hokan LPF", width, 1, 4, settings),
          body("A-Filter body", width, 1, 4, settings), sink(1, width) {
        const int32_t taps[] = {1, 2, 1};
        EXPECT_EQ(hor.SetKernel(taps, 1), 0);
        EXPECT_EQ(ver.AddInput(&wb), 0);
        EXPECT_EQ(hor.AddInput(&ver), 0);
        EXPECT_EQ(interp.AddInput(&wb), 0);
        for (CComponent *in : {static_cast<CComponent *>(&interp), static_cast<CComponent *>(&hor),
                               static_cast<CComponent *>(&diff), static_cast<CComponent *>(&ver)})
            EXPECT_EQ(body.AddInput(in), 0);
        EXPECT_EQ(sink.AddInput(&body), 0);
    }
    StageSettings settings; // the stages keep a reference to it
    FixedLines wb, diff;
    CVerLpfComp ver;
    CHorLpfComp hor;
    CAFilterInterpLpfComp interp;
    CAFilterBodyComp body;
    SinkStage sink;
};

TEST(AFilterStages, FlatFieldGivesNoDetail) {
    for (int32_t code : {8, 9, 10, 15, 24, 26, 28}) {
        SCOPED_TRACE(code);
        AFilterGraph g(
            8, [](int32_t, int32_t) { return 300; }, rowSettings(code),
            [](int32_t x, int32_t) { return x * 50 - 200; });
        ASSERT_EQ(g.sink.Start(0), 0);
        ASSERT_EQ(g.sink.RequestLine(1), 0);
        EXPECT_EQ(lineOf(g.ver, 0, 0), std::vector<int32_t>(8, 1200));
        EXPECT_EQ(lineOf(g.hor, 0, 0), std::vector<int32_t>(8, 4800));
        EXPECT_EQ(lineOf(g.interp, 0, 0), std::vector<int32_t>(8, 600));
        EXPECT_EQ(lineOf(g.body, 0, 0), std::vector<int32_t>(8, 0));
    }
}

TEST(AFilterStages, SingleBrightLineThroughTheVerticalKernel) {
    // 100 everywhere but line 10, which is 180; kernel code 28 (k3 16, k2 8).
    AFilterGraph g(
        6, [](int32_t, int32_t line) { return line == 10 ? 180 : 100; }, rowSettings(28),
        [](int32_t, int32_t) { return 0; });
    ASSERT_EQ(g.sink.Start(10), 0);
    EXPECT_EQ(lineOf(g.ver, 0, 0)[1], 400 + 4 * 80); // a green site of the line itself
    ASSERT_EQ(g.sink.RequestLine(11), 0);
    EXPECT_EQ(lineOf(g.ver, 0, 0)[1], 400 + 2 * 80); // a B site one line away
    // Kernel 8 at a green site: (20 x 100 - 2 x (100 + 100)) / 4 on line 12's
    // neighbour lines 10 and 14 seen from line 12 (even: odd columns green).
    AFilterGraph g8(
        6, [](int32_t, int32_t line) { return line == 10 ? 180 : 100; }, rowSettings(8),
        [](int32_t, int32_t) { return 0; });
    ASSERT_EQ(g8.sink.Start(12), 0);
    EXPECT_EQ(lineOf(g8.ver, 0, 0)[1], (20 * 100 - 2 * (180 + 100)) / 4);
    // An R site of line 13 sees line 10 three lines up, with k0 = 1.
    ASSERT_EQ(g8.sink.RequestLine(13), 0);
    EXPECT_EQ(lineOf(g8.ver, 0, 0)[1], (7 * 200 + 1 * (180 + 100)) / 4);
}

TEST(AFilterStages, InterpolatedGreenAtEachSite) {
    const Field ramp = [](int32_t x, int32_t) { return 10 * (x + 1) + x * x; };
    AFilterGraph g(6, ramp, rowSettings(28), [](int32_t, int32_t) { return 0; });
    ASSERT_EQ(g.sink.Start(0), 0); // an even line: R, G, R, G, R, G
    EXPECT_EQ(lineOf(g.interp, 0, 0),
              (std::vector<int32_t>{2 * 21, 2 * 21, 21 + 49, 2 * 49, 49 + 85, 2 * 85}));
    ASSERT_EQ(g.sink.RequestLine(1), 0); // odd: G, B, ..., the last column B
    EXPECT_EQ(lineOf(g.interp, 0, 0),
              (std::vector<int32_t>{2 * 10, 10 + 34, 2 * 34, 34 + 66, 2 * 66, 2 * 66}));
    // An odd width: the R site in the last column of an even line.
    AFilterGraph odd(5, ramp, rowSettings(28), [](int32_t, int32_t) { return 0; });
    ASSERT_EQ(odd.sink.Start(0), 0);
    EXPECT_EQ(lineOf(odd.interp, 0, 0)[4], 2 * 49);
}

TEST(AFilterStages, WeightRamp) {
    struct Case {
        int32_t shift, start;
        std::vector<std::pair<int, int>> entries; // index, weight
    } cases[] = {
        {4, 16, {{0, 0}, {15, 0}, {16, 0}, {17, 2}, {31, 30}, {32, 32}, {255, 32}}},
        {0, 0, {{0, 0}, {1, 32}, {255, 32}}},
        {8, 0, {{0, 0}, {8, 1}, {255, 31}}},
        {4, 250, {{249, 0}, {250, 0}, {255, 10}}},
        {4, 300, {{0, 0}, {255, 0}}}, // a start past the table: all 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shift * 1000 + c.start);
        AFilterGraph g(
            8, [](int32_t, int32_t) { return 300; }, rowSettings(28, 24, c.shift, c.start),
            [](int32_t, int32_t) { return 0; });
        ASSERT_EQ(g.sink.Start(0), 0);
        ASSERT_NE(g.body.weightTable(), nullptr);
        for (const auto &e : c.entries)
            EXPECT_EQ(g.body.weightTable()[e.first], e.second) << e.first;
    }
}

TEST(AFilterStages, BodyChoosesTheDirection) {
    // White balance 100 with line 10 bright gives a vertical detail; the
    // fixed VHDiff picks the direction and weight per column.
    const Field field = [](int32_t x, int32_t line) { return line == 10 ? 180 : 100 + 4 * x; };
    const std::vector<int32_t> d = {-20, -300, 20, 300, 0, -5};
    AFilterGraph g(6, field, rowSettings(28), [d](int32_t x, int32_t) { return d[size_t(x)]; });
    ASSERT_EQ(g.sink.Start(10), 0);
    const std::vector<int32_t> v = lineOf(g.ver, 0, 0), h = lineOf(g.hor, 0, 0),
                               a = lineOf(g.interp, 0, 0);
    const int32_t weight[] = {8, 32, 8, 32, 0, 0};
    for (int32_t x = 0; x < 6; ++x) {
        const int64_t detail =
            d[size_t(x)] < 0 ? 4 * v[size_t(x)] - h[size_t(x)] : 8 * a[size_t(x)] - h[size_t(x)];
        EXPECT_EQ(lineOf(g.body, 0, 0)[size_t(x)], detail * weight[x] / 32) << x;
    }
    EXPECT_NE(lineOf(g.body, 0, 0)[1], 0);
}

TEST(AFilterStages, HorizontalLowPassKernels) {
    const Field ramp = [](int32_t x, int32_t) { return x * x; };
    struct Case {
        int32_t taps;
        std::vector<int32_t> expected;
    } cases[] = {
        {3,
         {0, (0 + 2 + 4) / 4, (1 + 8 + 9) / 4, (4 + 18 + 16) / 4, (9 + 32 + 25) / 4, 25 * 1,
          36 * 1}},
        {5,
         {0, 1, (0 + 2 + 8 + 18 + 16) / 8, (1 + 8 + 18 + 32 + 25) / 8, (4 + 18 + 32 + 50 + 36) / 8,
          25, 36}},
        {9, {0, 1, 4, 9, 16, 25, 36}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.taps);
        FixedLines in(kKindVerLpf, 7, 1,
                      [ramp](int32_t x, int32_t l, int32_t) { return ramp(x, l); });
        CHorLpfComp hor("hor", c.taps, 7, 1, 4, 1);
        ASSERT_EQ(hor.AddInput(&in), 0);
        ASSERT_EQ(hor.Start(0), 0);
        EXPECT_EQ(lineOf(hor, 0, 0), c.expected);
    }
    FixedLines in(kKindVerLpf, 4, 1, [](int32_t, int32_t, int32_t) { return 1; });
    CHorLpfComp four("hor", 4, 4, 1, 4, 1);
    ASSERT_EQ(four.AddInput(&in), 0);
    EXPECT_EQ(four.Start(0), 1);
    CHorLpfComp custom("hor", 3, 4, 1, 4, 1);
    const int32_t taps[] = {1, 1, 1};
    EXPECT_EQ(custom.SetKernel(taps, 0), 96);
    ASSERT_EQ(custom.SetKernel(taps, 3), 0);
    ASSERT_EQ(custom.AddInput(&in), 0);
    ASSERT_EQ(custom.Start(0), 0);
    EXPECT_EQ(lineOf(custom, 0, 0), (std::vector<int32_t>{1, 1, 1, 1}));
}

TEST(AFilterStages, SumsWrapTo32BitsBeforeTheyAreDivided) {
    // HorLpf [1 2 1] / 4 over a flat line of v: the inner sum 4 v wraps to
    // 32 bits, then divides toward zero; the two ends take v x (4 / 4).
    struct Case {
        int32_t v, inner;
    } cases[] = {
        {1000, 1000},
        {0x40000000, 0},                          // 4 v = 2^32 wraps to 0
        {0x30000000, -0x10000000},                // 0xC0000000 = -2^30, / 4
        {-0x30000000, 0x10000000},                // -0xC0000000 wraps to 2^30, / 4
        {0x7FFFFFFF, -1},                         // 0x1FFFFFFFC wraps to -4, / 4
        {-0x7FFFFFFF - 1, 0},                     // -2^33 wraps to 0
        {0x20000001, (int32_t(0x80000004u)) / 4}, // wraps to -2^31 + 4, / 4 toward zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        FixedLines in(kKindVerLpf, 5, 1, [&c](int32_t, int32_t, int32_t) { return c.v; });
        CHorLpfComp hor("hor", 3, 5, 1, 4, 1);
        const int32_t taps[] = {1, 2, 1};
        ASSERT_EQ(hor.SetKernel(taps, 4), 0);
        ASSERT_EQ(hor.AddInput(&in), 0);
        ASSERT_EQ(hor.Start(0), 0);
        EXPECT_EQ(lineOf(hor, 0, 0), (std::vector<int32_t>{c.v, c.inner, c.inner, c.inner, c.v}));
    }
}

TEST(AFilterStages, Refusals) {
    const Field flat = [](int32_t, int32_t) { return 100; };
    const Field zero = [](int32_t, int32_t) { return 0; };
    {
        AFilterGraph g(8, flat, rowSettings(11), zero); // no vertical kernel 11
        EXPECT_EQ(g.ver.Start(0), 96);
    }
    {
        AFilterGraph g(8, flat, rowSettings(28, 25), zero); // no interpolation code 25
        EXPECT_EQ(g.interp.Start(0), 96);
    }
    {
        AFilterGraph g(8, flat, rowSettings(28, 24, 9, 0), zero); // no step for a shift of 9
        EXPECT_EQ(g.sink.Start(0), 96);
    }
    {
        StageSettings s = rowSettings(28);
        s.levelB = 2;
        AFilterGraph g(8, flat, s, zero);
        EXPECT_EQ(g.ver.Start(0), 96);
        EXPECT_EQ(g.interp.Start(0), 96);
    }
    const StageSettings s = rowSettings(28);
    FixedLines notWb(kKindSourceReader, 8, 1, [](int32_t, int32_t, int32_t) { return 0; });
    CAFilterInterpLpfComp interp("interp", 8, 1, 4, s);
    ASSERT_EQ(interp.AddInput(&notWb), 0);
    EXPECT_EQ(interp.Start(0), 96);
    // The body with a kind twice and one missing, or a slot empty.
    FixedLines h(kKindHorLpf, 8, 1, [](int32_t, int32_t, int32_t) { return 0; });
    FixedLines d(kKindVHDiff, 8, 1, [](int32_t, int32_t, int32_t) { return 0; });
    FixedLines v(kKindVerLpf, 8, 1, [](int32_t, int32_t, int32_t) { return 0; });
    CAFilterBodyComp twice("body", 8, 1, 4, s), three("body", 8, 1, 4, s);
    for (CComponent *in : {static_cast<CComponent *>(&h), static_cast<CComponent *>(&d),
                           static_cast<CComponent *>(&v), static_cast<CComponent *>(&v)})
        ASSERT_EQ(twice.AddInput(in), 0);
    EXPECT_EQ(twice.Start(0), 96);
    for (CComponent *in : {static_cast<CComponent *>(&h), static_cast<CComponent *>(&d),
                           static_cast<CComponent *>(&v)})
        ASSERT_EQ(three.AddInput(in), 0);
    EXPECT_EQ(three.Start(0), 96);
}

// The vertical, three-tap horizontal and interpolation low-pass lines,
// each lane set against the plain loop on every width up to a few groups
// of eight plus a tail: samples at the 32-bit extremes so that the
// weighted sums wrap before they are divided or shifted, both site
// patterns, kernels of both signs, divisors that are powers of two
// (lanes), not or negative (which the stage's rule gives the plain loop),
// and shifts beyond 31.
TEST(AFilterStages, LowPassLineLanesMatchThePlainLoop) {
    const int32_t hostile[] = {INT32_MIN, INT32_MIN + 1, -1000000, -5,       -4, -3, -1, 0, 1, 3, 4,
                               5,         4095,          65535,    INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    const VerticalKernel vertical[] = {
        {0, 1, 3, 4, 8}, {1, -2, 5, 3, 12}, {2, INT32_MAX, INT32_MIN, -1, 7}};
    const struct {
        int32_t taps[3], q;
    } horizontal[] = {{{1, 2, 1}, 1}, {{1, 2, 1}, 4},   {{-3, 70000, 5}, 1 << 30},
                      {{1, 1, 1}, 3}, {{2, -7, 2}, -4}, {{1, 2, 1}, -1}};
    const InterpLpfTaps interp[] = {
        {8, 0, 4, 2}, {6, 1, 4, 2}, {2, 0, 1, 0}, {-3, 70000, INT32_MAX, 31}, {1, -1, 3, 40}};
    for (int32_t width = 1; width <= 3 * kCount; ++width) {
        std::vector<int32_t> lines[7];
        for (int32_t i = 0; i < 7; ++i)
            for (int32_t x = 0; x < width; ++x)
                lines[i].push_back(hostile[static_cast<size_t>((x * (2 * i + 1) + i) % kCount)]);
        const int32_t *const l[7] = {lines[0].data(), lines[1].data(), lines[2].data(),
                                     lines[3].data(), lines[4].data(), lines[5].data(),
                                     lines[6].data()};
        std::vector<int32_t> plain(static_cast<size_t>(width), -7), lanes(plain);
        for (const KvLaneSet set : testing_support::vectorLaneSets()) {
            SCOPED_TRACE(testing::Message() << "set " << int(set) << " width " << width);
            for (const VerticalKernel &k : vertical) {
                for (const int32_t firstGreen : {0, 1}) {
                    verticalLpfLine(l, plain.data(), width, k, firstGreen, KvLaneSet::Plain);
                    verticalLpfLine(l, lanes.data(), width, k, firstGreen, set);
                    ASSERT_EQ(lanes, plain) << "vertical " << k.code;
                }
            }
            for (const auto &h : horizontal) {
                horLpf3Line(l[3], plain.data(), width, h.taps, h.q, KvLaneSet::Plain);
                horLpf3Line(l[3], lanes.data(), width, h.taps, h.q,
                            lanesDivide(h.q) ? set : KvLaneSet::Plain);
                ASSERT_EQ(lanes, plain) << "horizontal / " << h.q;
            }
            for (const InterpLpfTaps &taps : interp) {
                for (const int32_t firstGreen : {2, 3}) {
                    interpLpfInterior(l[3], plain.data(), width, taps, firstGreen,
                                      KvLaneSet::Plain);
                    interpLpfInterior(l[3], lanes.data(), width, taps, firstGreen, set);
                    ASSERT_EQ(lanes, plain) << "interpolation >> " << taps.shift;
                }
            }
        }
    }
}

// The A-Filter body line with |VHDiff| as the measure, each lane set
// against the plain loop: VHDiff values around the ramp's ends and at the
// 32-bit extremes (INT32_MIN's magnitude is beyond the ramp), details that
// wrap, and a ramp of distinct weights.
TEST(AFilterStages, BodyLineLanesMatchThePlainLoop) {
    const int32_t hostile[] = {INT32_MIN, INT32_MIN + 1, -256, -255, -254,  -1,       0,
                               1,         254,           255,  256,  65535, INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    uint8_t weights[256];
    for (int32_t i = 0; i < 256; ++i) weights[i] = uint8_t((i * 7) % 33);
    for (int32_t width = 1; width <= 3 * kCount; ++width) {
        std::vector<int32_t> lines[4];
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t x = 0; x < width; ++x)
                lines[i].push_back(hostile[static_cast<size_t>((x * (2 * i + 1) + i) % kCount)]);
        std::vector<int32_t> plain(static_cast<size_t>(width), -7), lanes(plain);
        aFilterBodyLine(lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data(),
                        plain.data(), width, weights, KvLaneSet::Plain);
        for (const KvLaneSet set : testing_support::vectorLaneSets()) {
            aFilterBodyLine(lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data(),
                            lanes.data(), width, weights, set);
            ASSERT_EQ(lanes, plain) << "width " << width << " set " << int(set);
        }
    }
}

} // namespace
} // namespace older_tests
