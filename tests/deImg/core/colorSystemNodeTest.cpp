// The colour-system stage and its tone curve: the conversion to red, green
// and blue and back (neutral and toned), the chroma limit and hue mixing,
// the smoothing of its inputs, the thumbnail smoothing, and the 8-bit and
// 16-bit curve evaluations. Expected values are worked by hand.
#include "core/colorSystemNode.h"

#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace kv::img::core;
using nodeHarness::fixedLines;
using nodeHarness::Line;
using nodeHarness::NodeDevelop;

namespace {

using Outputs = nodeHarness::StageRun;

// The stage over a luminance line (output 0 of a matrix stage) and two
// colour-difference lines (outputs 0 and 1 of a chroma stage).
Outputs runColour(bool sixteenBit, const Line &y, const Line &c1, const Line &c2,
                  const std::function<void(NodeDevelop &)> &setup) {
    const auto width = int32_t(y.size());
    NodeDevelop develop(width);
    setup(develop);
    const Line zero(size_t(width), 0);
    auto chroma = fixedLines(StageKind::ChromaSuppress, {c1, c2, zero});
    auto matrix = fixedLines(StageKind::Matrix4x3, {y, zero, zero});
    const SensorInfoRecord g = nodeHarness::geometry(uint16_t(width), 100);
    std::unique_ptr<CColorSystemNode> node;
    if (sixteenBit)
        node = std::make_unique<CColorSystemNode16>(kColorSystemName, g);
    else
        node = std::make_unique<CColorSystemNode8>(kColorSystemName, g);
    return nodeHarness::runStage(*node, {chroma.get(), matrix.get()}, develop);
}

// A tone curve that is the identity for 0..511: segment 1 (start 0)
// reaches up to 2047 with the linear coefficient 512 (one for one).
void identityTone(NodeDevelop &o) {
    o.param(pp::toneCurve + 7) = 2047;
    o.param(pp::toneCurve + 9) = 512;
}

// Limit and hue parameters of the toned cases; the masks drop the high
// bits (maximum 0x84, slope above the knee 4, rise 32).
void limitAndHue(NodeDevelop &o) {
    o.param(pp::cbGainAdjust) = 4; // k = 12
    o.param(pp::chromaLimitMax) = 0x184;
    o.param(pp::chromaLimitBase) = 128;
    o.param(pp::chromaLimitKnee) = 20;
    o.param(pp::chromaLimitSlopeLow) = 2;
    o.param(pp::chromaLimitSlopeHigh) = 0x14;
    o.param(pp::chromaLimitKnee2) = 10;
    o.param(pp::chromaLimitRise) = 32 + 64;
    o.param(pp::hueCbToCr) = 10;
    o.param(pp::hueCbToCrNeg) = 6;
    o.param(pp::hueCrToCb) = -12;
    o.param(pp::hueCrToCbNeg) = 100; // never used: red minus green stays positive
}

} // namespace

TEST(ColorSystem, NeutralConvertsThereAndBackOnly) {
    // Columns narrower than 18 are copied unsmoothed. Tone, limit and hue
    // parameters that would change everything are passed over.
    const auto neutral = [](NodeDevelop &o) {
        o.resolved().neutral = 1;
        o.param(pp::rgbOffsetR) = 10;
        o.param(pp::rgbOffsetG) = 5;
        o.param(pp::rgbOffsetB) = -20;
        for (uint32_t i = 0; i < kToneCurveValues; ++i) o.param(pp::toneCurve + i) = 300;
        o.param(pp::cbGainAdjust) = 8;
        o.param(pp::hueCbToCr) = 30;
        o.param(pp::hueCrToCb) = 30;
    };
    for (bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        const Outputs r = runColour(sixteenBit, {2000, 8000}, {400, 400}, {-200, -200}, neutral);
        ASSERT_EQ(r.status, 0);
        // Red, green, blue: (2360, 1816, 1880) and (8188 held, 7820, 7880);
        // then (512R - 429G - 83B) >> 10 and (512B - 172R - 340G) / 1024
        // toward zero.
        EXPECT_EQ(r.out0, Line({2360, 8188}));
        EXPECT_EQ(r.out1, Line({266, 179}));
        EXPECT_EQ(r.out2, Line({-59, -31}));
    }
}

