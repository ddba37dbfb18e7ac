// The JD1 engine's develop: the stages of each graph and their wiring
// against the engine's tables (stage names and input order, each stage's
// geometry), the placement of its develops (source columns, the reduced
// crop two rows down, a region without width, the decimation's kernel
// lines), the thumbnail frame of a 160 x 107 thumbnail, and the progress
// reports of each progress mode and of a one-line output.
#include "../core/engineObject.h"
#include "JD1/jd1Engine.h"
#include "JD1/jd1Profile.h"
#include "core/engineRawObject.h"
#include "core/stageGraph.h"
#include "deImg.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace jd1_pipeline_tests {

using namespace kv::img;
using fixtures::Bytes;
using testing_support::HostStream;

namespace {

// The stage names (Shift-JIS where they are Japanese).
constexpr char kSource[] = "Source Stream Reader";
constexpr char kWb[] = "White Balance";
constexpr char kVH[] = " hokan VH Proc ";
constexpr char kVHDiff[] = "VHDiff";
constexpr char kInterp[] = "\x95\xE2\x8A\xD4\x89\xF1\x98H"; // interpolation circuit
constexpr char kMedian[] = "Median CrCb";
constexpr char kMatrix[] = "4x3\x83}\x83g\x83\x8A\x83N\x83X"; // 4x3 matrix
constexpr char kChroma[] = "Chroma Suppress";
constexpr char kColour[] = "\x90"
                           "F\x8Cn\x8F\x88\x97\x9D"; // colour system
constexpr char kVerLpf[] = "VerLpf for A-Filter";
constexpr char kVerLpf2[] = "VerLpf2 for A-Filter";
constexpr char kHorLpf[] = "HorLpf for A-Filter after V-LPF";
constexpr char kAfInterp[] = "A-Filter Hokan LPF";
constexpr char kNotch[] = "H-Pai-Notch LPF";
constexpr char kAfBody[] = "A-Filter\x96{\x91\xCC"; // A-Filter body
constexpr char kRamen[] = "Ramen to YMIX";
constexpr char kYMain[] = "YMain Procs";
constexpr char kYComp[] = "YComp Procs";
constexpr char kHApc[] = "H-APC Procs";
constexpr char kRApc[] = "R-APC Procs";
constexpr char kAApc[] = "A-APC Procs";
constexpr char kVApc[] = "V-APC Procs";
constexpr char kBcApc[] = "BC-APC Procs";
constexpr char kApcGain[] = "APC-GAIN Procs";
constexpr char kLast[] = "LastStage - RGB\x8Fo\x97\xCD\x89\xF1\x98H"; // RGB output circuit
constexpr char kPreMabiki[] = "Pre Mabiki Procs";
constexpr char kPreHokan[] = "Pre Hokan Procs";
constexpr char kPreWb[] = "Pre WB Procs";
constexpr char kPreY2BC[] = "Pre Y2BC Procs";
constexpr char kPreApc[] = "Pre APC Procs";

using Wiring = std::map<std::string, std::vector<std::string>>;

// Each graph's inputs, stage by stage, in the order they are added.
const Wiring kThumbnailWiring = {
    {kLast, {kColour, kYComp}},
    {kYComp, {kColour, kRamen}},
    {kColour, {kChroma, kMatrix}},
    {kChroma, {kMatrix}},
    {kMatrix, {kWb}},
    {kWb, {kSource}},
    {kRamen, {}},
    {kSource, {}},
};

const Wiring kFullWiring = {
    {kLast, {kColour, kYComp}},
    {kYComp, {kColour, kYMain}},
    {kYMain, {kRamen, kApcGain}},
    {kApcGain, {kRamen, kHApc, kRApc, kVApc, kAApc}},
    {kRamen, {kAfBody, kHorLpf, kVH, kInterp}},
    {kAfBody, {kVHDiff, kVerLpf2, kHorLpf, kAfInterp, kInterp}},
    {kHorLpf, {kVerLpf}},
    {kVerLpf, {kWb}},
    {kVerLpf2, {kWb}},
    {kAfInterp, {kWb}},
    {kNotch, {kWb}},
    {kHApc, {kRamen, kBcApc}},
    {kRApc, {kNotch, kBcApc}},
    {kAApc, {kAfBody, kBcApc}},
    {kVApc, {kNotch, kVHDiff, kBcApc}},
    {kBcApc, {kNotch, kChroma}},
    {kColour, {kChroma, kMatrix}},
    {kChroma, {kMatrix, kHorLpf, kVH}},
    {kMatrix, {kVH, kMedian}},
    {kMedian, {kInterp}},
    {kInterp, {kVHDiff, kWb}},
    {kVH, {kWb, kVHDiff}},
    {kVHDiff, {kWb}},
    {kWb, {kSource}},
    {kSource, {}},
};

const Wiring kReducedWiring = {
    {kLast, {kColour, kYComp}},
    {kYComp, {kColour, kYMain}},
    {kYMain, {kRamen, kColour, kPreApc}},
    {kPreApc, {kRamen, kPreY2BC, kPreWb}},
    {kPreY2BC, {kPreWb}},
    {kRamen, {kPreWb}},
    {kColour, {kChroma, kMatrix}},
    {kChroma, {kMatrix, kPreWb}},
    {kMatrix, {kPreWb}},
    {kPreWb, {kPreMabiki}},
    {kPreMabiki, {kPreHokan}},
    {kPreHokan, {kSource}},
    {kSource, {}},
};

// The wiring reachable from the output stage, by names.
Wiring wiringFrom(const core::CImgProc *last) {
    Wiring wiring;
    std::vector<const core::CImgProc *> open{last};
    std::set<const core::CImgProc *> seen;
    while (!open.empty()) {
        const core::CImgProc *s = open.back();
        open.pop_back();
        if (!seen.insert(s).second) continue;
        std::vector<std::string> &inputs = wiring[s->Name()];
        for (int32_t slot = 0; slot < core::CImgProc::kMaxInputs; ++slot)
            if (const core::CImgProc *in = s->Input(slot)) {
                inputs.push_back(in->Name());
                open.push_back(in);
            }
    }
    return wiring;
}

core::SensorInfoRecord geometryOf(uint16_t width, uint16_t height) {
    core::SensorInfoRecord g{};
    g[core::sensor::Width] = width;
    g[core::sensor::Height] = height;
    g[core::sensor::CropRight] = uint16_t(width - 1);
    g[core::sensor::CropBottom] = uint16_t(height - 1);
    return g;
}

// The graph of each topology and set over JD1's profile: every stage of
// the set built (25 in the 16-bit set, the five "Pre" stages only in the
// 8-bit set), the wired ones named and fed as the tables give, the source
// and "Pre Hokan" on the sensor's geometry, the output stage on three
// samples a pixel and every other stage on the develop's.
TEST(Jd1Pipeline, GraphsWireTheStagesByTheTables) {
    struct Case {
        const char *name;
        core::Topology topology;
        bool sixteenBit;
        int32_t built;
        const Wiring &wiring;
    } cases[] = {
        {"full, 8-bit", core::Topology::Full, false, 30, kFullWiring},
        {"full, 16-bit", core::Topology::Full, true, 25, kFullWiring},
        {"reduced", core::Topology::Reduced, false, 30, kReducedWiring},
        {"thumbnail", core::Topology::Thumbnail, false, 30, kThumbnailWiring},
    };
    const std::unique_ptr<core::CEngineRawObject> object =
        core::CEngineRawObject::Create(nullptr, jd1::engineStages());
    ASSERT_NE(object, nullptr);
    const core::DevelopContext develop;
    const core::SensorInfoRecord a = geometryOf(64, 48), b = geometryOf(32, 24),
                                 c = geometryOf(96, 24);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        core::NodeList nodes;
        core::CLastStageNode *last = nullptr;
        const core::GraphRequest request{
            jd1::kProfile, *object, develop, k.topology, k.sixteenBit, 2048, 3, a, b, c, nullptr};
        ASSERT_TRUE(core::buildStageGraph(request, nodes, &last).ok());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(nodes.Count(), k.built);
        const Wiring got = wiringFrom(last);
        EXPECT_EQ(got, k.wiring);
        std::vector<const core::CImgProc *> open{last};
        std::set<const core::CImgProc *> seen;
        while (!open.empty()) {
            const core::CImgProc *s = open.back();
            open.pop_back();
            if (!seen.insert(s).second) continue;
            const std::string name = s->Name();
            const int32_t width = name == kSource || name == kPreHokan ? 64
                                  : name == kLast                      ? 96
                                                                       : 32;
            EXPECT_EQ(s->Width(), width) << name;
            for (int32_t slot = 0; slot < core::CImgProc::kMaxInputs; ++slot)
                if (const core::CImgProc *in = s->Input(slot)) open.push_back(in);
        }
    }
}

