#include "props/exifRequests.h"

#include "exif/ifdWalk.h"
#include "support/kvlAlloc.h"

#include <cstring>

namespace kv::parse {

namespace {

struct Entry {
    uint16_t kind;
    uint16_t tag;
    uint16_t type;
    uint16_t capacity; // 0 with a value request: the walker allocates
};

constexpr Entry S(uint16_t tag, uint16_t capacity) {
    return {EXIF_REQ_VALUE, tag, TIFF_SHORT, capacity};
}
constexpr Entry L(uint16_t tag, uint16_t capacity) {
    return {EXIF_REQ_VALUE, tag, TIFF_LONG, capacity};
}
constexpr Entry R(uint16_t tag, uint16_t capacity) {
    return {EXIF_REQ_VALUE, tag, TIFF_RATIONAL, capacity};
}
constexpr Entry SR(uint16_t tag, uint16_t capacity) {
    return {EXIF_REQ_VALUE, tag, TIFF_SRATIONAL, capacity};
}
constexpr Entry A(uint16_t tag, uint16_t capacity) {
    return {EXIF_REQ_VALUE, tag, TIFF_ASCII, capacity};
}
constexpr Entry U(uint16_t tag, uint16_t capacity) {
    return {EXIF_REQ_VALUE, tag, TIFF_UNDEFINED, capacity};
}
constexpr Entry B(uint16_t tag, uint16_t capacity) {
    return {EXIF_REQ_VALUE, tag, TIFF_BYTE, capacity};
}
constexpr Entry locate(uint16_t tag) { return {EXIF_REQ_LOCATE, tag, 0, 0}; }
constexpr Entry enter(uint16_t tag) { return {EXIF_REQ_ENTER, tag, 0, 0}; }
constexpr Entry leave() { return {EXIF_REQ_LEAVE, 0, 0, 0}; }
constexpr Entry next() { return {EXIF_REQ_NEXT_IFD, 0, 0, 0}; }
constexpr Entry end() { return {EXIF_REQ_END, 0, 0, 0}; }
constexpr uint16_t kAlloc = 0;

// In the order of kvParseExifMainReq.
constexpr Entry kMain[kvParseExifMainCount] = {
    // IFD0
    S(256, 2),
    S(257, 2),
    L(256, 4),
    L(257, 4),
    S(258, 2),
    S(259, 2),
    A(270, 64),
    A(271, 64),
    A(272, 64),
    S(274, 2),
    S(277, 2),
    R(282, 8),
    R(283, 8),
    S(296, 2),
    S(301, 6),
    A(305, 64),
    A(306, 21),
    A(315, 64),
    R(318, 16),
    R(319, 48),
    R(529, 24),
    S(531, 2),
    R(532, 48),
    A(33432, 64),
    U(34675, kAlloc),
    B(33723, kAlloc),
    // the Exif directory
    enter(34665),
    R(33434, 8),
    R(33437, 8),
    S(34850, 2),
    A(34852, 32),
    S(34855, 2),
    U(34856, 128),
    U(36864, 5),
    A(36867, 20),
    A(36868, 20),
    U(37121, 4),
    R(37122, 8),
    SR(37377, 8),
    R(37378, 8),
    SR(37379, 8),
    SR(37380, 8),
    R(37381, 8),
    R(37382, 8),
    S(37383, 2),
    S(37384, 2),
    S(37385, 2),
    R(37386, 8),
    locate(37500),
    U(37510, kAlloc),
    A(37520, 16),
    A(37521, 16),
    A(37522, 16),
    U(40960, 5),
    S(40961, 2),
    S(40962, 2),
    S(40963, 2),
    L(40962, 4),
    L(40963, 4),
    A(40964, 13),
    R(41483, 8),
    U(41484, 128),
    R(41486, 8),
    R(41487, 8),
    S(41488, 2),
    S(41492, 2),
    R(41493, 8),
    S(41495, 2),
    U(41728, 4),
    U(41729, 4),
    U(41730, 128),
    R(41731, 8),
    R(41732, 8),
    R(41733, 2),
    S(41985, 2),
    S(41986, 2),
    S(41987, 2),
    R(41988, 8),
    S(41990, 2),
    R(42240, 8),
    // the Interop directory
    enter(40965),
    A(1, 4),
    U(2, 4),
    S(4097, 2),
    S(4098, 2),
    leave(),
    leave(),
    // IFD1
    next(),
    S(256, 2),
    S(257, 2),
    L(256, 4),
    L(257, 4),
    S(258, 2),
    L(262, 2),
    S(273, 2),
    L(273, 4),
    S(274, 2),
    S(277, 2),
    S(278, 2),
    L(278, 4),
    S(279, 2),
    L(279, 4),
    S(284, 2),
    S(259, 2),
    R(282, 8),
    R(283, 8),
    S(296, 2),
    L(514, 4),
    L(513, 4),
    // IFD2
    next(),
    S(256, 2),
    S(257, 2),
    S(258, 2),
    S(259, 2),
    S(262, 2),
    L(273, 4),
    S(277, 2),
    S(278, 2),
    L(279, 4),
    S(284, 2),
    L(50649, 4),
    // IFD3
    next(),
    S(259, 2),
    L(273, 4),
    L(279, 4),
    L(50648, 4),
    L(50656, 4),
    S(50752, 6),
    end(),
};

// In the order of kvParseMakerNoteReq.
constexpr Entry kMakerNote[kvParseMakerNoteCount] = {
    S(1, 92),         S(2, 8),        S(3, 8),          S(4, 66),         S(5, 12),
    A(6, 32),         A(7, 23),       L(8, 4),          A(9, 32),         S(15, kAlloc),
    L(12, 4),         S(17, 8),       L(16, 4),         S(19, 8),         L(21, 4),
    L(22, 4),         S(18, kAlloc),  S(25, 2),         L(128, 4),        L(129, 4),
    S(144, kAlloc),   S(145, kAlloc), S(146, kAlloc),   S(147, kAlloc),   U(148, kAlloc),
    S(160, kAlloc),   S(161, kAlloc), S(162, kAlloc),   S(163, kAlloc),   S(164, kAlloc),
    S(176, kAlloc),   S(177, kAlloc), S(178, kAlloc),   S(179, kAlloc),   S(174, kAlloc),
    S(180, kAlloc),   S(181, kAlloc), L(131, 4),        S(3, 8),          L(208, 4),
    S(170, kAlloc),   S(224, kAlloc), S(16385, kAlloc), S(16386, kAlloc), S(16387, kAlloc),
    S(16388, kAlloc), end(),
};

constexpr bool allocates(const Entry &e) { return e.kind == EXIF_REQ_VALUE && e.capacity == 0; }

template <size_t N> constexpr uint32_t valueBytes(const Entry (&table)[N]) {
    uint32_t n = 0;
    for (const Entry &e : table) n += e.kind == EXIF_REQ_VALUE ? e.capacity : 0;
    return n;
}
template <size_t N> constexpr uint32_t allocatedCount(const Entry (&table)[N]) {
    uint32_t n = 0;
    for (const Entry &e : table) n += allocates(e) ? 1 : 0;
    return n;
}

static_assert(valueBytes(kMain) + allocatedCount(kMain) * sizeof(void *) ==
                      kvParseExifMainAreaSize &&
                  allocatedCount(kMain) == kvParseExifMainAllocated,
              "the main area holds every value");
static_assert(valueBytes(kMakerNote) + allocatedCount(kMakerNote) * sizeof(void *) ==
                      kvParseMakerNoteAreaSize &&
                  allocatedCount(kMakerNote) == kvParseMakerNoteAllocated,
              "the maker-note area holds every value");

// The names follow the tables.
static_assert(kMain[EM_MAKE].tag == 271 && kMain[EM_ENTER_EXIF].tag == 34665 &&
                  kMain[EM_MAKER_NOTE].kind == EXIF_REQ_LOCATE &&
                  kMain[EM_TAG_41733].tag == 41733 && kMain[EM_GAMMA].tag == 42240 &&
                  kMain[EM_ENTER_INTEROP].tag == 40965 &&
                  kMain[EM_LEAVE_EXIF].kind == EXIF_REQ_LEAVE &&
                  kMain[EM_NEXT_IFD1].kind == EXIF_REQ_NEXT_IFD &&
                  kMain[EM1_PHOTOMETRIC_L].tag == 262 && kMain[EM1_JPEG_OFFSET].tag == 513 &&
                  kMain[EM_NEXT_IFD2].kind == EXIF_REQ_NEXT_IFD && kMain[EM2_KIND].tag == 50649 &&
                  kMain[EM_NEXT_IFD3].kind == EXIF_REQ_NEXT_IFD && kMain[EM3_SLICES].tag == 50752 &&
                  kMain[EM_END].kind == EXIF_REQ_END,
              "the main table follows kvParseExifMainReq");
static_assert(kMakerNote[MN_000F].tag == 15 && kMakerNote[MN_0012].tag == 18 &&
                  kMakerNote[MN_0094].tag == 148 && kMakerNote[MN_00B5].tag == 181 &&
                  kMakerNote[MN_0003_AGAIN].tag == 3 && kMakerNote[MN_4004].tag == 16388 &&
                  kMakerNote[MN_END].kind == EXIF_REQ_END,
              "the maker-note table follows kvParseMakerNoteReq");

// The walker stores the address of a block it allocates through the slot
// dest points at: the slots come first in the area, pointer-aligned, then
// the values.
template <size_t N>
void build(const Entry (&table)[N], kvlExifRequest *list, uint8_t *area, uint32_t areaSize) {
    std::memset(area, 0, areaSize);
    uint32_t slot = 0;
    uint32_t at = allocatedCount(table) * static_cast<uint32_t>(sizeof(void *));
    for (size_t i = 0; i < N; ++i) {
        const Entry &e = table[i];
        kvlExifRequest &r = list[i];
        r = kvlExifRequest{};
        r.kind = e.kind;
        r.tag = e.tag;
        r.type = e.type;
        if (e.kind != EXIF_REQ_VALUE) continue;
        r.size = e.capacity;
        if (allocates(e)) {
            r.dest = reinterpret_cast<uintptr_t>(area + slot);
            slot += static_cast<uint32_t>(sizeof(void *));
        } else {
            r.dest = reinterpret_cast<uintptr_t>(area + at);
            at += e.capacity;
        }
    }
}

template <size_t N> void freeValues(const Entry (&table)[N], kvlExifRequest *list) {
    for (size_t i = 0; i < N; ++i) {
        if (!allocates(table[i]) || list[i].dest == 0) continue;
        auto *slot = reinterpret_cast<uint8_t *>(list[i].dest);
        void *block;
        std::memcpy(&block, slot, sizeof block);
        kvlFree(block);
        block = nullptr;
        std::memcpy(slot, &block, sizeof block);
    }
}

} // namespace

uint16_t kvParseExifMainTag(uint16_t index) {
    return index < kvParseExifMainCount ? kMain[index].tag : 0;
}

uint16_t kvParseMakerNoteTag(uint16_t index) {
    return index < kvParseMakerNoteCount ? kMakerNote[index].tag : 0;
}

void kvParseInitExifMainList(kvlExifRequest *list, uint8_t *area) {
    build(kMain, list, area, kvParseExifMainAreaSize);
}

void kvParseInitMakerNoteList(kvlExifRequest *list, uint8_t *area) {
    build(kMakerNote, list, area, kvParseMakerNoteAreaSize);
}

void kvParseFreeExifMainValues(kvlExifRequest *list) { freeValues(kMain, list); }

void kvParseFreeMakerNoteValues(kvlExifRequest *list) { freeValues(kMakerNote, list); }

} // namespace kv::parse
