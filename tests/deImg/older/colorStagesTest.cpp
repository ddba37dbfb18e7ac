// The 4x3 matrix and the chroma suppression: coefficients applied by hand
// to fixed VH and median planes, the gain curve at its segment ends, the
// seven-column luminance window with its edge columns, and the refusals.
#include "JC1/jc1ColourStages.h"
#include "olderStageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

// VH planes P0..P3 = 4000, 2000, 1000, 600 and median planes -300, 50 in
// every column.
struct MatrixGraph {
    explicit MatrixGraph(const StageSettings &given)
        : settings(given), vh(kKindVHInterp, 3, 4,
                              [](int32_t, int32_t, int32_t p) {
                                  const int32_t v[] = {4000, 2000, 1000, 600};
                                  return v[p];
                              }),
          median(kKindMedian, 3, 2, [](int32_t, int32_t, int32_t p) { return p == 0 ? -300 : 50; }),
          matrix(kMatrix4x3Name, 3, 4, 4, settings) {
        const int32_t m[12] = {1024, -512, 256, -128, 600, 700, 800, -900, 2048, 0, -2048, 10};
        matrix.setMatrix(m);
    }
    StageSettings settings;
    FixedLines vh, median;
    CMatrix4x3Comp matrix;
};

TEST(Matrix4x3, AppliesTheCoefficientsByHand) {
    struct Case {
        const char *what;
        int16_t neutral, medianSwitch;
        int32_t luma, cr, cb;
    } cases[] = {
        // (600 x 4000 + 700 x 2000 + 800 x 600 - 900 x 1000) / 2048: P3
        // before P2.
        {"median off", 0, -1, 1650, 3097600 / 2048, 6973200 / 2048},
        // (1024 x -300 + 256 x 50) / 2048 = -143.75, toward zero.
        {"median on", 0, 0, 1650, -143, -350},
        // The fixed matrix: (307 x 4000 + 205 x 2000 + 113 x 600 + 399 x 1000)
        // / 2048 and its differences.
        {"neutral", 1, -1, 1027, 722, -477},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s;
        s.neutral = c.neutral;
        s.medianSwitch = c.medianSwitch;
        MatrixGraph g(s);
        ASSERT_EQ(g.matrix.AddInput(&g.vh), 0);
        ASSERT_EQ(g.matrix.AddInput(&g.median), 0);
        ASSERT_EQ(g.matrix.Start(0), 0);
        EXPECT_EQ(lineOf(g.matrix, 0, 0), std::vector<int32_t>(3, c.luma));
        EXPECT_EQ(lineOf(g.matrix, 0, 1), std::vector<int32_t>(3, c.cr));
        EXPECT_EQ(lineOf(g.matrix, 0, 2), std::vector<int32_t>(3, c.cb));
    }
}

TEST(Matrix4x3, NeedsBothInputsEvenWithTheMedianOff) {
    StageSettings s;
    s.medianSwitch = -1;
    MatrixGraph g(s);
    ASSERT_EQ(g.matrix.AddInput(&g.vh), 0);
    EXPECT_EQ(g.matrix.Start(0), 98);
}