// ---------------------------------------------------------------------------
// Placement of a develop

constexpr uint32_t kSensorWidth = 64, kSensorHeight = 48;

std::vector<uint16_t> flat() { return std::vector<uint16_t>(kSensorWidth * kSensorHeight, 528); }

using core_engine_test::regionOf;

// The develop's geometry over the fixture's sensor (64 x 48, crop 4..59 by
// 2..45) by JD1's rule: at full scale the source columns run from the
// crop's left with bit 0 cleared less 2 to its right with bit 0 cleared
// plus 2, and the crop stays; at a reduced scale the crop is scaled and
// moved two rows down (no column), the source columns are its own; a
// region without width is not applied; the decimation's kernel lines
// follow the scale (1 above 2048, 3 to 1025, 5 to 513, 9 below).
TEST(Jd1Pipeline, PlacementOfDevelops) {
    struct Case {
        const char *name;
        EngineRegion region;
        int32_t cropLeft, cropTop, cropRight, cropBottom;
        int32_t first, last;
    } cases[] = {
        {"full scale, whole crop", regionOf(0, 0, 0, 0), 4, 2, 59, 45, 2, 60},
        {"full scale, region", regionOf(3, 12, 1, 8), 7, 3, 16, 10, 4, 18},
        {"full scale, zero-width region", regionOf(5, 5, 1, 8), 4, 2, 59, 45, 2, 60},
        {"half scale", regionOf(0, 0, 0, 0, 2048), 2, 3, 29, 24, 2, 29},
        {"half scale, region", regionOf(1, 10, 2, 9, 2048), 3, 5, 12, 12, 3, 12},
        {"eighth scale", regionOf(0, 0, 0, 0, 512), 0, 2, 6, 6, 0, 6},
        {"2049", regionOf(0, 0, 0, 0, 2049), 2, 3, 29, 24, 2, 29},
    };
    const fixtures::Bytes file = fixtures::rawTr2File(fixtures::jd1DevelopOptions(flat()));
    HostStream host(file);
    DEImgRawObject *handle = nullptr;
    ASSERT_EQ(DEImg_CreateJD1RawObject(host.stream(), &handle), 0);
    core::CEngineRawObject &object = *core::fromHandle(handle);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::DevelopGeometry g;
        ASSERT_TRUE(core::computeDevelopGeometry(object, false, c.region.scale, c.region, &g,
                                                 jd1::kProfile.geometry)
                        .ok());
        EXPECT_EQ(g.develop[core::sensor::CropLeft], c.cropLeft);
        EXPECT_EQ(g.develop[core::sensor::CropTop], c.cropTop);
        EXPECT_EQ(g.develop[core::sensor::CropRight], c.cropRight);
        EXPECT_EQ(g.develop[core::sensor::CropBottom], c.cropBottom);
        EXPECT_EQ(g.firstColumn, c.first);
        EXPECT_EQ(g.lastColumn, c.last);
    }
    (void)DEImg_DisposeJD1RawObject(handle);
    const struct {
        int32_t scale, lines;
    } kernels[] = {{4096, 1}, {2049, 1}, {2048, 3}, {1025, 3}, {1024, 5},
                   {513, 5},  {512, 9},  {100, 9},  {1, 9}};
    for (const auto &k : kernels) EXPECT_EQ(core::decimationFactor(k.scale), k.lines) << k.scale;
}

