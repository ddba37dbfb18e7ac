// Window messages: the settings window the camera library notifies of camera
// events. A window handle is the address of a self-describing window record
// made by the module that owns the window; sending a message calls the
// window's handler on the sending thread and answers its result. A null
// handle, a record that is not a window, or a destroyed window gets nothing
// and answers 0. The owning module keeps its window records (and its code)
// for as long as handles to them may be in use.
#ifndef KV_PLATFORM_WINDOW_MESSAGE_H
#define KV_PLATFORM_WINDOW_MESSAGE_H

#include <atomic>
#include <cstdint>

namespace kvPlatform {

using WindowHandle = uintptr_t;
using WindowHandler = intptr_t (*)(void *context, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);

class Window {
public:
    Window(WindowHandler handler, void *context) : handler_(handler), context_(context) {}
    ~Window() { destroy(); }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    WindowHandle handle() const { return reinterpret_cast<WindowHandle>(this); }
    // From now on messages to the window reach nothing.
    void destroy() { destroyed_ = 1; }

    friend intptr_t sendWindowMessage(WindowHandle, uint32_t, uintptr_t, intptr_t);

private:
    static constexpr uint32_t kMagic = 0x4B57494E; // "KWIN"
    const uint32_t magic_ = kMagic;
    std::atomic<uint32_t> destroyed_{0};
    WindowHandler handler_;
    void *context_;
};

// The id of a message name, 0xC000 to 0xFFFF: the same for the same name
// (letter case aside) in every module, without a shared table.
uint32_t registerWindowMessage(const char *name);

// Calls the window's handler with the message and answers its result.
intptr_t sendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);

} // namespace kvPlatform

#endif
