// The still-image context: the service's instance, the device list, the
// device chosen and the device object opened from it. One per module, in the
// module state; opening a connection, the model query and the camera list
// set it up and release it.
#ifndef KV_CAMERA_STI_CONTEXT_H
#define KV_CAMERA_STI_CONTEXT_H

#include "contract/stillImageService.h"
#include "kvlTypes.h"
#include "transport/deviceTransport.h"

#include <string>

namespace kv::camera {

struct StiContext {
    StiInstance *instance = nullptr;
    bool comInitialised = false;
    StiDeviceInformation *deviceList = nullptr;
    uint32_t deviceCount = 0;
    // A copy of the chosen device's record; its internal name names the
    // device to create (its texts are not kept).
    StiDeviceInformation selected{};
    StiDevice *device = nullptr;
};

// The text of a service string as the kit's narrow characters, at most
// `limit` characters (a character beyond ASCII becomes '?'); empty for null.
std::string narrowText(const char16_t *text, size_t limit);

// Sets up the service's instance (with the component runtime): a failure of
// the service's entry point is its result; without the service library, or
// without its entry point, kStiFail.
StiHResult setUpStiInstance();

// Fetches the service's list of every device into the context (an earlier
// list is given back first).
StiHResult getStiDeviceList();

// Chooses the listed device whose description is the model name and whose
// port name is not empty; false when none is.
bool selectStiDevice(const char *modelName);

// Creates the chosen device (status and data access). On an older system the
// still-image monitor is started first. Denied access answers 0x0A000081,
// anything else that leaves no device (a fault of the service included)
// 0x0A000080.
kvlResult createStiDevice();

// Releases the device (a fault of its release is absorbed), the list, the
// chosen device and the instance, and uninitialises the runtime when the
// context initialised it. The result is the instance release's.
StiHResult releaseStiContext();
// The same, leaving the device alone (for a context set up only to list).
StiHResult releaseStiInstance();

// The port name of the opened device as the service lists it, or empty.
std::string openDevicePortName();

// The link through which commands reach the opened device.
DeviceLink deviceLink();

} // namespace kv::camera

#endif
