/*
 * Turns the value that a heap or Exif request delivered into a property record and writes it to a
 * stream. The two value readers check the request and resolve its destination to a view of the
 * bytes, and the property writers choose between the two sources. Each writer ends in
 * kvParseWriteRecordParts, which sends head and payload as one block. A missing value or stream
 * gives OK with nothing written.
 */
#include "props/propertyRecord.h"

#include "io/status.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kHeadSize = sizeof(kvlPropertyRecord);

// An Allocated destination holds a pointer, copied out bytewise so that the slot needs no
// particular alignment or type.
uint8_t *follow(void *address, Delivery delivery) {
    if (address == nullptr) return nullptr;
    if (delivery == Delivery::Direct) return static_cast<uint8_t *>(address);
    void *data;
    std::memcpy(&data, address, sizeof data);
    return static_cast<uint8_t *>(data);
}

} // namespace

ValueView kvParseHeapValue(const kvlHeapRequest *entry, Delivery delivery) {
    if (entry == nullptr || entry->found == 0 || entry->size == 0) return {};
    return valueViewOf(follow(entry->dest, delivery), entry->size);
}

ValueView kvParseExifValue(const kvlExifRequest *entry, Delivery delivery) {
    if (entry == nullptr || entry->found == 0 || entry->size == 0) return {};
    return valueViewOf(follow(reinterpret_cast<void *>(entry->dest), delivery), entry->size);
}

Status kvParseWriteRecordParts(kvlStream *stream, uint16_t id,
                               std::initializer_list<kvParseRecordPart> parts) {
    if (stream == nullptr || stream->Write == nullptr) return Code::OK;
    uint64_t length = 0;
    for (const kvParseRecordPart &p : parts) length += p.length;
    // The sum is kept in 64 bits so that it cannot wrap before this test, which also leaves room
    // for the head in the 32-bit total.
    if (length > 0xFFFFFFFFu - kHeadSize) return Code::NO_MEMORY;
    const uint32_t total = kHeadSize + static_cast<uint32_t>(length);

    auto *record = static_cast<kvlPropertyRecord *>(kvlAllocUninit(total));
    if (record == nullptr) return Code::NO_MEMORY;
    record->id = id;
    record->length = static_cast<uint32_t>(length);
    uint8_t *cursor = record->payload;
    for (const kvParseRecordPart &p : parts) {
        // An empty part may carry a null address, which memcpy must not be given even for zero
        // bytes.
        if (p.length != 0) std::memcpy(cursor, p.data, p.length);
        cursor += p.length;
    }
    int32_t err = 0;
    kvlStreamWriteAll(stream, record, total, kvParseComponentBase, &err);
    const Status status = Status::fromSlot(err);
    // The free comes first in the condition so that it runs after a failed write too; the write's
    // error then wins over a failed free.
    if (kvlFree(record) != 0 && status.ok()) return Code::MEM_FREE_FAILED;
    return status;
}

Status kvParseWriteRecord(kvlStream *stream, uint16_t id, const void *payload, uint32_t length) {
    return kvParseWriteRecordParts(stream, id, {{payload, length}});
}

Status kvParseWriteU16Record(kvlStream *stream, uint16_t id, uint16_t value) {
    return kvParseWriteRecord(stream, id, &value, sizeof value);
}

Status kvParseWriteU32Record(kvlStream *stream, uint16_t id, uint32_t value) {
    return kvParseWriteRecord(stream, id, &value, sizeof value);
}

Status kvParseWritePropertyPrefix(kvlStream *stream, uint16_t id, const kvlHeapRequest *heapEntry,
                                  const kvlExifRequest *exifEntry, Delivery delivery,
                                  uint32_t maxLength) {
    // Found and size alone decide: an Exif entry that passes but leads to a null address does not
    // fall back to the heap entry.
    const bool exifUsable = exifEntry != nullptr && exifEntry->found != 0 && exifEntry->size != 0;
    const ValueView source =
        exifUsable ? kvParseExifValue(exifEntry, delivery) : kvParseHeapValue(heapEntry, delivery);
    if (!source.present()) return Code::OK;
    return kvParseWriteRecord(stream, id, source.data(), std::min(source.size(), maxLength));
}

Status kvParseWritePropertyRecord(kvlStream *stream, uint16_t id, const kvlHeapRequest *heapEntry,
                                  const kvlExifRequest *exifEntry, Delivery delivery) {
    // No 32-bit size exceeds this limit, so nothing is cut.
    return kvParseWritePropertyPrefix(stream, id, heapEntry, exifEntry, delivery, 0xFFFFFFFFu);
}

} // namespace kv::parse
