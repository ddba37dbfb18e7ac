// Allocation failures injected into a suite: exactly one chosen allocation
// fails, malloc and its kin answering null, a map of memory MAP_FAILED,
// the nothrow operator new null, and the throwing operator new throwing
// std::bad_alloc (so an allocation that would let an exception escape is
// caught too). Two ways of counting:
// - kvFailingAllocations: every call of malloc, calloc, realloc, the
//   global operator new (throwing and nothrow, single and array) and mmap
//   (the kit's large blocks) from the objects the suite links; code in
//   shared libraries (the C++ runtime, the parsing library) is not counted.
// - kvFailingProcessAllocations: every allocation of the process, the
//   kit's shared libraries and plug-ins, the C++ runtime and the dynamic
//   linker's (a thread's dynamic thread-local blocks among them) included:
//   the suite's executable defines malloc, calloc, realloc, their aligned
//   kin and mmap of memory over the C library's own. Not under a
//   sanitizer, whose runtime is the allocator.
#ifndef KV_TESTS_FAILING_ALLOCATIONS_H
#define KV_TESTS_FAILING_ALLOCATIONS_H

#include <cstdint>
#include <functional>
#include <vector>

namespace testing_support {

// From now on, the nth allocation (counting from 0) fails; every other one
// succeeds.
void failAllocation(uint64_t nth);
// No allocation fails any more; whether the chosen one was reached.
bool stopFailingAllocations();
// Whether the allocation being made now is the one to fail (the counting
// the two libraries share).
bool allocationFailsNow();

// Runs `call` once for every allocation it makes, that allocation failing,
// and once more without a failure: the answers of the failing runs, in
// order (an exception that escapes `call` is answered as -1 and ends the
// runs), and in `succeeded` the answer of the run that made all its
// allocations. `before` and `after` run around every call, with nothing
// failing. At most `limit` runs. With `freshThread` each call runs on a
// thread started for it, the counting beginning once the thread runs, so
// that its first allocations (its thread-local blocks) fail in turn too.
// With a `stride` above 1 only every stride-th allocation fails (0, stride,
// 2 stride, ...).
struct FailingRuns {
    std::function<void()> before;
    std::function<int32_t()> call;
    std::function<void()> after;
    uint64_t limit = 2000;
    bool freshThread = false;
    uint64_t stride = 1;
};
std::vector<int32_t> answersWithEachAllocationFailing(const FailingRuns &runs, int32_t *succeeded);

// The allocations `call` makes with nothing failing, counted as the failing
// runs count them (on a thread started for it with `freshThread`).
uint64_t allocationsOf(const std::function<void()> &call, bool freshThread);

} // namespace testing_support

#endif