// The matrix lines in each lane set against the plain loops: samples at
// the 32-bit extremes (the products and sums wrap before the division),
// coefficients of both signs at the ends of 16 bits, every width up to a
// few groups of eight plus a tail, with and without the colour
// differences, and from the median's planes.
TEST(Matrix4x3, LineLanesMatchThePlainLoops) {
    const int32_t hostile[] = {INT32_MIN, INT32_MIN + 1, -1048576, -2049, -2048,   -1,       0,
                               1,         2047,          2048,     4095,  1048576, INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    const int16_t matrices[][12] = {
        {717, -717, -113, 113, 307, 205, 113, 399, -307, 307, 911, -911},
        {-32768, 32767, 1, -1, 32767, -32768, 2048, 0, 7, -7, 32767, -32768}};
    for (int32_t width = 1; width <= 3 * kCount; ++width) {
        const size_t n = static_cast<size_t>(width);
        std::vector<int32_t> planes[6];
        for (int32_t k = 0; k < 6; ++k)
            for (int32_t x = 0; x < width; ++x)
                planes[k].push_back(hostile[static_cast<size_t>((x * (2 * k + 1) + k) % kCount)]);
        const int32_t *const p[4] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                     planes[3].data()};
        for (const auto &m : matrices) {
            for (const int32_t form : {0, 1, 2}) { // VH with, VH without differences, median
                std::vector<int32_t> plain[3] = {std::vector<int32_t>(n, -7),
                                                 std::vector<int32_t>(n, -7),
                                                 std::vector<int32_t>(n, -7)};
                const auto run = [&](std::vector<int32_t>(&out)[3], KvLaneSet set) {
                    if (form == 2)
                        matrixLineFromMedian(planes[4].data(), planes[5].data(), p, m, width,
                                             out[0].data(), out[1].data(), out[2].data(), set);
                    else
                        matrixLineFromVh(p, m, width, out[0].data(),
                                         form == 0 ? out[1].data() : nullptr,
                                         form == 0 ? out[2].data() : nullptr, set);
                };
                run(plain, KvLaneSet::Plain);
                for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                    std::vector<int32_t> lanes[3] = {std::vector<int32_t>(n, -7),
                                                     std::vector<int32_t>(n, -7),
                                                     std::vector<int32_t>(n, -7)};
                    run(lanes, set);
                    for (int32_t k = 0; k < 3; ++k)
                        ASSERT_EQ(lanes[k], plain[k]) << "plane " << k << " width " << width
                                                      << " form " << form << " set " << int(set);
                }
            }
        }
    }
}

// The first worked curve: low code 1 (64, slope 4), mid code 4 (-1/8), high
// code 8 (-1), knee at 512 | 16 << 4 = 768 with gain 100, tail from 900
// falling by 16 / 8. Its ranges end at e1 = 16 and e2 = (128 - 196) x -8 =
// 544.
// Fields in the stage's order: unused, low, mid, knee step, knee gain,
// high, tail start, knee base flag, tail slope.
ChromaSuppressFields workedCurve() { return {0, 1, 4, 16, 100, 8, 900, 0, 16}; }

struct Level {
    int32_t index, gain;
};

// Builds the curve through a first Process over empty lines.
std::vector<int32_t> gainCurve(const ChromaSuppressFields &fields) {
    StageSettings s;
    const auto zero = [](int32_t, int32_t, int32_t) { return 0; };
    FixedLines hor(kKindHorLpf, 4, 1, zero), matrix(kKindMatrix4x3, 4, 3, zero),
        vh(kKindVHInterp, 4, 4, zero);
    CChromaSuppressComp chroma(kChromaSuppressName, 4, 1, s);
    chroma.setFields(fields);
    for (CComponent *in : {static_cast<CComponent *>(&hor), static_cast<CComponent *>(&matrix),
                           static_cast<CComponent *>(&vh)})
        EXPECT_EQ(chroma.AddInput(in), 0);
    if (chroma.Start(0) != 0 || chroma.gainTable() == nullptr) return {};
    return {chroma.gainTable(), chroma.gainTable() + CChromaSuppressComp::kTableSize};
}

TEST(ChromaSuppress, GainCurveAtItsSegmentEnds) {
    // Every code 0, knee gain 128, a flat tail from 1023.
    const ChromaSuppressFields unity = {0, 0, 0, 0, 128, 0, 1023, 0, 0};
    EXPECT_EQ(gainCurve(unity), std::vector<int32_t>(1024, 128));

    // The second curve: low code 3 (0, slope 8), mid code 2 (-1/32), high
    // code 2 (-1/8), knee counted from 0 at 20 << 4 = 320 with gain 120, tail
    // from 1000 (where r = 35) falling by 4 / 8.
    const ChromaSuppressFields second = {0, 3, 2, 20, 120, 2, 1000, 1, 4};
    const struct {
        ChromaSuppressFields fields;
        std::vector<Level> levels;
    } curves[] = {
        {workedCurve(),
         {{0, 64},
          {10, 104},
          {16, 128},
          {17, 128},
          {544, 128},
          {545, 127},
          {600, 121},
          {768, 100},
          {769, 99},
          {868, 0},
          {900, 0},
          {1023, 0}}},
        {second,
         {{0, 0},
          {15, 120},
          {16, 128},
          {64, 128},
          {65, 127},
          {320, 120},
          {321, 119},
          {1000, 35},
          {1001, 34},
          {1023, 23}}},
    };
    for (const auto &curve : curves) {
        const std::vector<int32_t> table = gainCurve(curve.fields);
        ASSERT_EQ(table.size(), 1024u);
        for (const Level &l : curve.levels) EXPECT_EQ(table[l.index], l.gain) << l.index;
    }
}

