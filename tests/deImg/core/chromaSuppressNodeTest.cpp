// The chroma suppression stage: its gain tables, the per-pixel gain rules,
// the exposure path over the tables, the three ways its planes come in and
// what it refuses. Expected values are worked by hand from the curves'
// definitions.
#include "core/chromaSuppressNode.h"

#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

using namespace kv::img::core;
using nodeHarness::fixedLines;
using nodeHarness::Line;
using nodeHarness::NodeDevelop;

namespace {

using Outputs = nodeHarness::StageRun;

// Runs a node of the set over the inputs (slot order) at line y.
Outputs runNode(bool sixteenBit, NodeDevelop &develop, std::initializer_list<CImgProc *> inputs,
                int32_t width, int32_t y = 0,
                ChromaRounding rounding = ChromaRounding::FullPathOnly) {
    const SensorInfoRecord g = nodeHarness::geometry(uint16_t(width), 200);
    std::unique_ptr<CChromaSuppressNode> node;
    if (sixteenBit)
        node = std::make_unique<CChromaSuppressNode16>("Chroma Suppress", g);
    else
        node = std::make_unique<CChromaSuppressNode8>("Chroma Suppress", g, rounding);
    return nodeHarness::runStage(*node, inputs, develop, y);
}

void unitGains(NodeDevelop &develop) {
    for (uint32_t f :
         {pp::chromaGain1Pos, pp::chromaGain1Neg, pp::chromaGain2Pos, pp::chromaGain2Neg})
        develop.param(f) = 128;
}

// The highlight curve of most cases: knee 1 at 320 with gain 100, slope
// 1/32 a level below it and 1/4 above it.
void highlightCurve(NodeDevelop &develop, int16_t knee2, int16_t knee2Slope) {
    develop.param(pp::csHighKnee1Low) = 1;
    develop.param(pp::csHighKnee1) = 20;
    develop.param(pp::csHighKnee1Gain) = 100;
    develop.param(pp::csHighSlopeBelow) = 2; // k = 1
    develop.param(pp::csHighSlopeAbove) = 1; // k = 2
    develop.param(pp::csHighKnee2) = knee2;
    develop.param(pp::csHighKnee2Slope) = knee2Slope;
}

// The positive colour-difference curve of the table cases: knees 100 and
// 200, slopes 1/4 inside and 1/2 between, gain 16 at the inner knee.
void positiveCurve(NodeDevelop &develop, int16_t outerSlope) {
    develop.param(pp::csPosKneeA) = 100;
    develop.param(pp::csPosKneeB) = 200;
    develop.param(pp::csPosBase) = 16;
    develop.param(pp::csPosInnerSlope) = 8;
    develop.param(pp::csPosMidSlope) = 16;
    develop.param(pp::csPosOuterSlope) = outerSlope;
}

// Planes P0, P1, P2 of a pixel (offsets 0) and its two colour differences.
struct Pixel {
    int32_t p0, p1, p2;
    int32_t c1 = 128, c2 = 128;
};

// The reduced path: the planes come in as 16 x P through outputs 0, 4 and 3
// of the reduced white-balance stage. With unit chroma gains and colour
// differences of 128, output 0 is the gain itself.
Outputs reducedRun(const std::function<void(NodeDevelop &)> &setup,
                   const std::vector<Pixel> &pixels, float exposure = 0.0f) {
    const auto width = int32_t(pixels.size());
    NodeDevelop develop(width);
    develop.region.version = 1;
    develop->exposureFactor = exposure;
    unitGains(develop);
    setup(develop);
    Line p0, p4, p3, c1, c2, zero(size_t(width), 0);
    for (const Pixel &p : pixels) {
        p0.push_back(16 * p.p0);
        p4.push_back(16 * p.p1);
        p3.push_back(16 * p.p2);
        c1.push_back(p.c1);
        c2.push_back(p.c2);
    }
    auto pre = fixedLines(StageKind::PreWhiteBalance, {p0, zero, zero, p3, p4});
    auto matrix = fixedLines(StageKind::Matrix4x3, {zero, c1, c2});
    return runNode(false, develop, {matrix.get(), pre.get()}, width);
}

Outputs gains(const std::function<void(NodeDevelop &)> &setup, const std::vector<Pixel> &pixels,
              float exposure = 0.0f) {
    return reducedRun(setup, pixels, exposure);
}

std::vector<Pixel> levels(std::initializer_list<int32_t> ls) {
    std::vector<Pixel> pixels;
    for (int32_t l : ls) pixels.push_back({l, l, l});
    return pixels;
}

} // namespace

