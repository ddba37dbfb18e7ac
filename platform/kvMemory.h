// Memory services of the platform layer.
#ifndef KV_PLATFORM_MEMORY_H
#define KV_PLATFORM_MEMORY_H

#include <cstddef>

namespace kvPlatform {

// Blocks at least this large are worth backing with large pages.
constexpr size_t kLargeBlockBytes = size_t{4} << 20;

// Asks the system to back the untouched block [memory, memory + bytes) with
// large pages where it can, so that filling an image-sized buffer takes a
// few page faults instead of thousands. Only advice: nothing changes when
// the system declines.
void adviseLargePages(void *memory, size_t bytes) noexcept;

} // namespace kvPlatform

#endif
