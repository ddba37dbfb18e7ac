// The settings window stand-in: windows that log the camera events they are
// sent, made by the entry point the camera library calls.
#include "contract/settingsWindow.h"
#include "platform/kvWindowMessage.h"
#include "simUI.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace kv::camera;

// Each ShowCamSetUI call makes a window, records its arguments and passes the window's handle to
// the caller's callback; messages the window gets later land in one log through logMessage. The
// simUi functions set what coming calls do and read back what was recorded. Both sides meet in one
// Ui object, guarded by its mutex. A script has to be set before the call it is for, because the
// call copies the flags and result at its start.
extern "C" KVL_EXPORT uint32_t ShowCamSetUI(uintptr_t value1, const kvlBASE_API *api,
                                            SettingsWindowCallback callback, uintptr_t value2);

namespace {

struct Ui {
    std::mutex mutex;
    // Every window made stays here (destroyed or not), so a handle the
    // library kept never points to freed memory.
    std::deque<std::unique_ptr<kvPlatform::Window>> windows;
    std::vector<SimUiMessage> messages;
    uint32_t result = 0;
    bool callTable = false, destroyWindow = false;
    uint32_t calls = 0;
    uint64_t value1 = 0, value2 = 0;
    const void *table = nullptr;
    uint32_t tableResult = 0, tableWord = 0;
};

Ui &ui() {
    static Ui instance;
    return instance;
}

intptr_t logMessage(void *, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    // The thread id is hashed to a number to fit the plain C struct; messages from one thread
    // carry equal numbers.
    u.messages.push_back(
        {message, wParam, lParam, std::hash<std::thread::id>{}(std::this_thread::get_id())});
    return 1;
}

} // namespace

extern "C" {

uint32_t ShowCamSetUI(uintptr_t value1, const kvlBASE_API *api, SettingsWindowCallback callback,
                      uintptr_t value2) {
    Ui &u = ui();
    kvPlatform::Window *window;
    bool callTable, destroyWindow;
    uint32_t result;
    {
        // The lock covers only the bookkeeping. The callback, the table call and the destroy below
        // run without it, since a message handled on this thread meanwhile would lock the same
        // non-recursive mutex in logMessage.
        std::lock_guard<std::mutex> hold(u.mutex);
        u.windows.push_back(std::make_unique<kvPlatform::Window>(logMessage, nullptr));
        // The pointer stays valid after the lock is released: the deque owns the window through a
        // unique_ptr and no entry is ever removed.
        window = u.windows.back().get();
        ++u.calls;
        u.value1 = value1;
        u.value2 = value2;
        u.table = api;
        callTable = u.callTable;
        destroyWindow = u.destroyWindow;
        result = u.result;
    }
    if (callback != nullptr) callback(window->handle());
    if (callTable && api != nullptr && api->baseGetRemoteAPIVersion != nullptr) {
        uint32_t word = 0;
        const uint32_t tableResult = api->baseGetRemoteAPIVersion(100, &word);
        std::lock_guard<std::mutex> hold(u.mutex);
        // A ShowCamSetUI call that makes no table call leaves the values of the previous one in
        // place.
        u.tableResult = tableResult;
        u.tableWord = word;
    }
    if (destroyWindow) window->destroy();
    return result;
}

void simUiReset(void) {
    // This comes before the lock because simUiDestroyWindows takes the same mutex itself.
    simUiDestroyWindows();
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    u.messages.clear();
    u.result = 0;
    u.callTable = u.destroyWindow = false;
    u.calls = 0;
    u.value1 = u.value2 = 0;
    u.table = nullptr;
    u.tableResult = u.tableWord = 0;
}

void simUiScript(uint32_t result, int32_t callTable, int32_t destroyWindow) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    u.result = result;
    u.callTable = callTable != 0;
    u.destroyWindow = destroyWindow != 0;
}

uint32_t simUiCallCount(void) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    return u.calls;
}

void simUiLastCall(uint64_t *value1, uint64_t *value2, const void **table) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    if (value1 != nullptr) *value1 = u.value1;
    if (value2 != nullptr) *value2 = u.value2;
    if (table != nullptr) *table = u.table;
}

uint32_t simUiTableResult(uint32_t *word) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    if (word != nullptr) *word = u.tableWord;
    return u.tableResult;
}

void simUiDestroyWindows(void) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    for (const auto &window : u.windows) window->destroy();
}

uint32_t simUiMessageCount(void) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    return static_cast<uint32_t>(u.messages.size());
}

// A null message only tests whether the index exists: with 2 messages logged, index 1 gives 0 and
// index 2 gives -1.
int32_t simUiMessageAt(uint32_t index, SimUiMessage *message) {
    Ui &u = ui();
    std::lock_guard<std::mutex> hold(u.mutex);
    if (index >= u.messages.size()) return -1;
    if (message != nullptr) *message = u.messages[index];
    return 0;
}

} // extern "C"
