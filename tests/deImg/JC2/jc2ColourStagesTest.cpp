// JC2's 4x3 matrix and chroma suppression over fixed planes: the matrix's
// two paths and its reduced-precision median path worked by hand, the gain
// curve with unity 127 (its knee, its tail rule, a negative knee step and
// the exposure compression), and each column's level, sign gains and
// rounding, the median path's and the suppression line's lanes against
// their plain loops, with the refusals and a curve block that cannot be had.
#include "JC2/jc2ColourStages.h"

#include "jc2StageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <random>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;

// VH planes P0..P3 = 4000, 2000, 1000, 600 and median planes -300, 50 in
// every column.
struct MatrixGraph {
    explicit MatrixGraph(const StageSettings &given)
        : settings(given), vh(kKindVHInterp, 6, 4,
                              [](int32_t, int32_t, int32_t p) {
                                  const int32_t v[] = {4000, 2000, 1000, 600};
                                  return v[p];
                              }),
          median(kKindMedian, 6, 2, [](int32_t, int32_t, int32_t p) { return p == 0 ? -300 : 50; }),
          matrix(kv::img::older::kMatrix4x3Name, 6, 4, 4, settings) {}
    StageSettings settings;
    FixedLines vh, median;
    CMatrix4x3Comp matrix;
};

TEST(Jc2Matrix4x3, BothPathsByHand) {
    struct Case {
        const char *what;
        int16_t neutral, medianSwitch;
        int32_t luma, cr, cb;
    } cases[] = {
        // The older matrix in 1/2048, P3 before P2: (600 x 4000 + 700 x 2000
        // + 800 x 600 - 900 x 1000) / 2048 = 1650.4.
        {"median off", 0, -1, 1650, 1512, 3404},
        // Quarters q(P) = 1000, 500, 250, 150 and q(M) = -75, 12. Red: 4 x
        // ((-75 x 1024 >> 11) + (12 x 256 >> 11)) = 4 x (-38 + 1); blue: 4 x
        // (-75 - 12). Terms t4 = 600000 >> 9 = 1171, t5 = 683, t6 = 234, t7
        // = -225000 >> 9 = -440: ((234 - 440 + 1) & ~3) = -208, + 684 + 1172.
        {"median on", 0, 0, 1648, -148, -348},
        // The fixed matrix on the median path: red 4 x (-27 - 1), blue 4 x
        // (11 + 5); terms 599, 200, 33, 194: ((34 + 194 + 1) & ~3) + 200 +
        // 600.
        {"neutral, median on", 1, 5, 1028, -112, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s;
        s.develop.neutral = c.neutral;
        s.develop.medianSwitch = c.medianSwitch;
        s.colorMatrix = {1024, -512, 256, -128, 600, 700, 800, -900, 2048, 0, -2048, 10};
        MatrixGraph g(s);
        connect(g.matrix, {&g.vh, &g.median});
        ASSERT_EQ(g.matrix.Start(0), 0);
        EXPECT_EQ(g.matrix.kind(), 14);
        EXPECT_EQ(lineOf(g.matrix, 0, 0), Lines(6, c.luma));
        EXPECT_EQ(lineOf(g.matrix, 0, 1), Lines(6, c.cr));
        EXPECT_EQ(lineOf(g.matrix, 0, 2), Lines(6, c.cb));
    }
}

TEST(Jc2Matrix4x3, ZeroInputOnTheMedianPathStaysZero) {
    // The + 1 and + 2 rounding steps are masked away.
    StageSettings s;
    s.colorMatrix = {1024, -512, 256, -128, 600, 700, 800, -900, 2048, 0, -2048, 10};
    const auto zero = [](int32_t, int32_t, int32_t) { return 0; };
    FixedLines vh(kKindVHInterp, 5, 4, zero), median(kKindMedian, 5, 2, zero);
    CMatrix4x3Comp matrix("m", 5, 1, 4, s);
    connect(matrix, {&vh, &median});
    ASSERT_EQ(matrix.Start(0), 0);
    for (int32_t plane = 0; plane < 3; ++plane) EXPECT_EQ(lineOf(matrix, 0, plane), Lines(5, 0));
}

// The median path's lane sets (SSE2, and AVX2 where the processor has it)
// against its plain loop: planes at the ends of 32 bits (whose products
// wrap) and random over them, coefficients at the ends of 16 bits, at
// widths around the lanes' four and eight.
TEST(Jc2Matrix4x3, MedianPathLanesMatchThePlainLoop) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 3, -5, 1 << 30};
    const int16_t coefficients[][12] = {
        {717, -717, -113, 113, 307, 205, 113, 399, -307, 307, 911, -911},
        {INT16_MIN, INT16_MAX, INT16_MAX, -1, INT16_MIN, INT16_MAX, -1, INT16_MIN, INT16_MAX,
         INT16_MIN, INT16_MIN, INT16_MAX}};
    for (int32_t w : {1, 4, 7, 8, 9, 15, 17}) {
        for (int32_t pattern = 0; pattern < 2; ++pattern) {
            Lines in[6];
            for (int32_t k = 0; k < 6; ++k)
                for (int32_t x = 0; x < w; ++x)
                    in[k].push_back(pattern == 0 ? extremes[size_t(x + 2 * k) % 7] : any(random));
            const int32_t *const p[4] = {in[2].data(), in[3].data(), in[4].data(), in[5].data()};
            for (const auto &m : coefficients) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << ", pattern " << pattern << ", m0 " << m[0]);
                const auto run = [&](KvLaneSet set) {
                    Lines out[3];
                    for (Lines &line : out) line.assign(size_t(w), 9);
                    quarterMatrixLine(in[0].data(), in[1].data(), p, m, w, out[0].data(),
                                      out[1].data(), out[2].data(), set);
                    return std::vector<Lines>(out, out + 3);
                };
                const std::vector<Lines> plain = run(KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets())
                    EXPECT_EQ(run(set), plain) << "lane set " << int(set);
            }
        }
    }
}

