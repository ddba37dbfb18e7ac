/*
 * Makes one chosen allocation fail by counting down at the wrapped allocator entry points, which
 * all ask failsNow() before they call the real allocator. failAllocation arms the countdown, and
 * stopFailingAllocations disarms it and tells whether it ran out. answersWithEachAllocationFailing
 * repeats that pair around a call with a rising index until a run finishes without meeting its
 * failure. The countdown is shared by the whole process, so allocations from any thread use it up.
 */
#include "failingAllocations.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <sys/mman.h>

namespace testing_support {
namespace {

// Allocations left before the failing one; below 0 nothing fails.
std::atomic<int64_t> left{-1};
std::atomic<bool> reached{false};

bool failsNow() {
    if (left.load(std::memory_order_relaxed) < 0) return false;
    // fetch_sub gives the value before the subtraction: armed with 2, the calls see 2, 1 and 0,
    // and the third fails. That leaves -1, so the countdown disarms itself and later allocations
    // succeed.
    if (left.fetch_sub(1) != 0) return false;
    reached = true;
    return true;
}

} // namespace

void failAllocation(uint64_t nth) {
    // Cleared before arming, so that a hit right after the next store is not wiped out.
    reached = false;
    left = int64_t(nth);
}

bool stopFailingAllocations() {
    left = -1;
    return reached.exchange(false);
}

std::vector<int32_t> answersWithEachAllocationFailing(const FailingRuns &runs, int32_t *succeeded) {
    std::vector<int32_t> answers;
    *succeeded = -1;
    // A call with three allocations fails in runs 0, 1 and 2 and succeeds in run 3, giving three
    // answers. If the limit comes first, succeeded stays -1.
    for (uint64_t nth = 0; nth < runs.limit; ++nth) {
        if (runs.before) runs.before();
        failAllocation(nth);
        int32_t answer = -1;
        bool thrown = false;
        try {
            answer = runs.call();
        } catch (...) {
            thrown = true;
        }
        // Disarmed before after() and push_back, whose own allocations could otherwise take the
        // failure.
        const bool failed = stopFailingAllocations();
        if (runs.after) runs.after();
        if (thrown) {
            answers.push_back(-1);
            break;
        }
        // The index lay past the last allocation, so nothing failed in this run.
        if (!failed) {
            *succeeded = answer;
            break;
        }
        answers.push_back(answer);
    }
    return answers;
}

} // namespace testing_support

using testing_support::failsNow;

// The wrapped entry points (the linker's --wrap): each asks the counter,
// then the real allocator.
extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__real__Znwm(size_t size);
void *__real__Znam(size_t size);
void *__real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept;
void *__real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept;
void *__real_mmap(void *address, size_t length, int protection, int flags, int file, off_t offset);

void *__wrap_malloc(size_t size) { return failsNow() ? nullptr : __real_malloc(size); }
void *__wrap_calloc(size_t count, size_t size) {
    return failsNow() ? nullptr : __real_calloc(count, size);
}
void *__wrap_realloc(void *block, size_t size) {
    // As with a real failure, the old block stays valid and still belongs to the caller.
    return failsNow() ? nullptr : __real_realloc(block, size);
}
void *__wrap__Znwm(size_t size) {
    // This form may not return null, since callers do not check for it.
    if (failsNow()) throw std::bad_alloc();
    return __real__Znwm(size);
}
void *__wrap__Znam(size_t size) {
    if (failsNow()) throw std::bad_alloc();
    return __real__Znam(size);
}
void *__wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept {
    return failsNow() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}
void *__wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t &tag) noexcept {
    return failsNow() ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}
// The kit's large blocks, which the system maps apart.
void *__wrap_mmap(void *address, size_t length, int protection, int flags, int file,
                  off_t offset) {
    return failsNow() ? MAP_FAILED : __real_mmap(address, length, protection, flags, file, offset);
}
}
