// The critical section: the holding thread enters again, other threads wait
// for its last leave.
#include "platform/kvLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kvPlatform;

namespace {

CriticalSection sectionAtNamespaceScope;

TEST(CriticalSectionTest, ReenteredByItsHolderAndReleasedByTheLastLeave) {
    using namespace std::chrono_literals;
    std::atomic<bool> otherEntered{false};
    std::thread other;
    {
        CriticalSection::Hold outer(sectionAtNamespaceScope);
        {
            CriticalSection::Hold inner(sectionAtNamespaceScope);
            other = std::thread([&] {
                CriticalSection::Hold hold(sectionAtNamespaceScope);
                otherEntered = true;
            });
            std::this_thread::sleep_for(20ms);
            EXPECT_FALSE(otherEntered);
        }
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(otherEntered) << "the inner leave released the lock";
    }
    other.join();
    EXPECT_TRUE(otherEntered);
}

TEST(CriticalSectionTest, KeepsCountsExactAcrossThreads) {
    CriticalSection section;
    long count = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            section.enter();
            section.enter();
            ++count;
            section.leave();
            section.leave();
        }
    };
    std::thread threads[4] = {std::thread(work), std::thread(work), std::thread(work),
                              std::thread(work)};
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(count, 80000);
}

} // namespace