TEST(ChromaSuppress, FieldsFromTheRowOfTheIsoSet) {
    // The worked curve as row words 0..8 of ISO set 2: the row keeps the
    // high code before the mid code and the flag before the tail start.
    StageSettings s;
    const int16_t words[9] = {77, 1, 8, 4, 16, 100, 0, 900, 16};
    for (uint32_t k = 0; k < 9; ++k) putTableWord(s, 2890 + 36 + 2 * k, words[k]);
    int32_t row[9];
    readChromaSuppressRow(s, 2, row);
    CChromaSuppressComp chroma(kChromaSuppressName, 4, 1, s);
    chroma.setFieldsFromRow(row);
    const ChromaSuppressFields &f = chroma.fields();
    const ChromaSuppressFields w = workedCurve();
    EXPECT_EQ(f.unused, 77);
    EXPECT_EQ(f.lowCode, w.lowCode);
    EXPECT_EQ(f.midCode, w.midCode);
    EXPECT_EQ(f.kneeStep, w.kneeStep);
    EXPECT_EQ(f.kneeGain, w.kneeGain);
    EXPECT_EQ(f.highCode, w.highCode);
    EXPECT_EQ(f.tailStart, w.tailStart);
    EXPECT_EQ(f.kneeBaseFlag, w.kneeBaseFlag);
    EXPECT_EQ(f.tailSlope, w.tailSlope);
}

// Matrix differences 1000 (red) and -1000 (blue); the VH planes and the
// low-passed green give a luminance level per column.
struct ChromaGraph {
    using Column = std::function<int32_t(int32_t x)>;
    ChromaGraph(int32_t width, const StageSettings &given, const Column &p0, const Column &h)
        : settings(given),
          hor(kKindHorLpf, width, 1, [h](int32_t x, int32_t, int32_t) { return h(x); }),
          matrix(kKindMatrix4x3, width, 3,
                 [](int32_t, int32_t, int32_t p) { return p == 1   ? 1000
                                                          : p == 2 ? -1000
                                                                   : 0; }),
          vh(kKindVHInterp, width, 4,
             [p0](int32_t x, int32_t, int32_t p) { return p == 0 ? p0(x) : 0; }),
          chroma(kChromaSuppressName, width, 1, settings) {
        chroma.setFields(workedCurve());
        chroma.setGains(64, 128); // blue, red
    }
    void connect() {
        for (CComponent *in : {static_cast<CComponent *>(&matrix), static_cast<CComponent *>(&hor),
                               static_cast<CComponent *>(&vh)})
            EXPECT_EQ(chroma.AddInput(in), 0);
    }
    StageSettings settings;
    FixedLines hor, matrix, vh;
    CChromaSuppressComp chroma;
};

// Gains of the worked curve: 64 at level 0, 104 at level 10. Red: 1000 x
// gain x 128 / 16384; blue: -1000 x gain x 64 / 16384, toward zero.
constexpr int32_t kRed0 = 500, kRed10 = 812, kBlue0 = -250, kBlue10 = -406;

std::vector<int32_t> lineFrom(const std::vector<bool> &bright, int32_t dark, int32_t lit) {
    std::vector<int32_t> line;
    for (size_t i = 0; i < bright.size(); ++i)
        line.push_back(i == 0 || i + 1 == bright.size() ? 0 : bright[i] ? lit : dark);
    return line;
}

