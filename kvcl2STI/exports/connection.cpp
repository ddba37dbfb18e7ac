// The connection: open and close on a serial or still-image port, the remote
// API word, the open port, the function map, the model description, the
// camera selector, the notification callback and the relay of the serial
// library's events to the host.
#include "exports/eventListener.h"
#include "exports/exportFrame.h"
#include "exports/portSelection.h"
#include "exports/stiContext.h"
#include "settings/cameraRegistry.h"

#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <new>

namespace kv::camera {

namespace {

// What the serial library calls for a camera event, on a thread of its own:
// the settings window and the host's callback get the event, the host's
// reply goes back.
uint32_t KVL_STDCALL relayCallback(uint32_t code, const void *data, uint32_t size, uintptr_t user) {
    return deliverEvent(code, data, size, user);
}

kvlResult openSerial(CameraPortRecord *port, uintptr_t user, uint32_t *handle) {
    ModuleState &state = moduleState();
    state.portKind = PortKind::Serial;
    const SerialBaseApi *table = loadSerialTable();
    if (table == nullptr) return kMissingSubcomponent;
    if (table->baseOpenCameraComm == nullptr) return kInvalidFnPointer;
    const kvlResult result = table->baseOpenCameraComm(port, relayCallback, user, handle);
    if (result != 0) return result;
    saveLastPort(*port, "lastPort", 0);
    uint32_t flags = 0;
    (void)serialRemoteApiVersion(*table, *handle, &flags);
    state.remoteApiFlags = flags;
    return 0;
}

// Sends a command with lock mode 3 through the opened device.
kvlResult command(uint32_t number, uint32_t payloadLength = 0, const void *payload = nullptr,
                  void *reply = nullptr, uint32_t replyLength = 0) {
    return sendCommand(deviceLink(), usdCommand(number, payloadLength, payload), reply, replyLength,
                       UsdLockMode::LockAndUnlock);
}

// The driver speaks the shared slot table when it answers the probe.
ListenerVariant listenerVariant() {
    return command(KVUSD_PROBE_SHARED_TABLE) == 0 ? ListenerVariant::SharedTable
                                                  : ListenerVariant::PerDevice;
}

kvlResult stillImageRemoteApiVersion(uint32_t *out) {
    const kvlResult result = command(KVUSD_GET_REMOTE_API_VERSION, 0, nullptr, out, sizeof *out);
    if (result != 0) *out = 0;
    return result;
}

// The function map's entries set the bulk chunk sizes: entry 0 the read
// chunk, entry 1 the write chunk, when its bit 31 is set and its value (bits
// 0 to 29) is not 0. Only entries both the camera's count and the record's
// own count hold are used; a map that cannot be read changes nothing.
constexpr uint32_t kFunctionMapSetting = 9;
constexpr uint32_t kFunctionMapHead = 656;
constexpr uint32_t kFunctionMapCountAt = 652;
constexpr uint32_t kMaxFunctionMapEntries = 65535;
constexpr uint32_t kMaxChunk = 4u << 20;

kvlResult readFunctionMap() {
    ModuleState &state = moduleState();
    uint32_t entries = 0;
    const kvlResult counted = Export<slot::baseGetFunctionMapNum>::run(kConnectionHandle, &entries);
    if (counted != 0) return counted;
    entries = std::min(entries, kMaxFunctionMapEntries);
    const uint32_t bytes = kFunctionMapHead + 4 * entries;
    std::unique_ptr<uint8_t[]> map(new (std::nothrow) uint8_t[bytes]());
    if (map == nullptr) return kNoMemory;
    const uint32_t setting = kFunctionMapSetting;
    if (command(KVUSD_READ_SETTING, sizeof setting, &setting, map.get(), bytes) != 0) return 0;
    uint16_t recordCount;
    std::memcpy(&recordCount, map.get() + kFunctionMapCountAt, sizeof recordCount);
    const uint32_t usable = std::min<uint32_t>(entries, recordCount);
    const auto chunkOf = [&](uint32_t index, uint32_t *chunk) {
        if (index >= usable) return;
        uint32_t entry;
        std::memcpy(&entry, map.get() + kFunctionMapHead + 4 * index, sizeof entry);
        const uint32_t value = entry & 0x3FFFFFFFu;
        if ((entry & 0x80000000u) != 0 && value != 0) *chunk = std::min(value, kMaxChunk);
    };
    chunkOf(0, &state.readChunk);
    chunkOf(1, &state.writeChunk);
    return 0;
}

// The still-image path of an open: the record's device is created and
// opened, the listener started, the remote API word and the function map
// read. A fault of the driver while the word and the map are read is
// absorbed: the camera then counts as having no remote API.
kvlResult openStillImage(const CameraPortRecord &port, uint32_t *handle) {
    ModuleState &state = moduleState();
    const size_t length = strnlen(port.deviceDescription, sizeof port.deviceDescription);
    const size_t kept = std::min(length, sizeof state.modelName - 1);
    std::memcpy(state.modelName, port.deviceDescription, kept);
    state.modelName[kept] = '\0';
    state.readChunk = state.writeChunk = kDefaultChunk;

    if (stiFailed(setUpStiInstance())) return kStillImageSetupFailed;
    StiDeviceInformation &selected = state.stiContext.selected;
    selected = {};
    const size_t nameLength = strnlen(port.deviceName, sizeof port.deviceName);
    std::copy(port.deviceName, port.deviceName + nameLength, selected.internalName);
    if (const kvlResult created = createStiDevice(); created != 0) return created;

    *handle = kConnectionHandle;
    const UsdCommand open{KVUSD_OPEN, sizeof(uint32_t),
                          reinterpret_cast<uintptr_t>(state.hostCallback.load())};
    if (const kvlResult opened = sendCommand(deviceLink(), open, UsdLockMode::LockAndUnlock);
        opened != 0)
        return opened;
    (void)startListener(listenerVariant(), openDevicePortName().c_str());

    try {
        uint32_t flags = 0;
        if (stillImageRemoteApiVersion(&flags) != 0) return 0;
        state.remoteApiFlags = flags;
        if ((flags & KVRAPI_FUNCTION_MAP) != 0) return readFunctionMap();
    } catch (abi::__forced_unwind &) {
        throw; // a thread being cancelled goes on unwinding
    } catch (...) {
        state.remoteApiFlags = 0;
    }
    return 0;
}

// The still-image ports: the serial library goes and a context left over is
// released. Kinds 3 and 4 open the first camera listed.
kvlResult openStillImagePort(CameraPortRecord *port, uint32_t *handle) {
    moduleState().portKind = PortKind::StillImage;
    unloadSerialLibrary();
    // A still-image connection still live goes: its listener first, then its
    // context.
    stopListener();
    (void)releaseStiContext();
    if (port->portKind != KVPORT_STI) {
        std::unique_ptr<CameraPortRecord[]> cameras(new (std::nothrow)
                                                        CameraPortRecord[kCameraListCapacity]);
        if (cameras == nullptr) return kNoMemory;
        uint32_t count = 0;
        const StiHResult listed =
            enumerateStiCameras(cameras.get(), kCameraListCapacity, &count, KVPORT_USB);
        // Without a camera the caller's record stays as it was.
        if (stiFailed(listed) || count == 0) return kDeviceNotFound;
        *port = cameras[0];
    }
    return openStillImage(*port, handle);
}

} // namespace

kvlResult serialRemoteApiVersion(const SerialBaseApi &table, uint32_t handle, uint32_t *out) {
    if (table.baseGetRemoteAPIVersion == nullptr) {
        *out = 0;
        return kInvalidFnPointer;
    }
    kvlResult result;
    try {
        result = table.baseGetRemoteAPIVersion(handle, out);
    } catch (abi::__forced_unwind &) {
        throw; // a thread being cancelled goes on unwinding
    } catch (...) {
        *out = 0;
        return kUnexpectedException;
    }
    if (result == 0)
        *out &= ~KVRAPI_RELEASE;
    else
        *out = 0;
    return result;
}

kvlResult Export<slot::baseOpenCameraComm>::run(CameraPortRecord *port,
                                                NotificationCallback callback, uintptr_t user,
                                                uint32_t *handle) {
    if (port == nullptr || handle == nullptr) return kNotSupported;
    ModuleState &state = moduleState();
    state.hostCallback = callback;
    state.hostUser = user;
    state.remoteApiFlags = 0;

    kvlResult result;
    switch (port->portKind) {
    case KVPORT_SERIAL: result = openSerial(port, user, handle); break;
    case KVPORT_USB:
    case KVPORT_IEEE1394:
    case KVPORT_STI: result = openStillImagePort(port, handle); break;
    default: result = kNotSupported; break;
    }

    // Every open makes a new module mutex in place of the one before.
    state.moduleMutex.reset(new (std::nothrow) kvPlatform::TimedMutex);
    if (state.moduleMutex == nullptr) return NOT_SUPPORTED;
    if (result == 0) state.closedFlag = 0;
    return result;
}

kvlResult Export<slot::baseCloseCameraComm>::run(uint32_t handle) {
    ModuleState &state = moduleState();
    kvlResult result = 0;
    if (state.closedFlag == 0 && state.portKind == PortKind::Serial) {
        if (const SerialBaseApi *table = serialTable())
            result = table->baseCloseCameraComm != nullptr ? table->baseCloseCameraComm(handle)
                                                           : kInvalidFnPointer;
        state.portKind = PortKind::None;
    } else if (state.portKind == PortKind::StillImage) {
        // The listener goes before the camera is told; a camera that ended
        // the connection itself is told nothing, and its listener, whose
        // thread has ended, is joined and released all the same.
        if (state.closedFlag == 0) {
            (void)listenerVariant();
            stopListener();
            result = command(KVUSD_CLOSE);
        } else {
            stopListener();
        }
        if (stiFailed(releaseStiContext()) && result == 0) result = kStillImageReleaseFailed;
    }
    // A close without a mutex (none was ever made) finds it closed.
    state.moduleMutex.reset();
    state.remoteApiFlags = 0;
    state.closedFlag = 1;
    return result;
}

kvlResult Export<slot::baseGetRemoteAPIVersion>::run(uint32_t handle, uint32_t *out) {
    if (out == nullptr) return kNotSupported;
    switch (moduleState().portKind) {
    case PortKind::Serial:
        if (const SerialBaseApi *table = serialTable())
            return serialRemoteApiVersion(*table, handle, out);
        return 0;
    case PortKind::StillImage: return stillImageRemoteApiVersion(out);
    case PortKind::None: break;
    }
    return 0;
}

kvlResult Export<slot::baseGetOpenCameraPort>::run(uint32_t handle, CameraPortRecord *out) {
    if (out == nullptr) return kNotSupported;
    std::memset(out, 0, sizeof *out);
    if (moduleState().portKind == PortKind::StillImage)
        return command(KVUSD_GET_OPEN_PORT, 0, nullptr, out, sizeof *out);
    return dispatch<slot::baseGetOpenCameraPort>(handle, out);
}

kvlResult Export<slot::baseGetFunctionMapNum>::run(uint32_t handle, uint32_t *out) {
    kvlResult result;
    if (moduleState().portKind == PortKind::StillImage)
        result = out != nullptr ? command(KVUSD_GET_FUNCTION_MAP_NUM, 0, nullptr, out, sizeof *out)
                                : kNotSupported;
    else
        result = dispatch<slot::baseGetFunctionMapNum>(handle, out);
    // A camera without a function map count has 40 entries.
    if (result == kDriverNotSupported) {
        if (out != nullptr) *out = 40;
        result = 0;
    }
    return result;
}

kvlResult Export<slot::baseGetModelDescrip>::run(uint32_t handle, ModelDescription *out) {
    ModuleState &state = moduleState();
    if (state.portKind == PortKind::Serial) {
        if (const SerialBaseApi *table = serialTable())
            return forwardToSerial<slot::baseGetModelDescrip>(*table, handle, out);
    }
    if (out == nullptr) return kNotSupported;
    // Without a context the device of the current model name is opened for
    // this call alone.
    const bool openedHere = state.stiContext.instance == nullptr;
    if (openedHere) {
        kvlResult opened = kDeviceNotFound;
        if (state.modelName[0] != '\0' && !stiFailed(setUpStiInstance()) &&
            !stiFailed(getStiDeviceList()) && selectStiDevice(state.modelName))
            opened = createStiDevice();
        if (opened != 0) {
            (void)releaseStiContext();
            return opened;
        }
    }
    kvlResult result = command(KVUSD_GET_MODEL_DESCRIP, 0, nullptr, out, sizeof *out);
    if (openedHere && stiFailed(releaseStiContext()) && result == 0)
        result = kStillImageReleaseFailed;
    return result;
}

kvlResult Export<slot::baseSetCameraSelector>::run(uint32_t modelId) {
    char name[kModelNameCapacity];
    if (!readModelName(modelId, name)) return kSetupNotInstalled;
    std::memcpy(moduleState().modelName, name, sizeof name);
    return 0;
}

kvlResult Export<slot::baseSetNotificationCB>::run(uint32_t handle, NotificationCallback callback,
                                                   uintptr_t user) {
    ModuleState &state = moduleState();
    state.hostCallback = callback;
    state.hostUser = user;
    if (state.portKind == PortKind::Serial) {
        if (const SerialBaseApi *table = serialTable())
            return forwardToSerial<slot::baseSetNotificationCB>(*table, handle, callback, user);
    }
    return 0;
}

kvlResult Export<slot::baseReadSetting>::run(uint32_t handle, uint32_t id, void *out) {
    constexpr uint32_t kRemoteApiSetting = 7;
    ModuleState &state = moduleState();
    // The function map fills far more than a host's setting buffer: it is
    // read only by the open, with its true length.
    if (state.portKind == PortKind::StillImage && id == kFunctionMapSetting) return kNotSupported;
    const SerialBaseApi *table = state.portKind == PortKind::Serial ? serialTable() : nullptr;
    if (table == nullptr) return dispatch<slot::baseReadSetting>(handle, id, out);

    if (id == kFunctionMapSetting) return kNotSupported;
    kvlResult result = forwardToSerial<slot::baseReadSetting>(*table, handle, id, out);
    if (result == 0 || id != kRemoteApiSetting) return result;
    // The remote API setting the camera cannot answer comes from the word
    // read at open, read again when that failed.
    if (out == nullptr) return kNotSupported;
    uint32_t flags = state.remoteApiFlags;
    result = flags == 0 ? serialRemoteApiVersion(*table, handle, &flags) : 0;
    state.remoteApiFlags = flags;
    std::memcpy(out, &flags, sizeof flags);
    return result;
}

} // namespace kv::camera
