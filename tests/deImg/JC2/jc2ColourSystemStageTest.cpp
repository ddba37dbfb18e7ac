// JC2's colour-system processing in both output depths: the 12-bit tone
// curve segment by segment with its bit-limited coefficients, the
// saturation curve of the style values (bit 8 of the knee distance among
// them), the seven-tap running low-pass against the nine-tap one and in
// every lane set against its running loop, and whole
// lines worked by hand through RGB, the tone curve, the colour differences,
// the saturation and the hue, where 8-bit and 16-bit output differ in their
// low bits; the colour line's lanes against its plain loop; with the
// refusals and a tone table that cannot be had.
#include "JC2/jc2ColourSystemStage.h"

#include "JC2/jc2ColourStages.h"
#include "jc2StageSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;

// The six parameters of a tone segment in stored order.
struct Segment {
    int16_t f, d, e, l, g, h;
};

void putSegment(ToneWords &t, size_t at, const Segment &s) {
    t[at] = s.f, t[at + 1] = s.d, t[at + 2] = s.e, t[at + 3] = s.l, t[at + 4] = s.g;
    t[at + 5] = s.h;
}

TEST(Jc2ToneCurve, EachSegmentWithItsBitWidths) {
    ToneWords t{};
    t[0] = -1000;
    putSegment(t, 1, {-300, 256, 0, 0, 0, 0});
    t[7] = 100;
    putSegment(t, 8, {10, 512, 0, 0, 1, 0});
    putSegment(t, 14, {0, 0, 100, 0, 0, 0});
    // Quadratic 300 is -212 in 9 bits, linear 2648 is 600 in 11 bits.
    putSegment(t, 20, {0, 2648, 300, 1, 0, 0});
    // Offset 600 is -424 in 10 bits.
    putSegment(t, 26, {600, 512, 0, 0, 0, 0});
    putSegment(t, 32, {0, 2047, 0, 0, 0, 1});
    t[38] = 1200;
    putSegment(t, 39, {500, 2047, 0, 0, 0, 0});
    t[45] = 1500;
    putSegment(t, 46, {0, 1024, 0, 0, 3, 0});
    t[52] = 1800;
    putSegment(t, 53, {-512, 1024, 0, 0, 2, 0});
    const struct {
        int32_t level, value;
    } cases[] = {
        // Below 0 from the base -1000: m = 400, 400 x 256 >> 9 = 200, - 300.
        {-600, -100},
        // Below the base: m is 0.
        {-1200, -300},
        // Base 0: 50 x 512 >> 9 = 50, shift code 1: 25, + 10.
        {50, 35},
        // Base 100, m = 100: q = 100 x 100 >> 7 = 78, 100 x 78 >> 9 = 15.
        {200, 15},
        // Base 252, m = 100: q = 100 x -212 >> 6 = -332, w = 600 - 332 =
        // 268, 100 x 268 >> 9 = 52.
        {352, 52},
        // Base 480: 100 - 424.
        {580, -324},
        // Base 828, quarter flag: k = 172 >> 2 = 43, 43 x 2047 >> 9 = 171.
        {1000, 171},
        // Base 1200: 250 x 2047 >> 9 = 999, low 9 bits 487, + 500 = 987,
        // at most 511.
        {1450, 511},
        // Base 1500: 200 x 1024 >> 9 = 400, shift code 3: 50.
        {1700, 50},
        // Base 1800: 400 >> 2 = 100, - 512.
        {2000, -412},
        // 2148 and 2057 are 12-bit levels -1948 and -2039: below the base.
        {2148, -300},
        {2057, -300},
    };
    for (const auto &c : cases) EXPECT_EQ(ToneCurve12(c.level, t), c.value) << c.level;
}

std::vector<int32_t> saturation(const ClrRow<7> &e) {
    int32_t table[256];
    BuildSaturationTable(e, table);
    return {table, table + 256};
}

