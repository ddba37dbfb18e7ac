// The library's one module-wide state: one connection per loaded module.
// Fields that the event listener or the serial library's callback thread
// read or write are atomics; the rest belong to the host's calls.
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
    uint32_t remoteApiFlags = 0;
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

// Loading and unloading of the library: attach resets the whole state (so
// tests attach again for a fresh module) and loads the still-image service
// when it is there; detach frees the serial library and the service.
void processAttach();
void processDetach();

} // namespace kv::camera

#endif