TEST(ChromaSuppress, SlopeCodesNameTheirStepCounts) {
    const int32_t steps[] = {0, 2, 1, -1, 4, 6, 5, 3, 8, -1, -1, 7, -1};
    for (uint16_t code = 0; code < 13; ++code)
        EXPECT_EQ(highlightSlopeSteps(code), steps[code]) << code;
    EXPECT_EQ(highlightSlopeSteps(0xFFFF), -1);
}

TEST(ChromaSuppress, GainTablesFollowTheCurves) {
    struct Entry {
        const int32_t *(CChromaSuppressNode::*table)() const;
        int32_t index, value;
    };
    const auto limit = &CChromaSuppressNode::LevelLimitTable;
    const auto curve = &CChromaSuppressNode::LevelCurveTable;
    const auto pos = &CChromaSuppressNode::PosDiffTable;
    const auto neg = &CChromaSuppressNode::NegDiffTable;
    struct Case {
        const char *name;
        std::function<void(NodeDevelop &)> setup;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"dark mode 1, knees 320 and 400, i0 below the table",
         [](NodeDevelop &o) {
             o.param(pp::csDarkMode) = 1;
             highlightCurve(o, 400, 2);
             positiveCurve(o, 32);
             // Negative side: (i x 4 - 520) / 32 truncates toward zero.
             o.param(pp::csNegKneeA) = 130;
             o.param(pp::csNegKneeB) = 130;
             o.param(pp::csNegBase) = 16;
             o.param(pp::csNegInnerSlope) = 1;
         },
         {{limit, 0, 64},   {limit, 10, 104}, {limit, 16, 128},  {limit, 1023, 128},
          {curve, 0, 110},  {curve, 32, 109}, {curve, 320, 100}, {curve, 321, 99},
          {curve, 400, 80}, {curve, 401, 79}, {curve, 716, 1},   {curve, 720, 0},
          {curve, 1023, 0}, {pos, 0, 28},     {pos, 100, 16},    {pos, 101, 15},
          {pos, 150, 3},    {pos, 163, 0},    {pos, 200, 0},     {pos, 1023, 0},
          {neg, 0, 18},     {neg, 5, 17},     {neg, 130, 16},    {neg, 1023, 16}}},
        {"dark mode 3, knee 1 at 512 with 512 added, i0 at 480",
         [](NodeDevelop &o) {
             o.param(pp::csDarkMode) = 3;
             o.param(pp::csHighKnee1Low) = 0;
             o.param(pp::csHighKnee1Gain) = 120;
             o.param(pp::csHighSlopeBelow) = 8; // k = 8: a quarter a level
             o.param(pp::csHighKnee2) = 600;
             o.param(pp::csHighKnee2Slope) = 16;
         },
         {{limit, 15, 120},
          {limit, 16, 128},
          {curve, 480, 128},
          {curve, 481, 127},
          {curve, 512, 120},
          {curve, 513, 120},
          {curve, 600, 120},
          {curve, 601, 118},
          {curve, 660, 0}}},
        {"exposure factor 0.5: entry i takes entry 2i + 1, the upper half is 0",
         [](NodeDevelop &o) {
             o.param(pp::csDarkMode) = 1;
             highlightCurve(o, 400, 2);
             o->exposureFactor = 0.5f;
         },
         {{curve, 0, 109},
          {curve, 160, 99},
          {curve, 200, 79},
          {curve, 300, 29},
          {curve, 511, 0},
          {curve, 512, 0},
          {limit, 10, 104}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NodeDevelop develop(4);
        c.setup(develop);
        CChromaSuppressNode8 node("Chroma Suppress", nodeHarness::geometry(4, 10));
        (void)develop.handTo(node);
        ASSERT_EQ(node.BuildGainTables().number(), 0);
        for (const Entry &e : c.entries) EXPECT_EQ((node.*e.table)()[e.index], e.value) << e.index;
    }
}

TEST(ChromaSuppress, InvalidCodesStopTheFirstCallWithNothingWritten) {
    const struct {
        uint32_t field;
        int16_t value;
    } cases[] = {{pp::csDarkMode, 4},       {pp::csDarkMode, -1},       {pp::csHighSlopeBelow, 3},
                 {pp::csHighSlopeAbove, 9}, {pp::csHighSlopeAbove, 10}, {pp::csHighSlopeBelow, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " = " << c.value);
        const Outputs r = reducedRun([&](NodeDevelop &o) { o.param(c.field) = c.value; },
                                     {{10, 10, 10}, {20, 20, 20}});
        EXPECT_EQ(r.status, 96);
        EXPECT_EQ(r.out0, Line({0, 0}));
        EXPECT_EQ(r.out2, Line({0, 0}));
    }
    // The same pixels with valid codes write every output.
    EXPECT_EQ(reducedRun([](NodeDevelop &) {}, {{10, 10, 10}, {20, 20, 20}}).out2,
              Line({640, 1280}));

    NodeDevelop develop(4);
    CChromaSuppressNode8 node("Chroma Suppress", nodeHarness::geometry(4, 10));
    for (int32_t which : {0, 3})
        EXPECT_EQ(node.BuildDiffGainTable(which, 1, 1, 1, 1, 2, 1).number(), 96) << which;
    EXPECT_EQ(node.PosDiffTable(), nullptr);
}

TEST(ChromaSuppress, PerPixelGainRules) {
    struct Case {
        const char *name;
        std::function<void(NodeDevelop &)> setup;
        std::vector<Pixel> pixels;
        Line gains;
    };
    const auto dark = [](int16_t mode) {
        return [mode](NodeDevelop &o) { o.param(pp::csDarkMode) = mode; };
    };
    const auto diffCurves = [](NodeDevelop &o) {
        o.param(pp::csPosKneeA) = 20;
        o.param(pp::csPosKneeB) = 60;
        o.param(pp::csPosInnerSlope) = 8;
        o.param(pp::csPosMidSlope) = 32;
        o.param(pp::csPosOuterSlope) = 64;
        o.param(pp::csPosBase) = 100;
        o.param(pp::csNegKneeB) = 10;
        o.param(pp::csNegInnerSlope) = 4;
        o.param(pp::csNegMidSlope) = 16;
        o.param(pp::csNegBase) = 50;
    };
    const Case cases[] = {
        {"all slopes 0: 127 everywhere",
         [](NodeDevelop &) {},
         levels({0, 500, 1023}),
         {127, 127, 127}},
        {"dark mode 1 rises by 8", dark(1), levels({5, 10, 40}), {104, 127, 127}},
        {"dark mode 2 rises by 4 up to level 32", dark(2), levels({5, 31, 64}), {20, 124, 127}},
        {"dark mode 3 rises by 8", dark(3), levels({5, 20}), {40, 127}},
        {"highlight curve below and above knee 1 and beyond knee 2 (512)",
         [](NodeDevelop &o) { highlightCurve(o, 0, 2); },
         levels({0, 160, 400, 530, 600, 1000}),
         {110, 105, 80, 47, 30, 0}},
        {"knee-2 slope with bit 3 set leaves the distance unscaled",
         [](NodeDevelop &o) { highlightCurve(o, 0, 9); },
         levels({530}),
         {34}},
        // Q = P1 - P0; -1 reads the negative curve at 0, and 1024 counts as
        // negative (its bit 10 is set).
        {"colour-difference curves",
         diffCurves,
         {{0, 0, 0}, {0, 40, 0}, {0, 100, 0}, {1, 0, 0}, {5, 0, 0}, {0, 1024, 0}},
         {102, 90, 40, 50, 49, 47}},
        {"plane offsets: low 10 bits, times 64",
         [](NodeDevelop &o) {
             o.param(pp::csDarkMode) = 3;
             o.param(pp::csOffset0) = 1024 + 1;
             o.param(pp::csOffset1) = 3;
             o.param(pp::csOffset2) = 2;
         },
         // Levels 11, 9, 6 read as 10, 6, 4: level (10 + 6 + 8) / 4 = 6.
         {{11, 9, 6}},
         {48}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs r = gains(c.setup, c.pixels);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, c.gains);
        EXPECT_EQ(r.out1, c.gains);
    }
}

TEST(ChromaSuppress, ChromaGainsBySignAndTheNeutralSwitch) {
    const auto setGains = [](NodeDevelop &o) {
        o.param(pp::chromaGain1Pos) = 64;
        o.param(pp::chromaGain1Neg) = 32;
        o.param(pp::chromaGain2Pos) = 96;
        o.param(pp::chromaGain2Neg) = 16;
    };
    const std::vector<Pixel> pixels = {{0, 0, 0, 128, -128}, {0, 0, 0, -128, 128}, {0, 0, 0, 0, 0}};
    Outputs r = gains(setGains, pixels);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out0, Line({63, -31, 0}));
    EXPECT_EQ(r.out1, Line({-15, 95, 0}));

    r = gains(
        [&](NodeDevelop &o) {
            setGains(o);
            o.resolved().neutral = 1;
        },
        pixels);
    EXPECT_EQ(r.out0, Line({127, -127, 0}));
    EXPECT_EQ(r.out1, Line({-127, 127, 0}));
}

