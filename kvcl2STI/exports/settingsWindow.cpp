// The settings window: loading it, and the window it hands back becoming
// the target of camera events.
#include "contract/settingsWindow.h"

#include "exports/exportFrame.h"
#include "platform/kvWindowMessage.h"

namespace kv::camera {

namespace {

// Every call overwrites the window kept in the module state, so the last one handed over stays the
// target; 0 is returned in all cases.
uint32_t windowCallback(uintptr_t window) {
    moduleState().settingsWindow = window;
    return 0;
}

} // namespace

kvlResult Export<slot::baseShowSettingsUI>::run(uintptr_t value1, uintptr_t value2) {
    kvPlatform::ModuleHandle library = kvPlatform::moduleLoad(
        kSettingsWindowLibrary, reinterpret_cast<const void *>(&windowCallback));
    if (library == nullptr) return kMissingSubcomponent;
    const auto show = reinterpret_cast<ShowSettingsWindowFn>(
        kvPlatform::moduleSymbol(library, kShowSettingsWindowName));
    // Without the entry point the library is given back here, because this return skips the unload
    // after the call.
    if (show == nullptr) {
        kvPlatform::moduleUnload(library);
        return NOT_SUPPORTED;
    }
    // Registered before the window is shown, so the module state already holds the message number
    // when windowCallback stores a window.
    moduleState().notificationMessage = kvPlatform::registerWindowMessage(kNotificationMessageName);
    const kvlResult result = show(value1, &g_kvlBaseAPI, windowCallback, value2);
    kvPlatform::moduleUnload(library);
    return result;
}

} // namespace kv::camera
