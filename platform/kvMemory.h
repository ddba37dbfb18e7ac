// Memory services of the platform layer.
#ifndef KV_PLATFORM_MEMORY_H
#define KV_PLATFORM_MEMORY_H

#include <cstddef>

namespace kvPlatform {

// Blocks at least this large are worth backing with large pages.
constexpr size_t kLargeBlockBytes = size_t{4} << 20;

// A block of `bytes` fresh zero bytes from the system that starts on a large
// page and is advised onto large pages, so that filling it faults no small
// page but in its last partial large page (a block that only starts
// somewhere in a large page faults small pages up to the first boundary
// and from the last one on, each a trip into the kernel). Null when the
// system gives none. Given back by unmapLargeBlock with the same size.
void *mapLargeBlock(size_t bytes) noexcept;
void unmapLargeBlock(void *block, size_t bytes) noexcept;

} // namespace kvPlatform

#endif
