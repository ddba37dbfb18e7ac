// The stage graph: which stages each set builds, which of them each topology
// wires (found by walking the inputs from the output stage), the inputs of
// a few stages whose slot order the stages rely on, the geometry each stage
// is built with, and the topologies the 16-bit set cannot wire.
#include "core/stageGraph.h"

#include "core/antiAliasNodes.h"
#include "core/engineProfile.h"
#include "core/engineRawObject.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace kv::img::core;

namespace {

// Every stage reachable from the stage through its inputs, itself included.
std::set<const CImgProc *> reachable(const CImgProc *stage) {
    std::set<const CImgProc *> seen;
    std::vector<const CImgProc *> open{stage};
    while (!open.empty()) {
        const CImgProc *s = open.back();
        open.pop_back();
        if (!seen.insert(s).second) continue;
        for (int32_t slot = 0; slot < CImgProc::kMaxInputs; ++slot)
            if (const CImgProc *in = s->Input(slot)) open.push_back(in);
    }
    return seen;
}

std::vector<StageKind> inputKinds(const CImgProc *stage) {
    std::vector<StageKind> kinds;
    for (int32_t slot = 0; slot < CImgProc::kMaxInputs; ++slot)
        if (const CImgProc *in = stage->Input(slot)) kinds.push_back(in->Kind());
    return kinds;
}

const CImgProc *find(const std::set<const CImgProc *> &stages, StageKind kind) {
    for (const CImgProc *s : stages)
        if (s->Kind() == kind) return s;
    return nullptr;
}

struct Graph {
    Graph(Topology topology, bool sixteenBit, const EngineProfile &profile = EngineProfile{}) {
        object = CEngineRawObject::Create(nullptr, nodeHarness::coreStages());
        g0 = nodeHarness::geometry(64, 48);
        g1 = nodeHarness::geometry(32, 24);
        g2 = nodeHarness::geometry(96, 24);
        const GraphRequest request{profile, *object, develop, topology, sixteenBit, 2048,
                                   3,       g0,      g1,      g2,       nullptr};
        status = buildStageGraph(request, nodes, &last).number();
    }
    std::unique_ptr<CEngineRawObject> object;
    DevelopContext develop;
    SensorInfoRecord g0, g1, g2;
    NodeList nodes;
    CLastStageNode *last = nullptr;
    int32_t status = -1;
};

TEST(StageGraph, EachTopologyWiresItsStagesOfTheBuiltSet) {
    using K = StageKind;
    struct Case {
        const char *name;
        Topology topology;
        bool sixteenBit;
        int32_t built, wired;
        std::vector<K> notWired; // stages built but left out
    } cases[] = {
        {"full, 8-bit",
         Topology::Full,
         false,
         30,
         25,
         {K::PreDecimate, K::PreInterp, K::PreWhiteBalance, K::PreY2BC, K::PreApc}},
        {"full, 16-bit", Topology::Full, true, 25, 25, {}},
        {"reduced",
         Topology::Reduced,
         false,
         30,
         13,
         {K::WhiteBalance, K::InterpVH, K::VHDiff, K::Interpolation, K::MedianCrCb, K::VerLpf,
          K::VerLpf2, K::HorLpfAfterVerLpf, K::AFilterInterpLpf, K::HNotchLpf, K::AFilter, K::HApc,
          K::RApc, K::AApc, K::VApc, K::BcApc, K::ApcGain}},
        {"thumbnail",
         Topology::Thumbnail,
         false,
         30,
         8,
         {K::YMain, K::InterpVH, K::VHDiff, K::Interpolation, K::MedianCrCb, K::AFilter, K::ApcGain,
          K::PreDecimate, K::PreInterp, K::PreWhiteBalance}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Graph g(c.topology, c.sixteenBit);
        ASSERT_EQ(g.status, 0);
        ASSERT_NE(g.last, nullptr);
        EXPECT_EQ(g.nodes.Count(), c.built);
        const auto wired = reachable(g.last);
        EXPECT_EQ(int32_t(wired.size()), c.wired);
        for (K kind : c.notWired) EXPECT_EQ(find(wired, kind), nullptr) << int(kind);
        EXPECT_EQ(inputKinds(g.last), (std::vector<K>{K::ColourSystem, K::YComp}));
        ASSERT_NE(find(wired, K::SourceStreamReader), nullptr);
        // The source and "Pre Hokan" read the sensor, the output stage has
        // three samples a pixel, every other stage the develop's geometry.
        for (const CImgProc *s : wired) {
            const K kind = s->Kind();
            const int32_t width = kind == K::SourceStreamReader || kind == K::PreInterp ? 64
                                  : kind == K::LastStage                                ? 96
                                                                                        : 32;
            EXPECT_EQ(s->Width(), width) << s->Name();
        }
    }
}

TEST(StageGraph, SlotOrderOfTheStagesThatReadThemByPosition) {
    using K = StageKind;
    Graph full(Topology::Full, false);
    const auto f = reachable(full.last);
    EXPECT_EQ(inputKinds(find(f, K::ApcGain)),
              (std::vector<K>{K::RamenToYMix, K::HApc, K::RApc, K::VApc, K::AApc}));
    EXPECT_EQ(inputKinds(find(f, K::AFilter)),
              (std::vector<K>{K::VHDiff, K::VerLpf2, K::HorLpfAfterVerLpf, K::AFilterInterpLpf,
                              K::Interpolation}));
    EXPECT_EQ(inputKinds(find(f, K::ChromaSuppress)),
              (std::vector<K>{K::Matrix4x3, K::HorLpfAfterVerLpf, K::InterpVH}));
    const auto *horLpf = static_cast<const CHorLpfNode *>(find(f, K::HorLpfAfterVerLpf));
    EXPECT_EQ(horLpf->TapCount(), 3);

    Graph reduced(Topology::Reduced, false);
    const auto r = reachable(reduced.last);
    EXPECT_EQ(inputKinds(find(r, K::YMain)),
              (std::vector<K>{K::RamenToYMix, K::ColourSystem, K::PreApc}));
    EXPECT_EQ(inputKinds(find(r, K::PreApc)),
              (std::vector<K>{K::RamenToYMix, K::PreY2BC, K::PreWhiteBalance}));

    Graph thumbnail(Topology::Thumbnail, false);
    const auto t = reachable(thumbnail.last);
    EXPECT_EQ(inputKinds(find(t, K::YComp)), (std::vector<K>{K::ColourSystem, K::RamenToYMix}));
    EXPECT_TRUE(inputKinds(find(t, K::RamenToYMix)).empty());
}

// An engine's stage of its own, on the output's lines, reading nothing.
class ExtraStage final : public CImgProc {
public:
    explicit ExtraStage(const SensorInfoRecord &g) : CImgProc("extra", 1, g, 4, 1) {
        SetKind(StageKind::PrePelko);
    }
    Status Process(int32_t, int32_t) override { return {}; }
};
CImgProc *makeExtra(NodeList &nodes, const GraphRequest &, const SensorInfoRecord &g) {
    return nodes.Add<ExtraStage>(g);
}
constexpr StageRow kExtraRows[] = {
    {StageId::Extra0, StageKind::PrePelko, StageGeometry::Lines, makeExtra, makeExtra}};
constexpr WiringRow kExtraWiring[] = {{StageId::Extra0, {StageId::ColourSystem, StageId::YComp}}};
constexpr InputPatch kExtraFirst[] = {{StageId::Last, 0, StageId::Extra0}};

// A profile's row adds a stage, built after the core's, its wiring row wires
// it in every topology, and its patch puts it into the output stage's
// first slot ahead of the core's two inputs.
TEST(StageGraph, AProfileExtendsTheTablesWithAStageAndAPatch) {
    using K = StageKind;
    EngineProfile profile;
    profile.graph = {kExtraRows, kExtraWiring, kExtraFirst};
    for (const auto &[topology, sixteenBit, built] :
         {std::tuple{Topology::Full, false, 31}, std::tuple{Topology::Full, true, 26},
          std::tuple{Topology::Reduced, false, 31}, std::tuple{Topology::Thumbnail, false, 31}}) {
        SCOPED_TRACE(testing::Message() << int(topology) << " " << sixteenBit);
        Graph g(topology, sixteenBit, profile);
        ASSERT_EQ(g.status, 0);
        EXPECT_EQ(g.nodes.Count(), built);
        EXPECT_EQ(inputKinds(g.last), (std::vector<K>{K::PrePelko, K::ColourSystem, K::YComp}));
        const CImgProc *extra = g.last->Input(0);
        EXPECT_EQ(inputKinds(extra), (std::vector<K>{K::ColourSystem, K::YComp}));
        EXPECT_EQ(extra->Width(), 96);
        EXPECT_EQ(extra->Input(0), g.last->Input(1)); // the same colour-system stage
    }
}

// A table that names a stage the set does not build is refused.
TEST(StageGraph, AWiringOfAStageNotBuiltIsRefused) {
    static constexpr WiringRow kDangling[] = {{StageId::Extra1, {StageId::ColourSystem}}};
    EngineProfile profile;
    profile.graph.wiring = kDangling;
    Graph g(Topology::Full, false, profile);
    EXPECT_EQ(g.status, 2);
    EXPECT_EQ(g.last, nullptr);
}

TEST(StageGraph, SixteenBitSetWiresOnlyTheFullTopology) {
    for (Topology topology : {Topology::Reduced, Topology::Thumbnail}) {
        Graph g(topology, true);
        EXPECT_EQ(g.status, 96);
        EXPECT_EQ(g.last, nullptr);
        EXPECT_EQ(g.nodes.Count(), 0);
    }
}

} // namespace
