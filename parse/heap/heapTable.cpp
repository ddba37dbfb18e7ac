// Reading side of the record-table engine: handles, order, validation and
// lookup.
#include "heap/heapTable.h"

#include "heap/heapTableAccess.h"
#include "support/kvlAlloc.h"

#include <algorithm>

namespace kv::parse {

// The view is cut to the size its own count word gives: a count of 3 asks for 32 bytes. A shorter
// area yields an absent view, whose null pointer and zero size leave the handle without a table.
kvlHeapTable kvlHeapTableAt(MutableByteView area, uint32_t dataLength) {
    const std::optional<uint16_t> count = area.u16(0);
    const MutableByteView bytes = count ? area.sub(0, kvlHeapTableSize(*count)) : MutableByteView();
    kvlHeapTable handle;
    handle.table = bytes.data();
    handle.tableSize = bytes.size();
    handle.dataLength = dataLength;
    handle.flags = area.bigEndian() ? kvlHeapTableBigEndian : 0;
    return handle;
}

kvlHeapTable kvlHeapTableAt(uint8_t *table, uint32_t dataLength, bool bigEndian) {
    // The caller vouches for the whole table, so its count word tells how far
    // it reaches.
    const ByteOrder order = byteOrderOf(bigEndian);
    // Two bytes are enough to learn the count, which then sizes the full view that the other
    // overload takes.
    const uint16_t count = ByteView(table, 2, order).u16(0).value_or(0);
    return kvlHeapTableAt(MutableByteView(table, kvlHeapTableSize(count), order), dataLength);
}

uint16_t kvlHeapTableCount(const kvlHeapTable *table) {
    return kvlHeapTableView(table).u16(0).value_or(0);
}

void kvlHeapTableSetOrder(kvlHeapTable *table, bool toBigEndian) {
    if (kvlHeapTableIsBig(table) == toBigEndian) return;
    // Both views lie over the same bytes, so each field is read in the old order before it is
    // written in the new one. A tag 0x080A held as 0A 08 becomes 08 0A.
    const MutableByteView stored = kvlHeapTableView(table);
    const MutableByteView converted = stored.withOrder(byteOrderOf(toBigEndian));
    // Read while the flags still name the old order; they change only after the last field has
    // been converted.
    const uint16_t count = kvlHeapTableCount(table);
    for (uint32_t i = 1; i <= count; ++i) {
        const MutableByteView from = kvlHeapEntryIn(stored, i);
        if (!from.present()) break;
        const MutableByteView to = kvlHeapEntryIn(converted, i);
        const uint16_t tag = *from.u16(kvlHeapEntryTag);
        to.putU16(kvlHeapEntryTag, tag);
        if (kvlHeapIsInline(tag)) continue;
        to.putU32(kvlHeapEntrySizeField, *from.u32(kvlHeapEntrySizeField));
        to.putU32(kvlHeapEntryOffsetField, *from.u32(kvlHeapEntryOffsetField));
    }
    converted.putU16(0, count);
    table->flags = static_cast<uint8_t>((table->flags & ~kvlHeapTableBigEndian) |
                                        (toBigEndian ? kvlHeapTableBigEndian : 0));
}

Status kvlHeapTableConvert(kvlHeapTable *table, bool fromBigEndian, bool toBigEndian,
                           uint32_t expectedSize) {
    const std::optional<uint16_t> count =
        kvlHeapTableView(table).withOrder(byteOrderOf(fromBigEndian)).u16(0);
    // Read in the wrong order, a count of 3 becomes 768 and asks for 7682 bytes instead of 32, so
    // such a mix-up fails here. The handle is still unchanged at this point.
    if (!count || kvlHeapTableSize(*count) != expectedSize) return Code::CORRUPT;
    // The conversion compares its target with this flag, so the source order has to be recorded
    // first.
    table->flags = static_cast<uint8_t>((table->flags & ~kvlHeapTableBigEndian) |
                                        (fromBigEndian ? kvlHeapTableBigEndian : 0));
    kvlHeapTableSetOrder(table, toBigEndian);
    return Code::OK;
}

namespace {

struct Span {
    uint32_t offset;
    uint32_t size;
};

} // namespace

Status kvlHeapTableValidate(const kvlHeapTable *table, uint32_t dataLength) {
    const uint16_t count = kvlHeapTableCount(table);
    if (count == 0) return dataLength == 0 ? Code::OK : Code::CORRUPT;

    // One slot per entry is the upper bound; 65535 entries of 8 bytes make 524280, which fits the
    // 32-bit size. Only the first n slots are filled and read.
    auto *spans = static_cast<Span *>(kvlAllocUninit(static_cast<uint32_t>(sizeof(Span) * count)));
    if (spans == nullptr) return Code::NO_MEMORY;
    const MutableByteView bytes = kvlHeapTableView(table);
    uint32_t n = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        const ByteView entry = kvlHeapEntryIn(bytes, i);
        if (!entry.present() || kvlHeapIsInline(*entry.u16(kvlHeapEntryTag))) continue;
        const uint32_t size = *entry.u32(kvlHeapEntrySizeField);
        if (size != 0) spans[n++] = Span{*entry.u32(kvlHeapEntryOffsetField), size};
    }
    // Equal offsets of non-empty records overlap whatever their order, so the
    // outcome does not depend on how ties are sorted.
    std::sort(spans, spans + n, [](const Span &a, const Span &b) { return a.offset < b.offset; });

