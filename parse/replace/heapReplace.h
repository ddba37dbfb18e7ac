// Property replacement in heap files (TRW files, JPEGs and TIFFs that carry
// a heap): the records to change are found in the heap in memory and
// rewritten there, in place; the container's write-back then puts the heap,
// unchanged in size, over its place in the file.
#ifndef KV_PARSE_HEAP_REPLACE_H
#define KV_PARSE_HEAP_REPLACE_H

#include "io/status.h"

namespace kv::parse {

// Finds the records of a heap request list in place (the heap walk with
// another delivery): the requests from the cursor on, up to the list's final
// 0 entry, get found 1 with dest pointing at the record's data inside the
// heap and size its length (a record of length 0 counts as not found); a
// sub-heap tag opens the nested list of its records. The heap's record tables are read in the
// heap's own byte order and never changed. The cursor ends past the final 0 entry. Code::CORRUPT
// for a table that does not fit or does not tile its data area.
Status kvParseLocateHeapRecords(kvlHeapObject heap, kvlHeapRequest **cursor);

// Writes the property list, the description, the capture and the exposure
// information (each may be null) into the heap in memory. Values the heap
// has no record for, values outside a record and unknown ids are skipped;
// values that mean "none" are never written.
Status kvParseReplaceHeapRecords(kvlHeapObject *heap, const PixmapInfo *description,
                                 const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                                 kvlPropertyRecord *const *list);

} // namespace kv::parse

#endif
