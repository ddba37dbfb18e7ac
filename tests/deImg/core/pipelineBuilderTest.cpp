// The develop run: the geometry of scales and regions, the decimation
// factors, the brightness table, the progress reports, the failures of the
// host's callbacks and the thumbnail frame, over a graph of stub stages
// posing as the colour-system and luminance stages.
#include "core/pipelineBuilder.h"

#include "core/engineProfile.h"
#include "core/engineRawObject.h"
#include "core/paramRecord.h"
#include "hostStream.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pipeline_builder_tests {

using namespace kv::img::core;
using nodeHarness::Line;
using nodeHarness::StubStage;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// The region's bounds are inclusive and in output pixels relative to the crop, and all zeros ask
// for the whole crop. The first member is left at 0.
EngineRegion regionOf(int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t scale) {
    return EngineRegion{0, left, right, top, bottom, scale};
}

// Stages that do nothing; the raw plane is none (the stub graph reads none).
class NoStages final : public DevelopStages {
public:
    // The engine object is created over these stages, so the fixture's record sizes are supplied
    // here, while the hooks below just report success.
    const EngineRecordSizes *RecordSizes() const override { return &fixtureRecords::kSizes; }
    // Nothing is resolved here because Object hands its context a resolved block itself.
    Status ResolveParams(CEngineRawObject &, EngineDevParams &) override { return {}; }
    Status LoadRawPlane(CEngineRawObject &, kvlStream **plane) override {
        *plane = nullptr;
        // Counted so that the thumbnail test can show that its develop loads no raw plane.
        ++rawPlaneLoads;
        return {};
    }
    Status CalcWhiteBalance(CEngineRawObject &, DevelopContext &, EngineDevParamBlock &,
                            kvlStream *, const PlaneGeometry &, const CfaColorMap &) override {
        return {};
    }
    Status BuildPipelineParams(CEngineRawObject &, DevelopContext &) override { return {}; }
    Status ConvertClickWbCoefs(CEngineRawObject &, ClickWbBlock &, ClickWbDirection) override {
        return {};
    }
    // Stays empty because the tests call runPipeline directly and pass their stub graph as the
    // builder.
    Status BuildPipeline(CEngineRawObject &, DevelopContext &, const PipelineRequest &) override {
        return {};
    }
    int rawPlaneLoads = 0;
};

// An engine object with a sensor of width x height, the crop columns and
// rows given, the saved image as the crop's size unless told, and the
// context of a develop of it with a resolved block and the region.
struct Object {
    // The crop bounds are inclusive, hence the + 1 in the saved size: columns 4 to 59 make 56. The
    // body can use `develop` because its member initializer has already run.
    Object(uint16_t width, uint16_t height, uint16_t cropLeft, uint16_t cropTop, uint16_t cropRight,
           uint16_t cropBottom) {
        object = CEngineRawObject::Create(nullptr, stages);
        SensorInfoRecord &s = object->info.sensor;
        s[sensor::Width] = width;
        s[sensor::Height] = height;
        s[sensor::CropLeft] = cropLeft;
        s[sensor::CropTop] = cropTop;
        s[sensor::CropRight] = cropRight;
        s[sensor::CropBottom] = cropBottom;
        // Copied after the crop entries are set, since `s` refers to the live record and an
        // earlier copy would miss them.
        object->info.savedSensor = s;
        object->info.savedImage.width = uint32_t(cropRight - cropLeft + 1);
        object->info.savedImage.height = uint32_t(cropBottom - cropTop + 1);
        // The zeroed block means exposure 0. A test that wants another exposure sets it through
        // Resolved() before the run.
        develop->TakeResolved(EngineDevParamBlock{});
    }
    // Declared before the object made over it, so it is constructed first and destroyed last.
    NoStages stages;
    std::unique_ptr<CEngineRawObject> object;
    std::unique_ptr<DevelopContext> develop = std::make_unique<DevelopContext>();
    // Kept outside the context so that a test can still change it, such as its scale. Develop::run
    // hands it over just before the pipeline starts.
    EngineRegion region = regionOf(0, 0, 0, 0, 4096);
};

