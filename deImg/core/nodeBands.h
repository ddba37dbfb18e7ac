// The core's output rows in bands on worker threads: the shared band driver
// over the core's output stage and status.
#ifndef KV_IMG_CORE_NODE_BANDS_H
#define KV_IMG_CORE_NODE_BANDS_H

#include "core/lastStage.h"
#include "graph/rowBands.h"
#include "records/engineStatus.h"

namespace kv::img::core {

using graph::BandPlan;
using graph::developThreads;
using graph::kDevelopThreadsVariable;
using graph::kMaxDevelopThreads;
using RowSource = graph::RowSourceOf<Status>;
using GraphRows = graph::GraphRowsOf<CLastStageNode, Status>;
using BandGraph = graph::BandGraphOf<CLastStageNode>;
using BandGraphFactory = graph::BandGraphFactoryOf<CLastStageNode, Status>;
using BandRows = graph::BandRowsOf<CLastStageNode, Status>;

} // namespace kv::img::core

namespace kv::img::graph {
// Made once, in core/nodeBands.cpp.
extern template class GraphRowsOf<core::CLastStageNode, core::Status>;
extern template class BandRowsOf<core::CLastStageNode, core::Status>;
} // namespace kv::img::graph

#endif