TEST(Jc2Matrix4x3, NeedsBothInputsEvenWithTheMedianOff) {
    StageSettings s;
    s.develop.medianSwitch = -1;
    MatrixGraph g(s);
    connect(g.matrix, {&g.vh});
    EXPECT_EQ(g.matrix.Start(0), 98);
}

// Rows of the eight words: low, high, mid, knee step, knee gain, knee base
// flag, tail start, tail slope.
using Row = std::array<int32_t, 8>;

StageSettings withRow(const Row &row) {
    StageSettings s;
    for (uint32_t k = 0; k < 8; ++k) put(s.chromaSuppressRow, 2 * k, row[k]);
    return s;
}

struct ChromaGraph {
    using PlaneField = std::function<int32_t(int32_t x, int32_t plane)>;
    ChromaGraph(int32_t width, const StageSettings &given, const PlaneField &vhPlanes,
                const std::function<int32_t(int32_t x)> &h, const PlaneField &matrixPlanes)
        : settings(given),
          hor(kKindHorLpf, width, 1, [h](int32_t x, int32_t, int32_t) { return h(x); }),
          matrix(kKindMatrix4x3, width, 3,
                 [matrixPlanes](int32_t x, int32_t, int32_t p) { return matrixPlanes(x, p); }),
          vh(kKindVHInterp, width, 4,
             [vhPlanes](int32_t x, int32_t, int32_t p) { return vhPlanes(x, p); }),
          chroma(kChromaSuppressName, width, 1, settings) {
        connect(chroma, {&hor, &matrix, &vh});
    }
    StageSettings settings;
    FixedLines hor, matrix, vh;
    CChromaSuppressComp chroma;
};

const auto kNoPlanes = [](int32_t, int32_t) { return 0; };
const auto kNoColumn = [](int32_t) { return 0; };

// The gain curve of a row after a first Process at an exposure.
Lines gainCurve(const Row &row, int32_t exposure = 0) {
    ChromaGraph g(4, withRow(row), kNoPlanes, kNoColumn, kNoPlanes);
    EXPECT_EQ(g.chroma.SetExposure(exposure), 0);
    if (g.chroma.Start(0) != 0 || g.chroma.gainTable() == nullptr) return {};
    return {g.chroma.gainTable(), g.chroma.gainTable() + CChromaSuppressComp::kTableSize};
}

