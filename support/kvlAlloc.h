// SDK block allocator. Every block carries a header in front of its user area
// that records who owns the memory, the requested size, the user address and
// a magic word; a pointer is a valid block only when both match.
#ifndef KVL_ALLOC_H
#define KVL_ALLOC_H

#include <cstddef>
#include <cstdint>

// Header in front of every block's user area. The user pointer is the
// header's address plus sizeof(kvlBlockHeader); the header is 16-byte
// aligned so that the user area keeps malloc's alignment.
struct alignas(16) kvlBlockHeader {
    // 1: from kvlAlloc/kvlAllocUninit, freed by kvlFree; 2: the same, a
    // large block the system maps apart; 0: caller memory
    uint16_t owner;
    uint32_t size;  // size of the user area as requested
    void *self;     // address of the user area
    uint32_t magic; // kvlBlockMagic while the block is valid
};

constexpr uint32_t kvlBlockMagic = 0x4B564C42u; // "KVLB"
constexpr uint32_t kvlBlockHeaderSize = sizeof(kvlBlockHeader);

// n uninitialised bytes; null when memory runs out.
void *kvlAllocUninit(uint32_t n);
// n zero-filled bytes (n = 0 gives a valid empty block); null when memory runs out.
void *kvlAlloc(uint32_t n);
// 0 for null or a released block; 64 when p is not a valid block (nothing freed).
// A block prepared by kvlInitBlock is never released.
int32_t kvlFree(void *p);
// Size of the user area; 0 for null or an invalid block.
uint32_t kvlBlockSize(const void *p);
// 0 when p is a valid block, 64 otherwise.
int32_t kvlCheckBlock(const void *p);
// Prepares caller memory of n + kvlBlockHeaderSize bytes as a block that is
// never freed; returns the user area.
void *kvlInitBlock(void *memory, uint32_t n);

// Frees a block when its holder ends: std::unique_ptr<uint8_t, kvlBlockFree>.
struct kvlBlockFree {
    void operator()(void *p) const { (void)kvlFree(p); }
};

#endif
