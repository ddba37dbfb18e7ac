// Every allocation of the process, counted: the executable's own malloc,
// calloc, realloc, aligned allocations and mmap of memory (the kit's large
// blocks) come before the C library's in the dynamic linker's search, so every module's calls (the
// C++ runtime's operator new, and the dynamic linker's own once it has started, a thread's dynamic
// thread-local blocks among them) come here; each asks the counter, then the C library's allocator,
// whose free releases them all. A failure sets errno to ENOMEM, as the C library's does (its own
// callers rely on that).
#include "failingAllocations.h"

#include <sys/mman.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <unistd.h>

using testing_support::allocationFailsNow;

namespace {

bool failsNow() {
    if (!allocationFailsNow()) return false;
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

__attribute__((visibility("default"))) void *malloc(size_t size) {
    return failsNow() ? nullptr : __libc_malloc(size);
}
__attribute__((visibility("default"))) void *calloc(size_t count, size_t size) {
    return failsNow() ? nullptr : __libc_calloc(count, size);
}
__attribute__((visibility("default"))) void *realloc(void *block, size_t size) {
    return failsNow() ? nullptr : __libc_realloc(block, size);
}
__attribute__((visibility("default"))) void *memalign(size_t alignment, size_t size) {
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) void *aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
__attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment,
                                                          size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
// Memory the kit maps apart; the C library's own maps do not come here.
__attribute__((visibility("default"))) void *mmap(void *address, size_t length, int protection,
                                                  int flags, int file, off_t offset) {
    if ((flags & MAP_ANONYMOUS) != 0 && failsNow()) return MAP_FAILED;
    const long mapped = syscall(SYS_mmap, address, length, protection, flags, file, offset);
    return mapped == -1 ? MAP_FAILED : reinterpret_cast<void *>(mapped);
}
}
