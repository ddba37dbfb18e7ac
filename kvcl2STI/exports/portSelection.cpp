// Port selection without a connection: the camera list, the first camera,
// the port chooser's choice, the camera whose event started the host
// program, and the list written to a host stream.
#include "exports/portSelection.h"

#include "exports/exportFrame.h"
#include "exports/stiContext.h"
#include "platform/kvHostProgram.h"
#include "settings/cameraRegistry.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

namespace kv::camera {

namespace {

constexpr const char kMakerName[] = "Tavex";
constexpr const char kCameraMark[] = "ORV";
constexpr const char kStillImagePortName[] = "STI PORT";
constexpr const char kLaunchPortName[] = "USB";
constexpr StiHResult kTooManyCameras = kStiAccessDenied;
// Byte offsets into the port record for a launch: the four bytes of the model id fill 34 to 37,
// and the device name starts right after them at 38.
constexpr size_t kLaunchModelAt = 34;
constexpr size_t kLaunchNameAt = 38;
constexpr int32_t kStreamComponent =
    static_cast<int32_t>(KVL_MAKE_RESULT(KVL_COMPONENT_KVCL2STI, 0));

// The low 16 bits of the host's mode. Other values are answered with 0 and an untouched record,
// provided the chooser library loads.
enum PortMode : uint16_t { FirstCamera = 1, Chooser = 2, ChooserAgain = 3, Launch = 4 };

// Cuts the text to fit and always ends it with a zero: a capacity of 4 keeps "abc" of "abcdef".
// The capacity must be at least 1, since 0 - 1 would wrap to a huge length.
void putText(char *field, size_t capacity, const std::string &text) {
    const size_t kept = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), kept);
    field[kept] = '\0';
}

// Whether the service's record is one of the maker's digital cameras.
bool isMakersCamera(const StiDeviceInformation &info) {
    const std::string vendor = narrowText(info.vendorDescription, 127);
    const std::string description = narrowText(info.deviceDescription, 127);
    const uint32_t subtype = info.deviceType & 0xFFFFu;
    // The vendor only has to begin with the maker's name, in upper or lower case, while the mark
    // may stand anywhere in the description but must match in case. The device type holds the kind
    // in its high 16 bits and the subtype in its low 16 bits.
    return ::strncasecmp(vendor.c_str(), kMakerName, std::strlen(kMakerName)) == 0 &&
           (info.deviceType >> 16) == kStiDeviceTypeDigitalCamera &&
           !narrowText(info.portName, 127).empty() && (subtype == 7 || subtype == 8) &&
           description.find(kCameraMark) != std::string::npos;
}

// The camera list of the exports, into a buffer of their capacity.
struct CameraList {
    // With nothrow, a failed allocation leaves a null pointer instead of throwing. The constructor
    // then skips the listing and result keeps kStiFail, so listed() is false.
    std::unique_ptr<CameraPortRecord[]> records{new (std::nothrow)
                                                    CameraPortRecord[kCameraListCapacity]()};
    uint32_t count = 0;
    StiHResult result = kStiFail;

    CameraList() {
        if (records != nullptr)
            result = enumerateStiCameras(records.get(), kCameraListCapacity, &count, KVPORT_USB);
    }
    bool listed() const { return records != nullptr && !stiFailed(result); }
};

// The model whose launch event started the host program, and the device it
// names; false when the service knows no launch or no model key names the
// event. Throws when the model branch cannot be opened.
bool findLaunchModel(char16_t (&deviceName)[kStiNameCapacity], uint32_t *modelId) {
    StiContext &context = moduleState().stiContext;
    // The context is shared with an open connection. Only an instance set up by this call may be
    // released by it; otherwise the connection would lose its own.
    const bool setUpHere = context.instance == nullptr;
    if (setUpHere && stiFailed(setUpStiInstance())) {
        (void)releaseStiInstance();
        return false;
    }
    // Covers the returns below as well as an exception from the model lookup, so an instance set
    // up here is not left behind.
    struct ReleaseOnExit {
        bool armed;
        ~ReleaseOnExit() {
            if (armed) (void)releaseStiInstance();
        }
    } release{setUpHere};
    char16_t eventName[kStiNameCapacity] = {};
    uint32_t eventCode = 0;
    if (stiFailed(context.instance->calls->getLaunchInformation(context.instance, deviceName,
                                                                &eventCode, eventName)))
        return false;
    // The service filled both buffers, so the last element is forced to zero to bound the text
    // before it is read.
    deviceName[kStiNameCapacity - 1] = 0;
    eventName[kStiNameCapacity - 1] = 0;
    return findModelIdByDetectId(narrowText(eventName, 63).c_str(), modelId);
}

