// The request list through which the heap-file parser (and the developed-
// file check) reads a file's heap: a fixed list of records over one data
// area. Records with a capacity are copied into the area; the others are
// copied by the reader into blocks of their own whose addresses it stores in
// the area, and which kvParseFreeHeapRequestValues releases.
#ifndef KV_PARSE_HEAP_REQUESTS_H
#define KV_PARSE_HEAP_REQUESTS_H

#include "kvlTypes.h"

namespace kv::parse {

// Entries of the list, in list order. S_ opens a sub-heap, E_ ends one.
enum kvParseHeapReq : uint16_t {
    HR_1803, // image format: u32 format word, f32 compression ratio
    HR_1810, // image information: 7 x u32
    HR_100A,
    HR_1804,
    HR_1817,  // file number
    HR_180E,  // capture time: u32 seconds, i32 zone offset, u32
    HR_1026,  // 3 x u16
    HR_0805,  // comment text (allocated)
    HR_S3002, // shooting sub-heap
    HR_1010,
    HR_1805,
    HR_1813,
    HR_1818,
    HR_1807,
    HR_1014,
    HR_E3002,
    HR_S2804,
    HR_2804_0805,
    HR_0815, // image type text
    HR_E2804,
    HR_S2807,
    HR_0810, // owner name
    HR_080A, // make and model
    HR_S3004,
    HR_180B,
    HR_080B, // firmware text
    HR_1812,
    HR_E3004,
    HR_E2807,
    HR_S300B, // camera sub-heap
    HR_1029,
    HR_1027,
    HR_102A, // MN4
    HR_102D, // MN1
    HR_1033,
    HR_1834, // camera model identifier
    HR_1039,
    HR_183B,
    HR_183D, // thumbnail description of TIFF heap files: 10 x u32
    HR_183E,
    HR_1038,
    HR_1819,
    HR_1881,
    HR_1882,
    HR_1081,
    HR_1082,
    HR_1083,
    HR_1084, // MN93
    HR_0085,
    HR_1086, // MNA0
    HR_1087,
    HR_1088,
    HR_1089,
    HR_108A,
    HR_108B,
    HR_108C,
    HR_108D,
    HR_108E,
    HR_10AE,
    HR_10B4,
    HR_10B5,
    HR_1883,
    HR_1003,
    HR_18D0,
    HR_1028,
    HR_10AA,
    HR_10E0,
    HR_5001,
    HR_5002,
    HR_5003,
    HR_5004,
    HR_E300B,
    HR_END,
    kvParseHeapRequestCount
};

// Bytes of the data area: 572 bytes of values and one pointer for each of
// the 33 allocated records (704 bytes on 32-bit).
constexpr uint32_t kvParseHeapAllocatedCount = 33;
constexpr uint32_t kvParseHeapRequestAreaSize =
    572 + kvParseHeapAllocatedCount * static_cast<uint32_t>(sizeof(void *));

// The tag of an entry (0 for an entry that ends a list) and its capacity (0
// for records the reader allocates, and for sub-heaps and ends).
uint16_t kvParseHeapRequestTag(uint16_t index);
bool kvParseHeapRequestAllocates(uint16_t index);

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
};

} // namespace kv::parse

#endif
