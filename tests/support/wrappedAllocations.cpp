// The allocations of the objects a suite links, counted (the linker's
// --wrap routes their calls here): each asks the counter, then the real
// allocator.
#include "failingAllocations.h"

#include <sys/mman.h>

#include <cstddef>
#include <new>

using testing_support::allocationFailsNow;

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__real__Znwm(size_t size);
void *__real__Znam(size_t size);
void *__real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept;
void *__real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept;
void *__real_mmap(void *address, size_t length, int protection, int flags, int file, off_t offset);

void *__wrap_malloc(size_t size) { return allocationFailsNow() ? nullptr : __real_malloc(size); }
void *__wrap_calloc(size_t count, size_t size) {
    return allocationFailsNow() ? nullptr : __real_calloc(count, size);
}
void *__wrap_realloc(void *block, size_t size) {
    return allocationFailsNow() ? nullptr : __real_realloc(block, size);
}
void *__wrap__Znwm(size_t size) {
    if (allocationFailsNow()) throw std::bad_alloc();
    return __real__Znwm(size);
}
void *__wrap__Znam(size_t size) {
    if (allocationFailsNow()) throw std::bad_alloc();
    return __real__Znam(size);
}
void *__wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept {
    return allocationFailsNow() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}
void *__wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept {
    return allocationFailsNow() ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}
// The kit's large blocks, which the system maps apart.
void *__wrap_mmap(void *address, size_t length, int protection, int flags, int file, off_t offset) {
    return allocationFailsNow() ? MAP_FAILED
                                : __real_mmap(address, length, protection, flags, file, offset);
}
}