std::unique_ptr<EngineDevParams> validParams() {
    auto p = std::make_unique<EngineDevParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->valid = 1;
    p->block.colorTemperature = 5200;
    p->block.preset = 1;
    p->block.colorSpace = 1;
    return p;
}

// A 160 x 107 thumbnail in the 160 x 120 frame: 13 rows of padding, 6
// below and 7 above, so rows 7 to 113 hold the image and the rest is black;
// each of the 120 rows is written whole (one write of 480 bytes, or as
// many as a stream taking less a call needs).
TEST(Jd1Pipeline, ThumbnailFrameOfA160By107Thumbnail) {
    fixtures::RawFileOptions options = fixtures::jd1DevelopOptions(flat());
    options.thumbnailWidth = 160;
    options.thumbnailHeight = 107;
    options.thumbnailStrip = Bytes(size_t(160) * 107 * 3, 0x80);
    HostStream host(fixtures::rawTr2File(options));
    DEImgRawObject *handle = nullptr;
    ASSERT_EQ(DEImg_CreateJD1RawObject(host.stream(), &handle), 0);
    HostStream out;
    out.recordCalls();
    auto params = validParams();
    ASSERT_EQ(DEImg_DevelopJD1(handle, 1, regionOf(0, 0, 0, 0), 4, params.get(), out.stream()), 0);
    (void)DEImg_DisposeJD1RawObject(handle);
    ASSERT_EQ(out.writes().size(), 120u);
    for (const std::vector<uint8_t> &w : out.writes()) ASSERT_EQ(w.size(), 480u);
    for (size_t row = 0; row < 120; ++row) {
        const std::vector<uint8_t> &w = out.writes()[row];
        const bool black = std::all_of(w.begin(), w.end(), [](uint8_t v) { return v == 0; });
        EXPECT_EQ(black, row < 7 || row > 113) << row;
    }

    // A stream that takes 100 bytes a call still receives every row whole.
    ASSERT_EQ(DEImg_CreateJD1RawObject(host.stream(), &handle), 0);
    HostStream shortWrites;
    shortWrites.setWritePiece(100);
    ASSERT_EQ(
        DEImg_DevelopJD1(handle, 1, regionOf(0, 0, 0, 0), 4, params.get(), shortWrites.stream()),
        0);
    (void)DEImg_DisposeJD1RawObject(handle);
    EXPECT_EQ(shortWrites.data(), out.data());
}

