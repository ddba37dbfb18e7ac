// The settings window stand-in as the camera library's tests see it: loaded
// from the same file the library loads, so the test scripts the very
// instance the library calls, and reads the messages its windows got.
#ifndef KV_TESTS_CAMERA_SETTINGS_WINDOW_STAND_IN_H
#define KV_TESTS_CAMERA_SETTINGS_WINDOW_STAND_IN_H

#include "cameraTestSupport.h"
#include "simUI.h"

#include <dlfcn.h>

namespace camera_testing {

class SettingsWindowStandIn {
public:
    SettingsWindowStandIn() {
        library_ = openStandIn(KV_SETTINGS_WINDOW_STANDIN);
        if (library_ == nullptr) return;
        resolveControl(library_, "simUiReset", reset_);
        resolveControl(library_, "simUiScript", script_);
        resolveControl(library_, "simUiCallCount", callCount_);
        resolveControl(library_, "simUiLastCall", lastCall_);
        resolveControl(library_, "simUiTableResult", tableResult_);
        resolveControl(library_, "simUiDestroyWindows", destroyWindows_);
        resolveControl(library_, "simUiMessageCount", messageCount_);
        resolveControl(library_, "simUiMessageAt", messageAt_);
    }
    ~SettingsWindowStandIn() {
        if (library_ != nullptr) dlclose(library_);
    }
    // A copy would hold the same handle, and both destructors would close it.
    SettingsWindowStandIn(const SettingsWindowStandIn &) = delete;
    SettingsWindowStandIn &operator=(const SettingsWindowStandIn &) = delete;

    void reset() const { reset_(); }
    // The flags cross the library's interface as integers, so each bool is turned into 1 or 0.
    void script(uint32_t result, bool callTable, bool destroyWindow) const {
        script_(result, callTable ? 1 : 0, destroyWindow ? 1 : 0);
    }
    uint32_t callCount() const { return callCount_(); }
    void lastCall(uint64_t *value1, uint64_t *value2, const void **table) const {
        lastCall_(value1, value2, table);
    }
    uint32_t tableResult(uint32_t *word) const { return tableResult_(word); }
    void destroyWindows() const { destroyWindows_(); }
    // Takes a snapshot: the count is read once and sizes the vector, then each message is copied
    // out by index. Messages that arrive after the count was read are left out.
    std::vector<SimUiMessage> messages() const {
        std::vector<SimUiMessage> messages(messageCount_());
        for (uint32_t i = 0; i < messages.size(); ++i) (void)messageAt_(i, &messages[i]);
        return messages;
    }

private:
    void *library_ = nullptr;
    // Each pointer takes its type from the declaration in simUI.h, so a changed signature there is
    // met by the compiler here.
    decltype(&simUiReset) reset_ = nullptr;
    decltype(&simUiScript) script_ = nullptr;
    decltype(&simUiCallCount) callCount_ = nullptr;
    decltype(&simUiLastCall) lastCall_ = nullptr;
    decltype(&simUiTableResult) tableResult_ = nullptr;
    decltype(&simUiDestroyWindows) destroyWindows_ = nullptr;
    decltype(&simUiMessageCount) messageCount_ = nullptr;
    decltype(&simUiMessageAt) messageAt_ = nullptr;
};

} // namespace camera_testing

#endif
