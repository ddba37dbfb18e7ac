// The library's one module-wide state: one connection per loaded module.
// The exports that open, close or set up the connection change it under the
// connection lock (exports/connectionLock.h); the other exports read it
// side by side. Fields that the event listener, the serial library's
// callback thread or an export beside others write are atomics.
#ifndef KV_CAMERA_MODULE_STATE_H
#define KV_CAMERA_MODULE_STATE_H

#include "Kvcl2STI.h"
#include "exports/stiContext.h"
#include "platform/kvModule.h"
#include "platform/kvThread.h"

#include <atomic>
#include <memory>

namespace kv::camera {

enum class PortKind : uint16_t { None = 0, Serial = 1, StillImage = 3 };

constexpr uint32_t kConnectionHandle = 100;
constexpr uint32_t kDefaultChunk = 5120;

struct ModuleState {
    PortKind portKind = PortKind::None;
    kvPlatform::ModuleHandle stillImageLibrary = nullptr;
    std::atomic<NotificationCallback> hostCallback{nullptr};
    std::atomic<uintptr_t> hostUser{0};
    std::atomic<uint32_t> remoteApiFlags{0};
    // 1 while no connection is open, and after the camera ended one.
    std::atomic<uint16_t> closedFlag{1};
    uint32_t connectionHandle = kConnectionHandle;
    char modelName[64] = {};
    uint32_t readChunk = kDefaultChunk;
    uint32_t writeChunk = kDefaultChunk;
    std::unique_ptr<kvPlatform::TimedMutex> moduleMutex;
    std::atomic<uintptr_t> settingsWindow{0};
    std::atomic<uint32_t> notificationMessage{0};
    StiContext stiContext;
};

ModuleState &moduleState();

// Loading and unloading of the library, each under the connection lock:
// attach resets the whole state (so tests attach again for a fresh module)
// and loads the still-image service when it is there; detach stops the
// listener, releases the still-image context and frees the serial library
// and the service. The state is never destroyed by the runtime: when the
// library was loaded at run time, the unload hook runs after the runtime's
// clean-up at exit and still finds it whole.
void processAttach();
void processDetach();

} // namespace kv::camera

#endif
