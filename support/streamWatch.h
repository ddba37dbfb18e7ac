// A watch over a stream for one call: a kvlStream with the callbacks the
// watched stream has (and only those) that passes every call on and keeps
// what the caller answers for that stream: whether the stream is open (an
// Open succeeded and no Close came since), the first error one of its
// callbacks stored, and the bytes its Writes took since the last Open. A
// limit on those bytes makes a Write that would pass it fail with
// INTERNAL_ERROR before anything of it reaches the stream. A library hands
// the watch's stream to another library (or to its own code) and reads
// afterwards what the stream answered, such as a growable stream that could
// not grow.
#ifndef KV_SUPPORT_STREAM_WATCH_H
#define KV_SUPPORT_STREAM_WATCH_H

#include "kvlTypes.h"

#include <cstdint>

namespace kv {

class StreamWatch {
public:
    explicit StreamWatch(kvlStream *watched, uint64_t writeLimit = UINT64_MAX);
    StreamWatch(const StreamWatch &) = delete;
    StreamWatch &operator=(const StreamWatch &) = delete;

    kvlStream *stream() { return &stream_; }
    bool isOpen() const { return context_.open; }
    // The first error a callback of the watched stream stored; 0 for none.
    int32_t failure() const { return context_.failure; }
    uint64_t written() const { return context_.written; }
    // A Write was refused for passing the limit.
    bool overrun() const { return context_.overrun; }

protected:
    // Closes the stream when it is still open (its answer is noted as any
    // callback's).
    void closeIfOpen();

private:
    struct Context {
        kvlStream *watched;
        uint64_t limit;
        uint64_t written;
        int32_t failure;
        bool open;
        bool overrun;
    };
    static Context &of(void *context) { return *static_cast<Context *>(context); }
    static void note(Context &c, int32_t err);
    static void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err);
    static void KVL_STDCALL close(void *context, int32_t *err);
    static void KVL_STDCALL read(void *context, void *buffer, uint32_t *length, int32_t *err);
    static void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length,
                                  int32_t *err);
    static int32_t KVL_STDCALL seek(void *context, uint16_t origin, int32_t offset, int32_t *err);
    static uint32_t KVL_STDCALL tell(void *context, int32_t *err);
    static void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err);

    Context context_{};
    kvlStream stream_{};
};

} // namespace kv

#endif
