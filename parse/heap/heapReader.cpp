// The heap walk: fills request lists from a heap, descending into sub-heaps.
// The heap is only read: values are turned into host order as they are
// copied, so several readers may walk one heap object at once.
#include "heap/heapObject.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

// Records below this size are copied into a new block for a request without
// capacity.
constexpr uint32_t kMaxAllocatedRecord = 65536;

// Values of types u16 and u32 in dest are turned from the heap's order into
// host order; a trailing partial value stays as stored.
void toHostOrder(uint8_t *dest, uint32_t n, uint16_t type, bool bigEndian) {
    if (type == KVL_HEAP_TYPE_U16) {
        for (uint32_t i = 0; i + 2 <= n; i += 2) {
            const uint16_t v = kvlGetU16Order(dest + i, bigEndian);
            std::memcpy(dest + i, &v, sizeof v);
        }
    } else if (type == KVL_HEAP_TYPE_U32) {
        for (uint32_t i = 0; i + 4 <= n; i += 4) {
            const uint32_t v = kvlGetU32Order(dest + i, bigEndian);
            std::memcpy(dest + i, &v, sizeof v);
        }
    }
}

// A text of recordSize bytes of which copied = min(recordSize, capacity)
// were copied as stored. A text longer than a capacity of at least 4 ends
// in "..." and a NUL; a text without its own NUL gets one when room remains
// after it. Otherwise the bytes stay as stored: a text that fills the
// capacity exactly, or is cut to fewer than 4 bytes, has no NUL.
void endText(uint8_t *dest, uint32_t copied, uint32_t capacity, uint32_t recordSize) {
    if (recordSize > capacity) {
        if (capacity >= 4) std::memcpy(dest + capacity - 4, "...", 4);
        return;
    }
    const bool endsWithNul = copied > 0 && dest[copied - 1] == 0;
    if (!endsWithNul && copied < capacity) dest[copied] = 0;
}

// Delivers one found record that is not a sub-heap.
void deliver(const kvParseHeapLevel &level, const kvlHeapEntryInfo &info, kvlHeapRequest *r) {
    const uint16_t type = info.tag & KVL_HEAP_TYPE_MASK;
    const uint32_t recordSize = info.size;
    const uint8_t *source = recordSize > 0 ? level.start + info.offset : nullptr;
    const uint32_t capacity = r->size;
    r->size = recordSize;
    if (r->dest == nullptr) return;

    if (capacity > 0) {
        auto *dest = static_cast<uint8_t *>(r->dest);
        const uint32_t n = recordSize < capacity ? recordSize : capacity;
        if (n > 0) std::memcpy(dest, source, n);
        toHostOrder(dest, n, type, level.bigEndian);
        if (type == KVL_HEAP_TYPE_TEXT) endText(dest, n, capacity, recordSize);
        r->size = n;
        return;
    }

    // Capacity 0: dest is the address of a pointer that receives a new block.
    const bool copyable = type == KVL_HEAP_TYPE_BYTES || type == KVL_HEAP_TYPE_TEXT ||
                          type == KVL_HEAP_TYPE_U16 || type == KVL_HEAP_TYPE_U32;
    if (!copyable || recordSize >= kMaxAllocatedRecord) return;
    // A block of exactly the record's size: a text comes without a NUL of
    // its own unless the record holds one.
    auto *block = static_cast<uint8_t *>(kvlAlloc(recordSize));
    if (block == nullptr) return;
    if (recordSize > 0) std::memcpy(block, source, recordSize);
    toHostOrder(block, recordSize, type, level.bigEndian);
    void *address = block;
    std::memcpy(r->dest, &address, sizeof address);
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
            deliver(level, info, r);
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

Status kvParseHeapOpenLevel(uint8_t *start, uint32_t length, bool bigEndian,
                                   kvParseHeapLevel *level) {
    if (start == nullptr || length < 6) return Code::CORRUPT;
    const uint32_t dataLength = kvlGetU32Order(start + length - 4, bigEndian);
    if (dataLength > length - 6) return Code::CORRUPT;
    const uint16_t count = kvlGetU16Order(start + dataLength, bigEndian);
    if (uint64_t{dataLength} + kvlHeapTableSize(count) + 4 > length) return Code::CORRUPT;
    *level = kvParseHeapLevel{start, length, bigEndian,
                              kvlHeapTableAt(start + dataLength, dataLength, bigEndian)};
    return kvlHeapTableValidate(&level->table, dataLength);
}

Status kvParseHeapOpenSubLevel(const kvParseHeapLevel &parent,
                                      const kvlHeapEntryInfo &record, kvParseHeapLevel *sub) {
    // An empty record takes no part in the level's checks, so its offset is
    // not bounded: it is never added to the level's start.
    if (record.size == 0) return Code::CORRUPT;
    return kvParseHeapOpenLevel(parent.start + record.offset, record.size, parent.bigEndian, sub);
}

Status kvParseHeapWalkWith(kvlHeapObject heap, kvlHeapRequest **cursor,
                                  kvParseHeapDeliver deliver) {
    kvParseHeapLevel level;
    const Status status =
        kvParseHeapOpenLevel(heap.heapStart, heap.heapLength, heap.bigEndian != 0, &level);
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
    return toLibraryResult(readHeapObject(heap, list));
}
