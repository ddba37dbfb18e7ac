// Allocation failures injected into a suite's own code: the suites that link
// kvFailingAllocations have every call of malloc, calloc, realloc, the
// global operator new (throwing and nothrow, single and array) and mmap (the
// kit's large blocks) from the objects they link routed through a counter,
// which makes exactly one chosen allocation fail: malloc and its kin answer
// null, mmap MAP_FAILED, the nothrow operator new null, and the throwing
// operator new throws std::bad_alloc (so an allocation that would let an
// exception escape is caught too). Code in
// shared libraries (the C++ runtime, the parsing library) is not counted.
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

// Runs `call` once for every allocation it makes, that allocation failing,
// and once more without a failure: the answers of the failing runs, in
// order (an exception that escapes `call` is answered as -1 and ends the
// runs), and in `succeeded` the answer of the run that made all its
// allocations. `before` and `after` run around every call, with nothing
// failing. At most `limit` runs.
struct FailingRuns {
    std::function<void()> before;
    std::function<int32_t()> call;
    std::function<void()> after;
    uint64_t limit = 2000;
};
std::vector<int32_t> answersWithEachAllocationFailing(const FailingRuns &runs, int32_t *succeeded);

} // namespace testing_support

#endif
