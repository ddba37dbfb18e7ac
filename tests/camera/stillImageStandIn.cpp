#include "stillImageStandIn.h"

#include "cameraTestSupport.h"

#include <dlfcn.h>

namespace camera_testing {

StillImageStandIn::StillImageStandIn() {
    library_ = openStandIn(KV_STI_STANDIN);
    if (library_ == nullptr) return;
    // This is the service's real entry point, found under the name the library's contract gives
    // it. The controls that follow exist for scripting and reading back.
    resolveControl(library_, kv::camera::kStiCreateInstanceName, createInstance_);
    resolveControl(library_, "simStiReset", reset_);
    resolveControl(library_, "simStiAddDevice", addDevice_);
    resolveControl(library_, "simStiDescribeDevice", describeDevice_);
    resolveControl(library_, "simStiRaiseEvent", raiseEvent_);
    resolveControl(library_, "simStiSetLaunch", setLaunch_);
    resolveControl(library_, "simStiFailInstanceRelease", failInstanceRelease_);
    resolveControl(library_, "simStiLiveObjects", liveObjects_);
    resolveControl(library_, "simStiScript", script_);
    resolveControl(library_, "simStiFailRaw", failRaw_);
    resolveControl(library_, "simStiFailLock", failLock_);
    resolveControl(library_, "simStiSetErrorRecord", setErrorRecord_);
    resolveControl(library_, "simStiLetGo", letGo_);
    resolveControl(library_, "simStiRecordCount", recordCount_);
    resolveControl(library_, "simStiRecordAt", recordAt_);
    resolveControl(library_, "simStiRecordPayload", recordPayload_);
    resolveControl(library_, "simStiWritten", written_);
    resolveControl(library_, "simStiQueued", queued_);
    resolveControl(library_, "simStiInsertCard", insertCard_);
}

StillImageStandIn::~StillImageStandIn() {
    if (library_ != nullptr) dlclose(library_);
}

std::string StillImageStandIn::insertCard(const char *device) const {
    // The buffer starts zeroed, so the result is an empty string if no path is written.
    char folder[4096] = {};
    insertCard_(device, folder, sizeof folder);
    return folder;
}

void StillImageStandIn::serve(uint32_t command, const std::vector<uint8_t> &data) const {
    // Only the data and its length are set. The other fields stay zero, which means no error code
    // and no fixed reply.
    SimStiAnswer answer{};
    answer.data = data.data();
    answer.dataLength = static_cast<uint32_t>(data.size());
    script(command, answer);
}

std::vector<StiCall> StillImageStandIn::transcript() const {
    std::vector<StiCall> calls;
    const uint32_t count = recordCount_();
    for (uint32_t i = 0; i < count; ++i) {
        StiCall call{};
        recordAt_(i, &call.record);
        // The record tells how long the payload is, so it is fetched first and the buffer is sized
        // before the bytes are copied.
        call.payload.resize(call.record.payloadBytes);
        recordPayload_(i, call.payload.data(), call.record.payloadBytes);
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<uint8_t> StillImageStandIn::written() const {
    // The first call, without a buffer, only asks for the length; the second fills a vector of
    // that size.
    std::vector<uint8_t> bytes(written_(nullptr, 0));
    written_(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

kv::camera::StiDevice *StillImageStandIn::createDevice(const char16_t *name,
                                                       kv::camera::StiHResult *result) const {
    using namespace kv::camera;
    StiInstance *instance = nullptr;
    StiHResult created = createInstance_(nullptr, kStiVersion, &instance);
    StiDevice *device = nullptr;
    if (!stiFailed(created)) {
        // The instance goes also when the service faults.
        struct Release {
            StiInstance *instance;
            ~Release() { instance->calls->release(instance); }
        } release{instance};
        // The new device outlives the service instance, which is released at the end of this
        // block. The caller owns the device and has to release it.
        created = instance->calls->createDevice(instance, name, kStiDeviceModeBoth, &device);
    }
    if (result != nullptr) *result = created;
    return device;
}

std::string callLetters(const std::vector<StiCall> &calls) {
    std::string letters;
    // The call's kind is an index into the string, so it must lie between 0 and 6. The blank fills
    // index 0; kinds 1, 3, 2, 6 give LEUX.
    for (const StiCall &call : calls) letters += " LUERWX"[call.record.kind];
    return letters;
}

// Gives the count of each single raw call and does not add them up, so a test can see how a
// transfer was split into chunks.
std::vector<uint32_t> rawCounts(const std::vector<StiCall> &calls, bool write) {
    std::vector<uint32_t> counts;
    const int32_t kind = write ? SIM_STI_RAW_WRITE : SIM_STI_RAW_READ;
    for (const StiCall &call : calls)
        if (call.record.kind == kind) counts.push_back(call.record.count);
    return counts;
}

} // namespace camera_testing
