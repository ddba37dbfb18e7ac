/*
 * Serves a block of memory through the callbacks of a kvlStream. kvParseInitViewStream binds the
 * callback table to a caller-owned kvlMemViewState, and each callback that needs the view finds it
 * again through the context pointer. Read, Seek and Tell share the state's position, which Open
 * sets back to 0. Running off the end is no error: it shows as a shorter length.
 */
#include "io/viewStream.h"

#include <cstring>

namespace kv::parse {

namespace {

kvlMemViewState *view(void *context) { return static_cast<kvlMemViewState *>(context); }

} // namespace

void KVL_STDCALL kvlMemViewOpen(void *context, uint16_t, int32_t *err) {
    view(context)->position = 0;
    *err = 0;
}

void KVL_STDCALL kvlMemViewClose(void *, int32_t *err) { *err = 0; }

void KVL_STDCALL kvlMemViewRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    kvlMemViewState *v = view(context);
    // A position at or past the end leaves 0 bytes, so the subtraction cannot wrap. With size 10,
    // position 8 and 4 bytes asked for, left is 2 and *length comes back as 2.
    const uint32_t left = v->position < v->size ? v->size - v->position : 0;
    const uint32_t n = *length < left ? *length : left;
    if (n != 0) std::memcpy(buffer, v->data + v->position, n);
    v->position += n;
    *length = n;
    *err = 0;
}

// The view is read-only: nothing is stored, so a write-all sees a short write.
void KVL_STDCALL kvlMemViewWrite(void *, const void *, uint32_t *length, int32_t *err) {
    *length = 0;
    *err = 0;
}

// Positions wrap in 32 bits; a position at or past the end reads nothing.
int32_t KVL_STDCALL kvlMemViewSeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    kvlMemViewState *v = view(context);
    // Unsigned arithmetic makes a negative offset a defined wrap: position 10 with offset -4 adds
    // 0xFFFFFFFC and gives 6.
    const auto delta = static_cast<uint32_t>(offset);
    switch (origin) {
    case KVL_SEEK_SET: v->position = delta; break;
    case KVL_SEEK_CUR: v->position += delta; break;
    case KVL_SEEK_END: v->position = v->size + delta; break;
    // An unknown origin reports -1 and leaves the position where it was.
    default: *err = -1; return static_cast<int32_t>(v->position);
    }
    *err = 0;
    return static_cast<int32_t>(v->position);
}

uint32_t KVL_STDCALL kvlMemViewTell(void *context, int32_t *err) {
    *err = 0;
    return view(context)->position;
}

void KVL_STDCALL kvlMemViewProgress(void *, uint16_t, int32_t *err) { *err = 0; }

// The stream keeps pointers to state and data, so both must outlive its use.
void kvParseInitViewStream(kvlStream *stream, kvlMemViewState *state, const void *data,
                           uint32_t size) {
    state->data = static_cast<const uint8_t *>(data);
    state->position = 0;
    state->size = size;
    *stream = kvlStream{};
    stream->context = state;
    stream->nested = 0;
    stream->version = 3;
    stream->progressMode = 1;
    stream->Open = kvlMemViewOpen;
    stream->Close = kvlMemViewClose;
    stream->Read = kvlMemViewRead;
    stream->Write = kvlMemViewWrite;
    stream->Seek = kvlMemViewSeek;
    stream->Tell = kvlMemViewTell;
    stream->Progress = kvlMemViewProgress;
}

} // namespace kv::parse
