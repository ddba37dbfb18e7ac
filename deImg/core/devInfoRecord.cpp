#include "core/devInfoRecord.h"

#include "core/engineStatus.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstring>

namespace kv::img::core {

namespace {

// What the sink's Write files into: the record's bytes and their layout.
struct SinkTarget {
    const DevInfoLayout *layout;
    uint8_t *bytes;
};

// The sink and its target in one block, the stream first, so the block is
// freed through the stream.
struct SinkBlock {
    kvlStream stream;
    SinkTarget target;
};

void KVL_STDCALL sinkOpen(void *, uint16_t, int32_t *err) { *err = 0; }
void KVL_STDCALL sinkClose(void *, int32_t *err) { *err = 0; }

} // namespace

const DevInfoSlot *DevInfoLayout::slot(uint16_t id) const {
    for (size_t n = 0; n < slotCount; ++n)
        if (slots[n].id == id) return &slots[n];
    return nullptr;
}

const DevInfoSlot *devInfoSlot(uint16_t id) { return kDevInfoLayout.slot(id); }

uint32_t DevInfoView::count() const {
    uint32_t n;
    std::memcpy(&n, bytes_ + layout_->countOffset, 4);
    return n;
}

uint32_t DevInfoView::storedLength(uint16_t id) const {
    const DevInfoSlot *slot = layout_->slot(id);
    if (slot == nullptr) return 0;
    uint32_t length;
    std::memcpy(&length, bytes_ + slot->offset + 2, 4);
    return length;
}

ByteView DevInfoView::payload(uint16_t id) const {
    const DevInfoSlot *slot = layout_->slot(id);
    if (slot == nullptr) return {};
    return ByteView(bytes_ + slot->offset + kPropertyHeadSize, slot->size - kPropertyHeadSize);
}

kvlStream *makeDevInfoSink(const DevInfoLayout &layout, uint8_t *record) {
    std::memset(record, 0, layout.recordSize);
    auto *block = static_cast<SinkBlock *>(kvlAlloc(sizeof(SinkBlock)));
    if (block == nullptr) return nullptr;
    block->target = {&layout, record};
    kvlStream *sink = &block->stream;
    sink->context = &block->target;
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
    const SinkTarget &target = *static_cast<const SinkTarget *>(context);
    const DevInfoLayout &layout = *target.layout;
    const ByteView data(static_cast<const uint8_t *>(buffer), *length);
    uint64_t at = 0;
    while (data.size() - at > kPropertyHeadSize) { // a record needs its head and a byte
        const uint16_t id = *data.u16(at);
        const uint64_t size = uint64_t{*data.u32(at + 2)} + kPropertyHeadSize;
        if (size > data.size() - at) break;
        if (const DevInfoSlot *slot = layout.slot(id)) {
            std::memcpy(target.bytes + slot->offset, data.data() + at,
                        static_cast<size_t>(std::min<uint64_t>(size, slot->size)));
            uint32_t n;
            std::memcpy(&n, target.bytes + layout.countOffset, 4);
            ++n;
            std::memcpy(target.bytes + layout.countOffset, &n, 4);
        }
        at += size;
    }
}

} // namespace kv::img::core
