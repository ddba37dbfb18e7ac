// Merging records into new heaps: a size pass that measures every level of
// the heap to build, then a write pass that builds it.
#ifndef KV_PARSE_HEAP_MERGE_H
#define KV_PARSE_HEAP_MERGE_H

#include "heap/heapObject.h"

namespace kv::parse {

// What the size pass found for one sub-heap request: the record count and
// data-area length of the sub-heap to build.
struct kvParseMergeSlot {
    uint32_t count;
    uint32_t dataLength;
};

// The size pass's results, one slot per entry of the request list (indexed
// by the entry's position), kept apart so that the caller's list is only read.
struct kvParseMergePlan {
    const kvlHeapRequest *list;
    kvParseMergeSlot *slots;
};

// Size pass over one level of the list at the cursor without a source heap:
// record count and data-area length of the level. Empty sub-heaps are
// dropped. The cursor ends past the level's terminator.
Status kvParseMergeSizeNew(kvlHeapRequest **cursor, kvParseMergePlan *plan, uint32_t *dataLength,
                           uint16_t *count);

// Size pass over one level against a source level: the source's records that
// no request of the level names (free space and unused slots left out), plus
// the requested records.
Status kvParseMergeSize(const kvParseHeapLevel *source, kvlHeapRequest **cursor,
                        kvParseMergePlan *plan, uint32_t *dataLength, uint16_t *count);

// Write pass of one level into the heap `dest` (its bytes, in the order of
// the heap to build), which has exactly the length the size pass gave: the
// requested records in list order, then the source's other records in table
// order. Code::LENGTH_MISMATCH, with nothing written, when dest cannot hold
// the table and trailer of that size.
Status kvParseMergeWrite(const kvParseHeapLevel *source, MutableByteView dest,
                         kvlHeapRequest **cursor, const kvParseMergePlan *plan, uint32_t dataLength,
                         uint16_t count);

// Writes the sub-heap request at the cursor, which has no source, into the
// table's heap; the cursor ends past its nested list.
Status kvParseWriteNewSubHeap(kvlHeapTable *table, MutableByteView heap, kvlHeapRequest **cursor,
                              const kvParseMergePlan *plan);

// Writes one requested value into the table's heap: inline below 9 bytes,
// otherwise in a data-area slot padded to 4 (u32) or 2 bytes; u16 and u32
// values in the heap's order. A value never reaches beyond its slot.
Status kvParseWriteValue(kvlHeapTable *table, MutableByteView heap, const kvlHeapRequest *request);

// The merge behind kvParseMergePropertiesIntoHeapObject.
Status kvParseMergeHeap(const kvlHeapObject *source, kvlHeapRequest *list, kvlHeapObject *out);

} // namespace kv::parse

#endif
