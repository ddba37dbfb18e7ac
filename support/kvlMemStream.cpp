// The fixed memory stream and what every memory stream shares: Open, Close,
// Tell, disposal and the data pointer.
#include "support/kvlMemStream.h"

#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstring>

namespace {

kvlStream *newRecord(void *context, uint16_t progressMode, kvlStreamProgressFn progress) {
    auto *stream = static_cast<kvlStream *>(kvlAlloc(sizeof(kvlStream)));
    if (stream == nullptr) return nullptr;
    stream->context = context;
    stream->nested = 0;
    stream->version = 2;
    stream->progressMode = progressMode;
    stream->Open = kvlMemStreamOpen;
    stream->Close = kvlMemStreamClose;
    stream->Read = kvlMemStreamRead;
    stream->Write = kvlMemStreamWrite;
    stream->Seek = kvlMemStreamSeek;
    stream->Tell = kvlMemStreamTell;
    stream->Progress = progress;
    return stream;
}

// On failure only the context made here is freed. The data stays with the caller, which is why the
// owning creators free their block themselves and the borrowed one has nothing to undo.
kvlStream *createFixed(void *data, uint32_t size, uint16_t borrowed, uint16_t progressMode,
                       kvlStreamProgressFn progress) {
    auto *state = static_cast<kvlMemStreamState *>(kvlAlloc(sizeof(kvlMemStreamState)));
    if (state == nullptr) return nullptr;
    state->data = data;
    state->capacity = size;
    state->position = 0;
    state->borrowed = borrowed;
    kvlStream *stream = newRecord(state, progressMode, progress);
    if (stream == nullptr) kvlFree(state);
    return stream;
}

} // namespace

kvlStream *kvlCreateMemStream(uint32_t n, uint16_t progressMode, kvlStreamProgressFn progress) {
    void *data = kvlAlloc(n);
    if (data == nullptr) return nullptr;
    kvlStream *stream = createFixed(data, n, 0, progressMode, progress);
    if (stream == nullptr) kvlFree(data);
    return stream;
}

kvlStream *kvlCreateUnfilledMemStream(uint32_t n, uint16_t progressMode,
                                      kvlStreamProgressFn progress) {
    // Read is bounded by the capacity and does not track which bytes were written, so reading
    // early would hand out whatever the block held.
    void *data = kvlAllocUninit(n);
    if (data == nullptr) return nullptr;
    kvlStream *stream = createFixed(data, n, 0, progressMode, progress);
    if (stream == nullptr) kvlFree(data);
    return stream;
}

kvlStream *kvlCreateBorrowedMemStream(uint32_t size, void *data, uint16_t progressMode,
                                      kvlStreamProgressFn progress) {
    return createFixed(data, size, 1, progressMode, progress);
}

// The address of the shared Tell callback marks a memory stream, and the casts of context in this
// file rest on it. A new kind of memory stream must keep that callback and put kvlMemStreamState
// first in its context.
bool kvlIsMemStream(const kvlStream *stream) {
    return stream != nullptr && stream->context != nullptr && stream->Tell == kvlMemStreamTell;
}

bool kvlIsGrowStream(const kvlStream *stream) {
    // Plain, chunk and forwarding streams share this Read, so the test holds for all three and
    // permits the cast to kvlGrowStreamState.
    return kvlIsMemStream(stream) && stream->Read == kvlGrowStreamRead;
}

void kvlDisposeMemStream(kvlStream *stream, uint16_t freeData) {
    if (!kvlIsMemStream(stream)) return;
    auto *state = static_cast<kvlMemStreamState *>(stream->context);
    // Only the exact value 1 frees the block. With any other value an owned block outlives the
    // stream, so the caller must fetch it with kvlMemStreamData beforehand and free it later.
    if (freeData == 1 && state->data != nullptr && state->borrowed == 0) kvlFree(state->data);
    kvlFree(state);
    kvlFree(stream);
}

