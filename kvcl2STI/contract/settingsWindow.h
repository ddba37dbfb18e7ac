// The camera settings window: an outside library ("kvcCStUI.dll") whose entry
// point shows the window; the window, handed back through the callback, is
// then sent every camera event as the message "CameraNotificationMessage"
// (wParam: the event data's first word, lParam: the event code).
#ifndef KV_CAMERA_SETTINGS_WINDOW_H
#define KV_CAMERA_SETTINGS_WINDOW_H

#include "Kvcl2STI.h"

#include <cstdint>

namespace kv::camera {

constexpr const char kSettingsWindowLibrary[] = "kvcCStUI.dll";
constexpr const char kShowSettingsWindowName[] = "ShowCamSetUI";
constexpr const char kNotificationMessageName[] = "CameraNotificationMessage";

// How the library hands the window back: its handle; answers 0.
using SettingsWindowCallback = uint32_t (*)(uintptr_t window);

// The window library's entry point (C calling convention): the host's first
// value, the base function table, the window callback and the host's second
// value; answers the result of the window.
using ShowSettingsWindowFn = uint32_t (*)(uintptr_t value1, const kvlBASE_API *api,
                                          SettingsWindowCallback callback, uintptr_t value2);

} // namespace kv::camera

#endif