struct Level {
    int32_t index, gain;
};

void expectLevels(const Lines &table, std::initializer_list<Level> levels) {
    ASSERT_EQ(table.size(), 1024u);
    for (const Level &l : levels) EXPECT_EQ(table[size_t(l.index)], l.gain) << l.index;
}

TEST(Jc2ChromaSuppress, GainCurveWithUnity127) {
    // Every code 0, knee gain 127: flat at 127.
    EXPECT_EQ(gainCurve({0, 0, 0, 0, 127, 0, 1023, 0}), Lines(1024, 127));
    // Knee gain 128: 127 up to the knee at 512, then the line after the
    // knee, which has no ceiling.
    expectLevels(gainCurve({0, 0, 0, 0, 128, 0, 1023, 0}),
                 {{0, 127}, {512, 127}, {513, 128}, {1023, 128}});
    // Low code 1 (its dark segment left out), high code 8 (-1), mid code 4
    // (-1/8), knee at 512 | 16 << 4 = 768 with gain 100, tail from 900
    // falling by 16 / 8: the flat part ends where 196 - j / 8 meets 128, at
    // 544; then 196 - j / 8 up to 127, 868 - j down to 0.
    expectLevels(gainCurve({1, 8, 4, 16, 100, 0, 900, 16}), {{0, 127},
                                                             {10, 127},
                                                             {544, 127},
                                                             {552, 127},
                                                             {553, 126},
                                                             {600, 121},
                                                             {768, 100},
                                                             {769, 99},
                                                             {868, 0},
                                                             {1023, 0}});
}

TEST(Jc2ChromaSuppress, TailStartBelow512ReadsAs1023) {
    // Knee at 0 with gain 200, then 200 - j / 4 (high code 1) with a flat
    // tail. A tail start of 300 is 1023: the line runs on to 0; one of 512
    // holds: r = 200 - 128 = 72 from there on.
    expectLevels(gainCurve({0, 1, 0, 0, 200, 1, 300, 0}),
                 {{0, 127}, {1, 199}, {301, 124}, {700, 25}, {800, 0}, {1023, 0}});
    expectLevels(gainCurve({0, 1, 0, 0, 200, 1, 512, 0}),
                 {{0, 127}, {1, 199}, {512, 72}, {513, 72}, {700, 72}, {1023, 72}});
}

TEST(Jc2ChromaSuppress, NegativeKneeStepPutsTheKneeBeyondTheCurve) {
    // Knee step -1 (0xFFFF): (0xFFFF << 4) & 0xFFFF | 512 = 65520; the
    // line before it reaches 128 only at 65296, so the curve is flat to the
    // tail start 600, and the tail falls from r = 100 by 8 / 8.
    expectLevels(gainCurve({0, 0, 4, -1, 100, 0, 600, 8}),
                 {{0, 127}, {600, 127}, {601, 99}, {650, 50}, {700, 0}, {1023, 0}});
}

TEST(Jc2ChromaSuppress, NegativeExposureCompressesTheCurve) {
    // Knee at 0 with gain 300, then trunc(300 - j / 4): entry 1000 is 50,
    // 1001 49, 1023 44.
    const Row row = {0, 1, 0, 0, 300, 1, 1023, 0};
    const Lines plain = gainCurve(row);
    expectLevels(plain, {{0, 127}, {1, 299}, {201, 249}, {1000, 50}, {1001, 49}, {1023, 44}});
    // EXPOSURE 0 and positive ones leave it.
    EXPECT_EQ(gainCurve(row, 10), plain);
    EXPECT_EQ(gainCurve(row, 20), plain);
    // -10: factor 0.5. Index 500 takes 1001's value (the later of 1000 and
    // 1001), 0 takes 1's; from 512 on 0.
    expectLevels(gainCurve(row, -10),
                 {{0, 299}, {100, 249}, {500, 49}, {511, 44}, {512, 0}, {1023, 0}});
    // -20: factor 0.25: index k takes 4k + 3's value (0 takes 3's, 100
    // 403's); zero from 256.
    expectLevels(gainCurve(row, -20), {{0, 299}, {100, 199}, {255, 44}, {256, 0}});
}

