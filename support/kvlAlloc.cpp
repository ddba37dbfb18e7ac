#include "support/kvlAlloc.h"

#include "platform/kvMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kNotABlock = 64;

bool readHeader(const void *p, kvlBlockHeader *header) {
    if (p == nullptr) return false;
    // memcpy: the header of caller memory from kvlInitBlock may be unaligned.
    std::memcpy(header, static_cast<const unsigned char *>(p) - kvlBlockHeaderSize, sizeof *header);
    return header->magic == kvlBlockMagic && header->self == p;
}

void *placeHeader(void *memory, uint16_t owner, uint32_t n) {
    void *user = static_cast<unsigned char *>(memory) + kvlBlockHeaderSize;
    kvlBlockHeader header{};
    header.owner = owner;
    header.size = n;
    header.self = user;
    header.magic = kvlBlockMagic;
    std::memcpy(memory, &header, sizeof header);
    return user;
}

} // namespace

// A block of an image's size comes from the system on large pages of its
// own, zero and untouched: the thread that fills it first touches it, with a
// few large-page faults and no small ones.
// Under AddressSanitizer every block comes from the heap, whose bounds the
// sanitizer guards: an overrun of a plane or a ring block is reported there
// as it is of any other block.
constexpr uint16_t kHeapOwner = 1, kMappedOwner = 2;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapsLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapsLargeBlocks = false;
#else
constexpr bool kMapsLargeBlocks = true;
#endif
#else
constexpr bool kMapsLargeBlocks = true;
#endif

void *kvlAllocUninit(uint32_t n) {
    const size_t bytes = size_t{kvlBlockHeaderSize} + n;
    if (kMapsLargeBlocks && bytes >= kvPlatform::kLargeBlockBytes) {
        void *memory = kvPlatform::mapLargeBlock(bytes);
        return memory != nullptr ? placeHeader(memory, kMappedOwner, n) : nullptr;
    }
    void *memory = std::malloc(bytes);
    return memory != nullptr ? placeHeader(memory, kHeapOwner, n) : nullptr;
}

void *kvlAlloc(uint32_t n) {
    const size_t bytes = size_t{kvlBlockHeaderSize} + n;
    if (kMapsLargeBlocks && bytes >= kvPlatform::kLargeBlockBytes)
        return kvlAllocUninit(n); // zero from the system
    void *memory = std::calloc(1, bytes);
    return memory != nullptr ? placeHeader(memory, kHeapOwner, n) : nullptr;
}

int32_t kvlFree(void *p) {
    if (p == nullptr) return 0;
    kvlBlockHeader header;
    if (!readHeader(p, &header)) return kNotABlock;
    void *memory = static_cast<unsigned char *>(p) - kvlBlockHeaderSize;
    if (header.owner == kHeapOwner) std::free(memory);
    if (header.owner == kMappedOwner)
        kvPlatform::unmapLargeBlock(memory, size_t{kvlBlockHeaderSize} + header.size);
    return 0;
}

uint32_t kvlBlockSize(const void *p) {
    kvlBlockHeader header;
    return readHeader(p, &header) ? header.size : 0;
}

int32_t kvlCheckBlock(const void *p) {
    kvlBlockHeader header;
    return readHeader(p, &header) ? 0 : kNotABlock;
}

void *kvlInitBlock(void *memory, uint32_t n) {
    return memory ? placeHeader(memory, 0, n) : nullptr;
}
