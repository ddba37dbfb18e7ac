// Heap objects: a heap container held in an SDK block, and the walk that
// answers request lists from it.
#ifndef KV_PARSE_HEAP_OBJECT_H
#define KV_PARSE_HEAP_OBJECT_H

#include "heap/heapTable.h"

namespace kv::parse {

constexpr uint32_t kvlHeapHeaderSize = 26;
// Deepest nesting of sub-heaps that a walk or a merge descends into.
constexpr int kvlHeapMaxDepth = 32;

// Fills a heap object whose block is set from the block's 26-byte header:
// byte order, "HEAP" signature, type (checked against `type` when given),
// header length, version, heap start and length. Code::NOT_THIS_FORMAT
// when the block is not a heap of that type.
Status kvParseHeapFromBlock(kvlHeapObject *object, const char *type);

// Releases the heap's block (what kvParseFreeHeapObject exports).
void freeHeapObject(kvlHeapObject heap);

// The bytes of a heap object's heap, in the heap's order.
MutableByteView kvParseHeapView(const kvlHeapObject &heap);

// One level of a heap (the heap itself or a sub-heap) with its checked table.
struct kvParseHeapLevel {
    MutableByteView heap; // the level's bytes in its order: data area, table, trailer
    kvlHeapTable table;   // in the heap's own order; never converted
};

// Locates and checks the record table of a heap: trailer within the heap,
// table between the data area and the trailer, records tiling the data
// area. Code::CORRUPT otherwise (also for an absent heap).
Status kvParseHeapOpenLevel(MutableByteView heap, kvParseHeapLevel *level);
// The same for the heap of `length` bytes at start, stored in the given order.
Status kvParseHeapOpenLevel(uint8_t *start, uint32_t length, bool bigEndian,
                            kvParseHeapLevel *level);

// The bytes of a record of an open level. The level's checks have bounded
// every record that holds bytes (data-area records tile the data area,
// inline values lie in their entries); an empty record, whose offset they
// do not bound, gives an empty or absent view.
inline MutableByteView kvParseHeapRecordView(const kvParseHeapLevel &level,
                                             const kvlHeapEntryInfo &record) {
    return level.heap.sub(record.offset, record.size);
}

// The sub-heap held by a record of an open level. An empty record is no
// heap (Code::CORRUPT).
Status kvParseHeapOpenSubLevel(const kvParseHeapLevel &parent, const kvlHeapEntryInfo &record,
                               kvParseHeapLevel *sub);

// Moves a cursor that stands inside a nested request list past that list's
// terminator, nested lists included; with markAbsent every request passed
// gets found := 0.
void kvParseHeapSkipNested(kvlHeapRequest **cursor, bool markAbsent);

// Answers the requests at the cursor from the heap until the list's
// terminator, descending into sub-heaps, and leaves the cursor past it. A
// record asked for in a new block (capacity 0) whose block cannot be had
// ends the walk with NO_MEMORY; blocks delivered before stay the caller's.
Status kvParseHeapWalk(kvlHeapObject heap, kvlHeapRequest **cursor);
// The same for a whole list (what kvParseHeapObject exports); BAD_REQUEST
// without a list or a heap.
Status readHeapObject(kvlHeapObject heap, kvlHeapRequest *list);

// The same walk with another delivery of each found record that is not a
// sub-heap (its request's found is already 1); a delivery that fails ends
// the walk with its status.
using kvParseHeapDeliver = Status (*)(const kvParseHeapLevel &level, const kvlHeapEntryInfo &info,
                                      kvlHeapRequest *request);
Status kvParseHeapWalkWith(kvlHeapObject heap, kvlHeapRequest **cursor, kvParseHeapDeliver deliver);

} // namespace kv::parse

#endif
