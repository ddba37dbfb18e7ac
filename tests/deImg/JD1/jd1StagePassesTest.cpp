// JD1's stage passes: the core's stage classes built with JD1's rules and
// run through the node harness. Pre WB drops the two low bits of a sample
// before its gain; Pre Mabiki takes the family's sparse bodies above 512
// and the 7 x 7 binomial filter at 512, its reads held inside the
// interpolated columns (a window at crop column 0 under the sanitizers);
// Chroma Suppress rounds to multiples of 4 on every 8-bit path and not in
// 16 bits; the brightness table is the kit's one rule.
#include "JD1/jd1StagePasses.h"

#include "../core/nodeHarness.h"
#include "core/chromaSuppressNode.h"
#include "core/paramRecord.h"
#include "core/pipelineBuilder.h"
#include "core/pipelineParams.h"
#include "core/reducedPathNodes.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace jd1_stage_passes_tests {

using namespace kv::img;
using namespace kv::img::core;
using nodeHarness::Line;
using nodeHarness::NodeDevelop;
using nodeHarness::StubStage;

namespace {

SensorInfoRecord sensorOf(uint16_t width, uint16_t height, uint16_t cropLeft, uint16_t cropTop,
                          uint16_t cropRight, uint16_t cropBottom) {
    SensorInfoRecord s = nodeHarness::geometry(width, height);
    s[sensor::CropLeft] = cropLeft;
    s[sensor::CropTop] = cropTop;
    s[sensor::CropRight] = cropRight;
    s[sensor::CropBottom] = cropBottom;
    return s;
}

// A develop of the whole crop at a scale: the builder's geometry, window
// and column skip; gains 1024, no exposure; and the engine object whose
// caches the decimating stage fills.
struct Develop {
    Develop(const SensorInfoRecord &sensor, int32_t scale)
        : object(nodeHarness::engineObject()), develop(nodeHarness::developOver(0, 0)),
          sensorGeometry(sensor), scale(scale) {
        object->info.sensor = object->info.savedSensor = sensor;
        object->info.savedImage.width =
            uint32_t(sensor[sensor::CropRight] - sensor[sensor::CropLeft] + 1);
        object->info.savedImage.height =
            uint32_t(sensor[sensor::CropBottom] - sensor[sensor::CropTop] + 1);
        EXPECT_TRUE(computeDevelopGeometry(*object, false, scale,
                                           EngineRegion{0, 0, 0, 0, 0, scale}, &geometry)
                        .ok());
        develop->firstColumn = geometry.firstColumn;
        develop->lastColumn = geometry.lastColumn;
        develop->reducedColumnSkip = geometry.reducedColumnSkip;
        setGains(1, {1024, 1024, 1024, 1024});
    }
    void setGains(int32_t valid, std::array<int32_t, 4> g) {
        setClickWb(develop->Resolved(), ClickWbBlock{valid, {g[0], g[1], g[2], g[3]}});
    }
    int32_t top() const { return geometry.develop[sensor::CropTop]; }

    // Starts the stage on the first output line: its status.
    int32_t start(CImgProc &last) {
        (void)nodeHarness::handOver(last, *develop, object.get());
        return last.StartLine(top()).number();
    }

    // Sample (x, y) of decimated plane k.
    int32_t planeAt(int32_t k, int32_t x, int32_t y) const {
        const CCashHolder &cash = object->cash;
        const CCashBuffer &p = *(scale == 512 ? cash.reducedPlanes : cash.scratchPlanes)->Plane(k);
        const uint8_t *line =
            p.FirstLinePointer() + (int64_t{y} - p.Extent().firstLine) * p.Pitch();
        return reinterpret_cast<const uint16_t *>(line)[x - p.Extent().firstColumn];
    }

    std::unique_ptr<CEngineRawObject> object;
    std::unique_ptr<DevelopContext> develop;
    SensorInfoRecord sensorGeometry;
    int32_t scale;
    DevelopGeometry geometry;
};

// "Pre Mabiki Procs" with JD1's bodies over interpolated planes served by a
// stub, and "Pre WB Procs" with JD1's sample rule behind it.
struct ReducedFront {
    ReducedFront(Develop &d, StubStage::LineAt planes)
        : hokan(StageKind::PreInterp, d.sensorGeometry, 4, std::move(planes)),
          mabiki("Pre Mabiki Procs", d.geometry.develop, 4, decimationFactor(d.scale), d.scale,
                 jd1::kStageRules.decimation, jd1::kStageRules.scratchAtKeptScale),
          wb("Pre WB Procs", d.geometry.develop, 4, d.scale, jd1::kStageRules.preWhiteBalance) {
        (void)mabiki.AddInput(&hokan);
        (void)wb.AddInput(&mabiki);
    }
    StubStage hokan;
    CPreDecimateNode mabiki;
    CPreWhiteBalanceNode wb;
};

} // namespace

