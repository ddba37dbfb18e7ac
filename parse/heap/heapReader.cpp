// The heap walk: fills request lists from a heap, descending into sub-heaps.
// The heap is only read: values are turned into host order as they are
// copied, so several readers may walk one heap object at once.
#include "heap/heapObject.h"
#include "io/exportGuard.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

// Records below this size are copied into a new block for a request without
// capacity.
constexpr uint32_t kMaxAllocatedRecord = 65536;
// The word at a heap's end that gives the length of its data area.
constexpr uint32_t kTrailerSize = 4;

// Values of types u16 and u32 in a copy are turned from the heap's order
// (the copy's) into host order; a trailing partial value stays as stored.
void toHostOrder(MutableByteView copy, uint16_t type) {
    const MutableByteView host = copy.withOrder(hostByteOrder);
    if (type == KVL_HEAP_TYPE_U16) {
        for (uint32_t i = 0; const std::optional<uint16_t> v = copy.u16(i); i += 2)
            host.putU16(i, *v);
    } else if (type == KVL_HEAP_TYPE_U32) {
        for (uint32_t i = 0; const std::optional<uint32_t> v = copy.u32(i); i += 4)
            host.putU32(i, *v);
    }
}

// A text of recordSize bytes of which the first `copied` went into the
// caller's buffer `out` as stored. A text longer than a capacity of at
// least 4 ends in "..." and a NUL; a text without its own NUL gets one when
// room remains after it. Otherwise the bytes stay as stored: a text that
// fills the capacity exactly, or is cut to fewer than 4 bytes, has no NUL.
void endText(MutableByteView out, uint32_t copied, uint32_t recordSize) {
    const uint32_t capacity = out.size();
    if (recordSize > capacity) {
        if (capacity >= 4) out.copyFrom(capacity - 4, "...", 4);
        return;
    }
    const bool endsWithNul = copied > 0 && out.u8(copied - 1) == 0;
    // A text that fills the buffer leaves no room: the NUL is not written.
    if (!endsWithNul) out.putU8(copied, 0);
}

// Delivers one found record that is not a sub-heap. NO_MEMORY when the new
// block a request without capacity asks for cannot be had: the record is
// there, and a caller that took it for absent would answer with less than
// the heap holds.
Status deliver(const kvParseHeapLevel &level, const kvlHeapEntryInfo &info, kvlHeapRequest *r) {
    const uint16_t type = info.tag & KVL_HEAP_TYPE_MASK;
    const ByteView record = kvParseHeapRecordView(level, info);
    const uint32_t recordSize = record.size();
    const uint32_t capacity = r->size;
    r->size = recordSize;
    if (r->dest == nullptr) return Code::OK;

    if (capacity > 0) {
        const MutableByteView out = mutableViewOf(r->dest, capacity, level.heap.order());
        const ByteView copied = record.sub(0, recordSize < capacity ? recordSize : capacity);
        out.copyFrom(0, copied.data(), copied.size());
        toHostOrder(out.sub(0, copied.size()), type);
        if (type == KVL_HEAP_TYPE_TEXT) endText(out, copied.size(), recordSize);
        r->size = copied.size();
        return Code::OK;
    }

    // Capacity 0: dest is the address of a pointer that receives a new block.
    const bool copyable = type == KVL_HEAP_TYPE_BYTES || type == KVL_HEAP_TYPE_TEXT ||
                          type == KVL_HEAP_TYPE_U16 || type == KVL_HEAP_TYPE_U32;
    if (!copyable || recordSize >= kMaxAllocatedRecord) return Code::OK;
    // A block of exactly the record's size: a text comes without a NUL of
    // its own unless the record holds one.
    void *block = kvlAlloc(recordSize);
    if (block == nullptr) return Code::NO_MEMORY;
    const MutableByteView copy = mutableViewOf(block, recordSize, level.heap.order());
    copy.copyFrom(0, record.data(), record.size());
    toHostOrder(copy, type);
    std::memcpy(r->dest, &block, sizeof block);
    return Code::OK;
}

