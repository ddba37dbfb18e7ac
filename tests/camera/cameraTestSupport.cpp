#include "cameraTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace camera_testing {

void *openStandIn(const char *path) {
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) ADD_FAILURE() << dlerror();
    return library;
}

void *standInControl(void *library, const char *name) {
    void *control = dlsym(library, name);
    if (control == nullptr) ADD_FAILURE() << "the stand-in lacks " << name;
    return control;
}

SerialStandIn::SerialStandIn() {
    library_ = openStandIn(KV_SERIAL_STANDIN);
    if (library_ == nullptr) return;
    resolveControl(library_, "simLLReset", reset_);
    resolveControl(library_, "simLLSetResult", setResult_);
    resolveControl(library_, "simLLSetSlotPresent", setSlotPresent_);
    resolveControl(library_, "simLLSetRemoteApiWord", setRemoteApiWord_);
    resolveControl(library_, "simLLSetHandle", setHandle_);
    resolveControl(library_, "simLLCallCount", callCount_);
    resolveControl(library_, "simLLCallAt", callAt_);
    resolveControl(library_, "simLLRaiseEvent", raiseEvent_);
}

SerialStandIn::~SerialStandIn() {
    if (library_ != nullptr) dlclose(library_);
}

std::vector<SerialCall> SerialStandIn::calls() const {
    std::vector<SerialCall> calls;
    const uint32_t count = callCount_();
    for (uint32_t i = 0; i < count; ++i) {
        // The log gives its words in a fixed array, of which only the first wordCount are copied:
        // a call logged with three words becomes a vector of three, not of SIM_LL_MAX_WORDS.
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
        // A variable that is not set is kept as nullopt, apart from one set to an empty string,
        // because the destructor must unset the first and set the second.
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
    // The record starts zeroed and the copy stops one byte short of the array, so a name that is
    // too long is cut and still ends in a null.
    std::strncpy(port.portName, name, sizeof port.portName - 1);
    return port;
}

} // namespace camera_testing