TEST(ChromaSuppress, ExposureTakesTheTables) {
    // 2^(1/10): the resampling keeps the flat curve, and the tables cap at
    // 128 where the per-pixel rules cap at 127; the last entry is cleared.
    const auto flat = [](NodeDevelop &o) { o.param(pp::csHighKnee1Gain) = 200; };
    Outputs r = gains(flat, levels({10, 700, 1023}), std::pow(2.0f, 0.1f));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out0, Line({128, 128, 0}));
    EXPECT_EQ(gains(flat, levels({10, 700, 1023})).out0, Line({127, 127, 127}));

    // Factor 0.5: levels from 512 on lose all chroma; the positive table
    // joins in once its outer slope is set (Q = 150 reads 3 there).
    const auto halved = [](int16_t outer) {
        return [outer](NodeDevelop &o) {
            o.param(pp::csDarkMode) = 1;
            highlightCurve(o, 400, 2);
            positiveCurve(o, outer);
        };
    };
    const std::vector<Pixel> pixels = {
        {10, 10, 10}, {160, 160, 160}, {512, 512, 512}, {600, 600, 600}, {0, 150, 0}};
    r = gains(halved(0), pixels, 0.5f);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out0, Line({104, 99, 0, 0, 107}));
    EXPECT_EQ(gains(halved(32), pixels, 0.5f).out0, Line({28, 28, 0, 0, 3}));
}