TEST(ColorSystem, ToneLimitAndHueOnTwoPixels) {
    // Primaries (240, 184, 180) and (104, 97, 104) through the identity tone
    // (both sets agree: 32 x the 8-bit value, or 8 x the 16-bit input); cr,
    // cb (57, -34) and (6, 8); limit gains 132 (135 held to the maximum) and
    // 130; then the hue mixing.
    for (bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        const Outputs r =
            runColour(sixteenBit, {800, 400}, {160, 16}, {-80, 16}, [](NodeDevelop &o) {
                identityTone(o);
                limitAndHue(o);
            });
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, Line({7680, 3328}));
        EXPECT_EQ(r.out1, Line({864, 96}));
        EXPECT_EQ(r.out2, Line({-672, 128}));
    }
}

TEST(ColorSystem, ColourDifferenceEdgeCases) {
    const struct {
        const char *name;
        std::function<void(NodeDevelop &)> change;
        int32_t out1, out2;
    } cases[] = {
        {"cb gain -8 clears the second difference",
         [](NodeDevelop &o) {
             o.param(pp::cbGainAdjust) = -8;
             for (uint32_t f : {pp::hueCbToCr, pp::hueCbToCrNeg, pp::hueCrToCb}) o.param(f) = 0;
         },
         29 * 32, 0},
        {"a limit maximum of 0 clears both",
         [](NodeDevelop &o) { o.param(pp::chromaLimitMax) = 0; }, 0, 0},
        {"hue weights 0 leave the limited differences",
         [](NodeDevelop &o) {
             for (uint32_t f : {pp::hueCbToCr, pp::hueCbToCrNeg, pp::hueCrToCb, pp::hueCrToCbNeg})
                 o.param(f) = 0;
         },
         29 * 32, -18 * 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs r = runColour(false, {800}, {160}, {-80}, [&](NodeDevelop &o) {
            identityTone(o);
            limitAndHue(o);
            c.change(o);
        });
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out1, Line({c.out1}));
        EXPECT_EQ(r.out2, Line({c.out2}));
    }
}

TEST(ColorSystem, SevenTapSmoothingKeepsNineColumnsAtEitherEnd) {
    // Neutral, so output 0 is 4 x (luminance / 4 + first difference / 4)
    // of the smoothed inputs. A luminance impulse of 40000 at column 14
    // (clamped at its peak), one of 4000 at column 5 (in the copied edge),
    // a first-difference impulse of 4096 at column 28, whose last tap
    // (column 31) falls into the copied edge.
    Line y(40, 0), c1(40, 0);
    y[14] = 40000;
    y[5] = 4000;
    c1[28] = 4096;
    Line expected(40, 0);
    expected[5] = 4000;
    const int32_t luma[] = {1872, 5000, 8124, 8188, 8124, 5000, 1872};
    for (int32_t i = 0; i < 7; ++i) expected[size_t(11 + i)] = luma[i];
    const int32_t chroma[] = {192, 512, 832, 1024, 832, 512};
    for (int32_t i = 0; i < 6; ++i) expected[size_t(25 + i)] = chroma[i];
    for (bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        const Outputs r = runColour(sixteenBit, y, c1, Line(40, 0),
                                    [](NodeDevelop &o) { o.resolved().neutral = 1; });
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, expected);
    }
}

