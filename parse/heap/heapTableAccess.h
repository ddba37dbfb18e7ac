// Entry addressing shared by the record-table engine's sources.
#ifndef KV_PARSE_HEAP_TABLE_ACCESS_H
#define KV_PARSE_HEAP_TABLE_ACCESS_H

#include "heap/heapTable.h"
#include "support/kvlByteOrder.h"

namespace kv::parse {

inline bool kvlHeapTableIsBig(const kvlHeapTable *table) {
    return (table->flags & kvlHeapTableBigEndian) != 0;
}

// Entry at a 1-based index (the caller has checked the index).
inline uint8_t *kvlHeapEntryAt(const kvlHeapTable *table, uint32_t index) {
    return table->table + 2 + kvlHeapEntrySize * (index - 1);
}

// Where an inline entry's value lies, counted from the heap's first byte:
// past the data area, the count word and the entry's tag.
inline uint32_t kvlHeapInlineOffset(const kvlHeapTable *table, uint32_t index) {
    return table->dataLength + kvlHeapEntrySize * index - 6;
}

} // namespace kv::parse

#endif
