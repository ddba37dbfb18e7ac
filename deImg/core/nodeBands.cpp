#include "core/nodeBands.h"

namespace kv::img::graph {

template class GraphRowsOf<core::CLastStageNode, core::Status>;
template class BandRowsOf<core::CLastStageNode, core::Status>;

} // namespace kv::img::graph
