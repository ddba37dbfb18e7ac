/*
 * Finds the heap of property records in a file and copies the records a layout asks for into the
 * caller's property block. The path starts at the file's last four bytes, which lead to the root
 * table; one of its entries gives the extent of the properties heap, which is read whole into
 * memory. From there a handle carries the heap's address, length and byte order, and each slot of
 * the layout starts its own depth-first search of that memory. ReadPropertyBlock opens the stream
 * before this and closes it after, while ReadTrwImageProps expects it open already. The debug hook
 * is the one piece of state shared between calls.
 */
#include "older/trwProperties.h"

#include "older/sensorInfo.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"
#include "support/source.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace kv::img::older {

namespace {

constexpr uint32_t kHeaderSize = 26;
constexpr uint32_t kTrailerSize = 4;
// An entry is a two-byte tag and eight more bytes: the value itself, or a four-byte length at 2
// and a four-byte offset at 6.
constexpr uint32_t kEntrySize = 10;
constexpr uint16_t kPropertiesHeapTag = 0x300A;
// A root table of this many bytes or more is refused.
constexpr uint64_t kRootTableLimit = 32768;

// The type bits lie inside this mask, so two tags match only if their types agree too; only the
// inline bit and the top bit are ignored. A search for 0x1012 thus also finds an entry tagged
// 0x5012.
constexpr uint16_t kTagMask = 0x3FFF;
constexpr uint16_t kInline = 0x4000;
constexpr uint16_t kTypeMask = 0x3800;
constexpr uint16_t kTypeU16 = 0x1000;
constexpr uint16_t kTypeU32 = 0x1800;
constexpr uint16_t kTypeHeap = 0x2800;
constexpr uint16_t kTypeHeap2 = 0x3000;

// Atomic because the hook may be set on one thread while another reports. Users load it once into
// a local, so that the pointer they test is the one they call.
std::atomic<DebugHook> debugHook{nullptr};

// An inline entry has no extent to descend into, so it is no nested heap whatever its type bits
// say. 0x300A has type 0x3000 and no inline bit, so it is one.
bool isNestedHeap(uint16_t tag) {
    const uint16_t type = tag & kTypeMask;
    return (tag & kInline) == 0 && (type == kTypeHeap || type == kTypeHeap2);
}

// One level of a heap whose table has been checked: the data area lies in
// front of the table, the table (count word and entries) in front of the
// trailer, all inside the level's bytes.
struct Level {
    ByteView bytes;
    uint32_t dataLength = 0; // where the table starts
    uint16_t count = 0;
};

bool openLevel(ByteView bytes, Level *level) {
    // The order of the checks matters: this one keeps the subtractions below from wrapping, and
    // the next ensures that the count word can be read. The smallest level accepted has six bytes,
    // with its table at 0 and no entries.
    if (bytes.size() < kTrailerSize + 2) return false;
    const uint32_t table = *bytes.u32(bytes.size() - kTrailerSize);
    if (table > bytes.size() - kTrailerSize - 2) return false;
    const uint16_t count = *bytes.u16(table);
    // Summed in 64 bits, since a table offset near the 32-bit limit could wrap. In a level of 30
    // bytes with its table at 14, one entry ends at 26, just where the trailer starts; two would
    // end at 36 and are refused.
    if (uint64_t{table} + 2 + uint64_t{kEntrySize} * count > bytes.size() - kTrailerSize)
        return false;
    *level = Level{bytes, table, count};
    return true;
}

// Needs i below the level's count: openLevel has checked the table only that far.
ByteView entryOf(const Level &level, uint32_t i) {
    return level.bytes.sub(uint64_t{level.dataLength} + 2 + uint64_t{kEntrySize} * i, kEntrySize);
}

// The value bytes of an entry: its own eight bytes, or its extent of the
// data area; absent when the extent does not lie inside the data area.
ByteView valueOf(const Level &level, ByteView entry) {
    const uint16_t tag = *entry.u16(0);
    if ((tag & kInline) != 0) return entry.sub(2, 8);
    const uint32_t length = *entry.u32(2);
    const uint32_t offset = *entry.u32(6);
    // Cutting to the data area first keeps a value out of the table and the trailer. It also makes
    // a nested heap at least six bytes shorter than its parent. Offsets count from the level's own
    // first byte, so a nested heap's entries are relative to that heap.
    return level.bytes.sub(0, level.dataLength).sub(offset, length);
}

// Copies a value into at most slotSize bytes of the destination, words
// turned into host order by the tag's type; a nested heap's tag stores -1.
void copyValue(uint16_t tag, ByteView value, uint8_t *destination, uint32_t slotSize) {
    const MutableByteView out = mutableViewOf(destination, slotSize, hostByteOrder);
    switch (tag & kTypeMask) {
    case kTypeU16:
        // The copying happens in the condition, which ends the loop when the value runs out or the
        // slot takes no more. An inline value of eight bytes thus gives a four-byte slot its first
        // two words. An odd last byte is dropped, and slot bytes beyond a short value keep what
        // they held.
        for (uint32_t i = 0; i + 2 <= value.size() && out.putU16(i, *value.u16(i)); i += 2) {
        }
        return;
    case kTypeU32:
        for (uint32_t i = 0; i + 4 <= value.size() && out.putU32(i, *value.u32(i)); i += 4) {
        }
        return;
    case kTypeHeap:
    case kTypeHeap2: {
        // Only entries with the inline bit come here, as search descends into the other heap
        // types. All four bytes are 0xFF, so a slot shorter than four still gets a run of ones in
        // any byte order.
        uint8_t minusOne[4];
        kvlPutU32(minusOne, 0xFFFFFFFFu);
        out.copyFrom(0, minusOne, slotSize < 4 ? slotSize : 4);
        return;
    }
    default:
        // Other types are copied as bytes, with no change of order, and cut to the slot.
        out.copyFrom(0, value.data(), value.size() < slotSize ? value.size() : slotSize);
        return;
    }
}

// Depth-first search of one level in table order. A nested heap is
// searched in place of being compared; one that is damaged, does not lie
// inside its parent's data area or lies too deep is passed over, as is a
// matching record whose value lies outside the data area.
bool search(ByteView bytes, uint16_t tag, uint8_t *destination, uint32_t slotSize, int depth) {
    Level level;
    if (!openLevel(bytes, &level)) return false;
    for (uint32_t i = 0; i < level.count; ++i) {
        const ByteView entry = entryOf(level, i);
        const uint16_t entryTag = *entry.u16(0);
        const ByteView value = valueOf(level, entry);
        if (isNestedHeap(entryTag)) {
            // The root is depth 0, so at most kMaxNesting levels are open at once, which bounds
            // the recursion. A match inside a nested heap wins over a later one in this level,
            // because the first hit ends the whole search.
            if (value.present() && depth + 1 < kMaxNesting &&
                search(value, tag, destination, slotSize, depth + 1))
                return true;
            continue;
        }
        if ((entryTag & kTagMask) != (tag & kTagMask) || !value.present()) continue;
        // The destination is written only here, so a search that finds nothing leaves it
        // untouched.
        copyValue(entryTag, value, destination, slotSize);
        return true;
    }
    return false;
}

// The reader's status for a status of the stream wrapper: the host's own
// error, 167 for a read that delivered nothing before the bytes the file's
// size promises, damage for a position the stream's signed seek cannot
// reach.
Status statusOf(kv::Status s) {
    if (s.ok()) return status::Ok;
    // A host error takes precedence over the wrapper's own code, so the caller sees the host's
    // number unchanged.
    if (s.hostError() != 0) return Status::passOn(s.hostError());
    if (s.code() == kv::Code::STREAM_READ_ERROR) return status::ShortRead;
    return status::FileCorrupt;
}

Status readAt(Source &source, uint64_t position, void *buffer, uint32_t n) {
    // The code handed over here is the one statusOf turns into ShortRead; the two must stay the
    // same.
    return statusOf(source.readAt(position, buffer, n, kv::Code::STREAM_READ_ERROR));
}

} // namespace

