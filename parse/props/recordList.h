// Property records handed in by a host as a null-terminated list of
// pointers. Payload fields are read only where the payload holds them: every
// fixed-offset read is checked against the record's length first.
#ifndef KV_PARSE_RECORD_LIST_H
#define KV_PARSE_RECORD_LIST_H

#include "kvlTypes.h"

#include <cstring>

namespace kv::parse {

// One record of the list: its id and payload.
struct kvParseRecordView {
    uint16_t id;
    const uint8_t *payload;
    uint32_t length;

    // True when bytes [offset, offset + n) lie inside the payload.
    bool holds(uint32_t offset, uint32_t n) const { return uint64_t{offset} + n <= length; }
    // Host-order values at an offset the caller checked with holds().
    uint16_t u16(uint32_t offset) const { return read<uint16_t>(offset); }
    uint32_t u32(uint32_t offset) const { return read<uint32_t>(offset); }
    int32_t i32(uint32_t offset) const { return read<int32_t>(offset); }
    float f32(uint32_t offset) const { return read<float>(offset); }
    // u16 element k, 0 when the payload does not hold it.
    uint16_t u16At(uint32_t k) const { return holds(2 * k, 2) ? u16(2 * k) : 0; }

private:
    template <class T> T read(uint32_t offset) const {
        T v;
        std::memcpy(&v, payload + offset, sizeof v);
        return v;
    }
};

// Hands each record of the list to visit(const kvParseRecordView &), in list
// order; a null list has none.
template <class Visit> void kvParseForEachRecord(kvlPropertyRecord *const *list, Visit visit) {
    if (list == nullptr) return;
    for (; *list != nullptr; ++list) {
        const kvlPropertyRecord *r = *list;
        visit(kvParseRecordView{r->id, r->payload, r->length});
    }
}

// The first record of the list with the id; false when there is none (or
// no list).
inline bool kvParseFirstRecord(kvlPropertyRecord *const *list, uint16_t id,
                               kvParseRecordView *view) {
    if (list == nullptr) return false;
    for (; *list != nullptr; ++list) {
        const kvlPropertyRecord *r = *list;
        if (r->id != id) continue;
        *view = kvParseRecordView{r->id, r->payload, r->length};
        return true;
    }
    return false;
}

} // namespace kv::parse

#endif
