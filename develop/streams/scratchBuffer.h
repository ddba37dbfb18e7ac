// Working memory of one call, from the block allocator: allocation failure
// is an answer (null), never an exception, and the block goes with its
// holder.
#ifndef KV_DEVELOP_STREAMS_SCRATCH_BUFFER_H
#define KV_DEVELOP_STREAMS_SCRATCH_BUFFER_H

#include "support/kvlAlloc.h"

#include <cstdint>

namespace kv::develop {

class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ~ScratchBuffer() { (void)kvlFree(data_); }
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    // n bytes in place of what was held; zeroed or left as they come. False
    // when n exceeds what one block holds or memory runs out.
    bool allocate(uint64_t n, bool zeroed) {
        (void)kvlFree(data_);
        data_ = nullptr;
        if (n > UINT32_MAX) return false;
        const auto size = static_cast<uint32_t>(n);
        data_ = static_cast<uint8_t *>(zeroed ? kvlAlloc(size) : kvlAllocUninit(size));
        return data_ != nullptr;
    }
    uint8_t *get() const { return data_; }

private:
    uint8_t *data_ = nullptr;
};

} // namespace kv::develop

#endif