// Gives an empty view when the block has no layout or no bytes, or when the layout lacks the tag.
ByteView propertySlot(ConstPropertyBlockRef block, uint16_t tag) {
    if (block.layout == nullptr || block.bytes == nullptr) return {};
    const PropertySlot *s = block.layout->find(tag);
    if (s == nullptr) return {};
    return viewOf(block.bytes, block.layout->blockSize, hostByteOrder).sub(s->offset, s->size);
}

MutableByteView propertySlot(PropertyBlockRef block, uint16_t tag) {
    if (block.layout == nullptr || block.bytes == nullptr) return {};
    const PropertySlot *s = block.layout->find(tag);
    if (s == nullptr) return {};
    return mutableViewOf(block.bytes, block.layout->blockSize, hostByteOrder)
        .sub(s->offset, s->size);
}

void setDebugHook(DebugHook hook) { debugHook.store(hook); }

void complibReportError(const char *caption, uint16_t level, const char *text) {
    static const char *const kLevels[] = {"TRACE", "WARNING", "ERROR", "FATAL"};
    // Longer reports are cut to this buffer, losing their line end. The hook gets a pointer into
    // this frame, so it must copy any text it wants to keep.
    char composed[kReportLimit];
    if (level < 4)
        std::snprintf(composed, sizeof composed, "%s %s: %s\n", kLevels[level], caption, text);
    else
        std::snprintf(composed, sizeof composed, "%s: %s\n", caption, text);
    if (const DebugHook hook = debugHook.load()) hook(composed);
}

