/*
 * Lays out the request list over one data area and later releases the blocks whose addresses the
 * reader left there. Both functions walk kEntries by index, so the list handed to the second must
 * be one the first has set up.
 */
#include "props/heapRequests.h"

#include "support/kvlAlloc.h"

#include <cstring>

namespace kv::parse {

namespace {

enum class Kind : uint8_t { Value, Allocated, Open, End };

struct Entry {
    uint16_t tag;
    uint16_t capacity;
    Kind kind;
};

constexpr Entry kEntries[kvParseHeapRequestCount] = {
#define KV_PARSE_HEAP_REQUEST_ENTRY(name, kind, tag, capacity) {tag, capacity, Kind::kind},
    KV_PARSE_HEAP_REQUESTS(KV_PARSE_HEAP_REQUEST_ENTRY)
#undef KV_PARSE_HEAP_REQUEST_ENTRY
};

constexpr uint32_t areaBytes() {
    uint32_t n = 0;
    for (const Entry &e : kEntries)
        n += e.kind == Kind::Value ? e.capacity : e.kind == Kind::Allocated ? sizeof(void *) : 0;
    return n;
}
// Ties the header's literal 572 and 33 to the entries: a changed capacity or an added Allocated
// row stops the build here, before the offsets handed out below could run past the area.
static_assert(areaBytes() == kvParseHeapRequestAreaSize, "the data area holds every value");

} // namespace

void kvParseInitHeapRequests(kvlHeapRequest *list, uint8_t *area) {
    std::memset(area, 0, kvParseHeapRequestAreaSize);
    uint32_t at = 0;
    for (uint16_t i = 0; i < kvParseHeapRequestCount; ++i) {
        const Entry &e = kEntries[i];
        kvlHeapRequest &r = list[i];
        r.tag = e.tag;
        r.found = 1;
        r.size = e.capacity;
        r.dest = nullptr;
        if (e.kind == Kind::Value) {
            r.dest = area + at;
            at += e.capacity;
        } else if (e.kind == Kind::Allocated) {
            r.dest = area + at; // where the reader stores the block's address
            at += sizeof(void *);
        }
    }
}

void kvParseFreeHeapRequestValues(kvlHeapRequest *list) {
    for (uint16_t i = 0; i < kvParseHeapRequestCount; ++i) {
        if (kEntries[i].kind != Kind::Allocated || list[i].dest == nullptr) continue;
        void *block;
        // Slots can be unaligned, hence the byte copy: with 8-byte pointers HR_1038's slot starts
        // at offset 588.
        std::memcpy(&block, list[i].dest, sizeof block);
        kvlFree(block);
        // A repeated call then finds null here, not the freed address.
        block = nullptr;
        std::memcpy(list[i].dest, &block, sizeof block);
    }
}

} // namespace kv::parse
