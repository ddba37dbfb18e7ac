// Record tables of heap containers: a u16 count followed by 10-byte entries
// {u16 tag, u32 size, u32 offset}, or {u16 tag, 8 value bytes} for inline
// records. Indices are 1-based.
//
// Every function reads and writes the table in the byte order the handle
// records (flags bit 0) and never converts it behind the caller's back, so a
// table inside a caller's block is only read. Converting is explicit
// (kvlHeapTableSetOrder, kvlHeapTableConvert).
//
// A handle knows the table's extent (the count word and its entries) and
// reaches the table only through a byte view of that extent: no entry beyond
// it is ever read or written.
#ifndef KV_PARSE_HEAP_TABLE_H
#define KV_PARSE_HEAP_TABLE_H

#include "io/status.h"
#include "support/byteView.h"

namespace kv::parse {

constexpr uint32_t kvlHeapEntrySize = 10;
constexpr uint8_t kvlHeapTableBigEndian = 1; // flags bit 0: the table in memory is "MM"

// Working handle of one record table.
struct kvlHeapTable {
    uint8_t *table;      // the count word; the entries follow it (null: no table)
    uint32_t tableSize;  // bytes at `table`: 10 * count + 2
    uint32_t dataLength; // T: length of the data area, which ends where the table starts
    uint8_t flags;
    // Allocation hints, kept by the editing functions for tables set up with
    // kvlHeapTableInit (zero in other handles) so that building a heap of n
    // records takes O(n) table scans in all rather than n full scans.
    uint32_t unusedFrom = 0; // no unused slot lies below this index
    uint8_t freeTracked = 0; // 1: freeSlots lists every free record of the table
    uint8_t freeCount = 0;
    uint16_t freeSlots[2] = {0, 0};
};

// 10 * count + 2.
inline uint32_t kvlHeapTableSize(uint16_t count) { return kvlHeapEntrySize * count + 2; }

// A handle on the record table at the start of `area`, stored in the area's
// order, of a heap whose data area has dataLength bytes. The table is as long
// as its count word says; when the area does not hold all of it (or not even
// the count word) the handle has no table (table null): it counts no entries
// and none of its reads or writes is carried out.
kvlHeapTable kvlHeapTableAt(MutableByteView area, uint32_t dataLength);

// The same for a table at `table` that the caller knows to be there whole,
// stored in the given order.
kvlHeapTable kvlHeapTableAt(uint8_t *table, uint32_t dataLength, bool bigEndian);

// What a lookup yields.
struct kvlHeapEntryInfo {
    uint16_t tag;          // tag & KVL_HEAP_TAG_MASK
    uint16_t storageClass; // tag & KVL_HEAP_CLASS_MASK
    uint32_t size;         // 8 for inline records
    uint32_t offset;       // in the data area; for inline records T + 10 * index - 6
};

inline bool kvlHeapIsInline(uint16_t tagOrClass) {
    return (tagOrClass & KVL_HEAP_CLASS_INLINE) != 0;
}
inline bool kvlHeapIsSubHeap(uint16_t tag) {
    uint16_t type = tag & KVL_HEAP_TYPE_MASK;
    return type == KVL_HEAP_TYPE_SUBHEAP || type == KVL_HEAP_TYPE_SUBHEAP2;
}

// The count word in the table's current order.
uint16_t kvlHeapTableCount(const kvlHeapTable *table);

// Converts the table in place to the given order when it is not in it yet:
// tags, and sizes and offsets of data-area entries; inline values are never
// touched.
void kvlHeapTableSetOrder(kvlHeapTable *table, bool toBigEndian);

// Reads the count in order `from`; Code::CORRUPT when 10 * count + 2
// differs from expectedSize. Then records the table as being in `from` and
// converts it to `to`.
Status kvlHeapTableConvert(kvlHeapTable *table, bool fromBigEndian, bool toBigEndian,
                           uint32_t expectedSize);

// Checks that the data-area records, in offset order, cover the data area of
// length dataLength exactly: no gap, no overlap, nothing beyond it. Inline
// records and records of size 0 take no part. Code::CORRUPT otherwise,
// Code::NO_MEMORY when the working array cannot be allocated.
Status kvlHeapTableValidate(const kvlHeapTable *table, uint32_t dataLength);

// First entry at or after index `first` whose tag matches one of the keys
// (keys[0] = n, keys[1..n] the tags; compared on tag & KVL_HEAP_TAG_MASK).
// Code::NOT_FOUND when there is none.
Status kvlHeapFindEntry(const kvlHeapTable *table, uint16_t first, const uint16_t *keys,
                        uint16_t *index, kvlHeapEntryInfo *info);

// Info of the entry at a 1-based index; false when the index is out of range.
bool kvlHeapGetEntry(const kvlHeapTable *table, uint16_t index, kvlHeapEntryInfo *info);

// ---- Editing (tables of heaps being built) ----
// A table set up with kvlHeapTableInit must have its entries changed only
// through these functions, which keep the handle's hints true.

// Writes an empty table of count entries at the start of area, little-endian:
// entry 1 is one free record covering the data area (tag 0 when dataLength
// is 0), the other entries are zero. False, with nothing written and a
// handle without a table, when the area cannot hold 10 * count + 2 bytes.
bool kvlHeapTableInit(MutableByteView area, uint16_t count, uint32_t dataLength,
                      kvlHeapTable *table);
// The same at `area`, which the caller has made large enough.
void kvlHeapTableInit(uint8_t *area, uint16_t count, uint32_t dataLength, kvlHeapTable *table);

// Writes the tag (info's tag with its storage class) and, for data-area
// classes, the size and offset of an entry.
void kvlHeapSetEntry(kvlHeapTable *table, uint16_t index, const kvlHeapEntryInfo *info);

// The free record (tag 1, data-area class) with the largest size, a later
// entry winning a tie; Code::NOT_FOUND when there is none.
Status kvlHeapFindLargestFree(const kvlHeapTable *table, uint16_t *index, kvlHeapEntryInfo *info);

// Reserves size bytes of the data area from the largest free record, whose
// rest moves to the first unused slot. The returned entry still has tag 1
// until the caller sets its real tag. Code::NOT_FOUND when no free record
// is large enough, Code::LENGTH_MISMATCH when no slot is left for the rest.
Status kvlHeapAllocData(kvlHeapTable *table, uint32_t size, uint16_t *index,
                        kvlHeapEntryInfo *info);

// Reserves a table slot for an inline value of at most 8 bytes; info's class
// must be inline on input. The slot is marked taken (tag 2, value zero) and
// its info returned. Code::OUT_OF_RANGE for a data-area class,
// Code::LENGTH_MISMATCH above 8 bytes, Code::NOT_FOUND without a slot.
Status kvlHeapAllocInline(kvlHeapTable *table, uint32_t size, uint16_t *index,
                          kvlHeapEntryInfo *info);

} // namespace kv::parse

#endif
