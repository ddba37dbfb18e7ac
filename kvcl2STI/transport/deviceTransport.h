// Talking to a camera through its still-image device: the device lock,
// command blocks through the escape call, single raw reads and writes, and
// the mapping of their failures to results. Every failure of the device
// answers the driver's own code from its error record (0x02000008 when there
// is none); nothing is retried.
#ifndef KV_CAMERA_DEVICE_TRANSPORT_H
#define KV_CAMERA_DEVICE_TRANSPORT_H

#include "contract/stillImageService.h"
#include "contract/usdCommand.h"
#include "kvlTypes.h"

namespace kv::camera {

constexpr uint32_t kDefaultTransferChunk = 5120;

// What a command needs of the open connection: the device (null when none
// is open), how long a lock waits, and the sizes of raw reads and writes.
struct DeviceLink {
    StiDevice *device = nullptr;
    uint32_t lockWaitMs = 60000;
    uint32_t readChunk = kDefaultTransferChunk;
    uint32_t writeChunk = kDefaultTransferChunk;
};

// Lock and unlock the device; 0x0A000002 when no device is open.
kvlResult lockDevice(const DeviceLink &link);
kvlResult unlockDevice(const DeviceLink &link);

// The device's lock for a command and its data: given back on every path,
// a fault of the driver that passes through and a cancelled thread's
// unwinding included.
class TransferLock {
public:
    explicit TransferLock(const DeviceLink &link) : link_(link) {}
    ~TransferLock() {
        if (held_) (void)unlockDevice(link_);
    }
    TransferLock(const TransferLock &) = delete;
    TransferLock &operator=(const TransferLock &) = delete;

    kvlResult take() {
        const kvlResult locked = lockDevice(link_);
        held_ = locked == 0;
        return locked;
    }
    kvlResult giveBack() {
        held_ = false;
        return unlockDevice(link_);
    }

private:
    const DeviceLink &link_;
    bool held_ = false;
};

// The driver's code for the last failure of the device: its vendor code, or
// 0x02000008 when the record cannot be read or holds 0. Never 0.
kvlResult deviceError(const DeviceLink &link);

// Sends one command block, the reply going into reply (replyLength bytes),
// taking and leaving the lock as the mode says. The first of the lock's, the
// escape's and the unlock's errors is the result.
kvlResult sendCommand(const DeviceLink &link, const UsdCommand &command, void *reply,
                      uint32_t replyLength, UsdLockMode mode);

// A command without a reply.
inline kvlResult sendCommand(const DeviceLink &link, const UsdCommand &command, UsdLockMode mode) {
    return sendCommand(link, command, nullptr, 0, mode);
}

// One raw read or write of exactly count bytes; a count above the buffer's
// capacity answers 0x0A000060 without touching the device.
kvlResult readRaw(const DeviceLink &link, void *buffer, uint32_t capacity, uint32_t count);
kvlResult writeRaw(const DeviceLink &link, const void *buffer, uint32_t capacity, uint32_t count);

// Tells the device to drop the rest of the data it is sending; a fault of
// the driver meanwhile answers an unexpected exception.
kvlResult resetStreamIn(const DeviceLink &link);

} // namespace kv::camera

#endif
