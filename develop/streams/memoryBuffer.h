// A growable memory stream owned for one call: freed with its block when
// the holder goes. A lack of memory to grow it is known as such.
#ifndef KV_DEVELOP_MEMORY_BUFFER_H
#define KV_DEVELOP_MEMORY_BUFFER_H

#include "base/status.h"
#include "kvlTypes.h"
#include "streams/streamWatch.h"
#include "support/kvlMemStream.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kv::develop {

// A progress mode that asks for no reports.
constexpr uint16_t kNoProgress = 1;

class MemoryBuffer {
public:
    MemoryBuffer(uint32_t initialCapacity, const char *name, uint16_t progressMode = 0)
        : stream_(kvlCreateGrowStream(initialCapacity, progressMode, nullptr, name)) {
        if (stream_ != nullptr) watch_.emplace(stream_);
    }
    ~MemoryBuffer() { kvlDisposeMemStream(stream_, 1); }
    MemoryBuffer(const MemoryBuffer &) = delete;
    MemoryBuffer &operator=(const MemoryBuffer &) = delete;

    explicit operator bool() const { return stream_ != nullptr; }
    kvlStream *stream() const { return stream_; }
    uint64_t size() const { return kvlMemStreamSize(stream_); }
    uint8_t *data() const { return static_cast<uint8_t *>(kvlMemStreamData(stream_)); }

    // The stream as another library is to fill it (the parsing or the
    // coding library), which passes the block's failure to grow on as the
    // growable stream's bare number, a number a host's stream may answer
    // too: this stream keeps what happened (ranOut).
    kvlStream *fillStream() { return watch_->stream(); }
    // Writes n bytes where the stream stands; false when the block cannot
    // grow to hold them (the only failure of a growable stream's Write).
    bool write(const void *bytes, uint32_t n) {
        int32_t err = 0;
        uint32_t length = n;
        kvlStream *s = fillStream();
        s->Write(s->context, bytes, &length, &err);
        return err == 0 && length == n;
    }
    // The block could not grow for a write through fillStream.
    bool ranOut() const { return watch_ && watch_->failure() == kvlGrowStreamNoMemory; }
    // status, or NoMemory when the block could not grow.
    Status answer(Status status) const { return ranOut() ? Status(Error::NoMemory) : status; }

private:
    kvlStream *stream_;
    std::optional<StreamWatch> watch_;
};

// The first block of a buffer for an image of width x height RGB pixels and
// a little more, as a file's values give it: computed in 64 bits and capped,
// since the buffer grows as its content needs.
inline uint32_t imageBufferSize(uint32_t width, uint32_t height) {
    constexpr uint64_t kCap = 32u << 20;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{width} * height * 3 + 1024, kCap));
}

} // namespace kv::develop

#endif