TEST(ChromaSuppress, BrightestLevelOfSevenColumns) {
    const auto none = [](int32_t) { return 0; };
    // Level (H / 256 - 32) 10 in column 6 of twelve: columns 3..8 take it;
    // 9 and 10 (W-3, W-2) keep their own level 0.
    {
        ChromaGraph g(12, StageSettings(), none, [](int32_t x) { return x == 6 ? 42 * 256 : 0; });
        g.connect();
        ASSERT_EQ(g.chroma.Start(0), 0);
        const std::vector<bool> lit = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0};
        EXPECT_EQ(lineOf(g.chroma, 0, 0), lineFrom(lit, kRed0, kRed10));
        EXPECT_EQ(lineOf(g.chroma, 0, 1), lineFrom(lit, kBlue0, kBlue10));
    }
    // P0 = 14 x 256 in the last column only: the last centre's level reads
    // that column for its right neighbour, (1 + 2) x 14 - 32 = 10, and
    // reaches column 8 (W-4) alone.
    {
        ChromaGraph g(
            12, StageSettings(), [](int32_t x) { return x == 11 ? 14 * 256 : 0; }, none);
        g.connect();
        ASSERT_EQ(g.chroma.Start(0), 0);
        const std::vector<bool> lit = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_EQ(lineOf(g.chroma, 0, 0), lineFrom(lit, kRed0, kRed10));
    }
    // NEUTRAL 1 takes 128 for both gains whatever the stage holds.
    {
        StageSettings s;
        s.neutral = 1;
        ChromaGraph g(12, s, none, none);
        g.connect();
        ASSERT_EQ(g.chroma.Start(0), 0);
        EXPECT_EQ(lineOf(g.chroma, 0, 1), lineFrom(std::vector<bool>(12), -500, 0));
    }
}

TEST(ChromaSuppress, ProductsWrapAsThirtyTwoBitOnes) {
    // 1000 x 104 x 32767 passes 2^31; its low 32 bits are divided.
    ChromaGraph g(
        12, StageSettings(), [](int32_t) { return 0; },
        [](int32_t x) { return x == 6 ? 42 * 256 : 0; });
    g.chroma.setGains(32767, 32767);
    g.connect();
    ASSERT_EQ(g.chroma.Start(0), 0);
    const auto wrapped = [](int32_t c, int32_t t) {
        return int32_t(uint32_t(c) * uint32_t(t) * 32767u) / 16384;
    };
    EXPECT_EQ(lineOf(g.chroma, 0, 0)[6], wrapped(1000, 104));
    EXPECT_EQ(lineOf(g.chroma, 0, 1)[6], wrapped(-1000, 104));
}

TEST(ChromaSuppress, Refusals) {
    const auto none = [](int32_t) { return 0; };
    {
        // A slope code without a meaning fails the build, and the failure
        // holds after the fields are mended.
        ChromaGraph g(8, StageSettings(), none, none);
        ChromaSuppressFields bad = workedCurve();
        bad.midCode = 3;
        g.chroma.setFields(bad);
        g.connect();
        EXPECT_EQ(g.chroma.Start(0), 96);
        g.chroma.setFields(workedCurve());
        EXPECT_EQ(g.chroma.Process(0, 0), 96);
        EXPECT_EQ(g.chroma.gainTable(), nullptr);
    }
    for (int32_t code : {4, -1}) {
        ChromaSuppressFields f = workedCurve();
        f.lowCode = int16_t(code);
        EXPECT_TRUE(gainCurve(f).empty()) << code;
    }
    {
        // The low-passed green in slot 3 is not looked at.
        ChromaGraph g(8, StageSettings(), none, none);
        FixedLines spare(kKindMedian, 8, 1, [](int32_t, int32_t, int32_t) { return 0; });
        for (CComponent *in :
             {static_cast<CComponent *>(&g.matrix), static_cast<CComponent *>(&g.vh),
              static_cast<CComponent *>(&spare), static_cast<CComponent *>(&g.hor)})
            ASSERT_EQ(g.chroma.AddInput(in), 0);
        EXPECT_EQ(g.chroma.Start(0), 98);
    }
}