TEST(Jc2ChromaSuppress, SetExposureRange) {
    ChromaGraph g(4, withRow({0, 0, 0, 0, 127, 0, 1023, 0}), kNoPlanes, kNoColumn, kNoPlanes);
    EXPECT_EQ(g.chroma.SetExposure(-21), 96);
    EXPECT_EQ(g.chroma.SetExposure(21), 96);
    EXPECT_EQ(g.chroma.exposureFactor(), 0.0f);
    EXPECT_EQ(g.chroma.SetExposure(-10), 0);
    EXPECT_EQ(g.chroma.exposureFactor(), 0.5f);
    EXPECT_EQ(g.chroma.SetExposure(5), 0); // a later positive one changes nothing
    EXPECT_EQ(g.chroma.exposureFactor(), 0.5f);
}

// A line of w columns: 0 at both ends, v between.
Lines inner(int32_t w, int32_t v) {
    Lines line(size_t(w), v);
    line.front() = line.back() = 0;
    return line;
}

// Smoothed P0 6400 (1600 in each column), H 6400, smoothed P3 3200 (800):
// a = 100, h / 64 = 100, c = 50 with no offsets.
const auto kLevelPlanes = [](int32_t, int32_t p) { return p == 0 ? 1600 : p == 3 ? 800 : 0; };
const auto kLevelColumn = [](int32_t) { return 6400; };
// The curve trunc(300 - j / 4) (127 at 0) and level gains of 128.
StageSettings levelSettings() {
    StageSettings s = withRow({0, 1, 0, 0, 300, 1, 1023, 0});
    for (uint32_t byte = 0; byte < 8; byte += 2) put(s.chromaLevelValues, byte, 128);
    return s;
}
// Red 400, blue -400 in every column.
const auto kDifferences = [](int32_t, int32_t p) { return p == 1 ? 400 : p == 2 ? -400 : 0; };

