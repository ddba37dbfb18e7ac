// Growable, chunk and forwarding memory streams.
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"

#include <algorithm>
#include <cstring>

namespace {

// Raises the logical capacity to newCapacity. The block underneath is
// reserved geometrically, so writing row by row costs amortised linear time;
// it is zero-filled, so bytes newly exposed read as zero.
bool growTo(kvlGrowStreamState *state, uint64_t newCapacity) {
    if (newCapacity <= state->mem.capacity) return true;
    if (newCapacity > kvlGrowStreamLimit) return false;
    uint32_t reserved = kvlBlockSize(state->mem.data);
    // A request inside the reserved block moves only the logical capacity. Otherwise the new block
    // takes the larger of the request and one and a half times the old size: with 1000 bytes
    // reserved, a request for 1001 reserves 1500.
    if (newCapacity > reserved) {
        uint64_t target = std::max<uint64_t>(newCapacity, uint64_t{reserved} + reserved / 2);
        target = std::min<uint64_t>(target, kvlGrowStreamLimit);
        void *block = kvlAlloc(static_cast<uint32_t>(target));
        // Nothing in the state has changed yet, so a failed allocation leaves the stream with its
        // old block and content.
        if (block == nullptr) return false;
        if (state->mem.capacity != 0) std::memcpy(block, state->mem.data, state->mem.capacity);
        kvlFree(state->mem.data);
        state->mem.data = block;
    }
    state->mem.capacity = static_cast<uint32_t>(newCapacity);
    return true;
}

// Rounds the growth up to whole chunks. needed must be above the capacity, or the unsigned
// subtraction wraps, and chunk must not be 0. With capacity 1024, chunk 1024 and needed 1500, 476
// bytes are missing, so one chunk is added and the result is 2048.
uint64_t chunkCapacity(const kvlGrowStreamState *state, uint64_t needed) {
    uint64_t missing = needed - state->mem.capacity;
    uint64_t chunks = (missing + state->chunk - 1) / state->chunk;
    return state->mem.capacity + chunks * state->chunk;
}

// Common end of both Write callbacks, which pass a newCapacity of at least position plus length.
// The bytes are stored whole or not at all: when growth fails, position and used stay as they
// were.
void writeAt(kvlGrowStreamState *state, uint64_t newCapacity, const void *buffer, uint32_t *length,
             int32_t *err) {
    if (!growTo(state, newCapacity)) {
        *length = 0;
        *err = kvlGrowStreamNoMemory;
        return;
    }
    uint32_t p = state->mem.position;
    if (*length != 0)
        std::memcpy(static_cast<unsigned char *>(state->mem.data) + p, buffer, *length);
    state->mem.position = p + *length;
    // Overwriting earlier bytes must not shorten the content: with used 100, writing 10 bytes at
    // position 20 leaves it at 100.
    state->used = std::max(state->used, state->mem.position);
    *err = 0;
}

// Computes in 64 bits so that position plus offset cannot wrap, and raises a negative result to 0.
// The end is the used size, not the capacity: with used 100, offset -10 from the end gives 90.
int64_t seekTarget(const kvlGrowStreamState *state, uint16_t origin, int32_t offset) {
    int64_t target = origin == KVL_SEEK_CUR   ? int64_t{state->mem.position} + offset
                     : origin == KVL_SEEK_END ? int64_t{state->used} + offset
                                              : int64_t{offset};
    return std::max<int64_t>(target, 0);
}

// newCapacity counts only when target lies beyond the capacity. used is left alone, so a read past
// it gives 0 bytes until a write raises it. A failed growth keeps and returns the old position.
int32_t seekTo(kvlGrowStreamState *state, uint64_t target, uint64_t newCapacity, int32_t *err) {
    if (target > state->mem.capacity && !growTo(state, newCapacity)) {
        *err = kvlGrowStreamNoMemory;
        return static_cast<int32_t>(state->mem.position);
    }
    state->mem.position = static_cast<uint32_t>(target);
    *err = 0;
    return static_cast<int32_t>(state->mem.position);
}

// All three allocations are made before one check, so a failure releases whatever was obtained.
// Position, used and the name's terminator are not set here and rely on kvlAlloc's zero fill; the
// initial block is thus capacity, not content.
kvlStream *createGrowable(uint32_t initialCapacity, uint16_t progressMode,
                          kvlStreamProgressFn progress, const char *name) {
    auto *state = static_cast<kvlGrowStreamState *>(kvlAlloc(sizeof(kvlGrowStreamState)));
    auto *stream = static_cast<kvlStream *>(kvlAlloc(sizeof(kvlStream)));
    void *data = initialCapacity != 0 ? kvlAlloc(initialCapacity) : nullptr;
    if (state == nullptr || stream == nullptr || (initialCapacity != 0 && data == nullptr)) {
        kvlFree(state);
        kvlFree(stream);
        kvlFree(data);
        return nullptr;
    }
    state->mem.data = data;
    state->mem.capacity = initialCapacity;
    if (name != nullptr) {
        // Longer names are cut to what the field holds.
        std::strncpy(state->name, name, sizeof state->name - 1);
    }
    stream->context = state;
    stream->nested = 0;
    stream->version = 2;
    stream->progressMode = progressMode;
    // The shared callbacks work because kvlMemStreamState is the head of this context. Tell and
    // Read also identify the stream to kvlIsMemStream and kvlIsGrowStream; with another Tell,
    // kvlDisposeMemStream would ignore it.
    stream->Open = kvlMemStreamOpen;
    stream->Close = kvlMemStreamClose;
    stream->Read = kvlGrowStreamRead;
    stream->Write = kvlGrowStreamWrite;
    stream->Seek = kvlGrowStreamSeek;
    stream->Tell = kvlMemStreamTell;
    stream->Progress = progress;
    return stream;
}

} // namespace

