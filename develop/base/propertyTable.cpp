#include "base/propertyTable.h"

#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {

namespace {

MutableByteView tableView(PropertyTable &table) {
    return MutableByteView(table.bytes, kPropertyTableSize);
}
ByteView tableView(const PropertyTable &table) { return ByteView(table.bytes, kPropertyTableSize); }

void KVL_STDCALL collectorOpen(void *, uint16_t, int32_t *err) { *err = 0; }
void KVL_STDCALL collectorClose(void *, int32_t *err) { *err = 0; }
void KVL_STDCALL collectorWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    // All bytes count as taken, whatever was filed.
    if (buffer != nullptr && length != nullptr)
        collectProperties(*static_cast<PropertyTable *>(context),
                          ByteView(static_cast<const uint8_t *>(buffer), *length));
    *err = 0;
}

} // namespace

ByteView propertyPayload(const PropertyTable &table, uint16_t id) {
    const PropertySlot *slot = slotOf(id);
    if (slot == nullptr) return {};
    const ByteView record = tableView(table).sub(slot->offset, slot->size);
    if (record.u16(0).value_or(0) != id) return {};
    const uint32_t kept = std::min(record.u32(2).value_or(0), slot->size - kPropertyHeadSize);
    return record.sub(kPropertyHeadSize, kept);
}

uint16_t propertyU16(const PropertyTable &table, uint16_t id, uint32_t at) {
    return propertyPayload(table, id).u16(at).value_or(0);
}
int16_t propertyI16(const PropertyTable &table, uint16_t id, uint32_t at) {
    return static_cast<int16_t>(propertyU16(table, id, at));
}
uint32_t propertyU32(const PropertyTable &table, uint16_t id, uint32_t at) {
    return propertyPayload(table, id).u32(at).value_or(0);
}

void storeProperty(PropertyTable &table, uint16_t id, const void *payload, uint32_t length) {
    const PropertySlot *slot = slotOf(id);
    if (slot == nullptr) return;
    const MutableByteView record = tableView(table).sub(slot->offset, slot->size);
    const uint32_t kept = std::min(length, slot->size - kPropertyHeadSize);
    (void)record.fill(0, slot->size, 0);
    (void)record.putU16(0, id);
    (void)record.putU32(2, kept);
    if (payload != nullptr) (void)record.copyFrom(kPropertyHeadSize, payload, kept);
}

uint32_t propertyCount(const PropertyTable &table) {
    return tableView(table).u32(kPropertyCountOffset).value_or(0);
}

MutableByteView styleBlock(PropertyTable &table) {
    return tableView(table).sub(kStyleBlockOffset, kStyleBlockSize);
}

void collectProperties(PropertyTable &table, ByteView records) {
    const MutableByteView whole = tableView(table);
    uint32_t count = propertyCount(table);
    // A write shorter than a head and one payload byte files nothing.
    uint64_t at = 0;
    while (records.size() - at >= kPropertyHeadSize + 1) {
        const uint16_t id = records.u16(at).value_or(0);
        const uint64_t length = records.u32(at + 2).value_or(0);
        // A record that claims more bytes than the write holds ends the walk.
        if (length > records.size() - at - kPropertyHeadSize) break;
        if (slotOf(id) != nullptr) {
            // A record that arrives twice keeps the later one; a payload
            // longer than its slot is cut, and the slot records what it kept.
            const ByteView payload = records.sub(at + kPropertyHeadSize, length);
            storeProperty(table, id, payload.data(), payload.size());
            ++count;
        }
        at += kPropertyHeadSize + length;
    }
    (void)whole.putU32(kPropertyCountOffset, count);
}

kvlStream *createPropertyCollector(PropertyTable *table) {
    if (table == nullptr) return nullptr;
    std::memset(table->bytes, 0, kPropertyTableSize);
    auto *collector = static_cast<kvlStream *>(kvlAlloc(sizeof(kvlStream)));
    if (collector == nullptr) return nullptr;
    collector->context = table;
    collector->nested = 0;
    collector->version = 2;
    collector->progressMode = 1;
    collector->Open = collectorOpen;
    collector->Close = collectorClose;
    collector->Write = collectorWrite;
    return collector;
}

int32_t disposePropertyCollector(kvlStream *collector) {
    if (collector == nullptr) return INVALID_POINTER;
    (void)kvlFree(collector);
    return 0;
}

kvlPropertyRecord *findPropertyRecord(kvlPropertyRecord *const *records, uint16_t id) {
    if (records == nullptr) return nullptr;
    kvlPropertyRecord *found = nullptr;
    for (kvlPropertyRecord *const *entry = records; *entry != nullptr; ++entry) {
        uint16_t entryId;
        std::memcpy(&entryId, *entry, sizeof entryId);
        if (entryId == id) found = *entry;
    }
    return found;
}

kvlPropertyRecord *findFirstPropertyRecord(kvlPropertyRecord *const *records, uint16_t id) {
    for (kvlPropertyRecord *const *entry = records; entry != nullptr && *entry != nullptr; ++entry) {
        uint16_t entryId;
        std::memcpy(&entryId, *entry, sizeof entryId);
        if (entryId == id) return *entry;
    }
    return nullptr;
}

uint32_t recordPayloadLength(const kvlPropertyRecord *record) {
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<const uint8_t *>(record) + 2, sizeof length);
    return length;
}

uint8_t *recordPayload(kvlPropertyRecord *record) {
    return reinterpret_cast<uint8_t *>(record) + kPropertyHeadSize;
}

uint32_t splitPropertyRecords(ByteView buffer, kvlPropertyRecord **records, uint32_t capacity) {
    uint32_t count = 0;
    uint64_t at = 0;
    while (count < capacity && buffer.fits(at, kPropertyHeadSize)) {
        const uint16_t id = buffer.u16(at).value_or(0);
        const uint64_t length = buffer.u32(at + 2).value_or(0);
        if (id == 0 || !buffer.fits(at + kPropertyHeadSize, length)) break;
        records[count++] =
            reinterpret_cast<kvlPropertyRecord *>(const_cast<uint8_t *>(buffer.data() + at));
        at += kPropertyHeadSize + length;
    }
    return count;
}

} // namespace kv::develop
