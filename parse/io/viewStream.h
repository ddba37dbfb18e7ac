// The read-only memory view stream: a kvlStream over bytes the caller keeps
// alive, through which a block already in memory is handed to code that
// reads streams.
#ifndef KV_PARSE_VIEW_STREAM_H
#define KV_PARSE_VIEW_STREAM_H

#include "kvlTypes.h"

namespace kv::parse {

// Context of a view stream.
struct kvlMemViewState {
    const uint8_t *data; // the first byte of the view
    uint32_t position;
    uint32_t size; // bytes in the view
};

// Sets up state over data (size bytes, position 0) and stream over state:
// nested 0, version 3, progress mode 1. Writes store nothing.
void kvParseInitViewStream(kvlStream *stream, kvlMemViewState *state, const void *data,
                           uint32_t size);

void KVL_STDCALL kvlMemViewOpen(void *context, uint16_t mode, int32_t *err);
void KVL_STDCALL kvlMemViewClose(void *context, int32_t *err);
void KVL_STDCALL kvlMemViewRead(void *context, void *buffer, uint32_t *length, int32_t *err);
void KVL_STDCALL kvlMemViewWrite(void *context, const void *buffer, uint32_t *length, int32_t *err);
int32_t KVL_STDCALL kvlMemViewSeek(void *context, uint16_t origin, int32_t offset, int32_t *err);
uint32_t KVL_STDCALL kvlMemViewTell(void *context, int32_t *err);
void KVL_STDCALL kvlMemViewProgress(void *context, uint16_t percent, int32_t *err);

} // namespace kv::parse

#endif
