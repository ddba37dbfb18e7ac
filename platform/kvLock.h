// Locks of the platform layer: what the kit's critical sections need.
#ifndef KV_PLATFORM_LOCK_H
#define KV_PLATFORM_LOCK_H

#include <pthread.h>

namespace kvPlatform {

// A lock shared by the threads of the process that the thread holding it may
// enter again: each enter is matched by one leave, and other threads wait
// until the last leave. It is constant-initialized, so a lock at namespace
// scope is ready before any code of the module runs.
class CriticalSection {
public:
    constexpr CriticalSection() noexcept {}
    ~CriticalSection();
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    void enter();
    void leave();

    // Holds the lock for its lifetime.
    class Hold {
    public:
        explicit Hold(CriticalSection &section) : section_(section) { section_.enter(); }
        ~Hold() { section_.leave(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        CriticalSection &section_;
    };

private:
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

} // namespace kvPlatform

#endif