// o = 4 (g x (s >> 2) / 1024) + 512, or 4 (g x LUT[s >> 2] / 1024) + 512
// with an exposure, 16383 once g x (s >> 2) / 1024 reaches 3968; then G is
// the mean of the middle two, outputs 1 and 2 the outer two less G. At a
// scale above 2048 the planes carry the interpolated samples unchanged.
TEST(Jd1PreWhiteBalance, DropsTheTwoLowBitsBeforeTheGain) {
    struct Case {
        const char *what;
        std::array<int32_t, 4> samples, gains;
        int32_t exposure;
        std::array<int32_t, 5> out;
    } cases[] = {
        {"sample 3 gives the pedestal",
         {3, 3, 3, 3},
         {1024, 1024, 1024, 1024},
         0,
         {512, 0, 0, 512, 512}},
        {"sample 4 gives 516", {4, 4, 4, 4}, {1024, 1024, 1024, 1024}, 0, {516, 0, 0, 516, 516}},
        // 1003 >> 2 = 250: gain 2048 gives 500 (2512), 4800 gives 1171 (5196).
        {"each plane its own gain",
         {1000, 1003, 1001, 1002},
         {1024, 2048, 1024, 4800},
         0,
         {1512, -500, 3184, 5196, 2012}},
        // 4800 x 4095 / 1024 = 19195 saturates.
        {"gain 4800 on 16383 saturates",
         {16383, 1000, 1000, 1000},
         {4800, 1024, 1024, 4800},
         0,
         {16383, 14871, 3684, 5196, 1512}},
        // 3967 gives 16380, 3968 the limit.
        {"the last level below the limit and the first at it",
         {15871, 15872, 15868, 15867},
         {1024, 1024, 1024, 1024},
         0,
         {16380, -1, -5, 16376, 16381}},
        // Exposure +10: LUT[i] = 2i, so LUT[250] = 500 and LUT[4095] saturates.
        {"exposure +10 through the table",
         {1003, 1000, 1000, 16383},
         {1024, 1024, 1024, 1024},
         10,
         {2512, 0, 13871, 16383, 2512}},
        // Exposure -10: LUT[250] = 125.
        {"exposure -10 through the table",
         {1003, 1003, 1003, 1003},
         {1024, 1024, 1024, 1024},
         -10,
         {1012, 0, 0, 1012, 1012}},
    };
    const SensorInfoRecord s = sensorOf(64, 64, 4, 4, 59, 59);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Develop d(s, 3000);
        d.setGains(1, c.gains);
        setField(d.develop->Resolved(), block::Exposure, c.exposure);
        jd1::kExposureTable(*d.develop, c.exposure);
        ReducedFront f(d, nodeHarness::constantLines(64, {c.samples.begin(), c.samples.end()}));
        ASSERT_EQ(d.start(f.wb), 0);
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_EQ(nodeHarness::lineOf(f.wb, k)[10], c.out[size_t(k)]) << k;
    }
}

TEST(Jd1PreWhiteBalance, RefusesWithoutClickGainsOrDecimatedPlanes) {
    const SensorInfoRecord s = sensorOf(64, 64, 4, 4, 59, 59);
    Develop d(s, 3000);
    d.setGains(0, {1024, 1024, 1024, 1024});
    ReducedFront f(d, nodeHarness::constantLines(64, {8, 8, 8, 8}));
    EXPECT_EQ(d.start(f.wb), 96);

    Develop alone(s, 3000);
    CPreWhiteBalanceNode wb("Pre WB Procs", alone.geometry.develop, 4, 3000,
                            jd1::kStageRules.preWhiteBalance);
    EXPECT_EQ(alone.start(wb), 96);
}

