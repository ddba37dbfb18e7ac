// The luminance path: the anti-alias term mixed in by its gains, the
// luminance composed from its sources through the curve (the 8-bit
// rounding, the halving forms at the line's ends, the index and its limits),
// the curve's segments and values, the detail added by "YMain Procs", the
// suppression of "YComp Procs" with its tables and thresholds, and the
// statuses for missing inputs. Values are worked by hand from the stages'
// arithmetic.
#include "core/lumaMixNodes.h"

#include "core/paramRecord.h"
#include "core/pipelineParams.h"
#include "hostStream.h"
#include "nodeHarness.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kv::img::core;
using nodeHarness::developOver;
using nodeHarness::handOver;
using nodeHarness::Line;
using nodeHarness::lineOf;
using nodeHarness::linesStage;
using nodeHarness::startUnder;
using nodeHarness::StubStage;

namespace {

SensorInfoRecord geometryOf(size_t width) { return nodeHarness::geometry(uint16_t(width), 100); }

void setWeights(PipelineParamBlock &p, int16_t r, int16_t g, int16_t b) {
    p.v[pp::styleTripleA] = r;
    p.v[pp::styleTripleA + 1] = g;
    p.v[pp::styleTripleA + 2] = b;
}

void setNeutral(DevelopContext &o) { setField(o.Resolved(), 0, 1); }

// The full-size inputs of "Ramen to YMIX": HorLpf, the A-Filter body, the
// interpolation circuit (red and blue at components 5 and 6) and " hokan VH
// Proc " (red and blue at 0 and 3).
struct FullInputs {
    Line horLpf, aFilter, red, blue, vhRed, vhBlue;

    std::vector<std::unique_ptr<StubStage>> stages() const {
        std::vector<std::unique_ptr<StubStage>> s;
        s.push_back(linesStage(StageKind::HorLpfAfterVerLpf, 1, {{0, horLpf}}));
        s.push_back(linesStage(StageKind::AFilter, 1, {{0, aFilter}}));
        s.push_back(linesStage(StageKind::Interpolation, 7, {{5, red}, {6, blue}}));
        s.push_back(linesStage(StageKind::InterpVH, 4, {{0, vhRed}, {3, vhBlue}}));
        return s;
    }
};

std::unique_ptr<CRamenToYMixNode> ramenNode(bool sixteen, size_t width, int16_t identity) {
    if (sixteen)
        return std::make_unique<CRamenToYMixNode16>(stageName::RamenToYMix, geometryOf(width), 4,
                                                    identity);
    return std::make_unique<CRamenToYMixNode8>(stageName::RamenToYMix, geometryOf(width), 4,
                                               identity);
}

// Runs "Ramen to YMIX" over the full-size inputs on line 0: the status.
int32_t runFull(CRamenToYMixNode &node, const FullInputs &in, DevelopContext &develop,
                std::vector<std::unique_ptr<StubStage>> &keep) {
    keep = in.stages();
    return startUnder(node, {keep[0].get(), keep[1].get(), keep[2].get(), keep[3].get()}, develop,
                      nullptr, 0)
        .number();
}

} // namespace

TEST(LumaMixNodes, AFilterTermByItsGains) {
    // h = HorLpf >> 2, a = A-Filter >> 2; a gain code adds a whole with bit
    // 3, else (a x (c & 7)) >> 3. Component 1 is 2 x limit(2 (h + p)),
    // component 0 4 x limit(h + p - q).
    const Line horLpf = {4000, 4000, 40000, -400000};
    const Line aFilter = {400, -401, 200000, 0}; // a = 100, -101, 50000, 0
    struct Case {
        int16_t added, subtracted;
        Line component1, component0;
    };
    const Case cases[] = {
        {8, 8, {4400, 3596, 131070, 0}, {4000, 4000, 40000, -262144}},
        {4, 4, {4200, 3796, 131070, 0}, {4000, 4000, 40000, -262144}},
        {0, 0, {4000, 4000, 40000, 0}, {4000, 4000, 40000, -262144}},
        {8, 0, {4400, 3596, 131070, 0}, {4400, 3596, 240000, -262144}},
        {0x18, 0x13, {4400, 3596, 131070, 0}, {4252, 3748, 165000, -262144}}, // 8 and 3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.added << " " << c.subtracted);
        auto develop = developOver(0, 3);
        develop->pipelineParams.v[pp::levelPair] = c.added;
        develop->pipelineParams.v[pp::levelPair + 1] = c.subtracted;
        auto node = ramenNode(true, 4, 1);
        std::vector<std::unique_ptr<StubStage>> keep;
        const Line zero(4, 0);
        ASSERT_EQ(runFull(*node, {horLpf, aFilter, zero, zero, zero, zero}, *develop, keep), 0);
        EXPECT_EQ(lineOf(*node, 1), c.component1);
        // The luminance replaced component 0; the mix leaves it again.
        ASSERT_EQ(node->MixAFilter(0, 0).number(), 0);
        EXPECT_EQ(lineOf(*node, 0), c.component0);
    }
}

