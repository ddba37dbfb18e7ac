// The stage graph of a develop: every stage of the chosen set (8-bit or
// 16-bit) built in one fixed order with its geometry, then wired in one of
// three topologies: full size, reduced size (the "Pre" stages in place of
// the full-size front end and the aperture correction) or thumbnail (the
// colour and luminance stages reading the thumbnail planes). Stages a
// topology leaves unwired are built all the same and never pulled. The
// stages and their wiring are the tables of `core/stageTable.h`; an
// engine's profile adds its own rows and patches.
#ifndef KV_IMG_CORE_STAGE_GRAPH_H
#define KV_IMG_CORE_STAGE_GRAPH_H

#include "core/stageTable.h"

namespace kv::img::core {

// The core's stages in the order they are built, and the wiring of each
// topology.
Rows<StageRow> coreStageRows();
Rows<WiringRow> coreWiring(Topology topology);

// Builds every stage of the request's set (the core's, then the profile's)
// into `nodes` and wires the request's topology with the profile's wiring
// and patches; `last` is the output stage. 3 when a stage cannot be
// allocated (the list deletes those built so far), 96 for a topology the
// 16-bit set cannot wire (reduced or thumbnail), 2 for tables that name a
// stage the set does not build or make a stage of another kind.
Status buildStageGraph(const GraphRequest &request, NodeList &nodes, CLastStageNode **last);

} // namespace kv::img::core

#endif
