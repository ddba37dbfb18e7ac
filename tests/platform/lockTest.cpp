// The critical section: the holding thread enters again, other threads wait
// for its last leave.
#include "platform/kvLock.h"
#include "platform/kvThread.h"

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
    // Declared outside the holds so that the join comes after both are gone: joining while the
    // section is held would wait forever, as the other thread needs it to finish.
    std::thread other;
    {
        CriticalSection::Hold outer(sectionAtNamespaceScope);
        {
            CriticalSection::Hold inner(sectionAtNamespaceScope);
            other = std::thread([&] {
                CriticalSection::Hold hold(sectionAtNamespaceScope);
                otherEntered = true;
            });
            // A slow start of the other thread cannot fail this check, since the flag then just
            // stays false.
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
    // A plain long guarded only by the section: 4 threads times 20000 rounds give 80000, and a
    // lost update would show as less.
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

TEST(TimedMutexTest, HolderTakesItAgainAndOthersGiveUpAfterTheirWait) {
    TimedMutex mutex;
    ASSERT_TRUE(mutex.acquire(0));
    ASSERT_TRUE(mutex.acquire(0));
    // Two acquires and one release leave the mutex held once, which the probe has to run into.
    mutex.release();

    // Starts true, so the false expected later must come from the probe.
    std::atomic<bool> taken{true};
    uint64_t waited = 0;
    Thread other;
    struct Probe {
        TimedMutex *mutex;
        std::atomic<bool> *taken;
        uint64_t *waited;
    } probe{&mutex, &taken, &waited};
    auto tryTake = [](void *argument) {
        auto *p = static_cast<Probe *>(argument);
        const uint64_t start = monotonicMilliseconds();
        *p->taken = p->mutex->acquire(30);
        *p->waited = monotonicMilliseconds() - start;
        // Releases only after a successful acquire, on the thread that took it.
        if (*p->taken) p->mutex->release();
    };
    ASSERT_TRUE(other.start(tryTake, &probe));
    EXPECT_FALSE(other.start(tryTake, &probe)) << "a second start while one runs";
    other.join();
    EXPECT_FALSE(taken) << "still held once by this thread";
    // One millisecond less than the 30 asked for, as slack for a clock read in whole milliseconds.
    EXPECT_GE(waited, 29u);

    mutex.release();
    ASSERT_TRUE(other.start(tryTake, &probe));
    other.join();
    EXPECT_TRUE(taken);
}

} // namespace
