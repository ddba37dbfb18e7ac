// The stage graph as tables: one row per stage (its place, kind, the
// geometry it is built on and how each stage set makes it) and, for each
// topology, one wiring row per stage that takes inputs (its inputs in slot
// order). An engine's profile extends the graph with rows of its own and
// input patches that plug its stages into the core's rows.
#ifndef KV_IMG_CORE_STAGE_TABLE_H
#define KV_IMG_CORE_STAGE_TABLE_H

#include "core/imgProc.h"
#include "core/pipelineBuilder.h"
#include "graph/tableRows.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::core {

using graph::Rows;

// A stage's place in the graph. The extra places are an engine's own.
enum class StageId : uint8_t {
    None,
    Source,
    WhiteBalance,
    VHInterp,
    VHDiff,
    InterpCircuit,
    MedianCrCb,
    Matrix,
    ChromaSuppress,
    ColourSystem,
    VerLpf,
    VerLpf2,
    HorLpf,
    AFilterInterpLpf,
    HorNotchLpf,
    AFilterBody,
    RamenToYMix,
    YMain,
    YComp,
    HApc,
    RApc,
    AApc,
    VApc,
    BcApc,
    ApcGain,
    Last,
    PreDecimate,
    PreInterp,
    PreWhiteBalance,
    PreY2BC,
    PreApc,
    Extra0,
    Extra1,
    Count,
};
constexpr size_t kStagePlaces = size_t(StageId::Count);

// The geometry a stage is built on: the sensor's (G0), the develop's (G1)
// or the develop's three samples a pixel wide (G2, the output's lines).
enum class StageGeometry : uint8_t { Sensor, Develop, Lines };

// Makes one stage of a set into the list on its geometry: null when it
// cannot be allocated.
using StageFactory = CImgProc *(*)(NodeList &nodes, const GraphRequest &request,
                                   const SensorInfoRecord &geometry);

struct StageRow {
    StageId id;
    StageKind kind; // what the factories make
    StageGeometry geometry;
    StageFactory eightBit;   // the 8-bit set's
    StageFactory sixteenBit; // the 16-bit set's; null when that set has none
};

// A stage's inputs in slot order (no stage takes more than five here).
constexpr int32_t kWiredInputs = 5;
struct WiringRow {
    StageId stage;
    StageId inputs[kWiredInputs]; // StageId::None after the last
};

// An input put into a wiring row of every topology that wires the stage:
// inserted at the slot (the inputs from there move on by one).
struct InputPatch {
    StageId stage;
    int32_t slot;
    StageId input;
};

// An engine's extension of the graph: its stages, built after the core's
// in their order, their wiring (in every topology) and the patches that
// wire them into the core's stages.
struct GraphExtension {
    Rows<StageRow> stages;
    Rows<WiringRow> wiring;
    Rows<InputPatch> patches;
};

} // namespace kv::img::core

#endif
