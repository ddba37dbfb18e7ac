// A stage graph of the older engines built from two tables: the stage rows,
// each a kind and the factory that makes its stage, built in their order,
// and the wiring rows, each a consumer's inputs in slot order, both by
// kind (a kind names one stage of a graph). The stages are owned by the
// graph and destroyed in the reverse order of their making.
//
// Component is the engine's component base; Setup is what the factories
// make their stages from (the stage settings, the plane and its geometry)
// and holds the develop's lane set, which every stage takes as it is made.
#ifndef KV_IMG_OLDER_TABLE_GRAPH_H
#define KV_IMG_OLDER_TABLE_GRAPH_H

#include "graph/stageWiring.h"
#include "graph/tableRows.h"
#include "older/graphPlane.h"
#include "older/planeGeometry.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"

#include <cstdint>

namespace kv::img::older {

using graph::Rows;

// Kinds are numbers below this.
constexpr int32_t kKindPlaces = 40;
// The most inputs a wiring row gives one consumer.
constexpr int32_t kWiredInputs = 6;

// A consumer's inputs in slot order, kind 0 after the last (no stage is of
// kind 0).
struct WiringRow {
    int32_t consumer;
    int32_t inputs[kWiredInputs];
};

// What an engine's stage factories make the stages of one develop from: the
// graph's own settings and geometry (the stages refer to them, so the graph
// keeps them beyond its stages), the plane, the output sample size and the
// develop's lane set.
template <class Settings> struct StageSetupOf {
    const Settings &settings;
    const PlaneGeometry &geometry; // the last stage reads the crop from it
    GraphPlane plane;
    int32_t outputSampleSize;
    KvLaneSet lanes;
    int32_t w() const { return geometry.planeWidth; }
    int32_t h() const { return geometry.planeHeight; }
};

template <class Component, class Setup> class TableGraph {
public:
    static constexpr int32_t kMaxStages = 24;
    using Nodes = graph::NodeListOf<Component, kMaxStages>;
    // Makes one stage into the list: null when it cannot be allocated.
    using Factory = Component *(*)(Nodes &nodes, const Setup &setup);
    struct StageRow {
        int32_t kind;
        Factory make;
    };

    // Builds the stages, each given the setup's lane set as it is made, and
    // wires them: NoMemory when a stage cannot be allocated, GraphTables for a stage of another
    // kind than its row, a kind built twice or a wiring row that names a kind no row built, or the
    // consumer's refusal (InputsFull). After a failure the graph is not to be driven.
    [[nodiscard]] Status Build(Rows<StageRow> stages, Rows<WiringRow> wiring, const Setup &setup) {
        for (const StageRow &row : stages) {
            Component *stage = row.make(nodes_, setup);
            if (stage == nullptr) return status::NoMemory;
            stage->setLaneSet(setup.lanes);
            if (placed_.Put(row.kind, row.kind, stage, kindOf) != graph::GraphFault::None)
                return status::GraphTables;
            order_[built_++] = stage;
        }
        Lists lists;
        for (const WiringRow &row : wiring)
            if (row.consumer <= 0 || row.consumer >= kKindPlaces ||
                !lists.Set(row.consumer, row.inputs, 0))
                return status::GraphTables;
        Status refusal;
        const auto wire = [&refusal](Component &consumer, Component &input) {
            refusal = consumer.AddInput(&input);
            return refusal.ok();
        };
        switch (placed_.Connect(lists, wire)) {
        case graph::GraphFault::None: return {};
        case graph::GraphFault::Refused: return refusal;
        default: return status::GraphTables;
        }
    }

    // The stage of a kind, or null.
    Component *OfKind(int32_t kind) const {
        return kind > 0 && kind < kKindPlaces ? placed_.At(kind) : nullptr;
    }
    // The stage of a kind as its class (the row of that kind makes one).
    template <class Stage> Stage &As(int32_t kind) const {
        return *static_cast<Stage *>(OfKind(kind));
    }
    // The stage built at position i of the stage rows, or null.
    Component *Built(int32_t i) const { return i >= 0 && i < built_ ? order_[i] : nullptr; }

private:
    using Lists = graph::InputLists<int32_t, size_t(kKindPlaces), kWiredInputs>;
    static int32_t kindOf(const Component &stage) { return stage.kind(); }

    Nodes nodes_;
    graph::PlacedStages<Component, int32_t, int32_t, size_t(kKindPlaces)> placed_;
    Component *order_[kMaxStages] = {};
    int32_t built_ = 0;
};

} // namespace kv::img::older

#endif
