// Entry addressing shared by the record-table engine's sources. The table is
// reached only through the view of its extent that these helpers give.
#ifndef KV_PARSE_HEAP_TABLE_ACCESS_H
#define KV_PARSE_HEAP_TABLE_ACCESS_H

#include "heap/heapTable.h"

namespace kv::parse {

// Where an entry keeps its fields: the tag, then for data-area records the
// size and the offset, for inline records 8 value bytes.
constexpr uint32_t kvlHeapEntryTag = 0;
constexpr uint32_t kvlHeapEntrySizeField = 2;
constexpr uint32_t kvlHeapEntryOffsetField = 6;
constexpr uint32_t kvlHeapEntryValue = 2;

inline bool kvlHeapTableIsBig(const kvlHeapTable *table) {
    return (table->flags & kvlHeapTableBigEndian) != 0;
}

inline ByteOrder kvlHeapTableOrder(const kvlHeapTable *table) {
    return byteOrderOf(kvlHeapTableIsBig(table));
}

// The table's bytes (count word and entries) in the order the handle records.
inline MutableByteView kvlHeapTableView(const kvlHeapTable *table) {
    return MutableByteView(table->table, table->tableSize, kvlHeapTableOrder(table));
}

// Entry at a 1-based index of a table's bytes; absent for index 0 and for
// an index beyond the table.
inline MutableByteView kvlHeapEntryIn(MutableByteView tableBytes, uint32_t index) {
    if (index == 0) return {};
    return tableBytes.sub(2 + uint64_t{kvlHeapEntrySize} * (index - 1), kvlHeapEntrySize);
}

// The same through a handle, in the table's order.
inline MutableByteView kvlHeapEntryAt(const kvlHeapTable *table, uint32_t index) {
    return kvlHeapEntryIn(kvlHeapTableView(table), index);
}

// The tag of an entry; an absent entry reads as an unused slot (0).
inline uint16_t kvlHeapEntryTagOf(ByteView entry) { return entry.u16(kvlHeapEntryTag).value_or(0); }

// Where an inline entry's value lies, counted from the heap's first byte:
// past the data area, the count word and the entry's tag.
inline uint32_t kvlHeapInlineOffset(const kvlHeapTable *table, uint32_t index) {
    return table->dataLength + kvlHeapEntrySize * index - 6;
}

} // namespace kv::parse

#endif
