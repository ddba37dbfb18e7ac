// The property table of a raw object: one fixed slot per property id the
// develop library reads, so that a reader finds a property at a fixed place
// without searching; the collector stream that files a parser's property
// records into it; and two helpers on records held in memory.
#ifndef KV_DEVELOP_PROPERTY_TABLE_H
#define KV_DEVELOP_PROPERTY_TABLE_H

#include "kvlTypes.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::develop {

// A slot holds a whole record {u16 id, u32 length, payload} cut to the
// slot's size; its length field holds the payload bytes actually kept.
struct PropertySlot {
    uint16_t id;
    uint32_t offset; // in the table
    uint32_t size;   // head included
};

inline constexpr PropertySlot kPropertySlots[] = {
    {6, 0, 10},         {7, 10, 12},      {9, 22, 8},      {10, 30, 24},    {14, 54, 10},
    {24, 64, 20},       {32, 84, 38},     {34, 122, 34},   {35, 156, 56},   {36, 212, 36},
    {37, 248, 66},      {38, 314, 1158},  {39, 1472, 10},  {40, 1482, 34},  {41, 1516, 102},
    {42, 1618, 62},     {43, 1680, 8},    {44, 1688, 8},   {57, 1696, 8},   {132, 1704, 8},
    {133, 1712, 8},     {134, 1720, 16},  {58, 1736, 10},  {69, 1746, 50},  {66, 1796, 40},
    {70, 1836, 614},    {71, 2450, 8342}, {150, 10792, 8}, {151, 10800, 8}, {59, 10808, 8},
    {68, 60116, 22226},
};

constexpr uint32_t kPropertyTableSize = 82346;
constexpr uint32_t kPropertyCountOffset = 82342; // u32: records filed
constexpr uint32_t kStyleBlockOffset = 10828; // the JF1 style block; never written by the collector
constexpr uint32_t kStyleBlockSize = 49288;
constexpr uint32_t kPropertyHeadSize = 6;
constexpr uint32_t kDevelopParamsPayload = 8336; // record 71's payload

constexpr const PropertySlot *slotOf(uint16_t id) {
    for (const PropertySlot &slot : kPropertySlots)
        if (slot.id == id) return &slot;
    return nullptr;
}

// The slots lie in ascending order without overlapping one another or the
// style block, and the last ends where the count begins.
constexpr bool slotsFitTheTable() {
    uint32_t end = 0;
    for (const PropertySlot &slot : kPropertySlots) {
        if (slot.offset < end || slot.size <= kPropertyHeadSize) return false;
        end = slot.offset + slot.size;
        const bool beforeStyle = end <= kStyleBlockOffset;
        const bool afterStyle = slot.offset >= kStyleBlockOffset + kStyleBlockSize;
        if (!beforeStyle && !afterStyle) return false;
    }
    return end == kPropertyCountOffset;
}
static_assert(slotsFitTheTable(), "property slots overlap or pass the table");

#pragma pack(push, 1)
struct PropertyTable {
    uint8_t bytes[kPropertyTableSize];
};
#pragma pack(pop)
static_assert(sizeof(PropertyTable) == kPropertyTableSize, "the property table is 82346 bytes");

// The kept payload of the record in slot id; an empty view when the slot is
// empty or the id has none.
ByteView propertyPayload(const PropertyTable &table, uint16_t id);
// Readers of "record N, payload byte o": a missing record or byte reads as 0.
uint16_t propertyU16(const PropertyTable &table, uint16_t id, uint32_t at);
int16_t propertyI16(const PropertyTable &table, uint16_t id, uint32_t at);
uint32_t propertyU32(const PropertyTable &table, uint16_t id, uint32_t at);
// Sets slot id to {id, length} with the payload copied (length at most the
// slot's payload capacity).
void storeProperty(PropertyTable &table, uint16_t id, const void *payload, uint32_t length);
// The number of records filed.
uint32_t propertyCount(const PropertyTable &table);
MutableByteView styleBlock(PropertyTable &table);

// A write-only stream that files each record it receives into the table,
// which it clears first. Null when memory runs out. Released with
// disposePropertyCollector (the table stays).
kvlStream *createPropertyCollector(PropertyTable *table);
int32_t disposePropertyCollector(kvlStream *collector);
// Files the records of one buffer (exposed for tests).
void collectProperties(PropertyTable &table, ByteView records);

// The last record of a null-terminated pointer array whose id equals id;
// null when there is none, or for a null or empty array.
kvlPropertyRecord *findPropertyRecord(kvlPropertyRecord *const *records, uint16_t id);
// The first record of the array whose id equals id; null as above.
kvlPropertyRecord *findFirstPropertyRecord(kvlPropertyRecord *const *records, uint16_t id);
// A record's payload length as its head gives it, and its payload.
uint32_t recordPayloadLength(const kvlPropertyRecord *record);
uint8_t *recordPayload(kvlPropertyRecord *record);

// Walks consecutive records in a buffer, storing a pointer to each of at most
// capacity records; stops at id 0 and at a record that does not lie wholly
// inside the buffer. Returns the count stored (no terminating null).
uint32_t splitPropertyRecords(ByteView buffer, kvlPropertyRecord **records, uint32_t capacity);

} // namespace kv::develop

#endif
