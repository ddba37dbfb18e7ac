// The build-and-wire loop of a table-built stage graph, shared by both
// engine families and written over the family's node base. A graph's stages
// are kept by place (an enum the engine defines, Places of them): each is
// placed once, with the kind its table row names, and the wiring rows then
// give each consumer its inputs in slot order.
//
// Node is the family's node base; KindOf(node) is the kind the node reports
// and Wire(consumer, input) connects one input, answering whether the
// consumer took it.
#ifndef KV_IMG_GRAPH_STAGE_WIRING_H
#define KV_IMG_GRAPH_STAGE_WIRING_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace kv::img::graph {

// Why a table-built graph was refused.
enum class GraphFault : uint8_t {
    None,
    NoMemory,    // a stage could not be allocated
    WrongKind,   // a stage of another kind than its row names
    PlacedTwice, // two rows for one place
    Unbuilt,     // a wiring row names a place no row built
    Refused,     // a consumer refused an input (its slots are full)
};

// The stages a graph owns, in the order they were made; destroyed in the
// reverse order. Max is the most a graph holds.
template <class Node, int32_t Max> class NodeListOf {
public:
    static constexpr int32_t kMaxNodes = Max;
    NodeListOf() = default;
    ~NodeListOf() {
        for (int32_t i = count_; i > 0; --i) delete nodes_[i - 1];
    }
    NodeListOf(const NodeListOf &) = delete;
    NodeListOf &operator=(const NodeListOf &) = delete;

    // A new stage kept here; null when it cannot be allocated or the list is
    // full.
    template <typename Made, typename... Args> Made *Add(Args &&...args) {
        if (count_ == kMaxNodes) return nullptr;
        Made *node = new (std::nothrow) Made(std::forward<Args>(args)...);
        if (node != nullptr) nodes_[count_++] = node;
        return node;
    }
    int32_t Count() const { return count_; }

private:
    Node *nodes_[Max] = {};
    int32_t count_ = 0;
};

// Each place's inputs in slot order, gathered from wiring rows before any is
// connected. MaxInputs is the most inputs a node takes.
template <class Place, size_t Places, int32_t MaxInputs> struct InputLists {
    Place inputs[Places][MaxInputs] = {};
    int32_t counts[Places] = {};
    bool wired[Places] = {};

    // A consumer's inputs, up to the first `none`; a later row for the same
    // consumer replaces an earlier one. False for more inputs than a node
    // takes.
    template <size_t N> bool Set(Place stage, const Place (&row)[N], Place none) {
        const size_t at = size_t(stage);
        wired[at] = true;
        counts[at] = 0;
        for (Place input : row) {
            if (input == none) break;
            if (counts[at] == MaxInputs) return false;
            inputs[at][counts[at]++] = input;
        }
        return true;
    }
    // Inserts at the slot (or after the last input); false when the row is
    // full.
    bool Insert(Place stage, int32_t slot, Place input) {
        const size_t at = size_t(stage);
        if (counts[at] == MaxInputs) return false;
        const int32_t place = std::clamp(slot, 0, counts[at]);
        Place *row = inputs[at];
        std::copy_backward(row + place, row + counts[at], row + counts[at] + 1);
        row[place] = input;
        ++counts[at];
        return true;
    }
};

// The stages of one graph by place, with the kinds their rows named.
template <class Node, class Place, class Kind, size_t Places> class PlacedStages {
public:
    // Puts a newly made stage at its place: NoMemory for none, WrongKind
    // when the node is not of the row's kind, PlacedTwice for a place taken.
    template <class KindOf> GraphFault Put(Place place, Kind kind, Node *node, KindOf kindOf) {
        if (node == nullptr) return GraphFault::NoMemory;
        if (kindOf(*node) != kind) return GraphFault::WrongKind;
        const size_t at = size_t(place);
        if (at >= Places || stages_[at] != nullptr) return GraphFault::PlacedTwice;
        stages_[at] = node;
        kinds_[at] = kind;
        return GraphFault::None;
    }

    // Connects every wired place's inputs in slot order: Unbuilt when a row
    // names a place without a stage, Refused when a consumer refuses one.
    template <int32_t MaxInputs, class Wire>
    GraphFault Connect(const InputLists<Place, Places, MaxInputs> &lists, Wire wire) const {
        for (size_t at = 0; at < Places; ++at) {
            if (!lists.wired[at]) continue;
            Node *stage = stages_[at];
            if (stage == nullptr) return GraphFault::Unbuilt;
            for (int32_t slot = 0; slot < lists.counts[at]; ++slot) {
                const size_t from = size_t(lists.inputs[at][slot]);
                Node *input = from < Places ? stages_[from] : nullptr;
                if (input == nullptr) return GraphFault::Unbuilt;
                if (!wire(*stage, *input)) return GraphFault::Refused;
            }
        }
        return GraphFault::None;
    }

    Node *At(Place place) const {
        return size_t(place) < Places ? stages_[size_t(place)] : nullptr;
    }
    Kind KindAt(Place place) const { return kinds_[size_t(place)]; }

private:
    Node *stages_[Places] = {};
    Kind kinds_[Places] = {};
};

} // namespace kv::img::graph

#endif
