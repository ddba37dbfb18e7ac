// TRW property reading of the older engines: the image-properties heap
// (record 0x300A of a TRW file's root table) is loaded into memory and the
// records an engine names in its slot table are copied by tag into the
// fixed slots of its engine record, the property block, which the rest of
// the engine reads (JC1's is the 4796-byte block of JC1/jc1Properties.h).
//
// The container is read as the kit's heap format has it: a 26-byte header
// ("II" or "MM", u32 header length), the heap from the header's end to the
// end of the file, its root table found through the file's last four bytes;
// a table is a u16 count and 10-byte entries {u16 tag, u32 length, u32
// offset}. Tag bit 14 set: the value is the entry's own eight bytes; clear:
// it lies in the data area in front of the table. Tag bits 11 to 13 give the
// type: bytes, text, u16 words, u32 words, a structure (copied as stored),
// two kinds of nested heap (0x2800, 0x3000, each with its own table and
// trailer) and another kind copied as stored. A record is identified by
// tag & 0x3FFF, so the storage bits take no part in a match.
//
// The file is hostile: every offset, length and count is checked in 64 bits
// against the heap that holds it and the bytes really read. A damaged level
// or a value outside its level's data area counts as absent; nested heaps
// are searched at most kMaxNesting deep and each lies strictly inside its
// parent. Nothing is ever read outside the heap in memory.
#ifndef KV_IMG_OLDER_TRW_PROPERTIES_H
#define KV_IMG_OLDER_TRW_PROPERTIES_H

#include "records/engineStatus.h"
#include "support/byteView.h"

#include <array>
#include <cstddef>

namespace kv::img::older {

// One slot of a property block: the record's tag, where its value goes and
// how many bytes it may take. An optional record that the file lacks leaves
// its slot zero; a required one fails the fill.
struct PropertySlot {
    uint16_t tag;
    uint16_t offset;
    uint16_t size;
    bool optional = false;
};

// Whether the slots fill a block of blockSize bytes in table order, without
// gap or overlap.
template <size_t N>
constexpr bool slotsTileTheBlock(const std::array<PropertySlot, N> &slots, uint32_t blockSize) {
    uint32_t next = 0;
    for (const PropertySlot &s : slots) {
        if (s.offset != next) return false;
        next += s.size;
    }
    return next == blockSize;
}

// An engine's property block: its slot table and its size.
struct PropertyLayout {
    const PropertySlot *slots = nullptr;
    size_t count = 0;
    uint32_t blockSize = 0;

