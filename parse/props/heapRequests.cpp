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

constexpr Entry value(uint16_t tag, uint16_t capacity) { return {tag, capacity, Kind::Value}; }
constexpr Entry allocated(uint16_t tag) { return {tag, 0, Kind::Allocated}; }
constexpr Entry open(uint16_t tag) { return {tag, 0, Kind::Open}; }
constexpr Entry end() { return {0, 0, Kind::End}; }

// In the order of kvParseHeapReq.
constexpr Entry kEntries[kvParseHeapRequestCount] = {
    value(0x1803, 8),
    value(0x1810, 28),
    value(0x100A, 2),
    value(0x1804, 4),
    value(0x1817, 4),
    value(0x180E, 12),
    value(0x1026, 6),
    allocated(0x0805),
    open(0x3002),
    value(0x1010, 4),
    value(0x1805, 4),
    value(0x1813, 8),
    value(0x1818, 12),
    value(0x1807, 4),
    value(0x1014, 2),
    end(),
    open(0x2804),
    value(0x0805, 32),
    value(0x0815, 32),
    end(),
    open(0x2807),
    value(0x0810, 32),
    value(0x080A, 64),
    open(0x3004),
    value(0x180B, 4),
    value(0x080B, 32),
    value(0x1812, 40),
    end(),
    end(),
    open(0x300B),
    value(0x1029, 8),
    value(0x1027, 12),
    value(0x102A, 66),
    value(0x102D, 92),
    allocated(0x1033),
    value(0x1834, 4),
    value(0x1039, 8),
    value(0x183B, 4),
    value(0x183D, 40),
    value(0x183E, 4),
    allocated(0x1038),
    allocated(0x1819),
    allocated(0x1881),
    allocated(0x1882),
    allocated(0x1081),
    allocated(0x1082),
    allocated(0x1083),
    allocated(0x1084),
    allocated(0x0085),
    allocated(0x1086),
    allocated(0x1087),
    allocated(0x1088),
    allocated(0x1089),
    allocated(0x108A),
    allocated(0x108B),
    allocated(0x108C),
    allocated(0x108D),
    allocated(0x108E),
    allocated(0x10AE),
    allocated(0x10B4),
    allocated(0x10B5),
    allocated(0x1883),
    allocated(0x1003),
    allocated(0x18D0),
    allocated(0x1028),
    allocated(0x10AA),
    allocated(0x10E0),
    allocated(0x5001),
    allocated(0x5002),
    allocated(0x5003),
    allocated(0x5004),
    end(),
    end(),
};

constexpr uint32_t areaBytes() {
    uint32_t n = 0;
    for (const Entry &e : kEntries)
        n += e.kind == Kind::Value ? e.capacity : e.kind == Kind::Allocated ? sizeof(void *) : 0;
    return n;
}
static_assert(areaBytes() == kvParseHeapRequestAreaSize, "the data area holds every value");
static_assert(kEntries[HR_S300B].tag == 0x300B && kEntries[HR_E300B].kind == Kind::End &&
                  kEntries[HR_5004].tag == 0x5004 && kEntries[HR_080B].tag == 0x080B,
              "the table follows kvParseHeapReq");

} // namespace

uint16_t kvParseHeapRequestTag(uint16_t index) {
    return index < kvParseHeapRequestCount ? kEntries[index].tag : 0;
}

bool kvParseHeapRequestAllocates(uint16_t index) {
    return index < kvParseHeapRequestCount && kEntries[index].kind == Kind::Allocated;
}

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
        std::memcpy(&block, list[i].dest, sizeof block);
        kvlFree(block);
        block = nullptr;
        std::memcpy(list[i].dest, &block, sizeof block);
    }
}

} // namespace kv::parse
