#include "exports/connectionLock.h"

#include "platform/kvLasting.h"

#include <chrono>
#include <shared_mutex>
#include <thread>

namespace kv::camera {

namespace {

// The lock outlives the runtime's clean-up: the unload hook takes it.
kvPlatform::Lasting<std::shared_mutex> connection;

// What this thread holds now. In the static thread-local block, which every
// thread is given as it starts (for a library loaded later, the dynamic
// linker reserves it at the load, or the load fails): a variable of the
// default model in a library loaded at run time is had at each thread's
// first use, and where that allocation fails the C library ends the
// process.
__attribute__((tls_model("initial-exec"))) thread_local ConnectionAccess heldHere =
    ConnectionAccess::None;

} // namespace

ConnectionHold::ConnectionHold(ConnectionAccess access) {
    if (access == ConnectionAccess::None || heldHere == ConnectionAccess::Change) return;
    if (heldHere == ConnectionAccess::Use) {
        refused_ = access == ConnectionAccess::Change;
        return;
    }
    if (access == ConnectionAccess::Change)
        connection.value.lock();
    else
        connection.value.lock_shared();
    taken_ = heldHere = access;
}

ConnectionHold::ConnectionHold(const std::atomic<bool> &stop) {
    if (heldHere != ConnectionAccess::None) return;
    // Tries in pauses of a millisecond rather than a timed wait, which not
    // every thread checker follows.
    while (!connection.value.try_lock_shared()) {
        if (stop.load()) {
            refused_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    taken_ = heldHere = ConnectionAccess::Use;
}

ConnectionHold::~ConnectionHold() {
    if (taken_ == ConnectionAccess::Change)
        connection.value.unlock();
    else if (taken_ == ConnectionAccess::Use)
        connection.value.unlock_shared();
    if (taken_ != ConnectionAccess::None) heldHere = ConnectionAccess::None;
}

} // namespace kv::camera
