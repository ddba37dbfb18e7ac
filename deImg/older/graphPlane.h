// The plane a graph of the older engines reads: its stream and, while its
// lines are still decoded on another thread (older/planeDecodeAside.h), the
// mark of the lines that are final (none: every line is).
#ifndef KV_IMG_OLDER_GRAPH_PLANE_H
#define KV_IMG_OLDER_GRAPH_PLANE_H

#include "graph/rowWatermark.h"
#include "kvlTypes.h"

namespace kv::img::older {

// The rows of a plane that a decode still writes: the mark of those that are
// final (none: the plane is whole) and how many the plane has.
struct DecodingRows {
    const graph::RowWatermark *finalLines = nullptr;
    uint64_t rows = 0;
};

struct GraphPlane {
    GraphPlane(kvlStream *planeStream = nullptr, const graph::RowWatermark *final = nullptr)
        : stream(planeStream), finalLines(final) {}
    kvlStream *stream;
    const graph::RowWatermark *finalLines;
};

} // namespace kv::img::older

#endif
