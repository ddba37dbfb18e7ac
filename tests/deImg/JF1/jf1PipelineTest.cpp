// The JF1 engine's changes to the shared pipeline: its exposure table, the
// lookup stage in the output stage's first slot in every topology, the
// matrix of a neutral develop, and the camera whose reduced crop sits one
// column further right.
#include "JF1/jf1Pipeline.h"

#include "../core/nodeHarness.h"
#include "JF1/jf1Profile.h"
#include "core/engineRawObject.h"
#include "core/matrixNodes.h"
#include "core/stageGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kv::img;
using core::StageKind;

namespace {

// Exposure 0 and exposures out of range leave the table and the gain 0;
// 10 doubles every entry, -10 halves it (truncated).
TEST(Jf1Pipeline, ExposureLut) {
    struct Case {
        int32_t exposure, status;
        float gain;
        int32_t entry1, entry3, entry4095;
    } cases[] = {{0, 0, 0.0f, 0, 0, 0},       {10, 0, 2.0f, 2, 6, 8190}, {-10, 0, 0.5f, 0, 1, 2047},
                 {20, 0, 4.0f, 4, 12, 16380}, {21, 96, 0.0f, 0, 0, 0},   {-21, 96, 0.0f, 0, 0, 0}};
    std::vector<int32_t> table(core::kBrightnessEntries, -1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exposure);
        float gain = -1.0f;
        EXPECT_EQ(jf1::buildExposureLut(c.exposure, table.data(), &gain).number(), c.status);
        EXPECT_EQ(gain, c.gain);
        EXPECT_EQ(table[1], c.entry1);
        EXPECT_EQ(table[3], c.entry3);
        EXPECT_EQ(table[4095], c.entry4095);
        for (int32_t i = core::kBrightnessUsed; i < core::kBrightnessEntries; ++i)
            ASSERT_EQ(table[size_t(i)], 0);
    }
}

std::vector<StageKind> inputKinds(const core::CImgProc *stage) {
    std::vector<StageKind> kinds;
    for (int32_t slot = 0; slot < core::CImgProc::kMaxInputs; ++slot)
        if (const core::CImgProc *in = stage->Input(slot)) kinds.push_back(in->Kind());
    return kinds;
}

// Every topology of the JF1 graph, both sets where they exist: the output
// stage takes the lookup first, then the colour-system stage and "YComp
// Procs", which are also the lookup's inputs.
TEST(Jf1Pipeline, LookupStandsFirstBeforeTheOutputStageInEveryTopology) {
    using K = StageKind;
    using core::Topology;
    for (const auto &[topology, sixteenBit] :
         {std::pair{Topology::Full, false}, std::pair{Topology::Full, true},
          std::pair{Topology::Reduced, false}, std::pair{Topology::Thumbnail, false}}) {
        SCOPED_TRACE(testing::Message() << int(topology) << " " << sixteenBit);
        auto object = core::CEngineRawObject::Create(nullptr, nodeHarness::coreStages());
        const auto develop = nodeHarness::developOver(0, 0);
        const auto g0 = nodeHarness::geometry(64, 48), g1 = nodeHarness::geometry(32, 24),
                   g2 = nodeHarness::geometry(96, 24);
        const core::GraphRequest request{
            jf1::kProfile, *object, *develop, topology, sixteenBit, 2048, 3, g0, g1, g2, nullptr};
        core::NodeList nodes;
        core::CLastStageNode *last = nullptr;
        ASSERT_EQ(core::buildStageGraph(request, nodes, &last).number(), 0);
        ASSERT_EQ(inputKinds(last), (std::vector<K>{K::PrePelko, K::ColourSystem, K::YComp}));
        const core::CImgProc *lookup = last->Input(0);
        EXPECT_EQ(inputKinds(lookup), (std::vector<K>{K::ColourSystem, K::YComp}));
        EXPECT_EQ(lookup->Input(0), last->Input(1));
        EXPECT_EQ(lookup->Input(1), last->Input(2));
        EXPECT_EQ(lookup->Width(), 96);
        EXPECT_EQ(lookup->SampleSize(), sixteenBit ? 2 : 1);
        EXPECT_STREQ(lookup->Name(), "Pre Pelko Procs");
    }
}

// A neutral develop takes the matrix the colour calculation stored while
// its flag is set, else the core's fixed one.
TEST(Jf1Pipeline, NeutralMatrixSource) {
    auto object = core::CEngineRawObject::Create(nullptr, nodeHarness::coreStages());
    for (int16_t &v : object->info.neutralMatrix) v = 123;
    object->info.neutralMatrixFlag = 1;
    EXPECT_EQ(jf1::neutralMatrixOf(*object), object->info.neutralMatrix);
    object->info.neutralMatrixFlag = 0;
    const int16_t *fixed = jf1::neutralMatrixOf(*object);
    EXPECT_TRUE(std::equal(fixed, fixed + 12, core::kNeutralMatrix));
    EXPECT_EQ(jf1::kProfile.stages.neutralMatrix, &jf1::neutralMatrixOf);
}

// At a reduced scale the JF1 rule shifts the crop of camera 0x80000E67 one
// column right, and that of 0x80000E90 (the core's camera) not.
TEST(Jf1Pipeline, OneColumnShiftForItsCameraOnly) {
    const auto leftAt = [](uint32_t model, int32_t scale) {
        auto object = core::CEngineRawObject::Create(nullptr, nodeHarness::coreStages());
        core::SensorInfoRecord &s = object->info.sensor;
        s[core::sensor::Width] = 64;
        s[core::sensor::Height] = 48;
        s[core::sensor::CropLeft] = 4;
        s[core::sensor::CropTop] = 2;
        s[core::sensor::CropRight] = 59;
        s[core::sensor::CropBottom] = 45;
        object->info.savedSensor = s;
        object->info.savedImage.width = 56;
        object->info.savedImage.height = 44;
        object->info.modelId = model;
        const EngineRegion region{0, 0, 0, 0, 0, scale};
        core::DevelopGeometry g;
        EXPECT_EQ(
            core::computeDevelopGeometry(*object, false, scale, region, &g, jf1::kProfile.geometry)
                .number(),
            0);
        return int32_t{g.develop[core::sensor::CropLeft]};
    };
    EXPECT_EQ(leftAt(0x80000E67, 2048), leftAt(0x80000E90, 2048) + 1);
    EXPECT_EQ(leftAt(0x80000E67, 512), leftAt(0x80000E90, 512) + 1);
    EXPECT_EQ(leftAt(0x80000E67, 4096), leftAt(0x80000E90, 4096));
}

} // namespace
