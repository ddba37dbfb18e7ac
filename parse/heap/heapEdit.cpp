// Editing side of the record-table engine: empty tables, entries and the
// allocation of data-area space and inline slots in a heap being built.
#include "heap/heapTable.h"
#include "heap/heapTableAccess.h"

namespace kv::parse {

namespace {

uint16_t tagAt(const kvlHeapTable *table, uint32_t index) {
    return kvlHeapEntryTagOf(kvlHeapEntryAt(table, index));
}

// An inline entry never counts as free data-area space, whatever its masked tag.
bool isFreeTag(uint16_t tag) {
    return (tag & KVL_HEAP_TAG_MASK) == KVL_HEAP_TAG_FREE && !kvlHeapIsInline(tag);
}

// Keeps the handle's hints true when entry `index` gets tag `tag`.
void noteTag(kvlHeapTable *table, uint32_t index, uint16_t tag) {
    // firstUnused starts its search at this hint, so a slot that becomes unused below it must pull
    // it down or it would be skipped.
    if ((tag & KVL_HEAP_TAG_MASK) == 0 && index < table->unusedFrom) table->unusedFrom = index;
    // Once tracking has ended the list is incomplete, so it is no longer maintained and
    // kvlHeapFindLargestFree scans the table instead.
    if (!table->freeTracked) return;
    int at = -1;
    for (int i = 0; i < table->freeCount; ++i)
        if (table->freeSlots[i] == index) at = i;
    if (at >= 0 && !isFreeTag(tag)) {
        // The last slot fills the gap: removing 4 from {4, 7} leaves {7}. The list is therefore
        // not kept in index order.
        table->freeSlots[at] = table->freeSlots[--table->freeCount];
    } else if (at < 0 && isFreeTag(tag)) {
        if (table->freeCount == 2)
            table->freeTracked = 0; // more than the hint holds: scan from now on
        else
            table->freeSlots[table->freeCount++] = static_cast<uint16_t>(index);
    }
}

// Writes a whole entry; an index beyond the table writes nothing.
void putEntry(kvlHeapTable *table, uint32_t index, uint16_t tag, uint32_t size, uint32_t offset) {
    const MutableByteView entry = kvlHeapEntryAt(table, index);
    // The tag write doubles as the bounds check, so a refused index also leaves the hints alone.
    if (!entry.putU16(kvlHeapEntryTag, tag)) return;
    entry.putU32(kvlHeapEntrySizeField, size);
    entry.putU32(kvlHeapEntryOffsetField, offset);
    noteTag(table, index, tag);
}

// First slot whose tag is 0 (an unused slot), or 0 when there is none.
uint16_t firstUnused(kvlHeapTable *table) {
    const uint16_t count = kvlHeapTableCount(table);
    // Slots count from 1, which leaves 0 free to mean none. The counter is 32 bits wide because a
    // 16-bit one would wrap at a count of 65535 and never end the loop.
    for (uint32_t i = table->unusedFrom > 1 ? table->unusedFrom : 1; i <= count; ++i) {
        if ((tagAt(table, i) & KVL_HEAP_TAG_MASK) != 0) continue;
        table->unusedFrom = i;
        return static_cast<uint16_t>(i);
    }
    // Past the last slot, so later searches end at once until noteTag lowers the hint.
    table->unusedFrom = uint32_t{count} + 1;
    return 0;
}

} // namespace

bool kvlHeapTableInit(MutableByteView area, uint16_t count, uint32_t dataLength,
                      kvlHeapTable *table) {
    const MutableByteView bytes = area.withOrder(ByteOrder::Little).sub(0, kvlHeapTableSize(count));
    // Storing the count also tests that the area can hold the table; on failure the handle is left
    // on an empty view.
    if (!bytes.putU16(0, count)) {
        *table = kvlHeapTableAt(MutableByteView(), dataLength);
        return false;
    }
    bytes.fill(2, uint64_t{kvlHeapEntrySize} * count, 0);
    *table = kvlHeapTableAt(bytes, dataLength);
    // The hints must be set before putEntry, which updates them through noteTag.
    table->unusedFrom = 1;
    table->freeTracked = 1;
    // The whole data area starts as one free record: dataLength 100 gives entry 1 size 100 at
    // offset 0. Without data, slot 1 stays unused like the rest.
    if (count > 0) putEntry(table, 1, dataLength > 0 ? KVL_HEAP_TAG_FREE : 0, dataLength, 0);
    return true;
}

void kvlHeapTableInit(uint8_t *area, uint16_t count, uint32_t dataLength, kvlHeapTable *table) {
    kvlHeapTableInit(mutableViewOf(area, kvlHeapTableSize(count)), count, dataLength, table);
}

void kvlHeapSetEntry(kvlHeapTable *table, uint16_t index, const kvlHeapEntryInfo *info) {
    const MutableByteView entry = kvlHeapEntryAt(table, index);
    const uint16_t storageClass = info->storageClass & KVL_HEAP_CLASS_MASK;
    const auto tag = static_cast<uint16_t>((info->tag & KVL_HEAP_TAG_MASK) | storageClass);
    if (!entry.putU16(kvlHeapEntryTag, tag)) return;
    noteTag(table, index, tag);
    // An inline entry keeps its value in the slot itself, so no size or offset is written over it.
    if (kvlHeapIsInline(storageClass)) return;
    entry.putU32(kvlHeapEntrySizeField, info->size);
    entry.putU32(kvlHeapEntryOffsetField, info->offset);
}

// Equal sizes go to the higher index, which makes the tracked list and the full scan agree
// whatever order the list is in. On NOT_FOUND the outputs are left unwritten.
Status kvlHeapFindLargestFree(const kvlHeapTable *table, uint16_t *index, kvlHeapEntryInfo *info) {
    uint16_t best = 0;
    kvlHeapEntryInfo bestInfo{};
    auto consider = [&](uint32_t i) {
        kvlHeapEntryInfo candidate;
        kvlHeapGetEntry(table, static_cast<uint16_t>(i), &candidate);
        if (best == 0 || candidate.size > bestInfo.size ||
            (candidate.size == bestInfo.size && i > best)) {
            best = static_cast<uint16_t>(i);
            bestInfo = candidate;
        }
    };
    if (table->freeTracked) {
        for (int k = 0; k < table->freeCount; ++k) consider(table->freeSlots[k]);
    } else {
        const uint16_t count = kvlHeapTableCount(table);
        for (uint32_t i = 1; i <= count; ++i)
            if (isFreeTag(tagAt(table, i))) consider(i);
    }
    if (best == 0) return Code::NOT_FOUND;
    *index = best;
    *info = bestInfo;
    return Code::OK;
}

// Takes space from the front of the largest free record. The slot handed out still carries the
// free tag, so the caller must retag it, as kvlHeapSetEntry does, before allocating again;
// otherwise the same space can be handed out twice.
Status kvlHeapAllocData(kvlHeapTable *table, uint32_t size, uint16_t *index,
                        kvlHeapEntryInfo *info) {
    uint16_t freeIndex;
    kvlHeapEntryInfo free;
    if (!kvlHeapFindLargestFree(table, &freeIndex, &free).ok()) {
        if (size > 0) return Code::NOT_FOUND;
        // An empty value needs no space, only a slot.
        const uint16_t unused = firstUnused(table);
        if (unused == 0) return Code::LENGTH_MISMATCH;
        putEntry(table, unused, KVL_HEAP_TAG_FREE, 0, 0);
        *index = unused;
        *info = kvlHeapEntryInfo{KVL_HEAP_TAG_FREE, 0, 0, 0};
        return Code::OK;
    }
    if (free.size < size) return Code::NOT_FOUND;
    if (kvlHeapIsInline(free.storageClass)) return Code::OUT_OF_RANGE;
    if (free.size > size) {
        // The slot for the remainder is found before anything is written, so a full table fails
        // with its entries unchanged.
        const uint16_t unused = firstUnused(table);
        if (unused == 0) return Code::LENGTH_MISMATCH;
        // Taking 30 bytes from a free record of 100 at offset 40 leaves this entry with 30 at 40
        // and gives the unused slot the other 70 at 70.
        putEntry(table, freeIndex, KVL_HEAP_TAG_FREE | free.storageClass, size, free.offset);
        putEntry(table, unused, KVL_HEAP_TAG_FREE, free.size - size, free.offset + size);
        free.size = size;
    }
    *index = freeIndex;
    *info = free;
    return Code::OK;
}

// The storage class in info is an input and must be inline; size and offset are filled in on
// success.
Status kvlHeapAllocInline(kvlHeapTable *table, uint32_t size, uint16_t *index,
                          kvlHeapEntryInfo *info) {
    if (!kvlHeapIsInline(info->storageClass)) return Code::OUT_OF_RANGE;
    if (size > 8) return Code::LENGTH_MISMATCH;
    const uint16_t unused = firstUnused(table);
    uint16_t freeIndex = 0;
    kvlHeapEntryInfo free{};
    const bool haveFree = kvlHeapFindLargestFree(table, &freeIndex, &free).ok();

    uint16_t slot;
    if (unused != 0 && haveFree) {
        // The free record moves to the unused slot and the value takes its place.
        const ByteView freeEntry = kvlHeapEntryAt(table, freeIndex);
        // A raw copy bypasses putEntry, so the hints have to be told of the new free slot
        // separately.
        kvlHeapEntryAt(table, unused).copyFrom(0, freeEntry.data(), freeEntry.size());
        noteTag(table, unused, tagAt(table, unused));
        slot = freeIndex;
    } else if (unused != 0) {
        // No free record exists to move, so the unused slot is taken directly.
        slot = unused;
    } else if (haveFree && free.size == 0) {
        // An empty free record owns no data space and can be overwritten; overwriting a larger one
        // would lose track of its space.
        slot = freeIndex;
    } else {
        return Code::NOT_FOUND;
    }
    putEntry(table, slot, static_cast<uint16_t>(2 | KVL_HEAP_CLASS_INLINE), 0, 0);
    *index = slot;
    // The full inline capacity is reported, not the size asked for: a request for 3 bytes also
    // gets 8.
    info->size = 8;
    info->offset = kvlHeapInlineOffset(table, slot);
    return Code::OK;
}

} // namespace kv::parse