    template <size_t N>
    constexpr PropertyLayout(const std::array<PropertySlot, N> &table, uint32_t size)
        : slots(table.data()), count(N), blockSize(size) {}
    constexpr const PropertySlot *begin() const { return slots; }
    constexpr const PropertySlot *end() const { return slots + count; }
    // The slot of a tag, or null.
    constexpr const PropertySlot *find(uint16_t tag) const {
        for (const PropertySlot &s : *this)
            if (s.tag == tag) return &s;
        return nullptr;
    }
};

// A property block in memory seen through its layout; what the shared
// geometry, decoder and stages read, whichever engine's block it is.
struct PropertyBlockRef {
    const PropertyLayout *layout = nullptr;
    uint8_t *bytes = nullptr;
};
struct ConstPropertyBlockRef {
    const PropertyLayout *layout = nullptr;
    const uint8_t *bytes = nullptr;
    ConstPropertyBlockRef() = default;
    ConstPropertyBlockRef(const PropertyLayout *l, const uint8_t *b) : layout(l), bytes(b) {}
    ConstPropertyBlockRef(PropertyBlockRef r) : layout(r.layout), bytes(r.bytes) {}
};

// The block of a layout: zero-filled bytes, the records in host order. A
// layout whose slots do not tile its block does not compile.
template <const PropertyLayout &Layout> struct PropertyBlockOf {
    static constexpr const PropertyLayout &layout = Layout;
    uint8_t bytes[Layout.blockSize] = {};

    operator PropertyBlockRef() { return {&Layout, bytes}; }
    operator ConstPropertyBlockRef() const { return {&Layout, bytes}; }
};

// The slot of a tag as a view of the block's bytes; empty for a tag the
// layout does not hold.
ByteView propertySlot(ConstPropertyBlockRef block, uint16_t tag);
MutableByteView propertySlot(PropertyBlockRef block, uint16_t tag);
template <const PropertyLayout &L>
ByteView propertySlot(const PropertyBlockOf<L> &block, uint16_t tag) {
    return propertySlot(ConstPropertyBlockRef(block), tag);
}
template <const PropertyLayout &L>
MutableByteView propertySlot(PropertyBlockOf<L> &block, uint16_t tag) {
    return propertySlot(PropertyBlockRef(block), tag);
}

// The image-properties heap of a file in memory.
struct TrwHeap {
    uint32_t length = 0;
    bool bigEndian = false;
    uint32_t fileOffset = 0;
    uint8_t *bytes = nullptr; // an SDK block the caller frees (kvlFree)
};

// Deepest nesting of heaps a lookup descends into.
constexpr int kMaxNesting = 32;

// ---- The property reader ----

// A reader handle on one heap in memory. It is accepted only while both
// its magic and its size word hold their values.
struct trwKvPropsHandle {
    uint32_t magic;
    uint32_t size; // kPropsHandleSize: a tag word, not the record's size in memory
    uint32_t bigEndian;
    const uint8_t *heap;
    uint32_t length;
};
constexpr uint32_t kPropsHandleMagic = 0xBAB0ACBBu;
constexpr uint32_t kPropsHandleSize = 20;

// Where the reader's failure texts go: nowhere until a hook is set. The
// text is at most kReportLimit - 1 characters and ends with a newline.
using DebugHook = void (*)(const char *text);
void setDebugHook(DebugHook hook);
constexpr size_t kReportLimit = 384;
// Composes "<LEVEL> <caption>: <text>\n" (levels 0 to 3: TRACE, WARNING,
// ERROR, FATAL) or "<caption>: <text>\n", cut to kReportLimit bytes with
// its NUL, and hands it to the hook.
void complibReportError(const char *caption, uint16_t level, const char *text);

uint16_t complibReadU16(uint32_t bigEndian, const uint8_t *bytes);
uint32_t complibReadU32(uint32_t bigEndian, const uint8_t *bytes);

trwKvPropsHandle *trwKvPropsProlog(uint32_t bigEndian, const uint8_t *heap, uint32_t length);
void trwKvPropsEpilog(trwKvPropsHandle *handle);
// The handle when it is null or valid, else null.
trwKvPropsHandle *trwKvCheckProps(trwKvPropsHandle *handle);
Status trwKvCloseImageProps(trwKvPropsHandle *handle);
Status trwKvReadOpenImagePropsFromMemory(const uint8_t *heap, uint32_t bigEndian, uint32_t length,
                                         trwKvPropsHandle **out);
// Finds the first record with the tag, depth first in table order, and
// copies its value into at most slotSize bytes of the destination.
Status trwKvGetPropData(trwKvPropsHandle *handle, uint16_t tag, void *destination,
                        uint32_t slotSize);

// ---- Reading a file ----

// Loads the image-properties heap of the open stream into heap.bytes.
Status ReadTrwImageProps(kvlStream *stream, TrwHeap *heap);
// Copies the layout's records into the block in slot order; FileCorrupt
// when a required one is missing or the sensor-information record is not
// usable (sensorInfo.h). An optional record that is missing leaves its
// slot zero.
Status FillPropertyBlock(const TrwHeap &heap, PropertyBlockRef block);
// Opens the stream (mode 1), loads the heap, fills the block and closes the
// stream; the first error, else the close's.
Status ReadPropertyBlock(PropertyBlockRef block, kvlStream *stream);
} // namespace kv::img::older

#endif