TEST(Jc2ChromaSuppress, LevelOfEachColumnAndItsRounding) {
    struct Case {
        const char *what;
        int16_t weighting, offsetP0, offsetH, offsetP3;
        int32_t red, blue, plane2;
    } cases[] = {
        // L = (100 + 2 x 50 + 100) / 4 = 75, G = 281: 100 x 281 >> 5 = 878
        // -> 880; blue: -100 x 281 >> 5 = -879 -> -880.
        {"plain level", 0, 0, 0, 0, 880, -880, 6400},
        // L = ((100 + 200) x 19 + 350) / 64 = 94, G = 276: 862 -> 864.
        {"weighted level", 1, 0, 0, 0, 864, -864, 6400},
        // Offsets 25 x 64 and 50 x 64: a = 75, h = 3200; L = (50 + 100 + 75)
        // / 4 = 56, G = 286: 893 -> 892.
        {"offsets", 0, 25, 50, 0, 892, -892, 3200},
        // oH = 0xFFFF x 64 mod 65536 = 65472: h = -59072 (not clamped), L
        // below 0 takes 0, G = 127: ((100 x 127 >> 5) & ~1) + 2 = 398 -> 396.
        {"offset wraps to 16 bits", 0, 0, -1, 0, 396, -396, 6400 - 65472},
        // An offset of 1024 x 64 wraps to 0.
        {"offset of 65536", 0, 1024, 0, 0, 880, -880, 6400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = levelSettings();
        put(s.chromaValues, 0, c.weighting);
        put(s.chromaValues, 8, c.offsetP0);
        put(s.chromaValues, 10, c.offsetH);
        put(s.chromaValues, 12, c.offsetP3);
        ChromaGraph g(7, s, kLevelPlanes, kLevelColumn, kDifferences);
        ASSERT_EQ(g.chroma.Start(0), 0);
        // Columns 0 and W-1 are 0 in both differences and carry h in plane 2.
        EXPECT_EQ(lineOf(g.chroma, 0, 0), inner(7, c.red));
        EXPECT_EQ(lineOf(g.chroma, 0, 1), inner(7, c.blue));
        EXPECT_EQ(lineOf(g.chroma, 0, 2), Lines(7, c.plane2));
    }
}

// The suppression line's lane sets (SSE2, and AVX2 where the processor has
// it) against its plain loop: lines at the ends of 32 bits (whose sums and
// products wrap), random over all of them and near the curve's levels,
// offsets, gains and curve values at their limits, weighted and not, at
// widths around the lanes' four and eight inside the two end columns and
// across the lanes' chunks of columns.
TEST(Jc2ChromaSuppress, LineLanesMatchThePlainLoop) {
    std::mt19937 random(13);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-70000, 70000);
    std::vector<int32_t> curve(static_cast<size_t>(CChromaSuppressComp::kTableSize));
    for (int32_t &v : curve) v = any(random);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 65535 * 64};
    const ChromaSuppressConstants constants[] = {
        {0, 0, 0, false, 128, 128, 128, 128, curve.data()},
        {25 * 64, 65472, 1024 * 64, true, -32768, 32767, 300, -7, curve.data()},
        {65472, 64, 65472, false, 32767, -32768, -1, 0, curve.data()},
    };
    for (int32_t w : {1, 2, 3, 5, 6, 9, 10, 17, 33, 259, 300, 700}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            Lines in[5];
            for (int32_t k = 0; k < 5; ++k)
                for (int32_t x = 0; x < w; ++x)
                    in[k].push_back(pattern == 0   ? extremes[size_t(x + k) % 6]
                                    : pattern == 1 ? any(random)
                                                   : near(random));
            for (size_t c = 0; c < 3; ++c) {
                for (const bool weighted : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << w << ", pattern " << pattern << ", constants " << c
                                 << ", weighted " << weighted);
                    ChromaSuppressConstants k = constants[c];
                    k.weighted = weighted;
                    const auto run = [&](KvLaneSet set) {
                        std::vector<Lines> out(3, Lines(size_t(w), 5));
                        const ChromaSuppressLine l = {in[0].data(),  in[1].data(), in[2].data(),
                                                      in[3].data(),  in[4].data(), out[0].data(),
                                                      out[1].data(), out[2].data()};
                        chromaSuppressLine(l, w, k, set);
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

TEST(Jc2ChromaSuppress, GainsBySignAndTheUnities) {
    // The unity curve (127) with gains 128: red 400 gives ((100 x 127 >> 5)
    // & ~1) + 2 = 398 -> 396. Positive red 64 (t = 63), non-positive red
    // 128, positive blue 256 (t = 254), non-positive blue 32 (t = 31).
    struct Case {
        const char *what;
        int16_t neutral;
        int32_t positiveBlue, positiveRed, otherBlue, otherRed;
        std::function<int32_t(int32_t x, int32_t p)> differences;
        int32_t red, blue;
    } cases[] = {
        {"128 times 127", 0, 128, 128, 128, 128, kDifferences, 396, -396},
        // Red 400: 100 x 63 >> 5 = 196 -> 196; blue -400: -100 x 31 >> 5 =
        // -97 -> -98 + 2 -> -96.
        {"gains by sign", 0, 256, 64, 32, 128, kDifferences, 196, -96},
        // Red -400 takes the non-positive 128; blue 400 the positive 256:
        // 100 x 254 >> 5 = 793 -> 792 + 2 -> 792.
        {"signs swapped", 0, 256, 64, 32, 128,
         [](int32_t, int32_t p) { return p == 1   ? -400
                                         : p == 2 ? 400
                                                  : 0; }, -396, 792},
        // Zero counts as non-positive and stays 0; NEUTRAL takes 128 for all.
        {"zero", 0, 256, 64, 32, 128, kNoPlanes, 0, 0},
        {"neutral", 1, 256, 64, 32, 16, kDifferences, 396, -396},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = withRow({0, 0, 0, 0, 127, 0, 1023, 0});
        s.develop.neutral = c.neutral;
        put(s.chromaLevelValues, 0, c.positiveBlue);
        put(s.chromaLevelValues, 2, c.positiveRed);
        put(s.chromaLevelValues, 4, c.otherBlue);
        put(s.chromaLevelValues, 6, c.otherRed);
        ChromaGraph g(8, s, kNoPlanes, kNoColumn, c.differences);
        ASSERT_EQ(g.chroma.Start(0), 0);
        EXPECT_EQ(lineOf(g.chroma, 0, 0), inner(8, c.red));
        EXPECT_EQ(lineOf(g.chroma, 0, 1), inner(8, c.blue));
    }
}

TEST(Jc2ChromaSuppress, ZeroInputGivesZeroPlanes) {
    StageSettings s = levelSettings();
    ChromaGraph g(6, s, kNoPlanes, kNoColumn, kNoPlanes);
    ASSERT_EQ(g.chroma.Start(0), 0);
    for (int32_t plane = 0; plane < 3; ++plane) EXPECT_EQ(lineOf(g.chroma, 0, plane), Lines(6, 0));
}

TEST(Jc2ChromaSuppress, Refusals) {
    // A low code above 3, and codes without a meaning: 96 on every call.
    for (const Row &row : {Row{4, 0, 0, 0, 127, 0, 1023, 0}, Row{0, 3, 0, 0, 127, 0, 1023, 0},
                           Row{0, 0, 9, 0, 127, 0, 1023, 0}}) {
        ChromaGraph g(4, withRow(row), kNoPlanes, kNoColumn, kNoPlanes);
        EXPECT_EQ(g.chroma.Start(0), 96);
        EXPECT_EQ(g.chroma.Start(1), 96);
        EXPECT_EQ(g.chroma.gainTable(), nullptr);
    }
    // The inputs are looked for in the first three slots only.
    const StageSettings s = withRow({0, 0, 0, 0, 127, 0, 1023, 0});
    FixedLines hor(kKindHorLpf, 4, 1, [](int32_t, int32_t, int32_t) { return 0; });
    FixedLines other(kKindMedian, 4, 1, [](int32_t, int32_t, int32_t) { return 0; });
    FixedLines matrix(kKindMatrix4x3, 4, 3, [](int32_t, int32_t, int32_t) { return 0; });
    FixedLines vh(kKindVHInterp, 4, 4, [](int32_t, int32_t, int32_t) { return 0; });
    CChromaSuppressComp chroma(kChromaSuppressName, 4, 1, s);
    connect(chroma, {&hor, &other, &vh, &matrix});
    EXPECT_EQ(chroma.Start(0), 98);
}

// A chroma suppression whose curve block cannot be had.
class StarvedChromaSuppress : public CChromaSuppressComp {
public:
    using CChromaSuppressComp::CChromaSuppressComp;
    int32_t allocations = 0;

protected:
    int32_t *allocateTable() override {
        ++allocations;
        return nullptr;
    }
};

TEST(Jc2ChromaSuppress, CurveWithoutMemoryEndsTheDevelop) {
    const StageSettings s = levelSettings();
    const auto zero = [](int32_t, int32_t, int32_t) { return 0; };
    FixedLines hor(kKindHorLpf, 4, 1, zero), matrix(kKindMatrix4x3, 4, 3, zero),
        vh(kKindVHInterp, 4, 4, zero);
    StarvedChromaSuppress chroma(kChromaSuppressName, 4, 20, s);
    SinkStage sink(1, 4);
    connect(chroma, {&hor, &matrix, &vh});
    connect(sink, {&chroma});
    EXPECT_EQ(chroma.SetExposure(-10), 0);
    EXPECT_EQ(sink.Start(0), 3);
    // The failure is answered again without a second try.
    EXPECT_EQ(sink.Start(1), 3);
    EXPECT_EQ(chroma.gainTable(), nullptr);
    EXPECT_EQ(chroma.allocations, 1);
}

} // namespace
} // namespace jc2_tests
