// A graph built from stage and wiring tables: the stages in their rows'
// order with their inputs in slot order, and the tables it refuses.
#include "older/tableGraph.h"

#include "JC1/jc1Component.h"
#include "laneSets.h"

#include <gtest/gtest.h>

#include <vector>

namespace table_graph_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

// A stage that computes nothing, of the kind it is made with.
class Stub : public CComponent {
public:
    explicit Stub(int32_t kind) : CComponent("stub", 0, 4, 4, 4, 1) { kind_ = kind; }
    kv::img::older::Status Process(int32_t, int32_t) override { return kv::img::older::status::Ok; }
};

struct Made {
    int32_t shiftedKind = 0; // the kind the shifted factory makes
    KvLaneSet lanes = KvLaneSet::Plain;
};
using Graph = TableGraph<CComponent, Made>;

template <int32_t Kind> CComponent *stub(Graph::Nodes &n, const Made &) {
    return n.Add<Stub>(Kind);
}
CComponent *shifted(Graph::Nodes &n, const Made &s) { return n.Add<Stub>(s.shiftedKind); }
CComponent *none(Graph::Nodes &, const Made &) { return nullptr; }

constexpr Graph::StageRow kThree[] = {{1, stub<1>}, {2, stub<2>}, {3, stub<3>}};
constexpr WiringRow kChain[] = {{3, {2, 1}}, {2, {1}}};

TEST(TableGraph, BuildsTheRowsInOrderAndWiresEachConsumerInSlotOrder) {
    Graph graph;
    ASSERT_EQ(graph.Build(kThree, kChain, Made{}), 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(graph.Built(i), graph.OfKind(i + 1));
    EXPECT_EQ(graph.Built(3), nullptr);
    EXPECT_EQ(graph.OfKind(4), nullptr);
    const CComponent &top = *graph.OfKind(3);
    EXPECT_EQ(top.input(0), graph.OfKind(2));
    EXPECT_EQ(top.input(1), graph.OfKind(1));
    EXPECT_EQ(top.input(2), nullptr);
    EXPECT_EQ(graph.OfKind(2)->input(0), graph.OfKind(1));
    EXPECT_EQ(graph.OfKind(1)->input(0), nullptr);
}

// Every stage runs its kernels at the lane set of the develop that built
// the graph, from when it is made.
TEST(TableGraph, EveryStageTakesTheSetupsLaneSet) {
    for (const KvLaneSet set : testing_support::everyLaneSet()) {
        Graph graph;
        ASSERT_EQ(graph.Build(kThree, kChain, Made{0, set}), 0);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(graph.Built(i)->laneSet(), set);
    }
}

TEST(TableGraph, RefusesTablesThatDoNotFitTogether) {
    constexpr Graph::StageRow kWrongKind[] = {{1, stub<1>}, {2, shifted}};
    constexpr Graph::StageRow kTwice[] = {{1, stub<1>}, {1, stub<1>}};
    constexpr Graph::StageRow kNoMemory[] = {{1, stub<1>}, {2, none}};
    constexpr Graph::StageRow kOutOfRange[] = {{kKindPlaces, stub<kKindPlaces>}};
    constexpr WiringRow kUnbuiltInput[] = {{2, {1, 4}}};
    constexpr WiringRow kUnbuiltConsumer[] = {{4, {1}}};
    constexpr WiringRow kInputOutOfRange[] = {{2, {kKindPlaces + 5}}};
    constexpr WiringRow kNoConsumer[] = {{0, {1}}};
    struct Case {
        const char *what;
        Rows<Graph::StageRow> stages;
        Rows<WiringRow> wiring;
        int32_t shiftedKind;
        int32_t status;
    };
    const Case cases[] = {
        {"a stage of another kind", kWrongKind, kChain, 3, 2},
        {"a kind built twice", kTwice, {}, 0, 2},
        {"a kind outside the places", kOutOfRange, {}, 0, 2},
        {"an input no row built", kThree, kUnbuiltInput, 0, 2},
        {"a consumer no row built", kThree, kUnbuiltConsumer, 0, 2},
        {"an input outside the places", kThree, kInputOutOfRange, 0, 2},
        {"a consumer of kind 0", kThree, kNoConsumer, 0, 2},
        {"a stage without memory", kNoMemory, {}, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph;
        EXPECT_EQ(graph.Build(c.stages, c.wiring, Made{c.shiftedKind, KvLaneSet::Plain}), c.status);
    }
}

} // namespace
} // namespace table_graph_tests
