// The shared library's load and unload hooks: process attach and detach.
#include "exports/moduleState.h"

namespace {

__attribute__((constructor)) void attachProcess() { kv::camera::processAttach(); }

__attribute__((destructor)) void detachProcess() { kv::camera::processDetach(); }

} // namespace