TEST(ColorSystem, ThumbnailSmoothingBySwitch) {
    // An impulse of 2560 at column 10 of the luminance, neutral: output 0
    // shows the nine-tap kernel 4, 7, 18, 21, 28 of 128 or the five-tap
    // 3, 8, 10 of 32 (on the samples / 4, times 4).
    Line y(21, 0);
    y[10] = 2560;
    const struct {
        int16_t mode;
        std::vector<std::pair<size_t, int32_t>> taps;
    } cases[] = {
        {0,
         {{6, 80},
          {7, 140},
          {8, 360},
          {9, 420},
          {10, 560},
          {11, 420},
          {12, 360},
          {13, 140},
          {14, 80}}},
        {1, {{8, 240}, {9, 640}, {10, 800}, {11, 640}, {12, 240}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Line expected(21, 0);
        for (const auto &[x, v] : c.taps) expected[x] = v;
        const Outputs r = runColour(false, y, Line(21, 0), Line(21, 0), [&](NodeDevelop &o) {
            o->thumbnail = 1;
            o.resolved().neutral = 1;
            o.param(pp::thumbSmoothMode) = c.mode;
        });
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, expected);
    }
}

// The nine-tap sum is a 32-bit register: 128 x INT32_MAX wraps to -128
// before sar 7, so the red of the inner columns is -1 (stored as 4 x -1),
// where the copied end columns keep the sample (red held to 2047).
TEST(ColorSystem, NineTapSumWrapsBeforeTheShift) {
    const Outputs r =
        runColour(false, Line(13, INT32_MAX), Line(13, 0), Line(13, 0), [](NodeDevelop &o) {
            o->thumbnail = 1;
            o.resolved().neutral = 1;
        });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out0, Line({8188, 8188, 8188, 8188, -4, -4, -4, -4, -4, 8188, 8188, 8188, 8188}));
}

TEST(ColorSystem, MissingInputsAre96) {
    for (bool thumbnail : {false, true})
        for (StageKind present : {StageKind::ChromaSuppress, StageKind::Matrix4x3}) {
            NodeDevelop develop(4);
            develop->thumbnail = thumbnail;
            auto input = fixedLines(present, std::vector<Line>(3, Line(4, 0)));
            CColorSystemNode8 node(kColorSystemName, nodeHarness::geometry(4, 100));
            EXPECT_EQ(nodeHarness::startWith(node, {input.get()}, develop).number(), 96);
        }
}

namespace {

// A tone curve whose segment s is the constant 10 x (s + 1), with the
// movable starts B0, B2, B6, B7, B8.
std::vector<int16_t> constantSegments(int16_t b0, int16_t b2, int16_t b6, int16_t b7, int16_t b8) {
    std::vector<int16_t> t(kToneCurveValues, 0);
    t[0] = b0;
    t[7] = b2;
    t[38] = b6;
    t[45] = b7;
    t[52] = b8;
    const int32_t paramAt[9] = {1, 8, 14, 20, 26, 32, 39, 46, 53};
    for (int32_t s = 0; s < 9; ++s) t[size_t(paramAt[s])] = int16_t(10 * (s + 1));
    return t;
}

// Segment 1 (start 0, up to 2047) with the given six parameters; segment
// 0 starts at B0.
std::vector<int16_t> segmentOne(std::initializer_list<int16_t> params, int16_t b0 = -2048) {
    std::vector<int16_t> t(kToneCurveValues, 0);
    t[0] = b0;
    t[7] = 2047;
    std::copy(params.begin(), params.end(), t.begin() + 8);
    return t;
}

// A curve value worked by hand.
struct CurveCase {
    const char *name;
    std::vector<int16_t> t;
    int32_t x, value;
};

} // namespace

