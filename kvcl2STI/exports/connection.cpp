// The connection: open and close on a serial port, the remote API word, the
// open port, the function map size, the model description, the notification
// callback and the relay of the serial library's events to the host.
#include "exports/eventListener.h"
#include "exports/exportFrame.h"
#include "settings/cameraRegistry.h"

#include <algorithm>
#include <cstring>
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

// A still-image port: the serial library goes, the model name is the
// record's description, and the still-image service sets up the connection;
// without the service the open fails.
kvlResult openStillImage(const CameraPortRecord &port) {
    ModuleState &state = moduleState();
    state.portKind = PortKind::StillImage;
    unloadSerialLibrary();
    const size_t length = strnlen(port.deviceDescription, sizeof port.deviceDescription);
    const size_t kept = std::min(length, sizeof state.modelName - 1);
    std::memcpy(state.modelName, port.deviceDescription, kept);
    state.modelName[kept] = '\0';
    return kStillImageSetupFailed;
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

kvlResult Export<2>::run(CameraPortRecord *port, NotificationCallback callback, uintptr_t user,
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
    case KVPORT_STI: result = openStillImage(*port); break;
    default: result = kNotSupported; break;
    }

    // Every open makes a new module mutex in place of the one before.
    state.moduleMutex.reset(new (std::nothrow) kvPlatform::TimedMutex);
    if (state.moduleMutex == nullptr) return NOT_SUPPORTED;
    if (result == 0) state.closedFlag = 0;
    return result;
}

kvlResult Export<3>::run(uint32_t handle) {
    ModuleState &state = moduleState();
    kvlResult result = 0;
    if (state.closedFlag == 0 && state.portKind == PortKind::Serial) {
        if (const SerialBaseApi *table = serialTable())
            result = table->baseCloseCameraComm != nullptr ? table->baseCloseCameraComm(handle)
                                                           : kInvalidFnPointer;
        state.portKind = PortKind::None;
    }
    // A close without a mutex (none was ever made) finds it closed.
    state.moduleMutex.reset();
    state.remoteApiFlags = 0;
    state.closedFlag = 1;
    return result;
}

kvlResult Export<27>::run(uint32_t handle, uint32_t *out) {
    if (out == nullptr) return kNotSupported;
    switch (moduleState().portKind) {
    case PortKind::Serial:
        if (const SerialBaseApi *table = serialTable())
            return serialRemoteApiVersion(*table, handle, out);
        return 0;
    case PortKind::StillImage: return kNoStillImageDevice;
    case PortKind::None: break;
    }
    return 0;
}

kvlResult Export<4>::run(uint32_t handle, CameraPortRecord *out) {
    if (out == nullptr) return kNotSupported;
    std::memset(out, 0, sizeof *out);
    return dispatch<4>(handle, out);
}

kvlResult Export<60>::run(uint32_t handle, uint32_t *out) {
    kvlResult result = dispatch<60>(handle, out);
    // A camera without a function map count has 40 entries.
    if (result == kDriverNotSupported) {
        if (out != nullptr) *out = 40;
        result = 0;
    }
    return result;
}

kvlResult Export<0>::run(uint32_t handle, ModelDescription *out) {
    const ModuleState &state = moduleState();
    if (state.portKind == PortKind::Serial) {
        if (const SerialBaseApi *table = serialTable())
            return forwardToSerial<0>(*table, handle, out);
    }
    // Any other port asks the device of the current model name, which needs
    // the still-image service.
    return kDeviceNotFound;
}

kvlResult Export<13>::run(uint32_t handle, NotificationCallback callback, uintptr_t user) {
    ModuleState &state = moduleState();
    state.hostCallback = callback;
    state.hostUser = user;
    if (state.portKind == PortKind::Serial) {
        if (const SerialBaseApi *table = serialTable())
            return forwardToSerial<13>(*table, handle, callback, user);
    }
    return 0;
}

kvlResult Export<11>::run(uint32_t handle, uint32_t id, void *out) {
    constexpr uint32_t kFunctionMapSetting = 9;
    constexpr uint32_t kRemoteApiSetting = 7;
    ModuleState &state = moduleState();
    const SerialBaseApi *table = state.portKind == PortKind::Serial ? serialTable() : nullptr;
    if (table == nullptr) return dispatch<11>(handle, id, out);

    if (id == kFunctionMapSetting) return kNotSupported;
    kvlResult result = forwardToSerial<11>(*table, handle, id, out);
    if (result == 0 || id != kRemoteApiSetting) return result;
    // The remote API setting the camera cannot answer comes from the word
    // read at open, read again when that failed.
    if (out == nullptr) return kNotSupported;
    result = state.remoteApiFlags == 0
                 ? serialRemoteApiVersion(*table, handle, &state.remoteApiFlags)
                 : 0;
    std::memcpy(out, &state.remoteApiFlags, sizeof state.remoteApiFlags);
    return result;
}

} // namespace kv::camera