namespace {

// Lines of the full path: outputs 0 and 3 of the interpolation stage, the
// anti-alias luminance, and the matrix stage's colour differences.
struct FullLines {
    Line a0, a3, y, c1, c2;
};

Outputs fullRun(bool sixteenBit, const FullLines &l,
                const std::function<void(NodeDevelop &)> &setup, bool thumbnailFlag = false) {
    const auto width = int32_t(l.y.size());
    NodeDevelop develop(width);
    unitGains(develop);
    setup(develop);
    develop->thumbnail = thumbnailFlag;
    const Line zero(size_t(width), 0);
    auto vh = fixedLines(StageKind::InterpVH, {l.a0, zero, zero, l.a3});
    auto lpf = fixedLines(StageKind::HorLpfAfterVerLpf, {l.y});
    auto matrix = fixedLines(StageKind::Matrix4x3, {zero, l.c1, l.c2});
    return runNode(sixteenBit, develop, {matrix.get(), lpf.get(), vh.get()}, width);
}

} // namespace

TEST(ChromaSuppress, FullPathSmoothsItsPlanesAndClearsTheEdgeColumns) {
    // P2 = (A3[x-1] + 2 A3[x] + A3[x+1]) >> 6 is 5, 10, 5 around column 2;
    // P1 = 300 >> 6 = 4, so columns 1..5 have the levels 3, 6, 3, 1, 1 and
    // dark mode 2 gives 4 x level.
    const FullLines lines = {
        Line(7, 0), {0, 0, 320, 0, 0, 0, 0}, Line(7, 300), Line(7, 500), Line(7, -500)};
    const auto mode2 = [](NodeDevelop &o) { o.param(pp::csDarkMode) = 2; };
    Outputs r = fullRun(false, lines, mode2);
    ASSERT_EQ(r.status, 0);
    // ((500 >> 2) x G) >> 5, then rounded to a multiple of 4.
    EXPECT_EQ(r.out0, Line({0, 48, 92, 48, 16, 16, 0}));
    EXPECT_EQ(r.out1, Line({0, -48, -92, -48, -16, -16, 0}));
    // ((Y & ~63) - 0) & ~255 inside, Y at the edges.
    EXPECT_EQ(r.out2, Line({300, 256, 256, 256, 256, 256, 300}));

    // The 16-bit set: (((c x G) >> 6) + 1) >> 1, also with the thumbnail flag.
    for (bool thumbnailFlag : {false, true}) {
        r = fullRun(true, lines, mode2, thumbnailFlag);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, Line({0, 47, 94, 47, 16, 16, 0}));
        EXPECT_EQ(r.out1, Line({0, -47, -94, -47, -16, -16, 0}));
        EXPECT_EQ(r.out2, Line({300, 256, 256, 256, 256, 256, 300}));
    }

    // The offset of P1 is taken off output 2 as well.
    r = fullRun(false, {Line(3, 0), Line(3, 0), Line(3, 1000), Line(3, 0), Line(3, 0)},
                [](NodeDevelop &o) { o.param(pp::csOffset1) = 2; });
    EXPECT_EQ(r.out2, Line({872, 768, 872}));
}

