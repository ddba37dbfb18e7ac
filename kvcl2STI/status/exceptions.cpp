/*
 * Stores a result with its origin and, when tracing is on, reports it as it is raised.
 */
#include "status/exceptions.h"

#include "status/errorNames.h"

namespace kv::camera {

kvCException::kvCException(kvlResult code, const char *file, uint32_t line)
    : code(code), file(file != nullptr ? file : ""), line(line) {
    // The line is passed through "%s" so that a percent sign in a path is not read as a format.
    if (traceEnabled() && file != nullptr && line != 0)
        kvlDebugPrintf("%s", traceLine(code, file, line).c_str());
}

} // namespace kv::camera