kvlStream *kvlCreateGrowStream(uint32_t initialCapacity, uint16_t progressMode,
                               kvlStreamProgressFn progress, const char *name) {
    return createGrowable(initialCapacity, progressMode, progress, name);
}

kvlStream *kvlCreateGrowStreamFwd(kvlStream *inner, uint32_t initialCapacity, uint16_t progressMode,
                                  uint32_t, const char *name) {
    kvlStream *stream =
        createGrowable(initialCapacity, progressMode, kvlGrowStreamFwdProgress, name);
    // Disposal does not free inner, so it must stay valid while progress is reported. It shares
    // storage with chunk, so the chunk callbacks must not be installed on this stream.
    if (stream != nullptr) static_cast<kvlGrowStreamState *>(stream->context)->inner = inner;
    return stream;
}

kvlStream *kvlCreateChunkStream(uint32_t chunk, uint16_t progressMode, kvlStreamProgressFn progress,
                                const char *name) {
    kvlStream *stream = createGrowable(chunk, progressMode, progress, name);
    if (stream == nullptr) return nullptr;
    static_cast<kvlGrowStreamState *>(stream->context)->chunk =
        chunk != 0 ? chunk : kvlDefaultChunk;
    stream->Write = kvlChunkStreamWrite;
    stream->Seek = kvlChunkStreamSeek;
    return stream;
}

void KVL_STDCALL kvlGrowStreamRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *state = static_cast<kvlGrowStreamState *>(context);
    uint32_t p = state->mem.position;
    // A seek can leave the position past used, so the comparison comes first to keep the
    // subtraction from wrapping. With used 100 and position 90, a request for 20 bytes gives 10,
    // and the next gives 0 without an error.
    uint32_t count = p < state->used ? std::min(*length, state->used - p) : 0;
    if (count != 0)
        std::memcpy(buffer, static_cast<const unsigned char *>(state->mem.data) + p, count);
    state->mem.position = p + count;
    *length = count;
    *err = 0;
}

void KVL_STDCALL kvlGrowStreamWrite(void *context, const void *buffer, uint32_t *length,
                                    int32_t *err) {
    auto *state = static_cast<kvlGrowStreamState *>(context);
    // The 64-bit sum lets an oversized write reach the limit check in growTo instead of wrapping
    // to a small capacity.
    writeAt(state, uint64_t{state->mem.position} + *length, buffer, length, err);
}

void KVL_STDCALL kvlChunkStreamWrite(void *context, const void *buffer, uint32_t *length,
                                     int32_t *err) {
    auto *state = static_cast<kvlGrowStreamState *>(context);
    uint64_t end = uint64_t{state->mem.position} + *length;
    writeAt(state, end > state->mem.capacity ? chunkCapacity(state, end) : end, buffer, length,
            err);
}

int32_t KVL_STDCALL kvlGrowStreamSeek(void *context, uint16_t origin, int32_t offset,
                                      int32_t *err) {
    auto *state = static_cast<kvlGrowStreamState *>(context);
    uint64_t target = static_cast<uint64_t>(seekTarget(state, origin, offset));
    // Growth leaves one byte beyond the target: from capacity 10, a seek to 20 gives capacity 21,
    // while a seek to 10 needs no growth.
    return seekTo(state, target, target + 1, err);
}

int32_t KVL_STDCALL kvlChunkStreamSeek(void *context, uint16_t origin, int32_t offset,
                                       int32_t *err) {
    auto *state = static_cast<kvlGrowStreamState *>(context);
    uint64_t target = static_cast<uint64_t>(seekTarget(state, origin, offset));
    // The test keeps chunkCapacity's precondition. With capacity and chunk both 1024, a seek to
    // 3000 adds two chunks and gives 3072.
    return seekTo(state, target,
                  target > state->mem.capacity ? chunkCapacity(state, target) : target, err);
}

void KVL_STDCALL kvlGrowStreamFwdProgress(void *context, uint16_t percent, int32_t *err) {
    kvlStream *inner = static_cast<kvlGrowStreamState *>(context)->inner;
    if (inner != nullptr && inner->Progress != nullptr) {
        inner->Progress(inner->context, percent, err);
        return;
    }
    *err = 0;
}