Status walkLevel(const kvParseHeapLevel &level, kvlHeapRequest **cursor, int depth,
                 kvParseHeapDeliver deliver) {
    for (;;) {
        kvlHeapRequest *r = *cursor;
        if (r->tag == 0) {
            ++*cursor;
            return Code::OK;
        }
        const uint16_t keys[2] = {1, r->tag};
        uint16_t index;
        kvlHeapEntryInfo info;
        const Status found = kvlHeapFindEntry(&level.table, 1, keys, &index, &info);
        ++*cursor;
        if (found == Code::NOT_FOUND) {
            r->found = 0;
            if (kvlHeapIsSubHeap(r->tag)) kvParseHeapSkipNested(cursor, true);
            continue;
        }
        if (!found.ok()) return found;
        r->found = 1;
        if (!kvlHeapIsSubHeap(r->tag)) {
            if (Status delivered = deliver(level, info, r); !delivered.ok()) return delivered;
            continue;
        }
        if (depth >= kvlHeapMaxDepth) return Code::CORRUPT;
        kvParseHeapLevel sub;
        Status status = kvParseHeapOpenSubLevel(level, info, &sub);
        if (status.ok()) status = walkLevel(sub, cursor, depth + 1, deliver);
        if (!status.ok()) return status;
    }
}

} // namespace

void kvParseHeapSkipNested(kvlHeapRequest **cursor, bool markAbsent) {
    int depth = 1;
    while (depth > 0) {
        kvlHeapRequest *r = (*cursor)++;
        if (r->tag == 0) {
            --depth;
            continue;
        }
        if (markAbsent) r->found = 0;
        if (kvlHeapIsSubHeap(r->tag)) ++depth;
    }
}

Status kvParseHeapOpenLevel(MutableByteView heap, kvParseHeapLevel *level) {
    // The last four bytes (the trailer) hold T, the length of the data area;
    // the record table follows the data area and ends before the trailer.
    if (heap.size() < kTrailerSize) return Code::CORRUPT;
    const MutableByteView beforeTrailer = heap.sub(0, heap.size() - kTrailerSize);
    const std::optional<uint32_t> dataLength = heap.u32(beforeTrailer.size());
    if (!dataLength) return Code::CORRUPT;
    const kvlHeapTable table = kvlHeapTableAt(beforeTrailer.from(*dataLength), *dataLength);
    if (table.table == nullptr) return Code::CORRUPT;
    *level = kvParseHeapLevel{heap, table};
    return kvlHeapTableValidate(&level->table, *dataLength);
}

Status kvParseHeapOpenLevel(uint8_t *start, uint32_t length, bool bigEndian,
                            kvParseHeapLevel *level) {
    return kvParseHeapOpenLevel(mutableViewOf(start, length, byteOrderOf(bigEndian)), level);
}

Status kvParseHeapOpenSubLevel(const kvParseHeapLevel &parent, const kvlHeapEntryInfo &record,
                               kvParseHeapLevel *sub) {
    // An empty record has no room for a trailer, wherever its offset points.
    return kvParseHeapOpenLevel(kvParseHeapRecordView(parent, record), sub);
}

Status kvParseHeapWalkWith(kvlHeapObject heap, kvlHeapRequest **cursor,
                           kvParseHeapDeliver deliver) {
    kvParseHeapLevel level;
    const Status status = kvParseHeapOpenLevel(kvParseHeapView(heap), &level);
    if (!status.ok()) return status;
    return walkLevel(level, cursor, 0, deliver);
}

Status kvParseHeapWalk(kvlHeapObject heap, kvlHeapRequest **cursor) {
    return kvParseHeapWalkWith(heap, cursor, deliver);
}

Status readHeapObject(kvlHeapObject heap, kvlHeapRequest *list) {
    if (list == nullptr || heap.heapStart == nullptr) return Code::BAD_REQUEST;
    kvlHeapRequest *cursor = list;
    return kvParseHeapWalk(heap, &cursor);
}

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseHeapObject(kvlHeapObject heap,
                                                              kvlHeapRequest *list) {
    return guardedExport([&] { return toLibraryResult(readHeapObject(heap, list)); });
}