// At 512 the binomial filter: a flat 1000 stays 1000; an impulse of 4096
// at (row 0, column s + 1) of an output sample gives (4096 x 20 >> 6) x 20
// >> 6 = 400, and at (row -3, column s - 2) (4096 >> 6) >> 6 = 1. A sparse
// body would have sampled neither. At 513 the family's third body: the mean
// of rows {-1, 1} by columns {s, s + 1} inside, the first output column
// taking (-1, s + 1) and the last (-1, s - 1).
TEST(Jd1PreDecimate, BinomialAt512AndTheFamilysThirdBodyAt513) {
    const SensorInfoRecord s = sensorOf(200, 200, 40, 40, 159, 159);
    struct Impulse {
        const char *what;
        int32_t row, column; // from the output sample's input line and column s
        int32_t expected;
    } impulses[] = {{"flat", 0, 0, 1000}, {"centre", 0, 1, 400}, {"corner", -3, -2, 1}};
    for (const Impulse &c : impulses) {
        SCOPED_TRACE(c.what);
        Develop d(s, 512);
        const int32_t x = d.develop->firstColumn + 2, y = d.top();
        const int32_t line = y * 4096 / 512;
        const int32_t column = (d.develop->reducedColumnSkip + x) * 4096 / 512;
        const bool flat = c.expected == 1000;
        ReducedFront f(d, [&](int32_t at, int32_t) {
            Line l(200, flat ? 1000 : 0);
            if (!flat && at == line + c.row) l[size_t(column + c.column)] = 4096;
            return l;
        });
        ASSERT_EQ(d.start(f.mabiki), 0);
        EXPECT_EQ(d.planeAt(2, x, y), c.expected);
    }

    // A ramp 10 x row + column (+ 1000 k in plane k).
    Develop d(s, 513);
    ReducedFront f(d, [](int32_t at, int32_t k) {
        Line l(200);
        for (int32_t x = 0; x < 200; ++x) l[size_t(x)] = 1000 * k + 10 * at + x;
        return l;
    });
    ASSERT_EQ(d.start(f.mabiki), 0);
    const int32_t y = d.top(), line = y * 4096 / 513;
    const int32_t x0 = d.develop->firstColumn, x1 = d.develop->lastColumn;
    const auto input = [&](int32_t x) { return (d.develop->reducedColumnSkip + x) * 4096 / 513; };
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(d.planeAt(k, x0, y), 1000 * k + 10 * (line - 1) + input(x0) + 1);
        EXPECT_EQ(d.planeAt(k, x1, y), 1000 * k + 10 * (line - 1) + input(x1) - 1);
        // (10 (l - 1) + s + 10 (l - 1) + s + 1 + 10 (l + 1) + s + 10 (l + 1) + s + 1) / 4
        for (int32_t x = x0 + 1; x < x1; ++x)
            ASSERT_EQ(d.planeAt(k, x, y), 1000 * k + 10 * line + input(x)) << x;
    }
}

// A window from crop column 0: the filter of output column 0 reaches
// columns -2 and -1, which read as column 0. Over the ramp 64 j the
// horizontal pass gives (20 x 64 + 15 x 128 + 6 x 192 + 256) >> 6 = 72
// there (rows all alike, so the vertical pass keeps it), and 64 x 9 = 576
// at column 1 (w = 8, centred on 9).
TEST(Jd1PreDecimate, AWindowAtCropColumnZeroReadsInsideThePlane) {
    const SensorInfoRecord s = sensorOf(64, 64, 0, 0, 63, 63);
    Develop d(s, 512);
    ASSERT_EQ(d.develop->firstColumn, 0);
    ASSERT_EQ(d.develop->reducedColumnSkip, 0);
    ReducedFront f(d, [](int32_t, int32_t) {
        Line l(64);
        for (int32_t x = 0; x < 64; ++x) l[size_t(x)] = 64 * x;
        return l;
    });
    ASSERT_EQ(d.start(f.mabiki), 0);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(d.planeAt(k, 0, d.top()), 72) << d.top();
        EXPECT_EQ(d.planeAt(k, 1, d.top()), 576);
    }
}

namespace {

// The colour differences c 4, 8, 20, 24, 28, -8, -12 with the gain factor
// (h x k) >> 7 = (127 x 33) >> 7 = 32 (no suppression, chroma gains 33):
// ((c >> 2) x 32) >> 5 = c >> 2 gives 1, 2, 5, 6, 7, -2, -3, which JD1
// stores as ((y & ~1) + 2) & ~3. Columns 0 and 8 are the full path's edges.
const Line kChroma = {0, 4, 8, 20, 24, 28, -8, -12, 0};
const Line kRounded = {0, 0, 4, 4, 8, 8, 0, -4, 0};
// Their negations -4, -8, -20, -24, -28, 8, 12 (c >> 2 floors: -1, -2, -5,
// -6, -7, 2, 3).
const Line kNegatedRounded = {0, 0, 0, -4, -4, -8, 4, 4, 0};

void chromaGains(NodeDevelop &develop) {
    for (uint32_t f :
         {pp::chromaGain1Pos, pp::chromaGain1Neg, pp::chromaGain2Pos, pp::chromaGain2Neg})
        develop.param(f) = 33;
}

std::unique_ptr<CChromaSuppressNode> chromaNode(bool sixteenBit) {
    const SensorInfoRecord g = nodeHarness::geometry(uint16_t(kChroma.size()), 200);
    if (sixteenBit) return std::make_unique<CChromaSuppressNode16>("Chroma Suppress", g);
    return std::make_unique<CChromaSuppressNode8>("Chroma Suppress", g,
                                                  jd1::kStageRules.chromaRounding);
}

} // namespace

