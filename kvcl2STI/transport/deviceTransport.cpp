#include "transport/deviceTransport.h"

#include "status/results.h"

#include <cstring>
#include <cxxabi.h>

namespace kv::camera {

namespace {

// The driver counts the stream-reset command's value as 2 bytes long.
constexpr uint32_t kResetStreamInLength = 2;

} // namespace

kvlResult deviceError(const DeviceLink &link) {
    if (link.device == nullptr) return kDeviceCallFailed;
    StiErrorInfo info{};
    info.size = sizeof info;
    if (stiFailed(link.device->calls->lastErrorInfo(link.device, &info))) return kDeviceCallFailed;
    return info.vendorError != 0 ? info.vendorError : kDeviceCallFailed;
}

kvlResult lockDevice(const DeviceLink &link) {
    if (link.device == nullptr) return kInternalError;
    if (stiFailed(link.device->calls->lock(link.device, link.lockWaitMs))) return deviceError(link);
    return 0;
}

kvlResult unlockDevice(const DeviceLink &link) {
    if (link.device == nullptr) return kInternalError;
    if (stiFailed(link.device->calls->unlock(link.device))) return deviceError(link);
    return 0;
}

kvlResult sendCommand(const DeviceLink &link, const UsdCommand &command, void *reply,
                      uint32_t replyLength, UsdLockMode mode) {
    if (locksBefore(mode)) {
        if (const kvlResult locked = lockDevice(link); locked != 0) return locked;
    }
    if (link.device == nullptr) return kInternalError;
    kvlResult result = 0;
    try {
        if (stiFailed(link.device->calls->escape(link.device, kStiEscapeCode, &command,
                                                 sizeof command, reply, replyLength, nullptr)))
            result = deviceError(link);
    } catch (...) {
        // A fault inside the driver: the lock this call took is given back
        // before the fault goes on to whoever absorbs it.
        if (locksBefore(mode)) (void)unlockDevice(link);
        throw;
    }

    bool unlock = unlocksAfter(mode);
    if (mode == UsdLockMode::KeepForData) {
        // The lock stays only for data the reply announces; a reply too short
        // to hold a word announces none.
        uint32_t announced = 0;
        if (reply != nullptr && replyLength >= sizeof announced)
            std::memcpy(&announced, reply, sizeof announced);
        unlock = result != 0 || announced == 0;
    }
    if (unlock) {
        const kvlResult unlocked = unlockDevice(link);
        if (result == 0) result = unlocked;
    }
    return result;
}

kvlResult readRaw(const DeviceLink &link, void *buffer, uint32_t capacity, uint32_t count) {
    if (count > capacity) return kInvalidParameter;
    if (link.device == nullptr) return kInternalError;
    uint32_t transferred = count;
    if (stiFailed(link.device->calls->rawRead(link.device, buffer, &transferred)))
        return deviceError(link);
    // A read that delivers fewer bytes than asked leaves part of the buffer
    // stale: it is a failure, not data.
    return transferred == count ? 0 : kDeviceCallFailed;
}

kvlResult writeRaw(const DeviceLink &link, const void *buffer, uint32_t capacity, uint32_t count) {
    if (count > capacity) return kInvalidParameter;
    if (link.device == nullptr) return kInternalError;
    if (stiFailed(link.device->calls->rawWrite(link.device, buffer, count)))
        return deviceError(link);
    return 0;
}

kvlResult resetStreamIn(const DeviceLink &link) {
    const uint32_t value = 1;
    try {
        return sendCommand(link, usdCommand(KVUSD_RESET_STREAM_IN, kResetStreamInLength, &value),
                           UsdLockMode::LockAndUnlock);
    } catch (abi::__forced_unwind &) {
        throw; // a thread being cancelled goes on unwinding
    } catch (...) {
        // A fault of the driver while it drops its data: the transfer that
        // asked ends anyway, and closes its stream and gives its lock back.
        return kUnexpectedException;
    }
}

} // namespace kv::camera
