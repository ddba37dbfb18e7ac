/*
 * Turns the two macro lists of the header into constant tables and, from them, prepares the
 * request arrays that a directory walk fills in. Building zeroes the data area and gives each
 * value request an address inside it: a pointer slot at the front when the walker is to allocate,
 * or a stretch of bytes behind the slots when the capacity is fixed. After a walk, the free
 * functions use the same table to find the slots and release their blocks, so a list must be built
 * and freed with the same table.
 */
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

// Short names matching the kind column of the macro lists, which could not expand here without
// them.
constexpr uint16_t Value = EXIF_REQ_VALUE, Locate = EXIF_REQ_LOCATE, Enter = EXIF_REQ_ENTER,
                   Leave = EXIF_REQ_LEAVE, Next = EXIF_REQ_NEXT_IFD, End = EXIF_REQ_END;

#define KV_PARSE_EXIF_REQUEST_ENTRY(name, kind, tag, type, capacity) {kind, tag, type, capacity},
// Expanded from the same macro as the enum of indices, so entry i of the table is the request that
// enumerator i names.
constexpr Entry kMain[kvParseExifMainCount] = {
    KV_PARSE_EXIF_MAIN_REQUESTS(KV_PARSE_EXIF_REQUEST_ENTRY)};
constexpr Entry kMakerNote[kvParseMakerNoteCount] = {
    KV_PARSE_MAKER_NOTE_REQUESTS(KV_PARSE_EXIF_REQUEST_ENTRY)};
#undef KV_PARSE_EXIF_REQUEST_ENTRY

constexpr bool allocates(const Entry &e) { return e.kind == EXIF_REQ_VALUE && e.capacity == 0; }

// Adds up the fixed capacities; entries the walker allocates contribute 0 here and are counted by
// allocatedCount instead.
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

// The header states the area sizes as plain numbers. Changing a capacity in a macro list without
// adjusting them stops the build here, before build() could run past the area.
static_assert(valueBytes(kMain) + allocatedCount(kMain) * sizeof(void *) ==
                      kvParseExifMainAreaSize &&
                  allocatedCount(kMain) == kvParseExifMainAllocated,
              "the main area holds every value");
static_assert(valueBytes(kMakerNote) + allocatedCount(kMakerNote) * sizeof(void *) ==
                      kvParseMakerNoteAreaSize &&
                  allocatedCount(kMakerNote) == kvParseMakerNoteAllocated,
              "the maker-note area holds every value");

// The walker stores the address of a block it allocates through the slot
// dest points at: the slots come first in the area, pointer-aligned, then
// the values.
template <size_t N>
void build(const Entry (&table)[N], kvlExifRequest *list, uint8_t *area, uint32_t areaSize) {
    std::memset(area, 0, areaSize);
    uint32_t slot = 0;
    // Fixed values start behind the last pointer slot: with three slots of 8 bytes, at offset 24.
    uint32_t at = allocatedCount(table) * static_cast<uint32_t>(sizeof(void *));
    for (size_t i = 0; i < N; ++i) {
        const Entry &e = table[i];
        kvlExifRequest &r = list[i];
        r = kvlExifRequest{};
        r.kind = e.kind;
        r.tag = e.tag;
        r.type = e.type;
        // Enter, Leave, Next, Locate and End entries keep a dest of 0 and use no room in the area.
        if (e.kind != EXIF_REQ_VALUE) continue;
        r.size = e.capacity;
        if (allocates(e)) {
            r.dest = reinterpret_cast<uintptr_t>(area + slot);
            slot += static_cast<uint32_t>(sizeof(void *));
        } else {
            r.dest = reinterpret_cast<uintptr_t>(area + at);
            // Values are packed without padding, so one that follows an odd capacity can lie at an
            // odd address.
            at += e.capacity;
        }
    }
}

template <size_t N> void freeValues(const Entry (&table)[N], kvlExifRequest *list) {
    for (size_t i = 0; i < N; ++i) {
        // Which entries own a block is decided by the constant table, not by the list; a dest of 0
        // means there is no slot to look in.
        if (!allocates(table[i]) || list[i].dest == 0) continue;
        auto *slot = reinterpret_cast<uint8_t *>(list[i].dest);
        void *block;
        std::memcpy(&block, slot, sizeof block);
        kvlFree(block);
        // The slot is cleared, so a second call does not find the freed block again.
        block = nullptr;
        std::memcpy(slot, &block, sizeof block);
    }
}

} // namespace

void kvParseInitExifMainList(kvlExifRequest *list, uint8_t *area) {
    build(kMain, list, area, kvParseExifMainAreaSize);
}

void kvParseInitMakerNoteList(kvlExifRequest *list, uint8_t *area) {
    build(kMakerNote, list, area, kvParseMakerNoteAreaSize);
}

void kvParseFreeExifMainValues(kvlExifRequest *list) { freeValues(kMain, list); }

void kvParseFreeMakerNoteValues(kvlExifRequest *list) { freeValues(kMakerNote, list); }

} // namespace kv::parse
