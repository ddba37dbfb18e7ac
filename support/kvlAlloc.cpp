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

void *kvlAllocUninit(uint32_t n) {
    const size_t bytes = size_t{kvlBlockHeaderSize} + n;
    void *memory = std::malloc(bytes);
    if (memory == nullptr) return nullptr;
    if (bytes >= kvPlatform::kLargeBlockBytes) kvPlatform::adviseLargePages(memory, bytes);
    return placeHeader(memory, 1, n);
}

void *kvlAlloc(uint32_t n) {
    const size_t bytes = size_t{kvlBlockHeaderSize} + n;
    void *memory = std::calloc(1, bytes);
    if (memory == nullptr) return nullptr;
    // calloc leaves a block fresh from the system untouched, so the advice
    // still applies to it.
    if (bytes >= kvPlatform::kLargeBlockBytes) kvPlatform::adviseLargePages(memory, bytes);
    return placeHeader(memory, 1, n);
}

int32_t kvlFree(void *p) {
    if (p == nullptr) return 0;
    kvlBlockHeader header;
    if (!readHeader(p, &header)) return kNotABlock;
    if (header.owner == 1) std::free(static_cast<unsigned char *>(p) - kvlBlockHeaderSize);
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
