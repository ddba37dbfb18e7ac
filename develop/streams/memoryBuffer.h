// A growable memory stream owned for one call: freed with its block when
// the holder goes.
#ifndef KV_DEVELOP_MEMORY_BUFFER_H
#define KV_DEVELOP_MEMORY_BUFFER_H

#include "kvlTypes.h"
#include "support/kvlMemStream.h"

#include <algorithm>
#include <cstdint>

namespace kv::develop {

// A progress mode that asks for no reports.
constexpr uint16_t kNoProgress = 1;

class MemoryBuffer {
public:
    MemoryBuffer(uint32_t initialCapacity, const char *name, uint16_t progressMode = 0)
        : stream_(kvlCreateGrowStream(initialCapacity, progressMode, nullptr, name)) {}
    ~MemoryBuffer() { kvlDisposeMemStream(stream_, 1); }
    MemoryBuffer(const MemoryBuffer &) = delete;
    MemoryBuffer &operator=(const MemoryBuffer &) = delete;

    explicit operator bool() const { return stream_ != nullptr; }
    kvlStream *stream() const { return stream_; }
    uint64_t size() const { return kvlMemStreamSize(stream_); }

private:
    kvlStream *stream_;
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
