/*
 * Writes text to stderr and flushes after each call, whatever its buffering.
 */
#include "platform/kvDebugOutput.h"

#include <cstdio>

namespace kvPlatform {

void debugOutput(const char *text) {
    if (text == nullptr) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

} // namespace kvPlatform