// Fills the record by byte offset from the model id on. The id is copied with memcpy because
// offset 34 is not aligned for a 32-bit write. A name of 75 characters puts its terminator at byte
// 113, so the record must be at least 114 bytes long.
void writeLaunchRecord(CameraPortRecord *out, uint32_t modelId, const char16_t *deviceName) {
    std::memset(out, 0, sizeof *out);
    out->portKind = KVPORT_USB;
    putText(out->portName, sizeof out->portName, kLaunchPortName);
    auto *bytes = reinterpret_cast<uint8_t *>(out);
    std::memcpy(bytes + kLaunchModelAt, &modelId, sizeof modelId);
    const std::string name = narrowText(deviceName, 75);
    std::memcpy(bytes + kLaunchNameAt, name.c_str(), name.size() + 1);
}

// Asks the port chooser for one of the listed cameras: 0 with out set to the
// chosen one (or unchanged when the choice names none), or cancelled.
kvlResult choosePort(OpenSelectDialogFn choose, CameraPortRecord *out) {
    const CameraList cameras;
    if (cameras.records == nullptr) return kNoMemory;
    std::string list;
    for (uint32_t i = 0; i < cameras.count; ++i) {
        const CameraPortRecord &camera = cameras.records[i];
        list.append(camera.deviceDescription,
                    strnlen(camera.deviceDescription, sizeof camera.deviceDescription));
        // Ends one description; c_str() adds the zero that ends the whole list. Cameras "A" and
        // "B" give A, 0, B, 0, 0.
        list += '\0';
    }
    const char *choice = choose(list.c_str(), cameras.count);
    // The chooser signals a cancel with a null pointer or with the character '0', not a zero byte.
    if (choice == nullptr || choice[0] == '0') return kOperationCancelled;
    for (uint32_t i = 0; i < cameras.count; ++i) {
        const CameraPortRecord &camera = cameras.records[i];
        // Cameras are matched by description, so of two with the same text the first listed is
        // taken. The length test refuses a choice that would not fit the field with its
        // terminator.
        if (std::strncmp(camera.deviceDescription, choice, sizeof camera.deviceDescription) == 0 &&
            std::strlen(choice) < sizeof camera.deviceDescription) {
            *out = camera;
            break;
        }
    }
    return 0;
}

// A chooser library that cannot be loaded fails every mode, even those that never show the
// chooser. A library without the entry point fails only the two chooser modes.
kvlResult devicePort(uint16_t mode, CameraPortRecord *out) {
    if (out == nullptr) return kNotSupported;
    // The chooser is looked for beside the host program first.
    kvPlatform::PathBuffer program;
    if (!kvPlatform::hostProgramPath(&program)) return kInternalError;
    kvPlatform::ModuleHandle chooser =
        kvPlatform::moduleLoad(kPortChooserLibrary, reinterpret_cast<const void *>(&devicePort));
    if (chooser == nullptr) return kMissingSubcomponent;
    const auto choose = reinterpret_cast<OpenSelectDialogFn>(
        kvPlatform::moduleSymbol(chooser, kPortChooserEntryName));
    if (choose == nullptr) {
        kvPlatform::moduleUnload(chooser);
        // Cleared so that UnloadOnExit does not unload the same library a second time when the
        // other modes go on.
        chooser = nullptr;
        if (mode == Chooser || mode == ChooserAgain) return kMissingSubcomponent;
    }
    // The dialog function, and the choice it returns, may live in the chooser library, so it stays
    // loaded until the switch has returned.
    struct UnloadOnExit {
        kvPlatform::ModuleHandle module;
        ~UnloadOnExit() { kvPlatform::moduleUnload(module); }
    } unload{chooser};

    switch (mode) {
    case FirstCamera: {
        const CameraList cameras;
        // An empty or failed listing also answers 0 and leaves the record as the host passed it,
        // so the host has to prepare the record beforehand.
        if (cameras.listed() && cameras.count != 0) *out = cameras.records[0];
        return 0;
    }
    case Chooser:
    case ChooserAgain: return choosePort(choose, out);
    case Launch: {
        char16_t deviceName[kStiNameCapacity] = {};
        uint32_t modelId = 0;
        // Without a launch only the first byte of the name is cleared, and the result is still 0.
        // The empty name is what tells the host that no launch was found; the rest of the record
        // keeps its old content.
        if (moduleState().stillImageLibrary != nullptr && findLaunchModel(deviceName, &modelId))
            writeLaunchRecord(out, modelId, deviceName);
        else
            reinterpret_cast<uint8_t *>(out)[kLaunchNameAt] = 0;
        return 0;
    }
    default: return 0;
    }
}

} // namespace

