// The debugger output: where a library writes its diagnostic lines. On this
// platform it is the process's standard error.
#ifndef KV_PLATFORM_DEBUG_OUTPUT_H
#define KV_PLATFORM_DEBUG_OUTPUT_H

namespace kvPlatform {

// Writes the text as it is (no line end added); null is ignored.
void debugOutput(const char *text);

} // namespace kvPlatform

#endif