TEST(ChromaSuppress, ThumbnailPlanesAtTheCurrentRow) {
    NodeDevelop develop(3);
    unitGains(develop);
    develop.param(pp::csDarkMode) = 3;
    develop.param(pp::csOffset1) = 1;
    ASSERT_TRUE(nodeHarness::thumbnailDevelop(*develop, develop.object()));
    // Row 2 holds P = (0, 0, 2), (4, 4, 0), (1, 1, 1) as 32 x P (green one
    // more for its offset); every other row is bright.
    const int32_t row2[3][3] = {{0, 128, 32}, {32, 160, 64}, {64, 0, 32}};
    for (int k = 0; k < 3; ++k)
        for (int32_t i = 0; i < int32_t(kThumbnailSamples); ++i) {
            const int32_t x = i % kThumbnailWidth, y = i / kThumbnailWidth;
            develop.object().thumbnailPlane(k)[i] = y == 2 && x < 3 ? row2[k][x] : 20000;
        }
    const Line zero(3, 0);
    auto matrix = fixedLines(StageKind::Matrix4x3, {zero, Line(3, 128), Line(3, -128)});
    Outputs r = runNode(false, develop, {matrix.get()}, 3, 2);
    ASSERT_EQ(r.status, 0);
    // Levels 1, 2, 1: gains 8, 16, 8.
    EXPECT_EQ(r.out0, Line({8, 16, 8}));
    EXPECT_EQ(r.out1, Line({-8, -16, -8}));
    EXPECT_EQ(r.out2, Line({0, 256, 64})); // 2 x green - 64

    // A row the planes do not hold.
    EXPECT_EQ(runNode(false, develop, {matrix.get()}, 3, kThumbnailHeight).status, 98);

    // Colour differences of 100 and -100: ((c >> 2) x g) >> 5 is 6, 12, 6
    // and -7, -13, -7, rounded to multiples of 4 only when every 8-bit path
    // rounds.
    auto odd = fixedLines(StageKind::Matrix4x3, {zero, Line(3, 100), Line(3, -100)});
    r = runNode(false, develop, {odd.get()}, 3, 2);
    EXPECT_EQ(r.out0, Line({6, 12, 6}));
    EXPECT_EQ(r.out1, Line({-7, -13, -7}));
    r = runNode(false, develop, {odd.get()}, 3, 2, ChromaRounding::EveryEightBitPath);
    EXPECT_EQ(r.out0, Line({8, 12, 8}));
    EXPECT_EQ(r.out1, Line({-8, -12, -8}));
}

