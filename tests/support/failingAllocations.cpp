/*
 * Counts allocations down in one process-wide counter and fails the one that finds it at 0, which
 * leaves it below 0 so that later ones pass. The runners set the counter just before a call and
 * clear it right after, so their own bookkeeping is not counted.
 */
#include "failingAllocations.h"

#include <atomic>
#include <thread>

namespace testing_support {
namespace {

// Allocations left before the failing one; below 0 nothing fails.
std::atomic<int64_t> left{-1};
std::atomic<bool> reached{false};

} // namespace

bool allocationFailsNow() {
    if (left.load(std::memory_order_relaxed) < 0) return false;
    // fetch_sub gives the value before the subtraction: armed with 2, allocations see 2, 1 and 0,
    // and the third fails.
    if (left.fetch_sub(1) != 0) return false;
    reached = true;
    return true;
}

void failAllocation(uint64_t nth) {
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
    const uint64_t stride = runs.stride > 0 ? runs.stride : 1;
    for (uint64_t n = 0, nth = 0; n < runs.limit; ++n, nth += stride) {
        if (runs.before) runs.before();
        int32_t answer = -1;
        bool thrown = false, failed = false;
        const auto run = [&] {
            failAllocation(nth);
            try {
                answer = runs.call();
            } catch (...) {
                thrown = true;
            }
            // Stopped on the thread that ran the call, before the thread's own teardown and the
            // answer list can allocate.
            failed = stopFailingAllocations();
        };
        if (runs.freshThread) {
            std::thread thread(run);
            thread.join();
        } else {
            run();
        }
        if (runs.after) runs.after();
        if (thrown) {
            answers.push_back(-1);
            break;
        }
        // The chosen allocation was never reached, so this run had all its memory.
        if (!failed) {
            *succeeded = answer;
            break;
        }
        answers.push_back(answer);
    }
    return answers;
}

uint64_t allocationsOf(const std::function<void()> &call, bool freshThread) {
    constexpr int64_t kUncounted = INT64_MAX;
    int64_t leftAfter = kUncounted;
    const auto run = [&] {
        reached = false;
        left = kUncounted;
        call();
        leftAfter = left.exchange(-1);
        reached = false;
    };
    if (freshThread) {
        std::thread thread(run);
        thread.join();
    } else {
        run();
    }
    return uint64_t(kUncounted - leftAfter);
}

} // namespace testing_support
