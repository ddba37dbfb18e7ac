// Threads, a recursive mutex with a wait limit, and a monotonic millisecond
// clock: what the camera library's listener, its module mutex and its polling
// loops need.
#ifndef KV_PLATFORM_THREAD_H
#define KV_PLATFORM_THREAD_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kvPlatform {

// Milliseconds of a clock that never goes back (not the time of day).
uint64_t monotonicMilliseconds();

// A mutex the thread holding it may take again (each acquire matched by one
// release); other threads wait for it at most the given time. Built on a
// plain mutex and a condition variable, whose waits every thread checker
// follows; a release by a thread that does not hold it does nothing.
class TimedMutex {
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex &) = delete;
    TimedMutex &operator=(const TimedMutex &) = delete;

    // True when the mutex was taken within waitMs milliseconds.
    [[nodiscard]] bool acquire(uint32_t waitMs);
    void release();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::thread::id owner_;
    uint32_t depth_ = 0;
};

// One thread running entry(argument). The owner joins it before the object
// goes; a thread still running at destruction is joined there.
class Thread {
public:
    using Entry = void (*)(void *argument);

    Thread() = default;
    ~Thread() { join(); }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // False when the thread cannot be started (or one is running already).
    [[nodiscard]] bool start(Entry entry, void *argument);
    // Waits for the thread to end; nothing when none runs.
    void join();
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

} // namespace kvPlatform

#endif
