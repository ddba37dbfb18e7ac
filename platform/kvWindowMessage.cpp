#include "platform/kvWindowMessage.h"

namespace kvPlatform {

uint32_t registerWindowMessage(const char *name) {
    if (name == nullptr) return 0;
    uint32_t hash = 0x811C9DC5u;
    for (const char *c = name; *c != '\0'; ++c) {
        const char letter = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
        hash ^= static_cast<uint8_t>(letter);
        hash *= 0x01000193u;
    }
    return 0xC000u + hash % 0x4000u;
}

intptr_t sendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) {
    const auto *record = reinterpret_cast<const Window *>(window);
    if (record == nullptr || record->magic_ != Window::kMagic || record->destroyed_.load() != 0 ||
        record->handler_ == nullptr)
        return 0;
    return record->handler_(record->context_, message, wParam, lParam);
}

} // namespace kvPlatform