uint16_t complibReadU16(uint32_t bigEndian, const uint8_t *bytes) {
    return kvlGetU16Order(bytes, bigEndian != 0);
}

uint32_t complibReadU32(uint32_t bigEndian, const uint8_t *bytes) {
    return kvlGetU32Order(bytes, bigEndian != 0);
}

// The heap is neither copied nor checked here: the handle keeps the caller's pointer, so the bytes
// must outlive it.
trwKvPropsHandle *trwKvPropsProlog(uint32_t bigEndian, const uint8_t *heap, uint32_t length) {
    auto *handle = new (std::nothrow)
        trwKvPropsHandle{kPropsHandleMagic, kPropsHandleSize, bigEndian, heap, length};
    if (handle == nullptr)
        complibReportError("COMPL", 2, "::trwKvPropsProlog:complibAllocMemory () failed.");
    return handle;
}

void trwKvPropsEpilog(trwKvPropsHandle *handle) { delete handle; }

trwKvPropsHandle *trwKvCheckProps(trwKvPropsHandle *handle) {
    if (handle == nullptr) return nullptr;
    return handle->magic == kPropsHandleMagic && handle->size == kPropsHandleSize ? handle
                                                                                  : nullptr;
}

// On success the handle is freed and must not be used again; the heap's bytes stay the caller's.
Status trwKvCloseImageProps(trwKvPropsHandle *handle) {
    if (trwKvCheckProps(handle) == nullptr) return status::ReaderBadHandle;
    handle->magic = 0;
    trwKvPropsEpilog(handle);
    return status::Ok;
}

Status trwKvReadOpenImagePropsFromMemory(const uint8_t *heap, uint32_t bigEndian, uint32_t length,
                                         trwKvPropsHandle **out) {
    // Past this check *out is always written, with null when no handle could be made.
    if (out == nullptr) return status::ReaderBadHandle;
    *out = trwKvPropsProlog(bigEndian, heap, length);
    if (*out == nullptr) {
        complibReportError("COMPL", 2,
                           "trwKvReadOpenImagePropsFromMemory:trwKvPropsProlog () failed. "
                           "[COMPLIB_STG_E_INSUFFICIENTMEMORY]");
        return status::ReaderNoMemory;
    }
    return status::Ok;
}