// Runs each row on a 64 x 48 sensor with crop rows 2 to 45. At scale 2048 the 44 rows become 22
// and the top is 2 / 2 plus a shift of two rows, giving 3 to 24. At 512 they become 5 rows, 2 to
// 6.
TEST(PipelineBuilder, GeometryOfScalesAndRegions) {
    constexpr uint32_t kModel = 0x80000E90;
    // The extra column applies when the object's model equals the rule's. At scale 2048 crop
    // column 4 halves to 2, and the shift makes the left edge 3 and the right edge 30; the next
    // model number keeps 2 and 29.
    const GeometryRule modelShift{ReducedCropShift::TwoRowsAndModelColumn, kModel,
                                  FullScaleWindow::RoundedForWholeCrop};
    // At 1/8, crop column 4 and row 2 both divide to 0, so the shift alone puts the corner at 1,
    // 1.
    const GeometryRule oneAndOne{ReducedCropShift::OneRowOneColumn, 0,
                                 FullScaleWindow::RoundedForWholeCrop};
    const GeometryRule plain{ReducedCropShift::TwoRowsAndModelColumn, 0, FullScaleWindow::Plain};
    struct Case {
        const char *name;
        uint16_t cropLeft, cropRight;
        uint32_t savedWidth; // 0: the crop's
        int32_t scale;
        // Bounds count from the crop after scaling. At full size columns 10 to 19 from crop column
        // 4 give 14 to 23; at 2048 columns 2 to 9 start from 4 / 2 and give 4 to 11. The region's
        // own scale is 0 in all rows, as the scale under test is passed separately.
        EngineRegion region;
        uint32_t model;
        // The expected status number. Rows that expect a failure stop here, because no geometry is
        // compared for them: column 4 + 70 lies past the 64-column line, 56 columns at scale 1 of
        // 4096 leave none, and row 70000 does not fit in 16 bits.
        int32_t status;
        uint16_t left = 0, top = 0, right = 0, bottom = 0, width = 0; // G1
        // The processing window, wider than the output columns and held to the line: output 14 to
        // 23 needs 12 to 26, while crop 1 to 62 is cut to 0 to 63.
        int32_t firstColumn = 0, lastColumn = 0;
        uint16_t skip = 0;
        GeometryRule rule = {};
    } cases[] = {
        {"full, whole", 4, 59, 0, 4096, regionOf(0, 0, 0, 0, 0), 0, 0, 4, 2, 59, 45, 64, 2, 62, 0},
        {"full, region", 4, 59, 0, 4096, regionOf(10, 19, 5, 14, 0), 0, 0, 14, 7, 23, 16, 64, 12,
         26, 0},
        {"one column is no region", 4, 59, 0, 4096, regionOf(7, 7, 0, 43, 0), 0, 0, 4, 2, 59, 45,
         64, 2, 62, 0},
        {"saved size differs", 4, 59, 60, 4096, regionOf(0, 0, 0, 0, 0), 0, 0, 4, 2, 59, 45, 64, 2,
         60, 0},
        {"window held to the line", 1, 62, 1, 4096, regionOf(0, 0, 0, 0, 0), 0, 0, 1, 2, 62, 45, 64,
         0, 63, 0},
        {"scale 2048", 5, 59, 0, 2048, regionOf(0, 0, 0, 0, 0), 0, 0, 2, 3, 28, 24, 32, 2, 28, 1},
        {"scale 2048, region", 4, 59, 0, 2048, regionOf(2, 9, 1, 4, 0), 0, 0, 4, 4, 11, 7, 32, 4,
         11, 0},
        {"scale 512", 4, 59, 0, 512, regionOf(0, 0, 0, 0, 0), 0, 0, 0, 2, 6, 6, 8, 0, 6, 1},
        {"model one column right", 4, 59, 0, 2048, regionOf(0, 0, 0, 0, 0), kModel, 0, 3, 3, 30, 24,
         32, 3, 30, 0, modelShift},
        {"another model", 4, 59, 0, 2048, regionOf(0, 0, 0, 0, 0), kModel + 1, 0, 2, 3, 29, 24, 32,
         2, 29, 0, modelShift},
        // Both shifts at 1/8: two rows (and the model's column), or one row
        // and one column for every camera.
        {"eighth, the model's shift", 4, 59, 0, 512, regionOf(0, 0, 0, 0, 0), kModel, 0, 1, 2, 7, 6,
         8, 1, 7, 0, modelShift},
        {"eighth, one row and one column", 4, 59, 0, 512, regionOf(0, 0, 0, 0, 0), 0, 0, 1, 1, 7, 5,
         8, 1, 7, 0, oneAndOne},
        // Both window forms at crop column 0: rounded to 2 x floor(62 / 2)
        // for the whole crop, or 58 + 2; both start at 0, not -2.
        {"crop at column 0, rounded", 0, 59, 0, 4096, regionOf(0, 0, 0, 0, 0), 0, 0, 0, 2, 59, 45,
         64, 0, 62, 0},
        {"crop at column 0, plain", 0, 59, 0, 4096, regionOf(0, 0, 0, 0, 0), 0, 0, 0, 2, 59, 45, 64,
         0, 60, 0, plain},
        {"region past the line", 4, 59, 0, 4096, regionOf(0, 70, 0, 1, 0), 0, 96},
        {"no column at scale 1", 4, 59, 0, 1, regionOf(0, 0, 0, 0, 0), 0, 96},
        {"rows beyond 16 bits", 4, 59, 0, 4096, regionOf(0, 5, 0, 70000, 0), 0, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Object o(64, 48, c.cropLeft, 2, c.cropRight, 45);
        // Changing the saved width alone makes it disagree with the crop, which moves the last
        // window column from 62 to 60 for crop columns 4 to 59.
        if (c.savedWidth != 0) o.object->info.savedImage.width = c.savedWidth;
        o.object->info.modelId = c.model;
        DevelopGeometry g;
        const Status status =
            computeDevelopGeometry(*o.object, false, c.scale, c.region, &g, c.rule);
        // An assertion, not an expectation: a wrong status ends the whole test, so `g` is not
        // compared after an unexpected failure.
        ASSERT_EQ(status.number(), c.status);
        if (c.status != 0) continue;
        using namespace sensor;
        EXPECT_EQ(g.develop[CropLeft], c.left);
        EXPECT_EQ(g.develop[CropTop], c.top);
        EXPECT_EQ(g.develop[CropRight], c.right);
        EXPECT_EQ(g.develop[CropBottom], c.bottom);
        EXPECT_EQ(g.develop[Width], c.width);
        EXPECT_EQ(g.firstColumn, c.firstColumn);
        EXPECT_EQ(g.lastColumn, c.lastColumn);
        EXPECT_EQ(g.reducedColumnSkip, c.skip);
    }
}

TEST(PipelineBuilder, DecimationFactorsAndBrightnessTable) {
    // Pairs straddle each limit: 512, 1024 and 2048 still take the larger factor, and one more
    // takes the next smaller one.
    const std::pair<int32_t, int32_t> factors[] = {{1, 9},    {512, 9},  {513, 5},  {1024, 5},
                                                   {1025, 3}, {2048, 3}, {2049, 1}, {4096, 1}};
    for (const auto &[scale, factor] : factors) EXPECT_EQ(decimationFactor(scale), factor) << scale;

    // The factor is 2 to the power exposure / 10, and entries are truncated: at -10, entry 1 is
    // 0.5 and becomes 0, entry 4095 is 2047.5 and becomes 2047. Exposure 0 and values beyond 20
    // either way give factor 0 and a zero table.
    struct Case {
        int32_t exposure;
        float factor;
        int32_t entry1, entry4095;
    } cases[] = {{10, 2.0f, 2, 8190}, {-10, 0.5f, 0, 2047}, {20, 4.0f, 4, 16380},
                 {0, 0.0f, 0, 0},     {21, 0.0f, 0, 0},     {-21, 0.0f, 0, 0}};
    // Starts at -1 so that an entry the first call leaves unwritten differs from a computed 0. The
    // table is then reused without refilling.
    std::vector<int32_t> table(kBrightnessEntries, -1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exposure);
        // A negative start tells a factor set to 0 from one never set.
        float factor = -1.0f;
        buildBrightnessTable(c.exposure, table.data(), &factor);
        EXPECT_EQ(factor, c.factor);
        EXPECT_EQ(table[1], c.entry1);
        EXPECT_EQ(table[4095], c.entry4095);
        for (int32_t i = kBrightnessUsed; i < kBrightnessEntries; ++i)
            ASSERT_EQ(table[size_t(i)], 0);
    }
    // Every entry of every exposure is the exact product of the entry and the
    // single-precision factor, truncated: a product rounded to single
    // precision first would give 3330 for entry 3107 at exposure 1.
    for (int32_t e = -20; e <= 20; ++e) {
        // Exposure 0 is left out because it yields factor 0 and not 2 to the power 0, which is 1.
        if (e == 0) continue;
        float factor = 0.0f;
        buildBrightnessTable(e, table.data(), &factor);
        // Rounded to single precision first, then widened. A 12-bit entry number times a 24-bit
        // significand needs at most 36 bits, so the double product below is exact and the
        // truncation sees no rounding.
        const double exact = float(std::pow(2.0, e / 10.0));
        ASSERT_EQ(factor, float(exact)) << e;
        for (int32_t i = 0; i < kBrightnessUsed; ++i)
            ASSERT_EQ(table[size_t(i)], int32_t(std::trunc(i * exact))) << e << " " << i;
    }
    float factor = 0.0f;
    buildBrightnessTable(1, table.data(), &factor);
    // The exact product is about 3329.99998, close enough to 3330 that single precision would
    // round it up before truncation.
    EXPECT_EQ(table[3107], 3329);
}

