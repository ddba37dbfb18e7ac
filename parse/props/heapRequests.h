// The request list through which the heap-file parser (and the developed-
// file check) reads a file's heap: a fixed list of records over one data
// area. Records with a capacity are copied into the area; the others are
// copied by the reader into blocks of their own whose addresses it stores in
// the area, and which kvParseFreeHeapRequestValues releases.
#ifndef KV_PARSE_HEAP_REQUESTS_H
#define KV_PARSE_HEAP_REQUESTS_H

#include "kvlTypes.h"
#include "props/propertyCatalogue.h"

namespace kv::parse {

// Entries of the list, in list order: X(name, kind, tag, capacity). Value
// records are copied into the data area (capacity bytes), Allocated ones
// into blocks of their own whose addresses the area holds; Open starts a
// sub-heap, which the next End closes.
#define KV_PARSE_HEAP_REQUESTS(X)                                                                  \
    X(HR_1803, Value, 0x1803, 8)  /* image format: u32 format word, f32 compression ratio */       \
    X(HR_1810, Value, 0x1810, 28) /* image information: 7 x u32 */                                 \
    X(HR_100A, Value, 0x100A, 2)                                                                   \
    X(HR_1804, Value, 0x1804, 4)                                                                   \
    X(HR_1817, Value, 0x1817, 4)     /* file number */                                             \
    X(HR_180E, Value, 0x180E, 12)    /* capture time: u32 seconds, i32 zone offset, u32 */         \
    X(HR_1026, Value, 0x1026, 6)     /* 3 x u16 */                                                 \
    X(HR_0805, Allocated, 0x0805, 0) /* comment text (allocated) */                                \
    X(HR_S3002, Open, 0x3002, 0)     /* shooting sub-heap */                                       \
    X(HR_1010, Value, 0x1010, 4)                                                                   \
    X(HR_1805, Value, 0x1805, 4)                                                                   \
    X(HR_1813, Value, 0x1813, 8)                                                                   \
    X(HR_1818, Value, 0x1818, 12)                                                                  \
    X(HR_1807, Value, 0x1807, 4)                                                                   \
    X(HR_1014, Value, 0x1014, 2)                                                                   \
    X(HR_E3002, End, 0, 0)                                                                         \
    X(HR_S2804, Open, 0x2804, 0)                                                                   \
    X(HR_2804_0805, Value, 0x0805, 32)                                                             \
    X(HR_0815, Value, 0x0815, 32) /* image type text */                                            \
    X(HR_E2804, End, 0, 0)                                                                         \
    X(HR_S2807, Open, 0x2807, 0)                                                                   \
    X(HR_0810, Value, 0x0810, 32) /* owner name */                                                 \
    X(HR_080A, Value, 0x080A, 64) /* make and model */                                             \
    X(HR_S3004, Open, 0x3004, 0)                                                                   \
    X(HR_180B, Value, 0x180B, 4)                                                                   \
    X(HR_080B, Value, 0x080B, 32) /* firmware text */                                              \
    X(HR_1812, Value, 0x1812, 40)                                                                  \
    X(HR_E3004, End, 0, 0)                                                                         \
    X(HR_E2807, End, 0, 0)                                                                         \
    X(HR_S300B, Open, 0x300B, 0) /* camera sub-heap */                                             \
    X(HR_1029, Value, 0x1029, 8)                                                                   \
    X(HR_1027, Value, 0x1027, 12)                                                                  \
    X(HR_102A, Value, 0x102A, 66) /* MN4 */                                                        \
    X(HR_102D, Value, 0x102D, 92) /* MN1 */                                                        \
    X(HR_1033, Allocated, 0x1033, 0)                                                               \
    X(HR_1834, Value, 0x1834, 4) /* camera model identifier */                                     \
    X(HR_1039, Value, 0x1039, 8)                                                                   \
    X(HR_183B, Value, 0x183B, 4)                                                                   \
    X(HR_183D, Value, 0x183D, 40) /* thumbnail description of TIFF heap files: 10 x u32 */         \
    X(HR_183E, Value, 0x183E, 4)                                                                   \
    X(HR_1038, Allocated, 0x1038, 0)                                                               \
    X(HR_1819, Allocated, 0x1819, 0)                                                               \
    X(HR_1881, Allocated, 0x1881, 0)                                                               \
    X(HR_1882, Allocated, 0x1882, 0)                                                               \
    X(HR_1081, Allocated, 0x1081, 0)                                                               \
    X(HR_1082, Allocated, 0x1082, 0)                                                               \
    X(HR_1083, Allocated, 0x1083, 0)                                                               \
    X(HR_1084, Allocated, 0x1084, 0) /* MN93 */                                                    \
    X(HR_0085, Allocated, 0x0085, 0)                                                               \
    X(HR_1086, Allocated, 0x1086, 0) /* MNA0 */                                                    \
    X(HR_1087, Allocated, 0x1087, 0)                                                               \
    X(HR_1088, Allocated, 0x1088, 0)                                                               \
    X(HR_1089, Allocated, 0x1089, 0)                                                               \
    X(HR_108A, Allocated, 0x108A, 0)                                                               \
    X(HR_108B, Allocated, 0x108B, 0)                                                               \
    X(HR_108C, Allocated, 0x108C, 0)                                                               \
    X(HR_108D, Allocated, 0x108D, 0)                                                               \
    X(HR_108E, Allocated, 0x108E, 0)                                                               \
    X(HR_10AE, Allocated, 0x10AE, 0)                                                               \
    X(HR_10B4, Allocated, 0x10B4, 0)                                                               \
    X(HR_10B5, Allocated, 0x10B5, 0)                                                               \
    X(HR_1883, Allocated, 0x1883, 0)                                                               \
    X(HR_1003, Allocated, 0x1003, 0)                                                               \
    X(HR_18D0, Allocated, 0x18D0, 0)                                                               \
    X(HR_1028, Allocated, 0x1028, 0)                                                               \
    X(HR_10AA, Allocated, 0x10AA, 0)                                                               \
    X(HR_10E0, Allocated, 0x10E0, 0)                                                               \
    X(HR_5001, Allocated, 0x5001, 0)                                                               \
    X(HR_5002, Allocated, 0x5002, 0)                                                               \
    X(HR_5003, Allocated, 0x5003, 0)                                                               \
    X(HR_5004, Allocated, 0x5004, 0)                                                               \
    X(HR_E300B, End, 0, 0)                                                                         \
    X(HR_END, End, 0, 0)

enum kvParseHeapReq : uint16_t {
#define KV_PARSE_HEAP_REQUEST_NAME(name, kind, tag, capacity) name,
    KV_PARSE_HEAP_REQUESTS(KV_PARSE_HEAP_REQUEST_NAME)
#undef KV_PARSE_HEAP_REQUEST_NAME
        kvParseHeapRequestCount
};

// The tags of the entries, in list order (0 for an end).
inline constexpr uint16_t kvParseHeapRequestTags[kvParseHeapRequestCount] = {
#define KV_PARSE_HEAP_REQUEST_TAG(name, kind, tag, capacity) tag,
    KV_PARSE_HEAP_REQUESTS(KV_PARSE_HEAP_REQUEST_TAG)
#undef KV_PARSE_HEAP_REQUEST_TAG
};

// The entry that reads a property's record (its own, or the array holding
// it); kvParseHeapRequestCount when the list does not read it.
inline constexpr PropertyTable<uint16_t> kvParseHeapRequestOfId =
    tabulate([](uint16_t id) { return heapSlotOf(kvParseHeapRequestTags, heapPlaceOf(id)); },
             uint16_t{kvParseHeapRequestCount});
constexpr kvParseHeapReq heapRequestOf(uint16_t propertyId) {
    return static_cast<kvParseHeapReq>(kvParseHeapRequestOfId[propertyId]);
}

// Bytes of the data area: 572 bytes of values and one pointer for each of
// the 33 allocated records (704 bytes on 32-bit).
constexpr uint32_t kvParseHeapAllocatedCount = 33;
constexpr uint32_t kvParseHeapRequestAreaSize =
    572 + kvParseHeapAllocatedCount * static_cast<uint32_t>(sizeof(void *));

// Builds the list over a data area of kvParseHeapRequestAreaSize bytes,
// which is zero-filled; every entry's found word is 1.
void kvParseInitHeapRequests(kvlHeapRequest *list, uint8_t *area);

// Frees every block the reader allocated for the list and clears its slot.
void kvParseFreeHeapRequestValues(kvlHeapRequest *list);

// The list and its area, freed at the end of the scope.
struct kvParseHeapRequests {
    kvlHeapRequest list[kvParseHeapRequestCount];
    alignas(void *) uint8_t area[kvParseHeapRequestAreaSize];

    kvParseHeapRequests() { kvParseInitHeapRequests(list, area); }
    ~kvParseHeapRequests() { kvParseFreeHeapRequestValues(list); }
    kvParseHeapRequests(const kvParseHeapRequests &) = delete;
    kvParseHeapRequests &operator=(const kvParseHeapRequests &) = delete;

    kvlHeapRequest &operator[](kvParseHeapReq r) { return list[r]; }
    const kvlHeapRequest &operator[](kvParseHeapReq r) const { return list[r]; }
    // The entry at an index; null beyond the list.
    const kvlHeapRequest *entry(uint16_t i) const {
        return i < kvParseHeapRequestCount ? &list[i] : nullptr;
    }
};

} // namespace kv::parse

#endif