TEST(LumaMixNodes, LuminanceRoundingOfBothNodes) {
    // Identity curves (8-bit: i >> 5, 16-bit: i), weights 77, 150, 29, no
    // offsets: red, green and blue at 8128 give T = 254 in the 8-bit node,
    // whose products lose 6 low bits each (19520 + 38080 + 7360 + 128 =
    // 65088) and, inside the line, 8 of the sum (65024); at 8160 (T = 255)
    // every column stores 65280.
    struct Case {
        const char *what;
        bool sixteen, neutral;
        int32_t value; // red and blue input (2 v), green through HorLpf (8 v)
        Line luma, index;
    };
    const Case cases[] = {
        {"8-bit, T 254", false, false, 8128, {65088, 65024, 65024, 65088}, Line(4, 1016)},
        {"8-bit, T 255", false, false, 8160, Line(4, 65280), Line(4, 1020)},
        {"16-bit", true, false, 8128, Line(4, 65024), Line(4, 1016)},
        {"8-bit, neutral", false, true, 8191, Line(4, 65528), Line(4, 1023)},
        {"16-bit, neutral", true, true, 8191, Line(4, 65528), Line(4, 1023)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto develop = developOver(0, 3);
        setWeights(develop->pipelineParams, 77, 150, 29);
        if (c.neutral) setNeutral(*develop);
        auto node = ramenNode(c.sixteen, 4, 1);
        std::vector<std::unique_ptr<StubStage>> keep;
        const Line twice(4, 2 * c.value), zero(4, 0);
        ASSERT_EQ(
            runFull(*node, {Line(4, 8 * c.value), zero, twice, twice, zero, zero}, *develop, keep),
            0);
        EXPECT_EQ(lineOf(*node, 0), c.luma);
        EXPECT_EQ(lineOf(*node, 2), c.index);
    }
}

TEST(LumaMixNodes, OffsetsEndFormsAndIndexLimits) {
    // Offsets R 5, G 3, B -7; weights 77, 150, 29; identity curves. Columns:
    // large values (index 1023, every value limited to 8191), then twice
    // the same odd values (red -1001, blue 4001, HorLpf 8004): inside the
    // line (8-bit) r = (A - 5) sar 1 = -503, b = 2004, g = ((G0 sar 2) - 3)
    // sar 1 = 999 and the index on the values shifted by 3; at the line's end
    // r = A / 2 - 2 = -502 and g = G0 / 8 - 1 = 999, the index divided by
    // 512. Column 2 gives a negative index: 0.
    const FullInputs in = {{240000, 8004, 0, 8004},     Line(4, 0), {100000, -1001, -5000, -1001},
                           {100000, 4001, -5000, 4001}, Line(4, 0), Line(4, 0)};
    struct Case {
        bool sixteen;
        Line luma, index;
    };
    const Case cases[] = {
        // 8-bit: 0 + (150 x 31 & ~63) + (29 x 62 & ~63) + 128 = 6528, 6400
        // with the low 8 bits cleared.
        {false, {65280, 6400, 0, 6528}, {1023, 82, 0, 82}},
        // 16-bit: (150 x 999 + 29 x 2004) >> 5 = 6498 in both columns.
        {true, {65528, 6498, 0, 6498}, {1023, 82, 0, 82}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sixteen ? "16-bit" : "8-bit");
        auto develop = developOver(0, 3);
        PipelineParamBlock &p = develop->pipelineParams;
        setWeights(p, 77, 150, 29);
        p.v[pp::ymixOffsetR] = 5;
        p.v[pp::ymixOffsetG] = 3;
        p.v[pp::ymixOffsetB] = -7;
        auto node = ramenNode(c.sixteen, 4, 1);
        std::vector<std::unique_ptr<StubStage>> keep;
        ASSERT_EQ(runFull(*node, in, *develop, keep), 0);
        EXPECT_EQ(lineOf(*node, 0), c.luma);
        EXPECT_EQ(lineOf(*node, 2), c.index);
    }
}

TEST(LumaMixNodes, SourcesOfRedGreenAndBlue) {
    // Under the neutral switch with weights 32, 0, 8192 the luminance is
    // r + 256 b: red and blue from the interpolation circuit (10, 20) or
    // from " hokan VH Proc " (30, 40).
    for (int16_t fromVh : {0, 1}) {
        SCOPED_TRACE(fromVh);
        auto develop = developOver(0, 0);
        setWeights(develop->pipelineParams, 32, 0, 8192);
        develop->pipelineParams.v[pp::ymixRedBlueFromVh] = fromVh;
        setNeutral(*develop);
        auto node = ramenNode(false, 1, 0);
        std::vector<std::unique_ptr<StubStage>> keep;
        ASSERT_EQ(runFull(*node, {{0}, {0}, {20}, {40}, {60}, {80}}, *develop, keep), 0);
        EXPECT_EQ(lineOf(*node, 0), Line{fromVh != 0 ? 10270 : 5130});
    }

    // A reduced-size develop (8-bit): red, blue and green are components 0,
    // 3 and 4 of "Pre WB Procs", halved; no anti-alias term is mixed.
    auto develop = developOver(0, 2);
    setWeights(develop->pipelineParams, 77, 150, 29);
    EngineRegion region{1, 0, 0, 0, 0, 2048};
    develop->TakeRegion(region);
    auto pre = linesStage(StageKind::PreWhiteBalance, 5,
                          {{0, Line(3, 1001)}, {3, Line(3, 3001)}, {4, Line(3, 2001)}});
    CRamenToYMixNode8 node(stageName::RamenToYMix, geometryOf(3), 4, 1);
    ASSERT_EQ(startUnder(node, {pre.get()}, *develop, nullptr, 0).number(), 0);
    // r 500, g 1000, b 1500: (1155 & ~63) + (4650 & ~63) + (1334 & ~63) + 128.
    EXPECT_EQ(lineOf(node, 0), Line(3, 7168));
    EXPECT_EQ(lineOf(node, 2), Line(3, 113));
    EXPECT_EQ(lineOf(node, 1), Line(3, 0));
}

TEST(LumaMixNodes, MissingInputs) {
    const Line one = {0};
    auto horLpf = linesStage(StageKind::HorLpfAfterVerLpf, 1, {{0, one}});
    auto aFilter = linesStage(StageKind::AFilter, 1, {{0, one}});
    auto interp = linesStage(StageKind::Interpolation, 7, {{0, one}});
    auto vh = linesStage(StageKind::InterpVH, 4, {{0, one}});
    auto pre = linesStage(StageKind::PreWhiteBalance, 5, {{0, one}});
    EngineRegion reducedRegion{1, 0, 0, 0, 0, 2048};
    struct Case {
        const char *what;
        bool sixteen, reduced;
        std::vector<CImgProc *> inputs;
        int32_t status;
    };
    const Case cases[] = {
        {"no HorLpf", false, false, {aFilter.get(), interp.get(), vh.get()}, 96},
        {"no A-Filter", true, false, {horLpf.get(), interp.get(), vh.get()}, 96},
        {"no interpolation", false, false, {horLpf.get(), aFilter.get(), vh.get()}, 96},
        {"no hokan VH", true, false, {horLpf.get(), aFilter.get(), interp.get()}, 96},
        {"reduced, no Pre WB", false, true, {interp.get(), vh.get()}, 98},
        {"16-bit reduced", true, true, {pre.get()}, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto develop = developOver(0, 0);
        if (c.reduced) develop->TakeRegion(reducedRegion);
        auto node = ramenNode(c.sixteen, 1, 0);
        for (CImgProc *input : c.inputs) ASSERT_EQ(node->AddInput(input).number(), 0);
        ASSERT_EQ(handOver(*node, *develop).number(), 0);
        EXPECT_EQ(node->StartLine(0).number(), c.status);
    }
}

namespace {

// Curve words with segment `segment`'s five fields (offset, slope,
// curvature, shift, quarter flag) and the given segment ends.
std::vector<int16_t> curveWords(int16_t w0, int16_t w26, int16_t w32, bool half = false) {
    std::vector<int16_t> w(kLumaCurveWords, 0);
    w[0] = w0;
    w[26] = w26;
    w[32] = w32;
    w[38] = half ? 1 : 0;
    return w;
}

} // namespace

TEST(LumaMixNodes, CurveSegments) {
    struct Case {
        std::vector<int16_t> words;
        int32_t input, segment, start;
    };
    const std::vector<int16_t> full = curveWords(100, 1000, 1500);
    const std::vector<int16_t> half = curveWords(100, 1000, 1500, true);
    const Case cases[] = {
        {full, 0, 0, 0},
        {full, 399, 0, 0},
        {full, 400, 1, 100},
        {full, 1007, 1, 100},
        {full, 1008, 2, 252},
        {full, 1919, 2, 252},
        {full, 1920, 3, 480},
        {full, 3311, 3, 480},
        {full, 3312, 4, 828},
        {full, 3999, 4, 828},
        {full, 4000, 5, 1000},
        {full, 5999, 5, 1000},
        {full, 6000, 6, 1500},
        {full, 8191, 6, 1500},
        {half, 503, 1, 100},
        {half, 504, 2, 126},
        {half, 960, 3, 240},
        {half, 1656, 4, 414},
        // A negative end: compared as signed, the start taken modulo 2048.
        {curveWords(-5, 1000, 1500), 0, 1, 2043},
    };
    for (const Case &c : cases) {
        const LumaCurveSegment s = CRamenToYMixNode::SelectCurveSegment(c.words.data(), c.input);
        EXPECT_EQ(s.index, c.segment) << c.input;
        EXPECT_EQ(s.start, c.start) << c.input;
    }
}

TEST(LumaMixNodes, CurveValuesAndTables) {
    // Segment 0 over nearly everything with slope 2048: the identity at the
    // two precisions, min(i, 255) and min(32 i, 8191); the 8-bit value
    // wraps in its 10-bit register past 1023.
    std::vector<int16_t> words = curveWords(2047, 2047, 2047);
    words[2] = 2048;
    auto develop = developOver(0, 0);
    std::copy(words.begin(), words.end(), develop->pipelineParams.v + pp::levelARow);
    CRamenToYMixNode8 eight(stageName::RamenToYMix, geometryOf(1), 4, 0);
    CRamenToYMixNode16 sixteen(stageName::RamenToYMix, geometryOf(1), 4, 0);
    ASSERT_EQ(handOver(eight, *develop).number(), 0);
    ASSERT_EQ(handOver(sixteen, *develop).number(), 0);
    ASSERT_EQ(eight.BuildCurveTable().number(), 0);
    ASSERT_EQ(sixteen.BuildCurveTable().number(), 0);
    for (int32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(eight.CurveTable()[i], std::min(i, 255)) << i;
        ASSERT_EQ(sixteen.CurveTable()[i], std::min(32 * i, 8191)) << i;
    }
    EXPECT_EQ(eight.CurveTable()[1024], 0);
    EXPECT_EQ(eight.CurveTable()[1279], 255);

    // Segment 1 from 10 (inputs from 40): offset -3, slope 1000, curvature
    // -200, shift 1, quarter flag. At input 240, d = 200. 8-bit: t = -40000
    // sar 7 = -313, u = 3687, m = 50, v = (50 x 3687) >> 13 = 22, 22 >> 1 =
    // 11, value 8. 16-bit: 200 x (-40000 + 512000) / 32768 = 2880, >> 2 =
    // 720, >> 1 = 360, value 360 - 96 = 264.
    words = curveWords(10, 2047, 2047);
    words[6] = -3;
    words[7] = 1000;
    words[8] = -200;
    words[9] = 1;
    words[10] = 1;
    EXPECT_EQ(CRamenToYMixNode8::CurveValue(words.data(), 240), 8);
    EXPECT_EQ(CRamenToYMixNode16::CurveValue(words.data(), 240), 264);
    // Only the low bits of each field count: 0x7E03 reads as offset 3.
    words[6] = 0x7E03;
    EXPECT_EQ(CRamenToYMixNode8::CurveValue(words.data(), 240), 14);
}

TEST(LumaMixNodes, YMainAddsTheDetail) {
    const Line luma = {65528, 1000, -5};
    const Line detail = {10, -20, 100};
    auto ramen = linesStage(StageKind::RamenToYMix, 4, {{0, luma}});
    auto apcGain = linesStage(StageKind::ApcGain, 2, {{1, detail}});
    auto preApc = linesStage(StageKind::PreApc, 2, {{1, detail}});
    EngineRegion reducedRegion{1, 0, 0, 0, 0, 2048};
    struct Case {
        const char *what;
        bool neutral, gate, reduced;
        std::vector<CImgProc *> inputs;
        int32_t status;
        Line out;
    };
    const Case cases[] = {
        {"neutral: limited only", true, true, false, {ramen.get()}, 0, {65528, 1000, 0}},
        {"detail added", false, true, false, {ramen.get(), apcGain.get()}, 0, {65535, 980, 95}},
        {"gate closed", false, false, false, {ramen.get(), apcGain.get()}, 0, {65528, 1000, 0}},
        {"reduced: Pre APC", false, true, true, {ramen.get(), preApc.get()}, 0, {65535, 980, 95}},
        {"reduced without Pre APC", false, true, true, {ramen.get(), apcGain.get()}, 96, {}},
        {"gate closed, no detail", false, false, false, {ramen.get()}, 96, {}},
        {"no luminance", true, true, false, {apcGain.get()}, 96, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto develop = developOver(0, 2);
        if (c.neutral) setNeutral(*develop);
        if (c.reduced) develop->TakeRegion(reducedRegion);
        develop->pipelineParams.v[pp::levelBGate] = c.gate ? 1 : 0;
        CYMainNode8 node(stageName::YMain, geometryOf(3), 4, 0);
        for (CImgProc *input : c.inputs) ASSERT_EQ(node.AddInput(input).number(), 0);
        ASSERT_EQ(handOver(node, *develop).number(), 0);
        ASSERT_EQ(node.StartLine(0).number(), c.status);
        if (c.status == 0) {
            EXPECT_EQ(lineOf(node, 0), c.out);
        }
    }
}

TEST(LumaMixNodes, YCompGainTables) {
    struct Case {
        uint16_t start, base, range, slope, shift;
        std::vector<std::pair<int32_t, int16_t>> entries;
    };
    const Case cases[] = {
        {0, 100, 1000, 16, 0, {{0, 100}, {7, 107}, {255, 355}}},
        {10, 0, 50, 32, 1, {{0, 0}, {10, 0}, {17, 7}, {60, 50}, {255, 50}}},
        // Products beyond 32 bits and shifts beyond the width stay defined.
        {65535, 0, 65535, 65535, 65535, {{0, 0}, {255, 0}}},
        // Limits beyond 16 bits are stored as i16.
        {0, 65535, 65535, 65535, 0, {{0, -1}, {1, 4094}, {255, -2}}},
    };
    for (const Case &c : cases) {
        int16_t table[CYCompNode::kGainEntries];
        buildYCompGainTable(c.start, c.base, c.range, c.slope, c.shift, table);
        for (const auto &[i, value] : c.entries) EXPECT_EQ(table[i], value) << c.start << " " << i;
    }
}

TEST(LumaMixNodes, YCompSuppression) {
    // Table 1: 100 + i; table 2: limit(i - 10, 0, 50). Both thresholds 128
    // (code 3 counts as 4). Columns (Y, Cr, Cb).
    const Line y = {65535, 2047, 40000, 70000, -300, 65535};
    const Line cr = {0, 500, 129, 0, 0, 0};
    const Line cb = {228, 130, 128, 228, 228, 30128};
    // 8-bit: t = T x 256 x e / 128 / 8 in 32 bits (the last column wraps:
    // 355 x 256 x 30000 is -1568567296 there); 16-bit: t = (T x e) >> 7;
    // j = Y >> 8 limited to the table.
    const Line eight = {0, 202, 4988, 0, 0, 1539995};
    const Line sixteen = {7914, 254, 5000, 8473, 0, 0};
    for (const auto &[code1, code2] : {std::pair<int16_t, int16_t>{3, 4}, {4, 3}})
        for (bool is16 : {false, true}) {
            SCOPED_TRACE(testing::Message() << code1 << code2 << is16);
            auto develop = developOver(0, int32_t(y.size()) - 1);
            PipelineParamBlock &p = develop->pipelineParams;
            p.v[pp::ycompThresholdCode1] = code1;
            p.v[pp::ycompTableBase1] = 100;
            p.v[pp::ycompTableRange1] = 1000;
            p.v[pp::ycompTableSlope1] = 16;
            p.v[pp::ycompThresholdCode2] = code2;
            p.v[pp::ycompTableStart2] = 10;
            p.v[pp::ycompTableRange2] = 50;
            p.v[pp::ycompTableSlope2] = 32;
            p.v[pp::ycompTableShift2] = 1;
            auto colour = linesStage(StageKind::ColourSystem, 3, {{1, cr}, {2, cb}});
            auto yMain = linesStage(StageKind::YMain, 2, {{0, y}});
            std::unique_ptr<CYCompNode> node;
            if (is16)
                node = std::make_unique<CYCompNode16>(stageName::YComp, geometryOf(y.size()), 4, 0);
            else
                node = std::make_unique<CYCompNode8>(stageName::YComp, geometryOf(y.size()), 4, 0);
            ASSERT_EQ(startUnder(*node, {colour.get(), yMain.get()}, *develop, nullptr, 0).number(),
                      0);
            EXPECT_EQ(lineOf(*node, 1), is16 ? sixteen : eight);
        }
}

TEST(LumaMixNodes, YCompPassesAndInputs) {
    const Line y = {65528, -300};
    auto colour = linesStage(StageKind::ColourSystem, 3, {{1, Line(2, 5000)}, {2, Line(2, 5000)}});
    auto yMain = linesStage(StageKind::YMain, 2, {{0, y}});
    auto ramen = linesStage(StageKind::RamenToYMix, 4, {{0, y}});
    struct Case {
        const char *what;
        bool neutral, thumbnail;
        int16_t bypass;
        std::vector<CImgProc *> inputs;
        int32_t status;
    };
    // Y >> 3 passes under the neutral switch or the bypass flag; a thumbnail
    // develop reads the luminance of "Ramen to YMIX".
    const Case cases[] = {
        {"neutral", true, false, 0, {colour.get(), yMain.get()}, 0},
        {"bypass", false, false, 1, {yMain.get(), colour.get()}, 0},
        {"thumbnail", true, true, 0, {colour.get(), ramen.get()}, 0},
        {"no colour system", true, false, 0, {yMain.get()}, 96},
        {"no luminance", true, false, 0, {colour.get(), ramen.get()}, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto develop = developOver(0, 1);
        if (c.neutral) setNeutral(*develop);
        develop->thumbnail = c.thumbnail;
        CYCompNode8 node(stageName::YComp, geometryOf(2), 4, c.bypass);
        for (CImgProc *input : c.inputs) ASSERT_EQ(node.AddInput(input).number(), 0);
        ASSERT_EQ(handOver(node, *develop).number(), 0);
        ASSERT_EQ(node.StartLine(0).number(), c.status);
        if (c.status == 0) {
            EXPECT_EQ(lineOf(node, 1), (Line{8191, -38}));
        }
    }
}

// Sums and products of hostile values are 32-bit registers: they wrap
// before they are divided, shifted or limited.
TEST(LumaMixNodes, SumsAndProductsWrapBeforeTheyDivide) {
    {
        // Gain code 7 on a = INT32_MAX >> 2 = 536870911: 536870911 x 7 =
        // 3758096377 wraps to -536870919, >> 3 = -67108865, so h + p is
        // negative: component 1 is 0 and component 0 -65536 x 4.
        auto develop = developOver(0, 0);
        develop->pipelineParams.v[pp::levelPair] = 7;
        auto node = ramenNode(true, 1, 1);
        std::vector<std::unique_ptr<StubStage>> keep;
        const Line zero(1, 0);
        ASSERT_EQ(runFull(*node, {zero, Line{INT32_MAX}, zero, zero, zero, zero}, *develop, keep),
                  0);
        EXPECT_EQ(lineOf(*node, 1), Line{0});
        ASSERT_EQ(node->MixAFilter(0, 0).number(), 0);
        EXPECT_EQ(lineOf(*node, 0), Line{-262144});
    }
    {
        // "YMain Procs": INT32_MAX + 1 wraps to INT32_MIN, limited to 0.
        auto develop = developOver(0, 0);
        develop->pipelineParams.v[pp::levelBGate] = 1;
        auto ramen = linesStage(StageKind::RamenToYMix, 4, {{0, Line{INT32_MAX}}});
        auto apcGain = linesStage(StageKind::ApcGain, 2, {{1, Line{1}}});
        CYMainNode8 node(stageName::YMain, geometryOf(1), 4, 0);
        ASSERT_EQ(startUnder(node, {ramen.get(), apcGain.get()}, *develop, nullptr, 0).number(), 0);
        EXPECT_EQ(lineOf(node, 0), Line{0});
    }
    {
        // Gain table entry 0 of start 65535, slope 65535: (0 - 65535) x
        // 65535 = -4294836225 wraps to 131071, / 16 = 8191, within 0..10000.
        int16_t table[CYCompNode::kGainEntries];
        buildYCompGainTable(65535, 0, 10000, 65535, 0, table);
        EXPECT_EQ(table[0], 8191);
    }
    {
        // 16-bit suppression: T = 32767 and e = Cb - 128 = 2^30: T x e =
        // 0x1FFFC0000000 wraps to -2^30, >> 7 = -8388608, so Y >> 3 (0) less
        // it is 8388608.
        auto develop = developOver(0, 0);
        PipelineParamBlock &p = develop->pipelineParams;
        p.v[pp::ycompThresholdCode1] = 4;
        p.v[pp::ycompTableBase1] = 32767;
        p.v[pp::ycompThresholdCode2] = 4;
        auto colour =
            linesStage(StageKind::ColourSystem, 3, {{1, Line{0}}, {2, Line{(1 << 30) + 128}}});
        auto yMain = linesStage(StageKind::YMain, 2, {{0, Line{0}}});
        CYCompNode16 node(stageName::YComp, geometryOf(1), 4, 0);
        ASSERT_EQ(startUnder(node, {colour.get(), yMain.get()}, *develop, nullptr, 0).number(), 0);
        EXPECT_EQ(lineOf(node, 1), Line{8388608});
    }
}

TEST(LumaMixNodes, ThumbnailDevelopReadsThePlanes) {
    // The thumbnail planes of a file with a 160 x 107 thumbnail, then
    // overwritten: row 2 holds R 8000, G 16000, B 400, every other row 0.
    fixtures::RawFileOptions options;
    options.thumbnailWidth = kThumbnailWidth;
    options.thumbnailHeight = kThumbnailHeight;
    options.thumbnailStrip = fixtures::countingBytes(kThumbnailSamples * 3);
    testing_support::HostStream file(fixtures::rawTr2File(options));
    auto object = CEngineRawObject::Create(file.stream(), nodeHarness::coreStages());
    ASSERT_EQ(object->LoadThumbnailPlanes().number(), 0);
    const int32_t rowValues[3] = {8000, 16000, 400};
    for (int k = 0; k < 3; ++k) {
        int32_t *plane = object->thumbnailPlane(k);
        std::fill(plane, plane + kThumbnailSamples, 0);
        std::fill(plane + 2 * kThumbnailWidth, plane + 3 * kThumbnailWidth, rowValues[k]);
    }
    auto develop = developOver(4, kThumbnailWidth - 1);
    develop->thumbnail = true;
    develop->thumbnailWidth = kThumbnailWidth;
    develop->thumbnailHeight = kThumbnailHeight;
    PipelineParamBlock &p = develop->pipelineParams;
    setWeights(p, 77, 150, 29);
    p.v[pp::ymixOffsetR] = 10;
    p.v[pp::ymixOffsetB] = 2000;
    // r = 2000 - 5, g = 4000, b = 100 - 1000 limited to 0: through the
    // identity curve 77 x 62 + 150 x 125 without masking or rounding, or
    // (77 x 1995 + 150 x 4000) >> 5 under the neutral switch.
    for (bool neutral : {false, true}) {
        SCOPED_TRACE(neutral);
        setField(develop->Resolved(), 0, neutral ? 1 : 0);
        CRamenToYMixNode8 node(stageName::RamenToYMix, geometryOf(kThumbnailWidth), 4, 1);
        ASSERT_EQ(startUnder(node, {}, *develop, object.get(), 2).number(), 0);
        Line expected(kThumbnailWidth, neutral ? 23550 : 23524);
        std::fill(expected.begin(), expected.begin() + 4, 0);
        EXPECT_EQ(lineOf(node, 0), expected);
    }
    // The 16-bit node has no thumbnail form: its inputs are missing.
    CRamenToYMixNode16 sixteen(stageName::RamenToYMix, geometryOf(kThumbnailWidth), 4, 1);
    EXPECT_EQ(startUnder(sixteen, {}, *develop, object.get(), 2).number(), 96);
}
