#include "cameraTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace camera_testing {

namespace {

template <class Fn> void resolve(void *library, const char *name, Fn &fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) ADD_FAILURE() << "the stand-in lacks " << name;
}

} // namespace

SerialStandIn::SerialStandIn() {
    library_ = dlopen(KV_SERIAL_STANDIN, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        ADD_FAILURE() << dlerror();
        return;
    }
    resolve(library_, "simLLReset", reset_);
    resolve(library_, "simLLSetResult", setResult_);
    resolve(library_, "simLLSetSlotPresent", setSlotPresent_);
    resolve(library_, "simLLSetRemoteApiWord", setRemoteApiWord_);
    resolve(library_, "simLLSetHandle", setHandle_);
    resolve(library_, "simLLCallCount", callCount_);
    resolve(library_, "simLLCallAt", callAt_);
    resolve(library_, "simLLRaiseEvent", raiseEvent_);
}

SerialStandIn::~SerialStandIn() {
    if (library_ != nullptr) dlclose(library_);
}

std::vector<SerialCall> SerialStandIn::calls() const {
    std::vector<SerialCall> calls;
    const uint32_t count = callCount_();
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t words[SIM_LL_MAX_WORDS] = {};
        uint32_t wordCount = 0;
        const int32_t position = callAt_(i, words, &wordCount);
        calls.push_back({position, std::vector<uint64_t>(words, words + wordCount)});
    }
    return calls;
}

SavedEnvironment::SavedEnvironment(std::vector<const char *> names) {
    for (const char *name : names) {
        const char *value = std::getenv(name);
        saved_.emplace_back(name,
                            value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
}

SavedEnvironment::~SavedEnvironment() {
    for (const auto &[name, value] : saved_) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}

CameraPortRecord serialPort(const char *name) {
    CameraPortRecord port{};
    port.portKind = KVPORT_SERIAL;
    std::strncpy(port.portName, name, sizeof port.portName - 1);
    return port;
}

} // namespace camera_testing
