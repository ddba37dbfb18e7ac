#include "exports/connectionLock.h"

#include "platform/kvLasting.h"

#include <chrono>
#include <shared_mutex>

namespace kv::camera {

namespace {

// The lock outlives the runtime's clean-up: the unload hook takes it.
kvPlatform::Lasting<std::shared_timed_mutex> connection;

// What this thread holds now.
thread_local ConnectionAccess heldHere = ConnectionAccess::None;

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

ConnectionHold::ConnectionHold(const std::atomic<bool> &stop, uint32_t stepMs) {
    if (heldHere != ConnectionAccess::None) return;
    while (!connection.value.try_lock_shared_for(std::chrono::milliseconds(stepMs))) {
        if (stop.load()) {
            refused_ = true;
            return;
        }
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
