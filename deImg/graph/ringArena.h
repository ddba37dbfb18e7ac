// The memory of one graph's line rings, taken in blocks large enough for
// the system's large pages: a band worker's graph makes its rings when its
// first band starts, and filling them then faults a few large pages instead
// of thousands of small ones (each a trip into the kernel, which is most of
// what a fresh graph costs beyond its arithmetic). A band worker's graph
// holds its arena and hands it to its stages as it is built, each stage to
// its rings as it makes them, so that whichever thread runs the graph finds
// it there and no thread keeps one of its own (thread-local storage of a
// plug-in is had at a thread's first use, and where that fails the C
// library ends the process). Rings made without an arena take blocks of
// their own.
#ifndef KV_IMG_GRAPH_RING_ARENA_H
#define KV_IMG_GRAPH_RING_ARENA_H

#include "platform/kvMemory.h"
#include "support/kvlAlloc.h"

#include <cstdint>

namespace kv::img::graph {

class RingArena {
public:
    // Blocks of this size are advised onto large pages by the allocator.
    static constexpr uint64_t kBlockBytes = kvPlatform::kLargeBlockBytes;

    RingArena() = default;
    ~RingArena() {
        while (blocks_ != nullptr) {
            Block *next = blocks_->next;
            (void)kvlFree(blocks_);
            blocks_ = next;
        }
    }
    RingArena(const RingArena &) = delete;
    RingArena &operator=(const RingArena &) = delete;

    // Zero-filled bytes, 8-aligned, freed with the arena; null when memory
    // cannot be had or the bytes do not fit a block (the caller then takes
    // a block of its own).
    void *Take(uint64_t bytes) {
        bytes = (bytes + 7) & ~uint64_t{7};
        if (bytes > kBlockBytes - sizeof(Block)) return nullptr;
        if (blocks_ == nullptr || kBlockBytes - used_ < bytes) {
            auto *block = static_cast<Block *>(kvlAlloc(uint32_t(kBlockBytes)));
            if (block == nullptr) return nullptr;
            block->next = blocks_;
            blocks_ = block;
            used_ = sizeof(Block);
        }
        void *taken = reinterpret_cast<uint8_t *>(blocks_) + used_;
        used_ += bytes;
        return taken;
    }

private:
    struct Block {
        Block *next;
        uint64_t padding; // keeps what follows 16-aligned
    };
    Block *blocks_ = nullptr;
    uint64_t used_ = 0; // of the newest block
};

} // namespace kv::img::graph

#endif
