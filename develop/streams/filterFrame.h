// What the filter streams share: one block holding a stream record and its
// context, recognised by the filter's own callbacks, and forwarding helpers.
#ifndef KV_DEVELOP_FILTER_FRAME_H
#define KV_DEVELOP_FILTER_FRAME_H

#include "kvlTypes.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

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
inline void KVL_STDCALL noOpen(void *, uint16_t, int32_t *err) { *err = 0; }
inline void KVL_STDCALL noClose(void *, int32_t *err) { *err = 0; }
inline void KVL_STDCALL noProgress(void *, uint16_t, int32_t *err) { *err = 0; }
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

// The seven callbacks of a stream record, in its order.
struct Callbacks {
    kvlStreamOpenFn open;
    kvlStreamCloseFn close;
    kvlStreamReadFn read;
    kvlStreamWriteFn write;
    kvlStreamSeekFn seek;
    kvlStreamTellFn tell;
    kvlStreamProgressFn progress;
};

inline void setCallbacks(kvlStream &stream, const Callbacks &c) {
    stream.Open = c.open;
    stream.Close = c.close;
    stream.Read = c.read;
    stream.Write = c.write;
    stream.Seek = c.seek;
    stream.Tell = c.tell;
    stream.Progress = c.progress;
}

// Callbacks that pass each call on to the stream a context member holds:
// Open, Close and Progress only when that stream has them, Read, Write,
// Seek and Tell as a stream without them would answer (nothing moved).
template <class Context, kvlStream *Context::*Target> struct Forward {
    static kvlStream *target(void *context) { return static_cast<Context *>(context)->*Target; }
    static void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
        kvlStreamOpen(target(context), mode, err);
    }
    static void KVL_STDCALL close(void *context, int32_t *err) {
        kvlStreamClose(target(context), err);
    }
    static void KVL_STDCALL read(void *context, void *buffer, uint32_t *length, int32_t *err) {
        kvlStream *s = target(context);
        *err = 0;
        if (s->Read == nullptr)
            *length = 0;
        else
            s->Read(s->context, buffer, length, err);
    }
    static void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length,
                                  int32_t *err) {
        kvlStream *s = target(context);
        *err = 0;
        if (s->Write == nullptr)
            *length = 0;
        else
            s->Write(s->context, buffer, length, err);
    }
    static int32_t KVL_STDCALL seek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
        kvlStream *s = target(context);
        *err = 0;
        return s->Seek != nullptr ? s->Seek(s->context, origin, offset, err) : 0;
    }
    static uint32_t KVL_STDCALL tell(void *context, int32_t *err) {
        kvlStream *s = target(context);
        *err = 0;
        return s->Tell != nullptr ? s->Tell(s->context, err) : 0;
    }
    static void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err) {
        kvlStreamProgress(target(context), percent, err);
    }
    static constexpr Callbacks all() { return {open, close, read, write, seek, tell, progress}; }
};

// A filter that only takes rows: its own Open, Close, Write and Progress,
// nothing to read, seek or tell, and the inner stream's progress mode.
inline void makeRowSink(kvlStream &stream, const kvlStream &inner, kvlStreamOpenFn open,
                        kvlStreamCloseFn close, kvlStreamWriteFn write,
                        kvlStreamProgressFn progress) {
    stream.progressMode = inner.progressMode;
    setCallbacks(stream, {open, close, noRead, write, noSeek, noTell, progress});
}

// Positions a kvlStream can reach with its 32-bit signed seek.
constexpr uint64_t kMaxPosition = 0x7FFFFFFF;

} // namespace kv::develop::filter

#endif