// Every 8-bit path rounds both colour differences; the 16-bit set gives
// (((c x 32) >> 6) + 1) >> 1: the unrounded 1, 2, 5, 6, 7, -2, -3.
TEST(Jd1ChromaSuppress, RoundsToMultiplesOfFourOnEveryEightBitPath) {
    const auto width = int32_t(kChroma.size());
    const Line zero(kChroma.size(), 0), negated = [] {
        Line l;
        for (int32_t c : kChroma) l.push_back(-c);
        return l;
    }();
    const auto full = [&](NodeDevelop &develop, bool sixteenBit) {
        auto vh = nodeHarness::fixedLines(StageKind::InterpVH, {zero, zero, zero, zero});
        auto lpf = nodeHarness::fixedLines(StageKind::HorLpfAfterVerLpf, {zero});
        auto matrix = nodeHarness::fixedLines(StageKind::Matrix4x3, {zero, kChroma, negated});
        auto node = chromaNode(sixteenBit);
        return nodeHarness::runStage(*node, {matrix.get(), lpf.get(), vh.get()}, develop);
    };
    {
        SCOPED_TRACE("full size");
        NodeDevelop develop(width);
        chromaGains(develop);
        const nodeHarness::StageRun r = full(develop, false);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, kRounded);
        EXPECT_EQ(r.out1, kNegatedRounded);
    }
    {
        SCOPED_TRACE("reduced");
        NodeDevelop develop(width);
        develop.region.version = 1;
        chromaGains(develop);
        auto pre =
            nodeHarness::fixedLines(StageKind::PreWhiteBalance, {zero, zero, zero, zero, zero});
        auto matrix = nodeHarness::fixedLines(StageKind::Matrix4x3, {zero, kChroma, negated});
        auto node = chromaNode(false);
        const nodeHarness::StageRun r =
            nodeHarness::runStage(*node, {matrix.get(), pre.get()}, develop);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, kRounded);
        EXPECT_EQ(r.out1, kNegatedRounded);
    }
    {
        SCOPED_TRACE("thumbnail");
        NodeDevelop develop(width);
        chromaGains(develop);
        ASSERT_TRUE(nodeHarness::thumbnailDevelop(*develop, develop.object()));
        auto matrix = nodeHarness::fixedLines(StageKind::Matrix4x3, {zero, kChroma, negated});
        auto node = chromaNode(false);
        const nodeHarness::StageRun r = nodeHarness::runStage(*node, {matrix.get()}, develop, 2);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, kRounded);
        EXPECT_EQ(r.out1, kNegatedRounded);
    }
    {
        SCOPED_TRACE("16-bit");
        NodeDevelop develop(width);
        chromaGains(develop);
        const nodeHarness::StageRun r = full(develop, true);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out0, Line({0, 1, 2, 5, 6, 7, -2, -3, 0}));
    }
}

// Entry i = i x 2^(e/10) with the factor in single precision, the exact
// product truncated: the core's table for every exposure, and worked
// entries where a single-precision product would round up across an
// integer (2^0.1 = 1.07177340984... times 3107 is 3329.99998...).
TEST(Jd1ExposureTable, TheKitsOneRuleForEveryExposure) {
    const std::unique_ptr<DevelopContext> develop = nodeHarness::developOver(0, 0);
    std::vector<int32_t> core(kBrightnessEntries);
    for (int32_t e = -20; e <= 20; ++e) {
        SCOPED_TRACE(e);
        float factor = 0;
        buildBrightnessTable(e, core.data(), &factor);
        jd1::kExposureTable(*develop, e);
        EXPECT_EQ(develop->exposureFactor, factor);
        EXPECT_EQ(develop->brightness[4095], core[4095]);
        for (int32_t i = 0; i < kBrightnessEntries; ++i)
            ASSERT_EQ(develop->brightness[i], core[size_t(i)]) << i;
    }
    struct Entry {
        int32_t exposure, i, value;
    } entries[] = {
        {0, 4095, 0},     {10, 4095, 8190}, {-10, 4095, 2047}, {20, 4095, 16380}, {-20, 4095, 1023},
        {1, 4095, 4388},  {-1, 4095, 3820}, {5, 4095, 5791},   {19, 4095, 15283}, {1, 3107, 3329},
        {-9, 3107, 1664}, {-4, 3754, 2844}, {4, 3496, 4612},
    };
    for (const Entry &e : entries) {
        jd1::kExposureTable(*develop, e.exposure);
        EXPECT_EQ(develop->brightness[e.i], e.value) << e.exposure << " " << e.i;
    }
}

} // namespace jd1_stage_passes_tests