TEST(ToneCurve, SegmentsByTheirBounds) {
    const std::vector<int16_t> t = constantSegments(-100, 100, 900, 1000, 1500);
    const struct {
        int32_t x, segment;
    } cases[] = {{-2048, 0}, {-1, 0},  {0, 1},    {99, 1},   {100, 2},  {251, 2},
                 {252, 3},   {479, 3}, {480, 4},  {827, 4},  {828, 5},  {899, 5},
                 {900, 6},   {999, 6}, {1000, 7}, {1499, 7}, {1500, 8}, {2047, 8}};
    for (const auto &c : cases) {
        const int32_t level = 10 * (c.segment + 1);
        EXPECT_EQ(curveValue8(c.x, t.data()), level) << c.x;
        // The 16-bit bounds are four times larger, its values 32 times (a
        // negative input gives no positive value there).
        if (c.x >= 0 && c.x < 1536) {
            EXPECT_EQ(curveValue16(4 * c.x, t.data()), 32 * level) << 4 * c.x;
            EXPECT_EQ(curveValue16(4 * c.x + 3, t.data()), 32 * level) << 4 * c.x + 3;
        }
    }
    // B2 at or above 252 leaves segment 2 out (segment 1 reaches B2, then
    // segment 3); B6 at or below 828 leaves segment 5 out.
    const std::vector<int16_t> u = constantSegments(-100, 300, 800, 1000, 1500);
    EXPECT_EQ(curveValue8(299, u.data()), 20);
    EXPECT_EQ(curveValue8(300, u.data()), 40);
    EXPECT_EQ(curveValue8(827, u.data()), 50);
    EXPECT_EQ(curveValue8(828, u.data()), 70);
    EXPECT_EQ(curveValue16(1199, u.data()), 640);
    EXPECT_EQ(curveValue16(1200, u.data()), 1280);
}

TEST(ToneCurve, EightBitArithmeticWithItsMasks) {
    const CurveCase cases[] = {
        // q = 64 x 100 >> 7 = 50; (64 x 350) >> 9 = 43, >> 1 = 21.
        {"quadratic and shift", segmentOne({5, 300, 100, 0, 1, 0}), 64, 26},
        {"quadratic twice as strong", segmentOne({5, 300, 100, 1, 1, 0}), 64, 30},
        {"quartered distance", segmentOne({5, 300, 100, 0, 1, 1}), 64, 10},
        {"negative quadratic", segmentOne({5, 300, -100, 0, 1, 0}), 64, 20},
        {"quadratic read as 9 bits", segmentOne({5, 300, 412, 0, 1, 0}), 64, 20},
        {"level read as 10 bits", segmentOne({1023, 0, 0, 0, 0, 0}), 64, -1},
        {"constant segment", segmentOne({-7, 0, 0, 0, 0, 0}), 1500, -7},
        // (300 x 2047) >> 9 = 1199 wraps to 175 in 9 bits.
        {"steep segment wraps", segmentOne({0, 2047, 0, 0, 0, 0}), 300, 175},
        {"clamped at 511", segmentOne({511, 512, 0, 0, 0, 0}), 100, 511},
        {"below B0: the level at B0",
         [] {
             std::vector<int16_t> t = segmentOne({0, 0, 0, 0, 0, 0}, -100);
             t[1] = 7;
             t[2] = 512;
             return t;
         }(),
         -2048, 7},
        // B0 read as 12 bits: 0x0F9C is -100, so -50 lies 50 past it.
        {"start read as 12 bits",
         [] {
             std::vector<int16_t> t = segmentOne({0, 0, 0, 0, 0, 0}, 0x0F9C);
             t[1] = 3;
             t[2] = 512;
             return t;
         }(),
         -50, 53},
    };
    for (const auto &c : cases) EXPECT_EQ(curveValue8(c.x, c.t.data()), c.value) << c.name;
}