// Borrows the open connection's service instance or sets one up for this call, fetches the device
// list and copies the matching devices. The count is set to 0 first, so it is valid on failure
// too, and it may be above 0 when the listing stops part way.
StiHResult enumerateStiCameras(CameraPortRecord *records, uint32_t capacity, uint32_t *count,
                               uint16_t portKind) {
    *count = 0;
    StiContext &context = moduleState().stiContext;
    const bool setUpHere = context.instance == nullptr;
    StiHResult result = setUpHere ? setUpStiInstance() : kStiOk;
    if (!stiFailed(result)) result = getStiDeviceList();
    for (uint32_t i = 0; !stiFailed(result) && i < context.deviceCount; ++i) {
        if (*count == capacity) {
            result = kTooManyCameras;
            break;
        }
        const StiDeviceInformation &info = context.deviceList[i];
        // The caller asks with KVPORT_USB, but the records written carry KVPORT_STI. Another kind
        // still fetches the device list and so can still fail, but it adds no record.
        if (portKind != KVPORT_USB || !isMakersCamera(info)) continue;
        CameraPortRecord &record = records[(*count)++];
        record = {};
        record.portKind = KVPORT_STI;
        putText(record.portName, sizeof record.portName, kStillImagePortName);
        putText(record.deviceDescription, sizeof record.deviceDescription,
                narrowText(info.deviceDescription, 127));
        putText(record.deviceName, sizeof record.deviceName,
                narrowText(info.internalName, kStiNameCapacity - 1));
    }
    // Marks the end with an empty description and name when there is room. With 128 records in a
    // list of 128 there is no marker, so readers must go by the count.
    if (!stiFailed(result) && *count < capacity) {
        records[*count].deviceDescription[0] = '\0';
        records[*count].deviceName[0] = '\0';
    }
    if (setUpHere) {
        const StiHResult released = releaseStiInstance();
        // A failed release is reported only when the listing itself succeeded; an earlier error is
        // kept.
        if (!stiFailed(result) && stiFailed(released)) result = released;
    }
    return result;
}

kvlResult Export<slot::baseGetDevicePort>::run(uint32_t mode, uint32_t, uint32_t,
                                               CameraPortRecord *out, uint32_t) {
    // Only the low 16 bits choose the mode: 0x00010002 opens the chooser like 2.
    return devicePort(static_cast<uint16_t>(mode & 0xFFFFu), out);
}

kvlResult Export<slot::baseGetCameraPort>::run(uint32_t mode, uint32_t value1, uint32_t value2,
                                               CameraPortRecord *out) {
    return Export<slot::baseGetDevicePort>::run(mode, value1, value2, out, 0);
}

kvlResult Export<slot::baseGetUSBModels>::run(kvlStream *stream) {
    const CameraList cameras;
    // The listing comes before the stream is checked or opened, so when it fails the host's stream
    // stays untouched and the listing's error wins over a null stream.
    if (!cameras.listed()) return kCameraListFailed;
    if (stream == nullptr || stream->Write == nullptr) return kInvalidFnPointer;
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_CREATE, &err);
    if (err != 0) return static_cast<kvlResult>(err);
    // With no cameras the stream is still created and closed, which leaves it empty.
    if (cameras.count != 0)
        kvlStreamWriteAll(stream, cameras.records.get(),
                          cameras.count * static_cast<uint32_t>(sizeof(CameraPortRecord)),
                          kStreamComponent, &err);
    const kvlResult written = static_cast<kvlResult>(err);
    // The close gets a fresh error variable and runs even after a failed write. The write's error
    // is saved first and has priority over the close's.
    err = 0;
    kvlStreamClose(stream, &err);
    return written != 0 ? written : static_cast<kvlResult>(err);
}

} // namespace kv::camera
