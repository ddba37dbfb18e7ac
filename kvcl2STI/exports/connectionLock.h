// Calls from several threads. A process has one connection (the module
// state is one), and the exports that set it up or take it down change it:
// open, close, the camera selector, the model query and the port queries,
// which may set up the still-image context. The connection lock keeps each
// change apart from every other call; every other export only uses the
// connection, beside other users (their device commands queue on the
// device's lock, a release and a viewfinder fetch on the module mutex), and
// the listener uses it while it hands an event to the host.
//
// A call made while its thread already holds the lock (the settings window
// driving the library through the function table, the host's callback on
// the listener's thread) runs under the outer hold. A change asked for there
// cannot wait for the hold its own thread keeps: it answers DEVICE_BUSY.
#ifndef KV_CAMERA_CONNECTION_LOCK_H
#define KV_CAMERA_CONNECTION_LOCK_H

#include <atomic>

namespace kv::camera {

enum class ConnectionAccess : uint8_t { None, Use, Change };

// Holds the connection lock for its lifetime.
class ConnectionHold {
public:
    // Waits as long as it takes; refused() only for a change inside a use.
    explicit ConnectionHold(ConnectionAccess access);
    // A use that keeps trying and gives up once stop is set (the listener,
    // which a change stops while it waits).
    explicit ConnectionHold(const std::atomic<bool> &stop);
    ~ConnectionHold();
    ConnectionHold(const ConnectionHold &) = delete;
    ConnectionHold &operator=(const ConnectionHold &) = delete;

    bool refused() const { return refused_; }

private:
    ConnectionAccess taken_ = ConnectionAccess::None;
    bool refused_ = false;
};

} // namespace kv::camera

#endif
