// The heap of a heap-bearing file (what kvParseGetPropHeapObject exports).
#ifndef KV_PARSE_FILE_TYPE_H
#define KV_PARSE_FILE_TYPE_H

#include "io/source.h"

namespace kv::parse {

// Probes the file for its heap: kind 1 (TRW), 2 (heap in JPEG) or 3 (heap in
// TIFF) with the heap object, whose block the caller releases; kind 0 for
// other files. A host callback's failure wins, and no heap is handed out.
Status getPropHeapObject(Source &source, uint8_t *kind, kvlHeapObject *heap, kvlSofInfo *sof,
                         kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo);

} // namespace kv::parse

#endif