TEST(ChromaSuppress, MissingInputsAnswerByPath) {
    enum class Path { Full, Reduced, Thumbnail };
    const struct {
        const char *name;
        bool sixteenBit;
        Path path;
        std::vector<StageKind> inputs;
        int32_t status;
    } cases[] = {
        {"full without the anti-alias stage",
         false,
         Path::Full,
         {StageKind::Matrix4x3, StageKind::InterpVH},
         98},
        {"full with the anti-alias stage in slot 3",
         false,
         Path::Full,
         {StageKind::Matrix4x3, StageKind::InterpVH, StageKind::MedianCrCb,
          StageKind::HorLpfAfterVerLpf},
         98},
        {"reduced without the white-balance stage",
         false,
         Path::Reduced,
         {StageKind::Matrix4x3, StageKind::InterpVH},
         96},
        {"reduced without the matrix", false, Path::Reduced, {StageKind::PreWhiteBalance}, 96},
        {"reduced with both beyond slot 3",
         false,
         Path::Reduced,
         {StageKind::MedianCrCb, StageKind::MedianCrCb, StageKind::MedianCrCb,
          StageKind::PreWhiteBalance, StageKind::Matrix4x3},
         0},
        {"thumbnail with the matrix in slot 3",
         false,
         Path::Thumbnail,
         {StageKind::MedianCrCb, StageKind::MedianCrCb, StageKind::MedianCrCb,
          StageKind::Matrix4x3},
         98},
        {"16-bit thumbnail: its only path is the full one",
         true,
         Path::Thumbnail,
         {StageKind::Matrix4x3},
         98},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NodeDevelop develop(4);
        develop.region.version = c.path == Path::Reduced ? 1 : 0;
        ASSERT_TRUE(nodeHarness::thumbnailDevelop(*develop, develop.object()));
        develop->thumbnail = c.path == Path::Thumbnail;
        std::vector<std::unique_ptr<nodeHarness::StubStage>> stubs;
        for (StageKind kind : c.inputs)
            stubs.push_back(fixedLines(kind, std::vector<Line>(5, Line(4, 0))));
        CChromaSuppressNode16 sixteen("Chroma Suppress", nodeHarness::geometry(4, 200));
        CChromaSuppressNode8 eight("Chroma Suppress", nodeHarness::geometry(4, 200));
        CImgProc &node = c.sixteenBit ? static_cast<CImgProc &>(sixteen) : eight;
        for (auto &stub : stubs) (void)node.AddInput(stub.get());
        (void)develop.handTo(node);
        EXPECT_EQ(node.StartLine(0).number(), c.status);
    }
}

// The products of a colour difference and its gain are 32-bit registers:
// with planes of 0 the gain is 127, and c = 2^30 gives (c >> 2) x 127 =
// 34091302912, which wraps to -268435456 before >> 5 (8-bit: -8388608, a
// multiple of 4), and c x 127 wraps to -1073741824 before >> 6, + 1, >> 1
// (16-bit: -8388608).
TEST(ChromaSuppress, ProductsWrapBeforeTheyShift) {
    const Line zero(3, 0);
    const FullLines lines = {zero, zero, zero, Line(3, 1 << 30), zero};
    for (bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit);
        const Outputs r = fullRun(sixteenBit, lines, [](NodeDevelop &) {});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, Line({0, -8388608, 0}));
    }
}

TEST(ChromaSuppress, WindowAndValuesBeyondTheirRangesStayDefined) {
    // A processing window wider than the line is held to it: its edges are
    // the line's first and last columns (levels 6, 3, 1 between them).
    const FullLines lines = {
        Line(5, 0), {0, 320, 0, 0, 0}, Line(5, 300), Line(5, 500), Line(5, -500)};
    const Outputs wider = fullRun(false, lines, [](NodeDevelop &o) {
        o.param(pp::csDarkMode) = 2;
        o->firstColumn = -3;
        o->lastColumn = 100;
    });
    ASSERT_EQ(wider.status, 0);
    EXPECT_EQ(wider.out0, Line({0, 92, 48, 16, 0}));
    EXPECT_EQ(wider.out2, Line({300, 256, 256, 256, 300}));

    // Extreme parameters and samples, on both paths and with a factor that
    // is no exposure at all: defined results (the sanitizer build checks).
    const Line huge = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
    for (bool sixteenBit : {false, true})
        for (float exposure : {0.0f, 0.5f, 3.0f, -1.0f, NAN})
            for (int16_t extreme : {int16_t(INT16_MAX), int16_t(INT16_MIN)}) {
                SCOPED_TRACE(testing::Message() << sixteenBit << " " << exposure << " " << extreme);
                const Outputs r =
                    fullRun(sixteenBit, {huge, huge, huge, huge, huge}, [&](NodeDevelop &o) {
                        for (uint32_t f = pp::csDarkMode; f <= pp::csOffset2; ++f)
                            o.param(f) = extreme;
                        o.param(pp::csDarkMode) = 3;
                        o.param(pp::csHighSlopeBelow) = 11;
                        o.param(pp::csHighSlopeAbove) = 8;
                        o->exposureFactor = exposure;
                    });
                EXPECT_EQ(r.status, 0);
            }
}
