/*
 * Carries the module's single still-image context from service instance to opened device and back.
 * The calls build on each other: setUpStiInstance gives the instance, getStiDeviceList fills the
 * list through it, selectStiDevice copies one record out of that list, and createStiDevice opens
 * the device that record names. deviceLink then hands the device to the transport. Release runs
 * the other way, device first, then list, instance and runtime, since the list can be freed only
 * through a live instance.
 */
#include "exports/stiContext.h"

#include "exports/moduleState.h"
#include "exports/waitLimits.h"
#include "platform/kvCom.h"
#include "platform/kvSystemVersion.h"
#include "status/results.h"

#include <cstring>
#include <cxxabi.h>

namespace kv::camera {

namespace {

constexpr const char kStillImageMonitor[] = "STIMON";

StiContext &context() { return moduleState().stiContext; }

// The pointer and the count are cleared together, so a loop bounded by deviceCount cannot index a
// list already given back.
void freeDeviceList(StiContext &c) {
    if (c.deviceList != nullptr && c.instance != nullptr)
        c.instance->calls->freeBuffer(c.instance, c.deviceList);
    c.deviceList = nullptr;
    c.deviceCount = 0;
}

// A null text matches nothing. The service's text is narrowed first, so a character beyond ASCII
// is compared as '?'.
bool sameText(const char16_t *text, const char *narrow) {
    return text != nullptr && narrowText(text, kStiNameCapacity - 1) == narrow;
}

} // namespace

std::string narrowText(const char16_t *text, size_t limit) {
    std::string narrow;
    for (; text != nullptr && *text != 0 && narrow.size() < limit; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

StiHResult setUpStiInstance() {
    StiContext &c = context();
    if (c.instance != nullptr) return kStiOk;
    // Stored before the entry point is looked up, so releaseStiInstance still uninitialises the
    // runtime when no instance comes of it.
    c.comInitialised = kvPlatform::comInitialize();
    const auto create = reinterpret_cast<StiCreateInstanceFn>(
        kvPlatform::moduleSymbol(moduleState().stillImageLibrary, kStiCreateInstanceName));
    if (create == nullptr) return kStiFail;
    return create(nullptr, kStiVersion, &c.instance);
}

StiHResult getStiDeviceList() {
    StiContext &c = context();
    if (c.instance == nullptr) return kStiFail;
    // Done before the fetch, so a failed fetch leaves an empty list and not the earlier one.
    freeDeviceList(c);
    uint32_t count = 0;
    StiDeviceInformation *list = nullptr;
    const StiHResult result = c.instance->calls->getDeviceList(c.instance, 0, 0, &count, &list);
    if (stiFailed(result)) return result;
    c.deviceList = list;
    // A null list counts as 0 devices whatever count came back, which keeps selectStiDevice from
    // reading through null.
    c.deviceCount = list != nullptr ? count : 0;
    return result;
}

bool selectStiDevice(const char *modelName) {
    StiContext &c = context();
    for (uint32_t i = 0; i < c.deviceCount; ++i) {
        const StiDeviceInformation &info = c.deviceList[i];
        // The first match wins; a record with the right description but a null or empty port name
        // is passed over and the search goes on.
        if (sameText(info.deviceDescription, modelName) && info.portName != nullptr &&
            info.portName[0] != 0) {
            c.selected = info;
            return true;
        }
    }
    return false;
}

kvlResult createStiDevice() {
    StiContext &c = context();
    if (c.instance == nullptr) return kDeviceNotFound;
    // The outcome is ignored: creation is tried even when the monitor did not start.
    if (kvPlatform::isOlderSystem()) (void)kvPlatform::startProgram(kStillImageMonitor);
    StiHResult result;
    StiDevice *device = nullptr;
    try {
        result = c.instance->calls->createDevice(c.instance, c.selected.internalName,
                                                 kStiDeviceModeBoth, &device);
    } catch (abi::__forced_unwind &) {
        throw; // a thread being cancelled goes on unwinding
    } catch (...) {
        return kDeviceNotFound;
    }
    // Success without a device is a failure too: it falls through to the last return and answers
    // kDeviceNotFound.
    if (!stiFailed(result) && device != nullptr) {
        c.device = device;
        return 0;
    }
    return result == kStiAccessDenied ? kDeviceBusy : kDeviceNotFound;
}

StiHResult releaseStiInstance() {
    StiContext &c = context();
    freeDeviceList(c);
    c.selected = {};
    StiHResult result = kStiOk;
    if (c.instance != nullptr) result = c.instance->calls->release(c.instance);
    c.instance = nullptr;
    // The runtime goes last, after the instance obtained under it, and only when this context
    // initialised it.
    if (c.comInitialised) kvPlatform::comUninitialize();
    c.comInitialised = false;
    return result;
}

StiHResult releaseStiContext() {
    StiContext &c = context();
    if (c.device != nullptr) {
        try {
            (void)c.device->calls->release(c.device);
        } catch (abi::__forced_unwind &) {
            throw; // a thread being cancelled goes on unwinding
        } catch (...) {
            // A fault while the device goes: it is gone for the kit all the same.
        }
        c.device = nullptr;
    }
    return releaseStiInstance();
}

std::string openDevicePortName() {
    StiContext &c = context();
    StiDeviceInformation *info = nullptr;
    if (c.instance == nullptr ||
        stiFailed(c.instance->calls->getDeviceInfo(c.instance, c.selected.internalName, &info)) ||
        info == nullptr)
        return std::string();
    // The text is copied out before the buffer that holds it is freed on the next line.
    std::string port = narrowText(info->portName, 127);
    c.instance->calls->freeBuffer(c.instance, info);
    return port;
}

DeviceLink deviceLink() {
    const ModuleState &state = moduleState();
    return {state.stiContext.device, waitLimits().deviceLockMs, state.readChunk, state.writeChunk};
}

} // namespace kv::camera
