// The still-image service as the camera library sees it: the instance that
// creates a camera's device object by its internal name, and the device
// object with its escape call, raw data read and write, lock and unlock, last
// error record and release. The service is a module the library loads at run
// time ("Sti.dll"); on Linux it is the kit's own simulated service
// (outside/sti), so both sides share this header. Calls answer a 32-bit
// HRESULT: negative is a failure. A call may also raise a C++ exception (a
// fault inside the service or the camera's driver); the callers that absorb
// such faults say so.
#ifndef KV_CAMERA_STILL_IMAGE_SERVICE_H
#define KV_CAMERA_STILL_IMAGE_SERVICE_H

#include <cstddef>
#include <cstdint>

namespace kv::camera {

using StiHResult = int32_t;

constexpr StiHResult kStiOk = 0;
constexpr StiHResult kStiFail = static_cast<StiHResult>(0x80004005u);
constexpr StiHResult kStiAccessDenied = static_cast<StiHResult>(0x80070005u);
constexpr StiHResult kStiNotFound = static_cast<StiHResult>(0x80070002u);
constexpr StiHResult kStiTimeout = static_cast<StiHResult>(0x800705B4u);

constexpr bool stiFailed(StiHResult result) { return result < 0; }

// The function code of every command block handed to a device's escape call.
constexpr uint32_t kStiEscapeCode = 0x1003;

// Device creation modes: status access, data access, both.
constexpr uint32_t kStiDeviceModeStatus = 1;
constexpr uint32_t kStiDeviceModeData = 2;
constexpr uint32_t kStiDeviceModeBoth = 3;

// The service's last-error record of a device (524 bytes). The caller sets
// size to 524; the camera's driver reports its own result as vendorError.
struct StiErrorInfo {
    uint32_t size;
    uint32_t genericError;
    uint32_t vendorError;
    char16_t extendedText[255];
    uint16_t reserved;
};
static_assert(sizeof(StiErrorInfo) == 524, "the service's error record is 524 bytes");
static_assert(offsetof(StiErrorInfo, vendorError) == 8);

struct StiDevice;

// A device object's calls; every call takes the device first.
struct StiDeviceCalls {
    // Drops the caller's reference; the object goes with the last one.
    uint32_t (*release)(StiDevice *device);
    // Hands inSize bytes to the driver under the function code and lets it
    // fill at most outSize bytes of out; *outUsed (may be null) gets the
    // count it filled.
    StiHResult (*escape)(StiDevice *device, uint32_t function, const void *in, uint32_t inSize,
                         void *out, uint32_t outSize, uint32_t *outUsed);
    // Reads exactly *count bytes of bulk data into buffer (*count gets the
    // count read).
    StiHResult (*rawRead)(StiDevice *device, void *buffer, uint32_t *count);
    // Writes count bytes of bulk data.
    StiHResult (*rawWrite)(StiDevice *device, const void *buffer, uint32_t count);
    // Takes the device for the calling thread, waiting at most waitMs for
    // another holder.
    StiHResult (*lock)(StiDevice *device, uint32_t waitMs);
    StiHResult (*unlock)(StiDevice *device);
    // Fills the record (its size set by the caller) with the last error.
    StiHResult (*lastErrorInfo)(StiDevice *device, StiErrorInfo *info);
};

struct StiDevice {
    const StiDeviceCalls *calls;
};

// Device types: the high 16 bits of a device's type (the low 16 are its
// subtype).
constexpr uint32_t kStiDeviceTypeDigitalCamera = 2;
// Internal names hold at most this many characters with their NUL.
constexpr uint32_t kStiNameCapacity = 128;

// What the service tells of a device (292 bytes on 32-bit x86). The texts
// belong to the list or record the service handed out.
struct StiDeviceInformation {
    uint32_t size;
    uint32_t deviceType; // type in the high 16 bits, subtype in the low 16
    char16_t internalName[kStiNameCapacity];
    uint32_t capabilities;
    uint32_t hardwareConfiguration;
    const char16_t *vendorDescription;
    const char16_t *deviceDescription;
    const char16_t *portName;
    const char16_t *propertyProvider;
    const char16_t *localName;
};
static_assert(sizeof(void *) != 4 || sizeof(StiDeviceInformation) == 292);

struct StiInstance;

// The service instance's calls.
struct StiInstanceCalls {
    // Drops the caller's reference; a failure is a negative result.
    StiHResult (*release)(StiInstance *instance);
    // Creates the device of that internal name (NUL-terminated UTF-16) in
    // the mode given; *device gets the object or null.
    StiHResult (*createDevice)(StiInstance *instance, const char16_t *name, uint32_t mode,
                               StiDevice **device);
    // Lists the devices of a type (0: all): *list gets *count records, given
    // back with freeBuffer.
    StiHResult (*getDeviceList)(StiInstance *instance, uint32_t type, uint32_t flags,
                                uint32_t *count, StiDeviceInformation **list);
    // The record of one device by internal name, given back with freeBuffer.
    StiHResult (*getDeviceInfo)(StiInstance *instance, const char16_t *name,
                                StiDeviceInformation **info);
    void (*freeBuffer)(StiInstance *instance, void *buffer);
    // The event that started the running program: the device's internal
    // name and the event's name (kStiNameCapacity characters each, with the
    // NUL) and its code.
    StiHResult (*getLaunchInformation)(StiInstance *instance, char16_t *deviceName,
                                       uint32_t *eventCode, char16_t *eventName);
};

struct StiInstance {
    const StiInstanceCalls *calls;
};

// The service's entry point, exported as "StiCreateInstance": an instance
// for the host program's module and the interface version asked for (2).
using StiCreateInstanceFn = StiHResult (*)(void *hostModule, uint32_t version,
                                           StiInstance **instance);
constexpr const char kStiCreateInstanceName[] = "StiCreateInstance";
constexpr uint32_t kStiVersion = 2;

} // namespace kv::camera

#endif
