// Reading side of the record-table engine: order, validation and lookup.
#include "heap/heapTable.h"

#include "heap/heapTableAccess.h"
#include "support/kvlAlloc.h"

#include <algorithm>

namespace kv::parse {

uint16_t kvlHeapTableCount(const kvlHeapTable *table) {
    return kvlGetU16Order(table->table, kvlHeapTableIsBig(table));
}

void kvlHeapTableSetOrder(kvlHeapTable *table, bool toBigEndian) {
    const bool from = kvlHeapTableIsBig(table);
    if (from == toBigEndian) return;
    const uint16_t count = kvlHeapTableCount(table);
    for (uint32_t i = 1; i <= count; ++i) {
        uint8_t *entry = kvlHeapEntryAt(table, i);
        const uint16_t tag = kvlGetU16Order(entry, from);
        kvlPutU16Order(entry, tag, toBigEndian);
        if (!kvlHeapIsInline(tag)) {
            kvlPutU32Order(entry + 2, kvlGetU32Order(entry + 2, from), toBigEndian);
            kvlPutU32Order(entry + 6, kvlGetU32Order(entry + 6, from), toBigEndian);
        }
    }
    kvlPutU16Order(table->table, count, toBigEndian);
    table->flags = static_cast<uint8_t>((table->flags & ~kvlHeapTableBigEndian) |
                                        (toBigEndian ? kvlHeapTableBigEndian : 0));
}

Status kvlHeapTableConvert(kvlHeapTable *table, bool fromBigEndian, bool toBigEndian,
                                  uint32_t expectedSize) {
    const uint16_t count = kvlGetU16Order(table->table, fromBigEndian);
    if (kvlHeapTableSize(count) != expectedSize) return Code::CORRUPT;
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

    auto *spans = static_cast<Span *>(kvlAllocUninit(static_cast<uint32_t>(sizeof(Span) * count)));
    if (spans == nullptr) return Code::NO_MEMORY;
    uint32_t n = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        kvlHeapEntryInfo info{};
        kvlHeapGetEntry(table, static_cast<uint16_t>(i), &info);
        if (kvlHeapIsInline(info.storageClass) || info.size == 0) continue;
        spans[n++] = Span{info.offset, info.size};
    }
    // Equal offsets of non-empty records overlap whatever their order, so the
    // outcome does not depend on how ties are sorted.
    std::sort(spans, spans + n, [](const Span &a, const Span &b) { return a.offset < b.offset; });

    Status status = Code::OK;
    uint32_t covered = 0;
    for (uint32_t i = 0; i < n && status.ok(); ++i) {
        // The size is compared with what is left, so a huge size cannot wrap
        // the running end back into the data area.
        if (spans[i].offset != covered || spans[i].size > dataLength - covered)
            status = Code::CORRUPT;
        else
            covered += spans[i].size;
    }
    if (status.ok() && covered != dataLength) status = Code::CORRUPT;
    kvlFree(spans);
    return status;
}

Status kvlHeapFindEntry(const kvlHeapTable *table, uint16_t first, const uint16_t *keys,
                               uint16_t *index, kvlHeapEntryInfo *info) {
    const uint16_t count = kvlHeapTableCount(table);
    if (count == 0 || first > count) return Code::NOT_FOUND;
    const bool big = kvlHeapTableIsBig(table);
    for (uint32_t i = first == 0 ? 1 : first; i <= count; ++i) {
        const uint16_t tag = kvlGetU16Order(kvlHeapEntryAt(table, i), big) & KVL_HEAP_TAG_MASK;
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
    if (index == 0 || index > kvlHeapTableCount(table)) return false;
    const bool big = kvlHeapTableIsBig(table);
    const uint8_t *entry = kvlHeapEntryAt(table, index);
    const uint16_t tag = kvlGetU16Order(entry, big);
    info->tag = tag & KVL_HEAP_TAG_MASK;
    info->storageClass = tag & KVL_HEAP_CLASS_MASK;
    if (kvlHeapIsInline(tag)) {
        info->size = 8;
        info->offset = kvlHeapInlineOffset(table, index);
    } else {
        info->size = kvlGetU32Order(entry + 2, big);
        info->offset = kvlGetU32Order(entry + 6, big);
    }
    return true;
}

} // namespace kv::parse