// The chroma suppression's three row kernels, each lane set against the
// plain loops, on hostile lines: every width up to a few groups of eight
// plus a tail, samples at the 32-bit extremes (the sums and products wrap), levels
// at both clamps, and gains at the ends of their 16-bit range.
TEST(ChromaSuppress, RowLanesMatchThePlainLoops) {
    const int32_t hostile[] = {
        INT32_MIN, INT32_MIN + 1, -70000, -8192,  -257,   -256,          -1,       0, 1, 255,
        256,       8192,          8447,   270000, 300000, INT32_MAX - 1, INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    const auto value = [&](int32_t x, int32_t line) {
        return hostile[static_cast<size_t>((x * (2 * line + 1) + 3 * line) % kCount)];
    };
    std::vector<int32_t> table(CChromaSuppressComp::kTableSize);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = hostile[(i * 5) % size_t(kCount)] / int32_t(1 + i % 3);
    for (int32_t width = 1; width <= 3 * kCount; ++width) {
        const size_t n = static_cast<size_t>(width);
        std::vector<int32_t> line[5];
        for (int32_t k = 0; k < 5; ++k)
            for (int32_t x = 0; x < width; ++x) line[k].push_back(value(x, k));
        // The brightest of each four from three columns before column 0, as
        // the stage keeps its levels, over the hostile samples.
        std::vector<int32_t> levels(n + 3), brightest(n + 3, -7);
        for (int32_t x = 0; x < width + 3; ++x) levels[size_t(x)] = value(x, 2);
        for (int32_t k = 0; k + 3 < width + 3; ++k)
            brightest[size_t(k)] = std::max({levels[size_t(k)], levels[size_t(k) + 1],
                                             levels[size_t(k) + 2], levels[size_t(k) + 3]});
        for (const KvLaneSet each : testing_support::everyLaneSet()) {
            std::vector<int32_t> max4s(n + 3, -7);
            brightestOfFours(levels.data() + 3, max4s.data() + 3, -3, width, each);
            ASSERT_EQ(max4s, brightest) << "width " << width << " set " << int(each);
        }
        for (const KvLaneSet set : testing_support::vectorLaneSets()) {
            SCOPED_TRACE(testing::Message() << "width " << width << " set " << int(set));
            std::vector<int32_t> plainLevel(n, -7), lanesLevel(n, -7);
            ChromaLevelLine(line[0].data(), line[1].data(), line[2].data(), width,
                            plainLevel.data(), KvLaneSet::Plain);
            ChromaLevelLine(line[0].data(), line[1].data(), line[2].data(), width,
                            lanesLevel.data(), set);
            ASSERT_EQ(lanesLevel, plainLevel);
            // Levels over the whole range and the brightest of each four,
            // with three columns before column 0 as the stage keeps them.
            std::vector<int32_t> level(n), max4(n + 3);
            for (size_t x = 0; x < n; ++x) level[x] = int32_t((x * 389) % 1024);
            for (size_t x = 0; x < n + 3; ++x) max4[x] = int32_t((x * 613 + 1023) % 1024);
            for (const auto &[gCr, gCb] : {std::pair{128, 128}, {32767, -32768}, {-1, 0}}) {
                std::vector<int32_t> plain[2] = {std::vector<int32_t>(n, -7),
                                                 std::vector<int32_t>(n, -7)};
                std::vector<int32_t> lanes[2] = {plain[0], plain[1]};
                ChromaSuppressLine(line[3].data(), line[4].data(), level.data(), max4.data() + 3,
                                   table.data(), gCr, gCb, width, plain[0].data(), plain[1].data(),
                                   KvLaneSet::Plain);
                ChromaSuppressLine(line[3].data(), line[4].data(), level.data(), max4.data() + 3,
                                   table.data(), gCr, gCb, width, lanes[0].data(), lanes[1].data(),
                                   set);
                ASSERT_EQ(lanes[0], plain[0]) << "gain " << gCr;
                ASSERT_EQ(lanes[1], plain[1]) << "gain " << gCb;
            }
        }
    }
}

} // namespace
} // namespace older_tests