// A graph of two stub stages serving Y = 3200, Cr = Cb = 0 on every line
// (R = G = B = 100 in 8 bits) and the output stage; counts its builds.
struct StubGraph {
    // Called by runPipeline through the lambda in Develop::run. It notes what the request shows at
    // build time, adds the stages to the node list and returns the output stage through `last`.
    Status operator()(const GraphRequest &request, NodeList &nodes, CLastStageNode **last) {
        ++builds;
        topology = request.topology;
        // The develop's context, complete and frozen before any graph.
        firstColumn = request.context.firstColumn;
        // The curve's table serves as the sign of a frozen context, since it is read here before
        // any stage exists.
        frozen = request.context.ApcCurve(ApcCurveId::Reduced).table != nullptr;
        const uint16_t width = request.develop[sensor::Width];
        // Captures the width by value, because the stubs keep the function and call it after this
        // method has returned.
        const auto line = [width](int32_t v) { return Line(width, v); };
        CImgProc *colour = nodes.Add<StubStage>(StageKind::ColourSystem, width, 3,
                                                [line](int32_t, int32_t) { return line(0); });
        // The 3200 goes in component 1, with component 0 at zero. In 8 bits it comes out as 3200 /
        // 32 = 100.
        CImgProc *luma =
            nodes.Add<StubStage>(StageKind::YComp, width, 2,
                                 [line](int32_t, int32_t c) { return line(c == 1 ? 3200 : 0); });
        *last = addLastStage(nodes, request);
        // Checked before wiring, as the calls below go through `*last`. The colour stage must be
        // added before the luminance stage, because inputs take slots in the order they are added.
        if (colour == nullptr || luma == nullptr || *last == nullptr) return Error::NoMemory;
        (void)(*last)->AddInput(colour);
        (void)(*last)->AddInput(luma);
        return {};
    }
    // Stays 0 when a request is refused before any graph is built, which the 16-bit test relies
    // on.
    int builds = 0;
    Topology topology = Topology::Full;
    // Starts at -1 so that a recorded 0 proves the window was already set when the graph was
    // built.
    int32_t firstColumn = -1;
    bool frozen = false;
};