TEST(Jc2Saturation, CurveOfTheStyleValues) {
    const struct {
        const char *what;
        ClrRow<7> e; // e0..e6
        std::vector<std::pair<int32_t, int32_t>> entries;
    } cases[] = {
        // Knee 100 with gain 128: below it 128 - (4 c >> 4) (c negative),
        // above it 128 - (8 c >> 4), from 180 on + (i - 180) x 16 >> 6.
        {"knee and boost",
         {200, 128, 100, 4, 8, 180, 16},
         {{0, 153}, {50, 141}, {100, 128}, {164, 96}, {180, 88}, {200, 83}, {255, 69}}},
        // Knee -10: from i = 246 on c = 256.. has bit 8 set and takes the
        // slope below the knee (1) in place of the one above it (8).
        {"bit 8 of a positive distance",
         {255, 128, -10, 1, 8, 255, 0},
         {{0, 123}, {245, 1}, {246, 112}, {255, 112}}},
        // 250 + 15 x 200 / 16 lies above 255, and then above the ceiling.
        {"ceiling", {100, 250, 200, 15, 0, 0, 63}, {{0, 100}}},
        {"never below 0", {255, 0, 0, 0, 15, 0, 0}, {{100, 0}}},
        // Only the low bits count: e0 0x1FF is 255, e1 0x180 128, e4 0x12
        // 2: 128 - (2 x 50 >> 4) at 50.
        {"bit widths", {0x1FF, 0x180, 0, 0x13, 0x12, 0x164, 0x50}, {{50, 122}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int32_t> table = saturation(c.e);
        for (const auto &[i, gain] : c.entries) EXPECT_EQ(table[size_t(i)], gain) << i;
    }
}

// Planes of the matrix (plane 0 luminance) and of the chroma suppression
// (planes 0 red, 1 blue difference) by column.
using Column = std::function<int32_t(int32_t x)>;

struct ColourGraph {
    ColourGraph(int32_t width, const StageSettings &given, int32_t outputSampleSize,
                const Column &y, const Column &cr, const Column &cb)
        : settings(given), matrix(kKindMatrix4x3, width, 3,
                                  [y](int32_t x, int32_t, int32_t p) { return p == 0 ? y(x) : 0; }),
          chroma(kKindChromaSuppress, width, 3,
                 [cr, cb](int32_t x, int32_t, int32_t p) {
                     return p == 0 ? cr(x) : p == 1 ? cb(x) : 0;
                 }),
          system(kv::img::older::kColourSystemName, width, 1, 4, outputSampleSize, settings) {
        connect(system, {&matrix, &chroma});
    }
    StageSettings settings;
    FixedLines matrix, chroma;
    CColorSystemComp system;
};

Column constant(int32_t v) {
    return [v](int32_t) { return v; };
}

// The tone curve floor(level / 4) over every 12-bit level: below 0 from the
// base -2048 with offset -512, from 0 on from base 0, each k = m >> 2 (the
// quarter flag) times 512 >> 9.
ToneWords quarterCurve() {
    ToneWords t{};
    t[0] = -2048;
    putSegment(t, 1, {-512, 512, 0, 0, 0, 1});
    t[7] = 2047;
    putSegment(t, 8, {0, 512, 0, 0, 0, 1});
    putSegment(t, 53, {0, 512, 0, 0, 0, 1});
    return t;
}

// Style values e0..e6 in the stored order e0, e3, e4, e2, e1, e5, e6.
ClrRow<7> storedStyle(const ClrRow<7> &e) { return {e[0], e[3], e[4], e[2], e[1], e[5], e[6]}; }

StageSettings gradedSettings() {
    StageSettings s;
    const ToneWords t = quarterCurve();
    for (size_t i = 0; i < t.size(); ++i) s.toneCurveRecord.words[i] = t[i];
    // A flat saturation gain of 160.
    s.styleEntry = storedStyle({255, 160, 0, 0, 0, 0, 0});
    // Stored as t2, t3, t0, t1: crIntoCb -16, cbIntoCr 16, crIntoCbNeg 0,
    // cbIntoCrNeg 8.
    s.toneValues = {-16, 16, 0, 8};
    return s;
}

TEST(Jc2ColourSystem, LinesByHandInBothDepths) {
    // Y 4000, Cr 800, Cb -1200, black offsets 10, 20, 30: Y' = 1000, R' =
    // 1200, B' = 700; R = 4 x 1190 = 4760, B = 4 x 670 = 2680, G = 4 x ((3000
    // + 375 - ((525 + 2400 + 1) >> 1) - 40 + 1) >> 1) = 3744.
    struct Case {
        const char *what;
        int16_t neutral;
        int32_t outputSampleSize;
        int32_t red, cr, cb;
    } cases[] = {
        // Exact: (512 R - 429 G - 83 B) / 1024 = 594.2 and (512 B - 340 G -
        // 172 R) / 1024 = -702.7.
        {"neutral, 16-bit", 1, 2, 4760, 594, -702},
        // On r, g, b = 148, 117, 83: Cb = (-175 >> 2) x 16, Cr = 592 & ~15.
        {"neutral, 8-bit", 1, 1, 4760, 592, -704},
        // The tone curve: R, G, B levels 1190, 936, 670 give 297, 234, 167,
        // x 32 = 9504, 7488, 5344. Exact differences 1181 and -1410, index
        // 44, gain 160: 1476 and -1762; hue: Cr + 192 x Cb / 1024 = 1476 -
        // 330, Cb - 128 x Cr / 1024 = -1762 - 184.
        {"graded, 16-bit", 0, 2, 9504, 1146, -1946},
        // On r, g, b = 297, 234, 167: Cb = (-350 >> 2) x 16 = -1408, Cr = 1196
        // & ~15 = 1184; gain 160 on sixteenths: (160 x 74 >> 8) x 32 = 1472,
        // (160 x -88 >> 3) & ~31 = -1760; hue: 1472 - 330, -1760 - 184.
        {"graded, 8-bit", 0, 1, 9504, 1142, -1944},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = gradedSettings();
        s.develop.neutral = c.neutral;
        s.colorIsoValues.words = {10, 20, 30};
        ColourGraph g(10, s, c.outputSampleSize, constant(4000), constant(800), constant(-1200));
        ASSERT_EQ(g.system.Start(0), 0);
        EXPECT_EQ(g.system.kind(), 15);
        EXPECT_EQ(lineOf(g.system, 0, 0), Lines(10, c.red));
        EXPECT_EQ(lineOf(g.system, 0, 1), Lines(10, c.cr));
        EXPECT_EQ(lineOf(g.system, 0, 2), Lines(10, c.cb));
        // NEUTRAL builds no table.
        EXPECT_EQ(g.system.toneTable() == nullptr, c.neutral == 1);
    }
}

TEST(Jc2ColourSystem, SaturationIndexAtTheClampLimits) {
    // Gains (63 i) >> 6: 125 at index 127, 126 at 128; no hue shares.
    StageSettings s = gradedSettings();
    s.styleEntry = storedStyle({255, 0, 0, 0, 0, 0, 63});
    s.toneValues = {0, 0, 0, 0};
    struct Case {
        const char *what;
        int32_t cr, cb, outputSampleSize;
        int32_t red, outCr, outCb;
    } cases[] = {
        // Cr 40000, Cb -40000: R 8191, G and B -512; after the curve 16352,
        // -1024, -1024. Exact: Cr 8688 (beyond the clamp) -> 4095, Cb
        // -2918, index 127: 4095 x 125 / 128, -2918 x 125 / 128.
        {"+4095, 16-bit", 40000, -40000, 2, 16352, 3999, -2849},
        // On 511, -32, -32: Cr 8688 -> 4095, Cb (-729 >> 2) x 16 = -2928;
        // (125 x 255 >> 8) x 32, (125 x -183 >> 3) & ~31.
        {"+4095, 8-bit", 40000, -40000, 1, 16352, 3968, -2880},
        // Cr and Cb -40000: R and B -1024, G 16352; both differences -4096,
        // index 128: -4096 x 126 / 128 either way.
        {"-4096, 16-bit", -40000, -40000, 2, -1024, -4032, -4032},
        {"-4096, 8-bit", -40000, -40000, 1, -1024, -4032, -4032},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ColourGraph g(9, s, c.outputSampleSize, constant(0), constant(c.cr), constant(c.cb));
        ASSERT_EQ(g.system.Start(0), 0);
        EXPECT_EQ(lineOf(g.system, 0, 0), Lines(9, c.red));
        EXPECT_EQ(lineOf(g.system, 0, 1), Lines(9, c.outCr));
        EXPECT_EQ(lineOf(g.system, 0, 2), Lines(9, c.outCb));
    }
}

// The colour line's lane sets (SSE2, and AVX2 where the processor has it)
// against its plain loop, graded and neutral, in both depths: quarter
// samples at the ends of 32 bits (whose sums wrap), random over all of them
// and around the clamps, black offsets and hue shares at their limits,
// random tone values and gains, at widths around the lanes' four and eight
// and across the graded lanes' chunks of columns (whole, partial, a tail).
TEST(Jc2ColourSystem, LineLanesMatchThePlainLoop) {
    std::mt19937 random(15);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-40000, 40000),
        toneValue(-512, 511), gainValue(0, 255);
    std::vector<int32_t> tone(static_cast<size_t>(CColorSystemComp::kToneLevels));
    for (int32_t &v : tone) v = toneValue(random);
    int32_t gains[256];
    for (int32_t &v : gains) v = gainValue(random);
    const kv::img::older::HueShares shares[] = {
        kv::img::older::hueSharesOf(-16, 8, 16, -16),
        kv::img::older::hueSharesOf(INT16_MIN, INT16_MAX, INT16_MAX, INT16_MIN)};
    const int32_t blacks[][3] = {{10, 20, 30}, {INT32_MIN, INT32_MAX, -7}};
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 32767, -32768};
    for (int32_t w : {1, 3, 4, 5, 8, 9, 15, 31, 263, 300, 777}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            Lines in[3];
            for (Lines &line : in)
                for (int32_t x = 0; x < w; ++x)
                    line.push_back(pattern == 0 ? extremes[size_t(x + int32_t(line.size() % 5)) % 6]
                                   : pattern == 1 ? any(random)
                                                  : near(random));
            for (const auto &hue : shares) {
                for (const auto &black : blacks) {
                    const ColourLineConstants k = {black[0], black[1],           black[2],
                                                   hue,      tone.data() + 2048, gains};
                    for (const bool graded : {false, true}) {
                        for (const bool exact : {false, true}) {
                            SCOPED_TRACE(testing::Message()
                                         << "width " << w << ", pattern " << pattern << ", black "
                                         << black[0] << ", graded " << graded << ", exact "
                                         << exact);
                            Lines plain[3] = {in[0], in[1], in[2]};
                            colourSystemLine(plain[0].data(), plain[1].data(), plain[2].data(), w,
                                             k, graded, exact, KvLaneSet::Plain);
                            for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                                Lines lanes[3] = {in[0], in[1], in[2]};
                                colourSystemLine(lanes[0].data(), lanes[1].data(), lanes[2].data(),
                                                 w, k, graded, exact, set);
                                for (int32_t c = 0; c < 3; ++c)
                                    EXPECT_EQ(lanes[c], plain[c])
                                        << "lane set " << int(set) << ", plane " << c;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(Jc2ColourSystem, SevenTapRegisterFilterAgainstNineTaps) {
    // Neutral with no colour: plane 0 (R) is the low-passed luminance.
    StageSettings s;
    s.develop.neutral = 1;
    const Column ramp = [](int32_t x) { return 400 * (x + 1); };
    // Nine taps keep a ramp.
    ColourGraph nine(12, s, 2, ramp, constant(0), constant(0));
    ASSERT_EQ(nine.system.Start(0), 0);
    EXPECT_EQ(lineOf(nine.system, 0, 0),
              (Lines{400, 800, 1200, 1600, 2000, 2400, 2800, 3200, 3600, 4000, 4400, 4800}));
    // Seven taps: the registers start as the raw quarters 100..400 of
    // columns 0..3, so columns 4..7 lag behind the ramp: column 4 is 4 x
    // ((((750 - 212 + 100) >> 1) + ((150 + 600) >> 1)) >> 1) + 300) >> 1),
    // and so on; columns 8..11 are copied.
    put(s.headValues, 0, 1);
    ColourGraph seven(12, s, 2, ramp, constant(0), constant(0));
    ASSERT_EQ(seven.system.Start(0), 0);
    EXPECT_EQ(lineOf(seven.system, 0, 0),
              (Lines{400, 800, 1200, 1600, 1292, 1944, 2656, 3304, 3600, 4000, 4400, 4800}));
    // Its quarters are clamped to 2047 (8188); R itself to 8191.
    ColourGraph bright(9, s, 2, constant(20000), constant(0), constant(0));
    ASSERT_EQ(bright.system.Start(0), 0);
    EXPECT_EQ(lineOf(bright.system, 0, 0),
              (Lines{8191, 8191, 8191, 8191, 8188, 8191, 8191, 8191, 8191}));
}

// The seven-tap filter as one running loop, in 64 bits with each sum
// wrapped to 32 before it is shifted: four registers that start as the raw
// quarters of columns 0..3 and take in the rounded mean of the quarters two
// and three columns ahead.
Lines sevenTapsRunning(const Lines &a) {
    const auto w = int32_t(a.size());
    const auto sar = [](int64_t v, int s) { return int32_t(uint32_t(uint64_t(v))) >> s; };
    Lines out = a;
    if (w < 9) return out;
    int64_t r[4] = {sar(a[0], 2), sar(a[1], 2), sar(a[2], 2), sar(a[3], 2)};
    for (int32_t x = 4; x < w - 4; ++x) {
        const int64_t n = sar(int64_t(sar(a[size_t(x) + 2], 2)) + sar(a[size_t(x) + 3], 2) + 1, 1);
        const int64_t u = sar(n - sar(n + r[0], 2) + r[0], 1) + sar(sar(r[2], 1) + 2 * r[2], 1);
        const int32_t v = sar(sar(u, 1) + sar(r[3] + r[1], 1), 1);
        out[size_t(x)] = 4 * (v < -2048 ? -2048 : v > 2047 ? 2047 : v);
        r[0] = r[1], r[1] = r[2], r[2] = r[3], r[3] = n;
    }
    return out;
}

// The seven-tap filter in every lane set (the plain loop, SSE2, and AVX2
// where the processor has it) against the running loop: samples at the ends
// of 32 bits (whose sums wrap), random over all of them and near the clamp,
// at widths around its first eight columns and the lanes' four and eight.
TEST(Jc2ColourSystem, SevenTapLanesMatchTheRunningLoop) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-9000, 9000);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 8191, -8192, INT32_MAX - 3};
    for (int32_t w : {1, 8, 9, 12, 13, 16, 17, 20, 21, 29, 40}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            Lines in;
            for (int32_t x = 0; x < w; ++x)
                in.push_back(pattern == 0   ? extremes[size_t(3 * x) % 7]
                             : pattern == 1 ? any(random)
                                            : near(random));
            const Lines expected = sevenTapsRunning(in);
            for (const KvLaneSet set : testing_support::everyLaneSet()) {
                Lines out(size_t(w), 5);
                registerLowPassLine(in.data(), out.data(), w, set);
                EXPECT_EQ(out, expected)
                    << "width " << w << ", pattern " << pattern << ", lane set " << int(set);
            }
        }
    }
}

TEST(Jc2ColourSystem, BehindTheMatrixAndTheChromaSuppression) {
    // A grey field through the three stages as the graph wires them, line
    // after line. The matrix's median path on quarters 500: terms 299, 200,
    // 110 and 389 give ((110 + 389 + 1) & ~3) + 200 + 300 = 1000 and no
    // colour; the suppression keeps 0; the colour system turns Y 1000 into
    // R = G = B = 1000 and differences of 0 in either depth.
    for (const int32_t outputSampleSize : {1, 2}) {
        SCOPED_TRACE(outputSampleSize);
        StageSettings s;
        s.develop.neutral = 1;
        for (uint32_t k = 0; k < 8; ++k) put(s.chromaSuppressRow, 2 * k, k == 4 ? 127 : 0);
        put(s.chromaSuppressRow, 12, 1023);
        const auto grey = [](int32_t, int32_t, int32_t) { return 2000; };
        FixedLines vh(kKindVHInterp, 11, 4, grey);
        FixedLines median(kKindMedian, 11, 2, [](int32_t, int32_t, int32_t) { return 0; });
        FixedLines hor(kKindHorLpf, 11, 1, [](int32_t, int32_t, int32_t) { return 500; });
        CMatrix4x3Comp matrix(kv::img::older::kMatrix4x3Name, 11, 6, 4, s);
        CChromaSuppressComp chroma(kChromaSuppressName, 11, 6, s);
        CColorSystemComp system(kv::img::older::kColourSystemName, 11, 6, 4, outputSampleSize, s);
        SinkStage sink(1, 11);
        connect(matrix, {&vh, &median});
        connect(chroma, {&matrix, &hor, &vh});
        connect(system, {&chroma, &matrix});
        connect(sink, {&system});
        ASSERT_EQ(sink.Start(0), 0);
        for (int32_t line = 1; line < 6; ++line) {
            ASSERT_EQ(sink.RequestLine(line), 0);
            EXPECT_EQ(lineOf(matrix, 0, 0), Lines(11, 1000));
            EXPECT_EQ(lineOf(chroma, 0, 2), Lines(11, 500));
            EXPECT_EQ(lineOf(system, 0, 0), Lines(11, 1000));
            EXPECT_EQ(lineOf(system, 0, 1), Lines(11, 0));
            EXPECT_EQ(lineOf(system, 0, 2), Lines(11, 0));
        }
    }
}

// A colour system whose tone table's block cannot be had.
class StarvedColourSystem : public CColorSystemComp {
public:
    using CColorSystemComp::CColorSystemComp;
    int32_t allocations = 0;

protected:
    int32_t *allocateToneTable() override {
        ++allocations;
        return nullptr;
    }
};

TEST(Jc2ColourSystem, Refusals) {
    // A missing matrix or chroma suppression is 96.
    const StageSettings s = gradedSettings();
    FixedLines matrix(kKindMatrix4x3, 9, 3, [](int32_t, int32_t, int32_t) { return 0; });
    CColorSystemComp alone("c", 9, 1, 4, 1, s);
    connect(alone, {&matrix});
    EXPECT_EQ(alone.Start(0), 96);

    // Without memory for the tone table: 3, answered again without a second
    // try; a neutral develop needs no table.
    FixedLines m(kKindMatrix4x3, 9, 3, [](int32_t, int32_t, int32_t) { return 0; });
    FixedLines c(kKindChromaSuppress, 9, 3, [](int32_t, int32_t, int32_t) { return 0; });
    StarvedColourSystem starved("c", 9, 20, 4, 2, s);
    SinkStage sink(1, 9);
    connect(starved, {&m, &c});
    connect(sink, {&starved});
    EXPECT_EQ(sink.Start(0), 3);
    EXPECT_EQ(sink.Start(1), 3);
    EXPECT_EQ(starved.allocations, 1);
    StageSettings neutral = s;
    neutral.develop.neutral = 1;
    StarvedColourSystem plain("c", 9, 1, 4, 2, neutral);
    connect(plain, {&m, &c});
    EXPECT_EQ(plain.Start(0), 0);
    EXPECT_EQ(plain.allocations, 0);
}

} // namespace
} // namespace jc2_tests