// Progress of a develop: in steps (mode 3) the driver's 3 and 5, then, over
// the 44 rows, p = k x 100 / 43 for row k whenever it is at least 10 above
// the last report, and the final 100; with mode 2 only the final 100, with
// mode 1 nothing; a one-line output (scale 100: one row of one pixel)
// writes that row and reports only 100 after the driver's.
TEST(Jd1Pipeline, ProgressOfEachModeAndOfAOneLineOutput) {
    struct Case {
        const char *name;
        uint16_t progressMode;
        int32_t scale;
        std::vector<uint16_t> reports;
        size_t bytes;
    } cases[] = {
        {"steps",
         KVL_PROGRESS_STEPS,
         4096,
         {3, 5, 11, 23, 34, 44, 55, 65, 76, 86, 97, 100},
         56 * 44 * 3},
        {"mode 2", 2, 4096, {100}, 56 * 44 * 3},
        {"mode 1", 1, 4096, {}, 56 * 44 * 3},
        {"one line", KVL_PROGRESS_STEPS, 100, {3, 5, 100}, 3},
    };
    HostStream host(fixtures::rawTr2File(fixtures::jd1DevelopOptions(flat())));
    DEImgRawObject *handle = nullptr;
    ASSERT_EQ(DEImg_CreateJD1RawObject(host.stream(), &handle), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream out;
        out.setProgressMode(c.progressMode);
        auto params = validParams();
        ASSERT_EQ(DEImg_DevelopJD1(handle, 0, regionOf(0, 0, 0, 0, c.scale), 4, params.get(),
                                   out.stream()),
                  0);
        EXPECT_EQ(out.data().size(), c.bytes);
        EXPECT_EQ(out.progressReports(), c.reports);
    }
    (void)DEImg_DisposeJD1RawObject(handle);
}

} // namespace

namespace {

// A develop at 512 keeps its eighth-scale planes for the next one (marked
// kept, the next develop's bytes the same); one at another reduced scale
// does not mark them; UnFocus drops them.
TEST(Jd1Pipeline, EighthScaleKeepsItsPlanes) {
    std::vector<uint16_t> ramp;
    for (uint32_t y = 0; y < kSensorHeight; ++y)
        for (uint32_t x = 0; x < kSensorWidth; ++x) ramp.push_back(uint16_t(300 + 8 * x + 4 * y));
    HostStream host(fixtures::rawTr2File(fixtures::jd1DevelopOptions(ramp)));
    DEImgRawObject *handle = nullptr;
    ASSERT_EQ(DEImg_CreateJD1RawObject(host.stream(), &handle), 0);
    core::CEngineRawObject &object = *core::fromHandle(handle);
    const auto develop = [&](int32_t scale) {
        HostStream out;
        auto params = validParams();
        EXPECT_EQ(
            DEImg_DevelopJD1(handle, 0, regionOf(0, 0, 0, 0, scale), 4, params.get(), out.stream()),
            0);
        return out.data();
    };
    (void)develop(1024);
    EXPECT_TRUE(object.cash.reducedPlanes == nullptr || object.cash.reducedPlanes->valid == 0);
    const Bytes first = develop(512);
    EXPECT_EQ(first.size(), size_t(56 / 8) * (44 / 8) * 3);
    ASSERT_NE(object.cash.reducedPlanes, nullptr);
    EXPECT_EQ(object.cash.reducedPlanes->valid, 1);
    EXPECT_EQ(develop(512), first);
    EXPECT_EQ(DEImg_UnFocusJD1RawObject(handle), 0);
    EXPECT_EQ(object.cash.reducedPlanes, nullptr);
    EXPECT_EQ(develop(512), first);
    (void)DEImg_DisposeJD1RawObject(handle);
}

} // namespace

} // namespace jd1_pipeline_tests
