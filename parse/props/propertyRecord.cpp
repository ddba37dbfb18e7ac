#include "props/propertyRecord.h"

#include "io/status.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kHeadSize = sizeof(kvlPropertyRecord);

uint8_t *follow(void *address, bool indirect) {
    if (address == nullptr) return nullptr;
    if (!indirect) return static_cast<uint8_t *>(address);
    void *data;
    std::memcpy(&data, address, sizeof data);
    return static_cast<uint8_t *>(data);
}

} // namespace

kvParseSource kvParseHeapSource(const kvlHeapRequest *entry, bool indirect) {
    if (entry == nullptr || entry->found == 0 || entry->size == 0) return {};
    uint8_t *data = follow(entry->dest, indirect);
    return data != nullptr ? kvParseSource{data, entry->size} : kvParseSource{};
}

kvParseSource kvParseExifSource(const kvlExifRequest *entry, bool indirect) {
    if (entry == nullptr || entry->found == 0 || entry->size == 0) return {};
    uint8_t *data = follow(reinterpret_cast<void *>(entry->dest), indirect);
    return data != nullptr ? kvParseSource{data, entry->size} : kvParseSource{};
}

uint16_t kvParseSourceU16(const kvParseSource &source, uint32_t k) {
    if (source.data == nullptr || uint64_t{2} * k + 2 > source.length) return 0;
    uint16_t v;
    std::memcpy(&v, source.data + 2 * k, sizeof v);
    return v;
}

void kvParseSourceCopy(const kvParseSource &source, void *dst, uint32_t n) {
    const uint32_t have = source.data != nullptr ? std::min(n, source.length) : 0;
    if (have != 0) std::memcpy(dst, source.data, have);
    if (have < n) std::memset(static_cast<uint8_t *>(dst) + have, 0, n - have);
}

uint32_t kvParseMnArray::size() const {
    if (!source_.present()) return 0;
    return std::min<uint32_t>(kvParseSourceU16(source_, 0), source_.length);
}

uint16_t kvParseMnArray::at(uint32_t k) const { return has(k) ? kvParseSourceU16(source_, k) : 0; }

void kvParseMnArray::set(uint32_t k, uint16_t v) {
    if (has(k)) std::memcpy(source_.data + 2 * k, &v, sizeof v);
}

Status kvParseWriteRecordParts(kvlStream *stream, uint16_t id,
                                std::initializer_list<kvParseRecordPart> parts) {
    if (stream == nullptr || stream->Write == nullptr) return Code::OK;
    uint64_t length = 0;
    for (const kvParseRecordPart &p : parts) length += p.length;
    if (length > 0xFFFFFFFFu - kHeadSize) return Code::NO_MEMORY;
    const uint32_t total = kHeadSize + static_cast<uint32_t>(length);

    auto *record = static_cast<kvlPropertyRecord *>(kvlAllocUninit(total));
    if (record == nullptr) return Code::NO_MEMORY;
    record->id = id;
    record->length = static_cast<uint32_t>(length);
    uint8_t *cursor = record->payload;
    for (const kvParseRecordPart &p : parts) {
        if (p.length != 0) std::memcpy(cursor, p.data, p.length);
        cursor += p.length;
    }
    int32_t err = 0;
    kvlStreamWriteAll(stream, record, total, kvParseComponentBase, &err);
    const Status status = Status::fromSlot(err);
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
                                   const kvlExifRequest *exifEntry, uint16_t indirect,
                                   uint32_t maxLength) {
    const bool viaPointer = indirect != 0;
    const bool exifUsable = exifEntry != nullptr && exifEntry->found != 0 && exifEntry->size != 0;
    const kvParseSource source = exifUsable ? kvParseExifSource(exifEntry, viaPointer)
                                            : kvParseHeapSource(heapEntry, viaPointer);
    if (!source.present()) return Code::OK;
    return kvParseWriteRecord(stream, id, source.data, std::min(source.length, maxLength));
}

Status kvParseWritePropertyRecord(kvlStream *stream, uint16_t id, const kvlHeapRequest *heapEntry,
                                   const kvlExifRequest *exifEntry, uint16_t indirect) {
    return kvParseWritePropertyPrefix(stream, id, heapEntry, exifEntry, indirect, 0xFFFFFFFFu);
}

} // namespace kv::parse
