#include "platform/kvThread.h"

#include <chrono>
#include <new>
#include <system_error>

namespace kvPlatform {

uint64_t monotonicMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool TimedMutex::acquire(uint32_t waitMs) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mutex_);
    if (depth_ != 0 && owner_ == me) {
        ++depth_;
        return true;
    }
    if (!freed_.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return depth_ == 0; }))
        return false;
    owner_ = me;
    depth_ = 1;
    return true;
}

void TimedMutex::release() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        freed_.notify_one();
    }
}

bool Thread::start(Entry entry, void *argument) {
    if (entry == nullptr || thread_.joinable()) return false;
    try {
        thread_ = std::thread(entry, argument);
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) { // the thread's state could not be had
        return false;
    }
    return true;
}

void Thread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

} // namespace kvPlatform
