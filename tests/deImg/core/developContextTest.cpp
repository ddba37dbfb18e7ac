// The develop's context: the resolved block it keeps of the bytes a develop
// uses, the curves its freezing builds from the pipeline parameters, each
// from its own group, and the lane set a develop writes into it as it
// begins.
#include "core/developContext.h"

#include "core/apcCurve.h"
#include "core/developRequest.h"
#include "core/pipelineParams.h"
#include "hostStream.h"
#include "laneSets.h"
#include "nodeHarness.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace develop_context_tests {

using namespace kv::img::core;

TEST(DevelopContext, KeepsTheUsedBytesOfTheResolvedBlock) {
    EngineDevParamBlock block;
    std::memset(&block, 0x5A, sizeof block);
    DevelopContext develop;
    EXPECT_EQ(develop.resolvedBlock, nullptr);
    const EngineDevParamBlock &kept = develop.TakeResolved(block, 100);
    EXPECT_EQ(develop.resolvedBlock, &kept);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&kept);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 100), std::vector<uint8_t>(100, 0x5A));
    EXPECT_EQ(std::vector<uint8_t>(bytes + 100, bytes + sizeof kept),
              std::vector<uint8_t>(sizeof kept - 100, 0));

    EngineRegion region{1, 2, 3, 4, 5, 512};
    develop.TakeRegion(region);
    region.scale = 4096; // the context keeps its own copy
    ASSERT_NE(develop.region, nullptr);
    const EngineRegion taken = *develop.region; // the record is packed
    EXPECT_EQ(+taken.scale, 512);
    EXPECT_EQ(+taken.right, 3);
}

// Each curve from its parameter group, with the group's coring factor;
// none before the context is frozen, and freezing again follows a change.
TEST(DevelopContext, FreezingBuildsEveryCurveFromItsGroup) {
    const struct {
        ApcCurveId id;
        uint32_t group;
    } curves[] = {
        {ApcCurveId::HorizontalA, pp::hApcCurve0}, {ApcCurveId::HorizontalB, pp::hApcCurve1},
        {ApcCurveId::Radial, pp::rApcCurve},       {ApcCurveId::Adaptive, pp::aApcCurve},
        {ApcCurveId::Vertical, pp::vApcCurve},     {ApcCurveId::Reduced, pp::preApcCurve}};
    DevelopContext develop;
    for (const auto &c : curves) EXPECT_EQ(develop.ApcCurve(c.id).table, nullptr);
    // Group k: coring factor k + 1, slope k + 1 up to its knee.
    int16_t k = 0;
    for (const auto &c : curves) {
        const int16_t group[8] = {int16_t(k + 1), int16_t(64 * (k + 1)), 1024, 0, 0, 0, 0, 0};
        std::copy(group, group + 8, develop.pipelineParams.v + c.group);
        ++k;
    }
    ASSERT_TRUE(develop.Freeze().ok());
    std::vector<int32_t> expected(apc::kCurveEntries);
    for (const auto &c : curves) {
        BuildApcCurve(develop.pipelineParams.v + c.group, expected.data());
        const ApcCurveTable &curve = develop.ApcCurve(c.id);
        ASSERT_NE(curve.table, nullptr);
        EXPECT_EQ(curve.coreFactor, develop.pipelineParams[c.group]);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), curve.table)) << int(c.id);
    }
    develop.pipelineParams.v[pp::vApcCurve + 1] = 0; // slope 0: every entry 0
    ASSERT_TRUE(develop.Freeze().ok());
    EXPECT_EQ(develop.ApcCurve(ApcCurveId::Vertical).table[1000], 0);
}

// The set KV_LANES asks for reaches the context every stage of a develop
// reads, the variable read again at each develop.
TEST(DevelopContext, CarriesTheLaneSetTheDevelopBeganWith) {
    struct LanesSeen final : nodeHarness::IdleStages {
        Status BuildPipeline(CEngineRawObject &, DevelopContext &develop,
                             const PipelineRequest &) override {
            seen.push_back(develop.lanes);
            return {};
        }
        std::vector<KvLaneSet> seen;
    } stages;
    testing_support::HostStream file(
        fixtures::rawTr2File(fixtures::jeDevelopOptions(fixtures::model::kJE2)));
    DEImgRawObject *handle = nullptr;
    ASSERT_EQ(createRawObject(file.stream(), &handle, stages), 0);
    auto params = std::make_unique<EngineDevParams>();
    params->valid = 1;
    EngineRegion whole{};
    whole.scale = 4096;
    std::vector<KvLaneSet> asked;
    for (const char *value : testing_support::developLaneValues()) {
        SCOPED_TRACE(std::string("KV_LANES=") + value);
        const testing_support::DevelopLanes lanes(value);
        testing_support::HostStream output;
        ASSERT_EQ(
            developRequest(handle, 0, whole, DEIMG_OUTPUT_RGB8, params.get(), output.stream()), 0);
        asked.push_back(kvLaneSetFor(value, kvProcessorLaneSet()));
    }
    EXPECT_EQ(stages.seen, asked);
    EXPECT_EQ(disposeRawObject(handle), 0);
}

} // namespace develop_context_tests
