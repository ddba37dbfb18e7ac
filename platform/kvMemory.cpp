/*
 * Gets large-page alignment from mmap, which promises only small-page alignment, by mapping one
 * large page too many and trimming both ends.
 */
#include "platform/kvMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace kvPlatform {

namespace {
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
constexpr uintptr_t kSmallPage = uintptr_t{4} << 10;
// Works only when `to` is a power of two: 5000 rounded to 4096 gives 8192.
uintptr_t roundUp(uintptr_t v, uintptr_t to) { return (v + to - 1) & ~(to - 1); }
} // namespace

void *mapLargeBlock(size_t bytes) noexcept {
    if (bytes == 0 || bytes > SIZE_MAX - kLargePage) return nullptr;
    const size_t length = roundUp(bytes, kSmallPage);
    // Room to start on a large page; what lies before and after the
    // block goes back at once.
    const size_t mapped = length + kLargePage;
    void *whole = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(whole);
    // For a 5 MiB block, 7 MiB are mapped. If they begin at 3 MiB, the block runs from 4 to 9 MiB,
    // and 1 MiB goes back on each side.
    const uintptr_t block = roundUp(begin, kLargePage);
    if (block != begin) (void)munmap(whole, block - begin);
    if (const uintptr_t end = block + length; end != begin + mapped)
        (void)munmap(reinterpret_cast<void *>(end), begin + mapped - end);
#ifdef MADV_HUGEPAGE
    (void)madvise(reinterpret_cast<void *>(block), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void *>(block);
}

void unmapLargeBlock(void *block, size_t bytes) noexcept {
    if (block != nullptr) (void)munmap(block, roundUp(bytes, kSmallPage));
}

} // namespace kvPlatform
