#include "stillImageStandIn.h"

#include <dlfcn.h>

namespace camera_testing {

namespace {

template <class Fn> void resolve(void *library, const char *name, Fn &fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) ADD_FAILURE() << "the stand-in lacks " << name;
}

} // namespace

StillImageStandIn::StillImageStandIn() {
    library_ = dlopen(KV_STI_STANDIN, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        ADD_FAILURE() << dlerror();
        return;
    }
    resolve(library_, kv::camera::kStiCreateInstanceName, createInstance_);
    resolve(library_, "simStiReset", reset_);
    resolve(library_, "simStiAddDevice", addDevice_);
    resolve(library_, "simStiScript", script_);
    resolve(library_, "simStiFailRaw", failRaw_);
    resolve(library_, "simStiFailLock", failLock_);
    resolve(library_, "simStiSetErrorRecord", setErrorRecord_);
    resolve(library_, "simStiRecordCount", recordCount_);
    resolve(library_, "simStiRecordAt", recordAt_);
    resolve(library_, "simStiRecordPayload", recordPayload_);
    resolve(library_, "simStiWritten", written_);
    resolve(library_, "simStiQueued", queued_);
}

StillImageStandIn::~StillImageStandIn() {
    if (library_ != nullptr) dlclose(library_);
}

void StillImageStandIn::serve(uint32_t command, const std::vector<uint8_t> &data) const {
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
        call.payload.resize(call.record.payloadBytes);
        recordPayload_(i, call.payload.data(), call.record.payloadBytes);
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<uint8_t> StillImageStandIn::written() const {
    std::vector<uint8_t> bytes(written_(nullptr, 0));
    written_(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

kv::camera::StiDevice *StillImageStandIn::createDevice(const char16_t *name,
                                                       kv::camera::StiHResult *result) const {
    kv::camera::StiInstance *instance = nullptr;
    kv::camera::StiHResult created = createInstance_(nullptr, kv::camera::kStiVersion, &instance);
    kv::camera::StiDevice *device = nullptr;
    if (!kv::camera::stiFailed(created))
        created =
            instance->calls->createDevice(instance, name, kv::camera::kStiDeviceModeBoth, &device);
    if (instance != nullptr) instance->calls->release(instance);
    if (result != nullptr) *result = created;
    return device;
}

std::string callLetters(const std::vector<StiCall> &calls) {
    std::string letters;
    for (const StiCall &call : calls) letters += " LUERWX"[call.record.kind];
    return letters;
}

std::vector<uint32_t> rawCounts(const std::vector<StiCall> &calls, bool write) {
    std::vector<uint32_t> counts;
    const int32_t kind = write ? SIM_STI_RAW_WRITE : SIM_STI_RAW_READ;
    for (const StiCall &call : calls)
        if (call.record.kind == kind) counts.push_back(call.record.count);
    return counts;
}

} // namespace camera_testing
