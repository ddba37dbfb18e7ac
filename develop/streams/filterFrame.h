// What the filter streams share: one block holding a stream record and its
// context, recognised by the filter's own callbacks, and forwarding helpers.
#ifndef KV_DEVELOP_FILTER_FRAME_H
#define KV_DEVELOP_FILTER_FRAME_H

#include "kvlTypes.h"
#include "support/kvlAlloc.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace kv::develop::filter {

// The stream record first, so the record's address is the block's.
template <class Context> struct Block {
    kvlStream stream;
    Context context;
};

// A zeroed block whose stream points at its context: nested 0, version 2.
template <class Context> Block<Context> *newBlock() {
    static_assert(std::is_trivially_destructible_v<Context>, "freed without a destructor");
    void *memory = kvlAlloc(sizeof(Block<Context>));
    if (memory == nullptr) return nullptr;
    auto *block = new (memory) Block<Context>{};
    block->stream.context = &block->context;
    block->stream.version = 2;
    return block;
}

// The block of a stream made by newBlock; `ours` says the stream carries
// the filter's own callbacks.
template <class Context> Block<Context> *blockOf(kvlStream *stream, bool ours) {
    if (stream == nullptr || !ours ||
        stream->context != &reinterpret_cast<Block<Context> *>(stream)->context)
        return nullptr;
    return reinterpret_cast<Block<Context> *>(stream);
}

// Callbacks a filter does not need: they clear the slot and move nothing.
inline void KVL_STDCALL noRead(void *, void *, uint32_t *length, int32_t *err) {
    *length = 0;
    *err = 0;
}
inline void KVL_STDCALL noWrite(void *, const void *, uint32_t *length, int32_t *err) {
    *length = 0;
    *err = 0;
}
inline int32_t KVL_STDCALL noSeek(void *, uint16_t, int32_t, int32_t *err) {
    *err = 0;
    return 0;
}
inline uint32_t KVL_STDCALL noTell(void *, int32_t *err) {
    *err = 0;
    return 0;
}

// A filter that only takes rows: its own Open, Close, Write and Progress,
// nothing to read, seek or tell, and the inner stream's progress mode.
inline void makeRowSink(kvlStream &stream, const kvlStream &inner, kvlStreamOpenFn open,
                        kvlStreamCloseFn close, kvlStreamWriteFn write,
                        kvlStreamProgressFn progress) {
    stream.progressMode = inner.progressMode;
    stream.Open = open;
    stream.Close = close;
    stream.Read = noRead;
    stream.Write = write;
    stream.Seek = noSeek;
    stream.Tell = noTell;
    stream.Progress = progress;
}

// Positions a kvlStream can reach with its 32-bit signed seek.
constexpr uint64_t kMaxPosition = 0x7FFFFFFF;

} // namespace kv::develop::filter

#endif