    Status status = Code::OK;
    // The end of the gapless run so far, never above dataLength, so the subtraction below cannot
    // wrap. With 10 data bytes, {0,4} and {4,6} bring it to 4 and 10; {5,5} in second place fails,
    // as 5 is not 4.
    uint32_t covered = 0;
    for (uint32_t i = 0; i < n && status.ok(); ++i) {
        // The size is compared with what is left, so a huge size cannot wrap
        // the running end back into the data area.
        if (spans[i].offset != covered || spans[i].size > dataLength - covered)
            status = Code::CORRUPT;
        else
            covered += spans[i].size;
    }
    // Catches data behind the last record, and a data area that no record describes.
    if (status.ok() && covered != dataLength) status = Code::CORRUPT;
    kvlFree(spans);
    return status;
}

Status kvlHeapFindEntry(const kvlHeapTable *table, uint16_t first, const uint16_t *keys,
                        uint16_t *index, kvlHeapEntryInfo *info) {
    const uint16_t count = kvlHeapTableCount(table);
    if (count == 0 || first > count) return Code::NOT_FOUND;
    // The entries are checked to lie inside the table once; the scan, the
    // walk's hottest loop, then steps through them directly.
    const ByteView entries = kvlHeapTableView(table).sub(2, uint64_t{kvlHeapEntrySize} * count);
    if (!entries.present()) return Code::NOT_FOUND;
    const uint8_t *entry = entries.data();
    const bool big = entries.bigEndian();
    // Entries form the outer loop, so the lowest matching index wins whatever the order of the
    // keys. The 32-bit counter can step past a count of 65535 and so end the loop.
    for (uint32_t i = first == 0 ? 1 : first; i <= count; ++i) {
        const uint16_t tag =
            kvlGetU16Order(entry + uint64_t{kvlHeapEntrySize} * (i - 1), big) & KVL_HEAP_TAG_MASK;
        for (uint32_t k = 1; k <= keys[0]; ++k) {
            if (tag != (keys[k] & KVL_HEAP_TAG_MASK)) continue;
            *index = static_cast<uint16_t>(i);
            kvlHeapGetEntry(table, *index, info);
            return Code::OK;
        }
    }
    return Code::NOT_FOUND;
}

bool kvlHeapGetEntry(const kvlHeapTable *table, uint16_t index, kvlHeapEntryInfo *info) {
    const ByteView entry = kvlHeapEntryAt(table, index);
    if (!entry.present()) return false;
    const uint16_t tag = *entry.u16(kvlHeapEntryTag);
    info->tag = tag & KVL_HEAP_TAG_MASK;
    info->storageClass = tag & KVL_HEAP_CLASS_MASK;
    if (kvlHeapIsInline(tag)) {
        info->size = 8;
        // The value lies behind the count word, the earlier entries and its own tag: with 100 data
        // bytes, the value of entry 1 starts at 104.
        info->offset = kvlHeapInlineOffset(table, index);
    } else {
        info->size = *entry.u32(kvlHeapEntrySizeField);
        info->offset = *entry.u32(kvlHeapEntryOffsetField);
    }
    return true;
}

} // namespace kv::parse