Status trwKvGetPropData(trwKvPropsHandle *handle, uint16_t tag, void *destination,
                        uint32_t slotSize) {
    if (trwKvCheckProps(handle) == nullptr || destination == nullptr)
        return status::ReaderBadHandle;
    const ByteView heap(handle->heap, handle->length, byteOrderOf(handle->bigEndian != 0));
    // A heap whose own table fails its checks answers ReaderNotFound, just as a missing tag does.
    return search(heap, tag, static_cast<uint8_t *>(destination), slotSize, 0)
               ? status::Ok
               : status::ReaderNotFound;
}

// On success the caller owns heap->bytes and frees them with kvlFree. On failure *heap is left as
// it was and nothing remains to be freed.
Status ReadTrwImageProps(kvlStream *stream, TrwHeap *heap) {
    Source source(stream, 0);
    uint32_t size = 0;
    Status err = statusOf(source.size(&size));
    if (!err.ok()) return err;
    const uint64_t fileSize = size;
    if (fileSize < kHeaderSize) return status::FileCorrupt;

    uint8_t header[kHeaderSize];
    if (!(err = readAt(source, 0, header, kHeaderSize)).ok()) return err;
    bool bigEndian;
    if (header[0] == 'M' && header[1] == 'M')
        bigEndian = true;
    else if (header[0] == 'I' && header[1] == 'I')
        bigEndian = false;
    else
        return status::FileCorrupt;
    const uint64_t headerLength = kvlGetU32Order(header + 2, bigEndian);
    if (headerLength < kHeaderSize || headerLength > fileSize) return status::FileCorrupt;
    const uint64_t heapLength = fileSize - headerLength;
    // With this, the subtractions below cannot wrap. In a file of 1000 bytes with a header of 26,
    // the heap has 974 bytes and its table may start at 968 at most: the count word then fills
    // file bytes 994 and 995, right before the trailer.
    if (heapLength < kTrailerSize + 2) return status::FileCorrupt;

    uint8_t word[kTrailerSize];
    if (!(err = readAt(source, fileSize - kTrailerSize, word, kTrailerSize)).ok()) return err;
    const uint64_t tableOffset = kvlGetU32Order(word, bigEndian);
    if (tableOffset > heapLength - kTrailerSize - 2) return status::FileCorrupt;
    if (!(err = readAt(source, headerLength + tableOffset, word, 2)).ok()) return err;
    const uint64_t tableSize = uint64_t{kEntrySize} * kvlGetU16Order(word, bigEndian) + 2;
    // Checked before the allocation, so the size asked for stays small: 3276 entries make 32762
    // bytes and pass, 3277 make 32772 and are refused.
    if (tableSize >= kRootTableLimit) return status::FileTableTooLarge;
    if (tableOffset + tableSize > heapLength - kTrailerSize) return status::FileCorrupt;

    auto *table = static_cast<uint8_t *>(kvlAllocUninit(static_cast<uint32_t>(tableSize)));
    if (table == nullptr) return status::FileNoMemory;
    err = readAt(source, headerLength + tableOffset, table, static_cast<uint32_t>(tableSize));
    if (!err.ok()) {
        (void)kvlFree(table);
        return err;
    }
    // The view begins at the table itself, hence a dataLength of 0. That suits entryOf but leaves
    // valueOf no data area, so the loop reads length and offset straight from the entry.
    const Level root{ByteView(table, static_cast<uint32_t>(tableSize), byteOrderOf(bigEndian)), 0,
                     static_cast<uint16_t>((tableSize - 2) / kEntrySize)};
    bool found = false;
    uint32_t offset = 0, length = 0;
    for (uint32_t i = 0; i < root.count && !found; ++i) {
        const ByteView entry = entryOf(root, i);
        const uint16_t tag = *entry.u16(0);
        // The first entry that matches is taken, and later ones with the same tag are not looked
        // at.
        if ((tag & kTagMask) != kPropertiesHeapTag || (tag & kInline) != 0) continue;
        found = true;
        length = *entry.u32(2);
        offset = *entry.u32(6);
    }
    (void)kvlFree(table);
    // The properties heap lies inside the root's data area.
    if (!found || uint64_t{offset} + length > tableOffset) return status::FileCorrupt;

    // The extent ends at or before the table, so it lies within the file, and its file position
    // fits the 32 bits it is stored in.
    auto *bytes = static_cast<uint8_t *>(kvlAllocUninit(length));
    if (bytes == nullptr) return status::FileNoMemory;
    if (!(err = readAt(source, headerLength + offset, bytes, length)).ok()) {
        (void)kvlFree(bytes);
        return err;
    }
    *heap = TrwHeap{length, bigEndian, static_cast<uint32_t>(headerLength + offset), bytes};
    return status::Ok;
}

