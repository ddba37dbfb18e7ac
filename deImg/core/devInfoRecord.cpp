#include "core/devInfoRecord.h"

#include "core/engineStatus.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstring>

namespace kv::img::core {

namespace {

void KVL_STDCALL sinkOpen(void *, uint16_t, int32_t *err) { *err = 0; }
void KVL_STDCALL sinkClose(void *, int32_t *err) { *err = 0; }

} // namespace

const DevInfoSlot *devInfoSlot(uint16_t id) {
    for (const DevInfoSlot &slot : kDevInfoSlots)
        if (slot.id == id) return &slot;
    return nullptr;
}

uint32_t DevInfoRecord::count() const {
    uint32_t n;
    std::memcpy(&n, bytes + kDevInfoCountOffset, 4);
    return n;
}

uint32_t DevInfoRecord::storedLength(uint16_t id) const {
    const DevInfoSlot *slot = devInfoSlot(id);
    if (slot == nullptr) return 0;
    uint32_t length;
    std::memcpy(&length, bytes + slot->offset + 2, 4);
    return length;
}

ByteView DevInfoRecord::payload(uint16_t id) const {
    const DevInfoSlot *slot = devInfoSlot(id);
    if (slot == nullptr) return {};
    return ByteView(bytes + slot->offset + kPropertyHeadSize, slot->size - kPropertyHeadSize);
}

kvlStream *makeDevInfoSink(DevInfoRecord *record) {
    std::memset(record, 0, sizeof *record);
    auto *sink = static_cast<kvlStream *>(kvlAlloc(sizeof(kvlStream)));
    if (sink == nullptr) return nullptr;
    sink->context = record;
    sink->nested = 0;
    sink->version = 2;
    sink->progressMode = 1; // no progress reports
    sink->Open = sinkOpen;
    sink->Close = sinkClose;
    sink->Write = parseDevInfoRecords;
    return sink;
}

int32_t disposeDevInfoSink(kvlStream *sink) {
    if (sink == nullptr) return static_cast<int32_t>(Error::StateError);
    (void)kvlFree(sink);
    return 0;
}

// Every length is taken in 64 bits and checked against the bytes the buffer
// really holds: a record that claims more than is left is not stored and
// ends the buffer, so a damaged length can neither read past the buffer nor
// keep the loop from ending.
void KVL_STDCALL parseDevInfoRecords(void *context, const void *buffer, uint32_t *length,
                                     int32_t *err) {
    *err = 0;
    if (context == nullptr || buffer == nullptr || length == nullptr) return;
    auto *record = static_cast<DevInfoRecord *>(context);
    const ByteView data(static_cast<const uint8_t *>(buffer), *length);
    uint64_t at = 0;
    while (data.size() - at > kPropertyHeadSize) { // a record needs its head and a byte
        const uint16_t id = *data.u16(at);
        const uint64_t size = uint64_t{*data.u32(at + 2)} + kPropertyHeadSize;
        if (size > data.size() - at) break;
        if (const DevInfoSlot *slot = devInfoSlot(id)) {
            std::memcpy(record->bytes + slot->offset, data.data() + at,
                        static_cast<size_t>(std::min<uint64_t>(size, slot->size)));
            const uint32_t n = record->count() + 1;
            std::memcpy(record->bytes + kDevInfoCountOffset, &n, 4);
        }
        at += size;
    }
}

} // namespace kv::img::core