struct Develop {
    // The sensor is 8 columns wide and the crop covers all of it, so an RGB8 row is 24 bytes.
    // `rows` must be at least 1, or the last crop row wraps round to 65535.
    explicit Develop(uint16_t rows, uint16_t progressMode = KVL_PROGRESS_STEPS)
        : o(8, rows, 0, 0, 7, uint16_t(rows - 1)) {
        out.setProgressMode(progressMode);
        out.recordCalls();
    }
    Status run(int32_t kind = DEIMG_OUTPUT_RGB8) {
        // One host stream fills both stream slots, so opens, writes, reports and closes land in a
        // single log whose order can be checked.
        const PipelineRequest request{kind, out.stream(), out.stream(), 100};
        // Done at run time and not in the constructor, so that changes a test makes to `o.region`
        // take effect.
        o.develop->TakeRegion(o.region);
        return runPipeline(*o.object, *o.develop, request, profile,
                           [this](const GraphRequest &r, NodeList &n, CLastStageNode **l) {
                               // Forwards to the member through `this`; passing `graph` by value
                               // could leave the counts in a copy.
                               return graph(r, n, l);
                           });
    }
    Object o;
    EngineProfile profile;
    HostStream out;
    StubGraph graph;
};

TEST(PipelineBuilder, RowsAndProgressOfEachMode) {
    struct Case {
        const char *name;
        uint16_t rows, mode;
        std::vector<uint16_t> reports;
    } cases[] = {
        {"1000 rows, steps", 1000, KVL_PROGRESS_STEPS, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"5 rows, steps", 5, KVL_PROGRESS_STEPS, {25, 50, 75, 100}},
        {"one row, steps", 1, KVL_PROGRESS_STEPS, {100}},
        {"end only", 1000, 2, {100}},
        {"mode 0", 20, 0, {100}},
        {"mode 1: none", 20, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop r(c.rows, c.mode);
        ASSERT_EQ(r.run().number(), 0);
        // Compares the whole list, so a missing, repeated or extra report fails. Mode 1 expects
        // none, even at the end.
        EXPECT_EQ(r.out.progressReports(), c.reports);
        ASSERT_EQ(r.out.writes().size(), size_t(c.rows));
        EXPECT_EQ(r.out.writes().back(), std::vector<uint8_t>(24, 100));
        // A full-size run opens the stream before its first report, unlike the thumbnail run,
        // which starts with a report.
        EXPECT_EQ(r.out.log().front(), "open 3");
        EXPECT_FALSE(r.out.isOpen());
        EXPECT_EQ(r.graph.topology, Topology::Full);
        EXPECT_EQ(r.o.develop->firstColumn, 0);
        EXPECT_EQ(r.o.develop->lastColumn, 7);
        // The context held the window before the graph was built, not merely after the run.
        EXPECT_EQ(r.graph.firstColumn, 0);
        EXPECT_TRUE(r.graph.frozen);
    }
    // 16-bit rows: 6 bytes a pixel.
    Develop r(3);
    ASSERT_EQ(r.run(DEIMG_OUTPUT_RGB16).number(), 0);
    ASSERT_EQ(r.out.writes().size(), 3u);
    EXPECT_EQ(r.out.writes()[0].size(), 48u);
    // 25607 is 100 * 256 + 7, so the bytes are 7 and then 100: low byte first.
    EXPECT_EQ(r.out.writes()[0][0], 25607 & 0xFF);
    EXPECT_EQ(r.out.writes()[0][1], 25607 >> 8);
}

// The brightness table and exposure factor come from the profile's
// operation, once per develop, with the develop's exposure.
void markedTable(DevelopContext &develop, int32_t exposure) {
    std::fill(develop.brightness, develop.brightness + kBrightnessEntries, exposure);
    develop.exposureFactor = 1.5f;
}

TEST(PipelineBuilder, TheProfileMakesTheBrightnessTable) {
    Develop r(3);
    r.profile.exposureTable = markedTable;
    // With the usual table, exposure 7 would give entry 0 the value 0 and a factor near 1.62, so 7
    // and 1.5 can only come from markedTable.
    setField(r.o.develop->Resolved(), block::Exposure, 7);
    ASSERT_EQ(r.run().number(), 0);
    EXPECT_EQ(r.o.develop->brightness[0], 7);
    EXPECT_EQ(r.o.develop->brightness[4095], 7);
    EXPECT_EQ(r.o.develop->exposureFactor, 1.5f);
}

TEST(PipelineBuilder, CallbackFailuresEndTheRunWithTheStreamClosed) {
    {
        Develop r(1000);
        // Reports come at 10, 20 and 30 percent, so the third is made after 300 of the 1000 rows.
        r.out.failCall(Call::Progress, 3, 777); // at 30 %
        // The host's own number comes back unchanged, which is why each block uses a different
        // one.
        EXPECT_EQ(r.run().number(), 777);
        EXPECT_FALSE(r.out.isOpen());
        EXPECT_EQ(r.out.writes().size(), 300u); // rows 0..299 before the report at row 300
        EXPECT_EQ(r.out.log().back(), "close");
    }
    {
        Develop r(10);
        r.out.failCall(Call::Write, 4, 555);
        EXPECT_EQ(r.run().number(), 555);
        EXPECT_FALSE(r.out.isOpen());
        // The fourth write is the one that fails, and it is not among the recorded writes.
        EXPECT_EQ(r.out.writes().size(), 3u);
    }
    {
        Develop r(10);
        r.out.failCall(Call::Open, 1, 444);
        EXPECT_EQ(r.run().number(), 444);
        EXPECT_TRUE(r.out.writes().empty());
    }
    {
        Develop r(10);
        r.out.failCall(Call::Close, 1, 333);
        // All ten rows are out by then, yet a failed close still decides the status of the run.
        EXPECT_EQ(r.run().number(), 333);
        EXPECT_EQ(r.out.writes().size(), 10u);
    }
    {
        // The final report fails.
        Develop r(10, 2);
        // Mode 2 reports once, at the end, so the first progress call is also the final one.
        r.out.failCall(Call::Progress, 1, 222);
        EXPECT_EQ(r.run().number(), 222);
    }
}

TEST(PipelineBuilder, SixteenBitOnlyAtFullSizeWithoutThumbnail) {
    Develop reduced(10);
    reduced.o.region.scale = 2048;
    // The request is refused before the stream is opened or a graph is built.
    EXPECT_EQ(reduced.run(DEIMG_OUTPUT_RGB16).number(), 96);
    EXPECT_EQ(reduced.out.calls(Call::Open), 0);
    EXPECT_EQ(reduced.graph.builds, 0);
    Develop thumbnail(10);
    // The scale stays at 4096 here, so the thumbnail flag alone causes the refusal.
    thumbnail.o.develop->thumbnail = true;
    EXPECT_EQ(thumbnail.run(DEIMG_OUTPUT_RGB16).number(), 96);
    EXPECT_EQ(thumbnail.graph.builds, 0);
}

TEST(PipelineBuilder, ThumbnailFrameHasBlackRowsAboveAndBelow) {
    Develop r(107);
    // Develop makes an 8-column sensor, so the width and the right crop column are widened
    // together to match the 160-column thumbnail. The 107 rows already fit.
    SensorInfoRecord &s = r.o.object->info.sensor;
    s[sensor::Width] = 160;
    s[sensor::CropRight] = 159;
    r.o.develop->thumbnail = true;
    r.o.develop->thumbnailWidth = 160;
    r.o.develop->thumbnailHeight = 107;
    ASSERT_EQ(r.run().number(), 0);
    EXPECT_EQ(r.graph.topology, Topology::Thumbnail);
    EXPECT_EQ(r.o.stages.rawPlaneLoads, 0);
    // The frame is 120 rows high, so 107 image rows leave 13 black ones: 7 above (rows 0 to 6) and
    // 6 below (rows 114 to 119).
    ASSERT_EQ(r.out.writes().size(), 120u);
    for (size_t row = 0; row < 120; ++row) {
        const uint8_t v = row >= 7 && row < 114 ? 100 : 0;
        // 480 bytes are 160 pixels of 3 bytes; black rows have the same length as image rows.
        ASSERT_EQ(r.out.writes()[row], std::vector<uint8_t>(480, v)) << row;
    }
    EXPECT_EQ(r.out.log().front(), "progress 10"); // the rows go to memory first
    EXPECT_EQ(r.out.log().back(), "progress 100");
}

} // namespace