Status FillPropertyBlock(const TrwHeap &heap, PropertyBlockRef block) {
    if (block.layout == nullptr || block.bytes == nullptr) return status::MissingCallback;
    trwKvPropsHandle *handle = nullptr;
    const Status opened =
        trwKvReadOpenImagePropsFromMemory(heap.bytes, heap.bigEndian ? 1 : 0, heap.length, &handle);
    if (opened != status::Ok) {
        char text[64];
        std::snprintf(text, sizeof text, "ERROR:trwKvReadOpenImageProps () failed. [%08X]\n",
                      static_cast<unsigned>(opened.number()));
        if (const DebugHook hook = debugHook.load()) hook(text);
        // A reader that got no memory for its handle is no damage in the file.
        return opened == status::ReaderNoMemory ? status::FileNoMemory : status::FileCorrupt;
    }
    for (const PropertySlot &s : *block.layout) {
        // The layout's slots must lie inside the block, as nothing checks them here. Slots filled
        // before a failure stay filled.
        const Status got = trwKvGetPropData(handle, s.tag, block.bytes + s.offset, s.size);
        // The slot keeps what the caller put there, so defaults for optional records must be set
        // beforehand.
        if (got == status::ReaderNotFound && s.optional) continue;
        if (got != status::Ok) {
            (void)trwKvCloseImageProps(handle);
            return status::FileCorrupt;
        }
    }
    if (trwKvCloseImageProps(handle) != status::Ok) return status::FileCorrupt;
    // The geometry trusts the sensor record from here on.
    if (!sensorInfoUsable(sensorInfoFrom(propertySlot(block, kSensorInfoTag))))
        return status::FileCorrupt;
    return status::Ok;
}

Status ReadPropertyBlock(PropertyBlockRef block, kvlStream *stream) {
    if (block.layout == nullptr || block.bytes == nullptr || stream == nullptr ||
        stream->Read == nullptr || stream->Seek == nullptr || stream->Tell == nullptr)
        return status::MissingCallback;
    // This Source opens and closes the stream; ReadTrwImageProps makes another over the same
    // stream just to read.
    Source source(stream, 0);
    if (const Status err = statusOf(source.open(KVL_OPEN_READ)); !err.ok()) return err;
    TrwHeap heap;
    Status result = ReadTrwImageProps(stream, &heap);
    if (result == status::Ok) {
        result = FillPropertyBlock(heap, block);
        (void)kvlFree(heap.bytes);
    }
    // Closed whether or not the read succeeded. An earlier failure is the one reported; a failed
    // close alone still fails the call, though the block is filled by then.
    const Status closed = statusOf(source.close());
    return result != status::Ok ? result : closed;
}

} // namespace kv::img::older
