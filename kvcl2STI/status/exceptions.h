// The library's exceptions: a result with the source file and line that
// raised it. Only kvCDeviceException is thrown; no exception leaves an export.
#ifndef KV_CAMERA_EXCEPTIONS_H
#define KV_CAMERA_EXCEPTIONS_H

#include "kvlTypes.h"

namespace kv::camera {

class kvCException {
public:
    // Keeps the three values (an empty file name for null) and writes the
    // trace line when tracing is on and both file and line are given.
    kvCException(kvlResult code, const char *file, uint32_t line);

    kvlResult code;
    const char *file;
    uint32_t line;
};

class kvCGenericException : public kvCException {
public:
    using kvCException::kvCException;
};

class kvCDeviceException : public kvCGenericException {
public:
    using kvCGenericException::kvCGenericException;
};

} // namespace kv::camera

#endif
