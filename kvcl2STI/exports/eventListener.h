// Camera events of a still-image connection. The camera's driver and the
// library meet in a named shared block and two named events: the driver
// writes an event and signals one event; the listener thread copies the
// event out, hands it to the settings window and the host, writes the host's
// reply back and signals the other. Two layouts exist: a block per device
// (PerDevice) and one table of slots for every device (SharedTable); the
// driver says at open which one it speaks.
#ifndef KV_CAMERA_EVENT_LISTENER_H
#define KV_CAMERA_EVENT_LISTENER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::camera {

enum class ListenerVariant { PerDevice, SharedTable };

// The per-device block (68 bytes).
namespace notifyBlock {
constexpr size_t kActive = 0;
constexpr size_t kCode = 4;
constexpr size_t kSize = 8;
constexpr size_t kData = 12;
constexpr uint32_t kBytes = 68;
} // namespace notifyBlock

// The slot table: 126 slots of 344 bytes, then 4 bytes.
namespace notifySlot {
constexpr size_t kRegistered = 8;
constexpr size_t kPending = 12;
constexpr size_t kTaken = 16;
constexpr size_t kCode = 24;
constexpr size_t kSize = 28;
constexpr size_t kData = 32;
constexpr size_t kPortName = 88;
constexpr size_t kPortNameBytes = 256;
constexpr size_t kBytes = 344;
constexpr size_t kCount = 126;
constexpr uint32_t kTableBytes = kCount * kBytes + 4;
static_assert(kTableBytes == 43348);
static_assert(kPortName + kPortNameBytes == kBytes);
} // namespace notifySlot

// Event data handed on: at most 56 bytes.
constexpr uint32_t kEventDataBytes = 56;

// The event class of a code (bits 16 to 19); class 4: the camera ends the
// connection.
constexpr bool isClosingEvent(uint32_t code) { return (code & 0xF0000u) == 0x40000u; }

// The names of a listener's three objects: the shared memory, the driver's
// event and the library's. Per device they join prefix, model name and port
// name; every backslash becomes a blank and a name is cut at 127 characters.
struct ListenerNames {
    std::string memory, fromDriver, toDriver;
};
ListenerNames listenerNames(ListenerVariant variant, const char *modelName, const char *portName);

// Starts the listener of the open device's port (the model name is the
// module's): false when its objects cannot be made or its thread cannot
// start, and the connection goes on without one. A listener still running is
// stopped first.
bool startListener(ListenerVariant variant, const char *portName);

// Stops the listener (nothing when none runs) and closes its objects: its
// thread ends within one wait step, or when the event in hand is answered,
// and is never cut off.
void stopListener();

// Whether a listener's thread runs; whether a listener is held at all (its
// thread may have ended after the camera's closing event, until a stop or a
// close joins and releases it).
bool listenerRunning();
bool listenerHeld();

// Hands an event to the settings window (when one is set) and to the host's
// callback with that user value; the host's reply, 0 without a callback.
uint32_t deliverEvent(uint32_t code, const void *data, uint32_t size, uintptr_t user);

} // namespace kv::camera

#endif
