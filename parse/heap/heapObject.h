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

// One level of a heap (the heap itself or a sub-heap) with its checked table.
struct kvParseHeapLevel {
    uint8_t *start;
    uint32_t length;
    bool bigEndian;
    kvlHeapTable table; // in the heap's own order; never converted
};

// Locates and checks the record table of the heap at start: trailer within
// the heap, table within the heap, records tiling the data area.
// Code::CORRUPT otherwise.
Status kvParseHeapOpenLevel(uint8_t *start, uint32_t length, bool bigEndian,
                                   kvParseHeapLevel *level);

// The sub-heap held by a record of an open level (a record the level's
// checks have bounded, or an empty one, which is no heap).
Status kvParseHeapOpenSubLevel(const kvParseHeapLevel &parent,
                                      const kvlHeapEntryInfo &record, kvParseHeapLevel *sub);

// Moves a cursor that stands inside a nested request list past that list's
// terminator, nested lists included; with markAbsent every request passed
// gets found := 0.
void kvParseHeapSkipNested(kvlHeapRequest **cursor, bool markAbsent);

// Answers the requests at the cursor from the heap until the list's
// terminator, descending into sub-heaps, and leaves the cursor past it.
Status kvParseHeapWalk(kvlHeapObject heap, kvlHeapRequest **cursor);
// The same for a whole list (what kvParseHeapObject exports); BAD_REQUEST
// without a list or a heap.
Status readHeapObject(kvlHeapObject heap, kvlHeapRequest *list);

// The same walk with another delivery of each found record that is not a
// sub-heap (its request's found is already 1).
using kvParseHeapDeliver = void (*)(const kvParseHeapLevel &level, const kvlHeapEntryInfo &info,
                                    kvlHeapRequest *request);
Status kvParseHeapWalkWith(kvlHeapObject heap, kvlHeapRequest **cursor,
                                  kvParseHeapDeliver deliver);

} // namespace kv::parse

#endif
