// Names of the kit's components and error numbers, the debugger output and
// the trace line the library's exceptions write.
#ifndef KV_CAMERA_ERROR_NAMES_H
#define KV_CAMERA_ERROR_NAMES_H

#include "Kvcl2STI.h"

#include <string>

namespace kv::camera {

// The trace line of a result raised in file at line:
// "\nkvError [<component> <generic|specific>: <number>]  <file> line <line>\n".
std::string traceLine(kvlResult code, const char *file, uint32_t line);

// Whether exceptions write their trace line: off unless the library is
// built with KV_CAMERA_TRACE.
bool traceEnabled();

// Trace points of the library that carry no line of their own: nothing.
inline void trace(const char *) {}

} // namespace kv::camera

#endif
