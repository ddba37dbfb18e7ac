#include "platform/kvThread.h"

#include <chrono>
#include <system_error>

namespace kvPlatform {

uint64_t monotonicMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool TimedMutex::acquire(uint32_t waitMs) {
    return mutex_.try_lock_for(std::chrono::milliseconds(waitMs));
}

void TimedMutex::release() { mutex_.unlock(); }

bool Thread::start(Entry entry, void *argument) {
    if (entry == nullptr || thread_.joinable()) return false;
    try {
        thread_ = std::thread(entry, argument);
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void Thread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

} // namespace kvPlatform