void *kvlMemStreamData(kvlStream *stream) {
    if (!kvlIsMemStream(stream)) return nullptr;
    return static_cast<kvlMemStreamState *>(stream->context)->data;
}

const void *kvlFixedMemStreamBlock(const kvlStream *stream, uint64_t n) {
    if (!kvlIsMemStream(stream) || kvlIsGrowStream(stream) || stream->Read != kvlMemStreamRead)
        return nullptr;
    const auto *state = static_cast<const kvlMemStreamState *>(stream->context);
    // The comparison is made in 64 bits, so an n above the 32-bit range gives null instead of
    // being cut to a size that fits.
    return uint64_t{state->capacity} >= n ? state->data : nullptr;
}

uint32_t kvlMemStreamSize(kvlStream *stream) {
    if (!kvlIsGrowStream(stream)) return 0;
    return static_cast<kvlGrowStreamState *>(stream->context)->used;
}

int32_t kvlMemStreamSetSize(kvlStream *stream, uint32_t n) {
    if (!kvlIsGrowStream(stream)) return INVALID_PARAMETER;
    auto *state = static_cast<kvlGrowStreamState *>(stream->context);
    // With capacity 100, n of 40 sets 40, while 0 or 150 sets 100. The position is not moved and
    // may end up past used, which kvlGrowStreamRead answers with 0 bytes.
    state->used = (n != 0 && n <= state->mem.capacity) ? n : state->mem.capacity;
    return 0;
}

void KVL_STDCALL kvlMemStreamOpen(void *context, uint16_t, int32_t *err) {
    // The mode is ignored: opening only rewinds. The block and a growable stream's used size
    // survive, so content written before can be read after a close and a new open.
    static_cast<kvlMemStreamState *>(context)->position = 0;
    *err = 0;
}

void KVL_STDCALL kvlMemStreamClose(void *context, int32_t *err) {
    static_cast<kvlMemStreamState *>(context)->position = 0;
    *err = 0;
}

void KVL_STDCALL kvlMemStreamRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *state = static_cast<kvlMemStreamState *>(context);
    // The subtraction cannot wrap because the position never passes the capacity. With capacity
    // 100 and position 90, a request for 20 bytes gives 10, and the next gives 0, both with error
    // 0.
    uint32_t count = std::min(*length, state->capacity - state->position);
    if (count != 0)
        std::memcpy(buffer, static_cast<const unsigned char *>(state->data) + state->position,
                    count);
    state->position += count;
    *length = count;
    *err = 0;
}

void KVL_STDCALL kvlMemStreamWrite(void *context, const void *buffer, uint32_t *length,
                                   int32_t *err) {
    auto *state = static_cast<kvlMemStreamState *>(context);
    // The block never grows: a write past the capacity is cut short.
    uint32_t count = std::min(*length, state->capacity - state->position);
    if (count != 0)
        std::memcpy(static_cast<unsigned char *>(state->data) + state->position, buffer, count);
    // A shortened write still reports error 0, so callers must compare the returned length, as
    // kvlCopyStream does, or repeat until a transfer of 0, as kvlStreamWriteAll does.
    state->position += count;
    *length = count;
    *err = 0;
}

int32_t KVL_STDCALL kvlMemStreamSeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    auto *state = static_cast<kvlMemStreamState *>(context);
    int64_t target = origin == KVL_SEEK_CUR   ? int64_t{state->position} + offset
                     : origin == KVL_SEEK_END ? int64_t{state->capacity} + offset
                                              : int64_t{offset};
    // The clamp upholds the position bound that Read and Write subtract against. With capacity
    // 100, a seek to 150 stops at 100 and one to -5 stops at 0, neither with an error.
    target = std::clamp<int64_t>(target, 0, state->capacity);
    state->position = static_cast<uint32_t>(target);
    *err = 0;
    return static_cast<int32_t>(state->position);
}

uint32_t KVL_STDCALL kvlMemStreamTell(void *context, int32_t *err) {
    *err = 0;
    return static_cast<kvlMemStreamState *>(context)->position;
}
