// The stage graph of a develop: every stage of the chosen set (8-bit or
// 16-bit) built in one fixed order with its geometry, then wired in one of
// three topologies: full size, reduced size (the "Pre" stages in place of
// the full-size front end and the aperture correction) or thumbnail (the
// colour and luminance stages reading the thumbnail planes). Stages a
// topology leaves unwired are built all the same and never pulled.
#ifndef KV_IMG_CORE_STAGE_GRAPH_H
#define KV_IMG_CORE_STAGE_GRAPH_H

#include "core/pipelineBuilder.h"

namespace kv::img::core {

// The stages a develop builds: 30 in the 8-bit set, 25 in the 16-bit set
// (it has no reduced-path stages).
constexpr int32_t kStages8 = 30;
constexpr int32_t kStages16 = 25;

// Builds every stage of the request's set into `nodes` and wires the
// request's topology; `last` is the output stage. 3 when a stage cannot be
// allocated (the list deletes those built so far), 96 for a topology the
// 16-bit set cannot wire (reduced or thumbnail).
Status buildStageGraph(const GraphRequest &request, NodeList &nodes, CLastStageNode **last);

} // namespace kv::img::core

#endif
