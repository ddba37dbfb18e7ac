// Memory streams: the fixed memory stream over a block of a set size, and the
// growable, chunk and forwarding streams whose block grows as they are written.
#ifndef KVL_MEM_STREAM_H
#define KVL_MEM_STREAM_H

#include "kvlTypes.h"

// Context of a fixed memory stream; also the head of every growable context.
struct kvlMemStreamState {
    void *data;        // SDK block, or caller memory for a borrowed stream
    uint32_t capacity; // size of the content the stream addresses
    uint32_t position; // 0 to capacity
    uint16_t borrowed; // 1: the data belongs to the caller and is never freed
};

// Context of the growable streams. The logical capacity is exact; the data
// block underneath may be larger (kvlBlockSize) so that growth is amortised.
// Bytes between the used size and the block's end always read as zero.
struct kvlGrowStreamState {
    kvlMemStreamState mem; // data, capacity, position, borrowed (always 0)
    uint32_t used;         // high-water mark of writes, or set by kvlMemStreamSetSize
    char name[32];         // NUL-terminated, at most 31 characters; not read
    union {
        kvlStream *inner; // forwarding stream: receives the progress reports
        uint32_t chunk;   // chunk stream: growth step in bytes
    };
};

// Growth beyond this many bytes fails with error 1, so that a seek to an
// offset taken from a file cannot allocate gigabytes.
constexpr uint32_t kvlGrowStreamLimit = 0x40000000u;
// Error number stored by a growable stream whose block cannot grow.
constexpr int32_t kvlGrowStreamNoMemory = 1;
constexpr uint32_t kvlDefaultChunk = 1024;

// Fixed memory stream over a new zero-filled block of n bytes.
kvlStream *kvlCreateMemStream(uint32_t n, uint16_t progressMode, kvlStreamProgressFn progress);
// The same over a block left as the allocator gives it, for a caller that
// writes every byte before any is read (a decoder's plane).
kvlStream *kvlCreateUnfilledMemStream(uint32_t n, uint16_t progressMode,
                                      kvlStreamProgressFn progress);
// Fixed memory stream over the caller's data, which it never frees.
kvlStream *kvlCreateBorrowedMemStream(uint32_t size, void *data, uint16_t progressMode,
                                      kvlStreamProgressFn progress);
// Growable stream with a zero-filled block of initialCapacity bytes.
kvlStream *kvlCreateGrowStream(uint32_t initialCapacity, uint16_t progressMode,
                               kvlStreamProgressFn progress, const char *name);
// Growable stream whose progress reports go on to inner.
kvlStream *kvlCreateGrowStreamFwd(kvlStream *inner, uint32_t initialCapacity, uint16_t progressMode,
                                  uint32_t reserved, const char *name);
// Stream that grows in whole chunks; chunk 0 means 1024 and no initial block,
// any other chunk is also the initial capacity.
kvlStream *kvlCreateChunkStream(uint32_t chunk, uint16_t progressMode, kvlStreamProgressFn progress,
                                const char *name);

// Frees the data block when freeData is 1 and the stream owns it, then the
// context and the record. Any memory stream; null and other streams are ignored.
void kvlDisposeMemStream(kvlStream *stream, uint16_t freeData);
// Disposes of a memory stream and its data when its holder ends:
// std::unique_ptr<kvlStream, kvlMemStreamDispose>.
struct kvlMemStreamDispose {
    void operator()(kvlStream *stream) const { kvlDisposeMemStream(stream, 1); }
};
// Current data pointer of any memory stream (it changes when a stream grows).
void *kvlMemStreamData(kvlStream *stream);
// The block of a fixed memory stream when it holds at least n bytes, else
// null: memory that readers on several threads may share while no one
// writes the stream.
const void *kvlFixedMemStreamBlock(const kvlStream *stream, uint64_t n);
// Used size of a growable stream; 0 for any other stream.
uint32_t kvlMemStreamSize(kvlStream *stream);
// Sets the used size of a growable stream to n, or to the capacity when n is
// 0 or above it; returns 0. Other streams are refused with INVALID_PARAMETER.
int32_t kvlMemStreamSetSize(kvlStream *stream, uint32_t n);

bool kvlIsMemStream(const kvlStream *stream);
bool kvlIsGrowStream(const kvlStream *stream);

void KVL_STDCALL kvlMemStreamOpen(void *context, uint16_t mode, int32_t *err);
void KVL_STDCALL kvlMemStreamClose(void *context, int32_t *err);
void KVL_STDCALL kvlMemStreamRead(void *context, void *buffer, uint32_t *length, int32_t *err);
void KVL_STDCALL kvlMemStreamWrite(void *context, const void *buffer, uint32_t *length,
                                   int32_t *err);
int32_t KVL_STDCALL kvlMemStreamSeek(void *context, uint16_t origin, int32_t offset, int32_t *err);
uint32_t KVL_STDCALL kvlMemStreamTell(void *context, int32_t *err);

void KVL_STDCALL kvlGrowStreamRead(void *context, void *buffer, uint32_t *length, int32_t *err);
void KVL_STDCALL kvlGrowStreamWrite(void *context, const void *buffer, uint32_t *length,
                                    int32_t *err);
int32_t KVL_STDCALL kvlGrowStreamSeek(void *context, uint16_t origin, int32_t offset, int32_t *err);
void KVL_STDCALL kvlChunkStreamWrite(void *context, const void *buffer, uint32_t *length,
                                     int32_t *err);
int32_t KVL_STDCALL kvlChunkStreamSeek(void *context, uint16_t origin, int32_t offset,
                                       int32_t *err);
void KVL_STDCALL kvlGrowStreamFwdProgress(void *context, uint16_t percent, int32_t *err);

#endif