TEST(ToneCurve, SixteenBitArithmeticAndItsNegativeClamp) {
    const CurveCase cases[] = {
        // trunc(256 x (100 x 256 / 2^15 + 300 / 64)) = 1400, >> 1, + 32 x 5.
        {"quadratic and shift", segmentOne({5, 300, 100, 0, 1, 0}), 256, 860},
        {"quadratic twice as strong", segmentOne({5, 300, 100, 1, 1, 0}), 256, 960},
        {"quartered then shifted", segmentOne({5, 300, 100, 0, 1, 1}), 256, 335},
        {"a shift code of 4 shifts nothing", segmentOne({5, 300, 100, 0, 4, 0}), 256, 1560},
        // -438.23 truncates to -438, >> 1 gives -219.
        {"truncation toward zero", segmentOne({0, -300, 100, 0, 1, 0}), 100, -219},
        {"full 16-bit parameters", segmentOne({1023, 0, 0, 0, 0, 0}), 400, 32736},
    };
    for (const auto &c : cases) EXPECT_EQ(curveValue16(c.x, c.t.data()), c.value) << c.name;

    // Segment 0 from B0 = -100: 32 x p0 + d, held at 0 while positive.
    std::vector<int16_t> t = segmentOne({0, 0, 0, 0, 0, 0}, -100);
    t[1] = -4;
    t[2] = 64; // one for one on the 16-bit input
    EXPECT_EQ(curveValue16(-400, t.data()), -128);
    EXPECT_EQ(curveValue16(-300, t.data()), -28);
    EXPECT_EQ(curveValue16(-100, t.data()), 0); // 172 held at 0
    EXPECT_EQ(curveValue16(-2048, t.data()), -128);
    t[1] = 10;
    for (int32_t x : {-400, -1}) EXPECT_EQ(curveValue16(x, t.data()), 0) << x;

    // A curve starting at 0 lifts a negative input to its start: the level
    // there (32 x 5) is positive, and is held at 0 for the negative input.
    const std::vector<int16_t> fromZero = segmentOne({5, 0, 0, 0, 0, 0}, 0);
    EXPECT_EQ(curveValue16(-4, fromZero.data()), 0);
    EXPECT_EQ(curveValue16(0, fromZero.data()), 160);
}

TEST(ToneCurve, TablesOfBothSetsCoverTheirRanges) {
    // The 8-bit table maps v >> 2 + 2048 (0..4095) and shifts its value
    // left by 5; the 16-bit table maps v + 2048 held to 0..8191 and uses
    // its value as it is. Red of 2047 and of -2048 (12-bit): identity
    // below 512, the 8-bit curve wraps above; 8188 + 2048 is held at 8191.
    for (bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        const Outputs r =
            runColour(sixteenBit, {8188, -8192, 1000}, {0, 0, 0}, {0, 0, 0}, identityTone);
        ASSERT_EQ(r.status, 0);
        // 8-bit: curve(2047) is segment 8 (0); curve(-2048) is segment 0 at
        // its start (0); curve(250) = 250. 16-bit: curve(6143) = 49144,
        // curve(-2048) = 0, curve(1000) = 8000.
        EXPECT_EQ(r.out0, sixteenBit ? Line({49144, 0, 8000}) : Line({0, 0, 8000}));
    }
}

TEST(ColorSystem, WindowAndValuesBeyondTheirRangesStayDefined) {
    // A processing window wider than the line is held to it.
    const Outputs wider =
        runColour(false, {2000, 8000}, {400, 400}, {-200, -200}, [](NodeDevelop &o) {
            o.resolved().neutral = 1;
            o->firstColumn = -3;
            o->lastColumn = 100;
        });
    ASSERT_EQ(wider.status, 0);
    EXPECT_EQ(wider.out0, Line({2400, 8188})); // red: luminance + first difference

    // Extreme parameters and samples in both sets, smoothed and toned:
    // defined results (the sanitizer build checks).
    Line huge(24, INT32_MAX);
    for (size_t x = 0; x < huge.size(); x += 2) huge[x] = INT32_MIN;
    for (bool sixteenBit : {false, true})
        for (int16_t extreme : {int16_t(INT16_MAX), int16_t(INT16_MIN)}) {
            SCOPED_TRACE(testing::Message() << sixteenBit << " " << extreme);
            const Outputs r = runColour(sixteenBit, huge, huge, huge, [&](NodeDevelop &o) {
                for (uint32_t f = pp::toneCurve; f < pp::toneCurve + kToneCurveValues; ++f)
                    o.param(f) = extreme;
                for (uint32_t f = pp::chromaLimitMax; f <= pp::hueCbToCrNeg; ++f)
                    o.param(f) = extreme;
            });
            EXPECT_EQ(r.status, 0);
        }
}
