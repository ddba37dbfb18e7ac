#include "core/devInfoRecord.h"

#include "records/engineStatus.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstring>

namespace kv::img::core {

namespace {

// What the sink's Write files into: the record's bytes and their layout.
struct SinkTarget {
    const DevInfoLayout *layout;
    uint8_t *bytes;
    DevInfoFiled *filed; // may be null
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

size_t DevInfoLayout::slotIndex(uint16_t id) const {
    for (size_t n = 0; n < slotCount; ++n)
        if (slots[n].id == id) return n;
    return slotCount;
}

const DevInfoSlot *DevInfoLayout::slot(uint16_t id) const {
    const size_t n = slotIndex(id);
    return n < slotCount ? &slots[n] : nullptr;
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

ByteView DevInfoView::filedPayload(uint16_t id) const {
    const size_t n = layout_->slotIndex(id);
    if (n == layout_->slotCount) return {};
    uint64_t kept =
        std::min<uint64_t>(storedLength(id), layout_->slots[n].size - kPropertyHeadSize);
    if (filed_ != nullptr) {
        const uint32_t copied = (*filed_)[n];
        kept =
            std::min<uint64_t>(kept, copied > kPropertyHeadSize ? copied - kPropertyHeadSize : 0);
    }
    return payload(id).sub(0, static_cast<uint32_t>(kept));
}

kvlStream *makeDevInfoSink(const DevInfoLayout &layout, uint8_t *record, DevInfoFiled *filed) {
    std::memset(record, 0, layout.recordSize);
    if (filed != nullptr) filed->fill(0);
    auto *block = static_cast<SinkBlock *>(kvlAlloc(sizeof(SinkBlock)));
    if (block == nullptr) return nullptr;
    block->target = {&layout, record, filed};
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
// really holds: a record that claims more than is left ends the buffer,
// filed (cut to what is there and to its slot) or not by the layout's rule,
// so a damaged length can neither read past the buffer nor keep the loop
// from ending.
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
        const uint64_t remaining = data.size() - at;
        const bool overruns = size > remaining;
        if (overruns && layout.overrun == RecordOverrun::NotFiled) break;
        const size_t index = layout.slotIndex(id);
        if (index < layout.slotCount) {
            const DevInfoSlot &slot = layout.slots[index];
            const auto copied =
                static_cast<uint32_t>(std::min({size, uint64_t{slot.size}, remaining}));
            std::memcpy(target.bytes + slot.offset, data.data() + at, copied);
            if (target.filed != nullptr) (*target.filed)[index] = copied;
            uint32_t n;
            std::memcpy(&n, target.bytes + layout.countOffset, 4);
            ++n;
            std::memcpy(target.bytes + layout.countOffset, &n, 4);
        }
        if (overruns) break;
        at += size;
    }
}

} // namespace kv::img::core