namespace {

TEST(PipelineBuilder, ReducedPlanesAreMarkedAfterASuccessfulDevelopAtAnEighth) {
    // 0 runs without a failure; 2 fails the second write, when one row has already gone out.
    for (int32_t failAt : {0, 2}) {
        SCOPED_TRACE(failAt);
        Develop r(64);
        r.o.region.scale = 512;
        Status made;
        r.o.object->cash.reducedPlanes = CCashPlaneSet::Create({0, 7, 0, 7}, 2, &made);
        // Checked before the run, because the pointer is dereferenced after it.
        ASSERT_TRUE(made.ok());
        if (failAt != 0) r.out.failCall(Call::Write, failAt, 9);
        EXPECT_EQ(r.run().number(), failAt != 0 ? 9 : 0);
        EXPECT_EQ(r.graph.topology, Topology::Reduced);
        // The mark is set by a run that ends well. After the failed write it must stay 0, so that
        // planes of an unfinished develop do not count as valid.
        EXPECT_EQ(r.o.object->cash.reducedPlanes->valid, failAt != 0 ? 0 : 1);
    }
}

TEST(PipelineBuilder, ThumbnailDevelopAtAnEighthLeavesTheReducedPlanesUnmarked) {
    Develop r(107);
    SensorInfoRecord &s = r.o.object->info.sensor;
    s[sensor::Width] = 160;
    s[sensor::CropRight] = 159;
    r.o.develop->thumbnail = true;
    r.o.develop->thumbnailWidth = 160;
    r.o.develop->thumbnailHeight = 107;
    // An eighth would select the reduced graph, but the thumbnail flag takes precedence in the
    // choice of topology.
    r.o.region.scale = 512;
    Status made;
    r.o.object->cash.reducedPlanes = CCashPlaneSet::Create({0, 7, 0, 7}, 2, &made);
    ASSERT_TRUE(made.ok());
    ASSERT_EQ(r.run().number(), 0);
    EXPECT_EQ(r.graph.topology, Topology::Thumbnail);
    // The run succeeds at the same scale as in the test above, so success and scale are not enough
    // to mark the planes: a thumbnail develop must leave them at 0.
    EXPECT_EQ(r.o.object->cash.reducedPlanes->valid, 0);
}

} // namespace

} // namespace pipeline_builder_tests
