// A library of its own that links the shared parsing library: through it the
// tests fill and read address slots from a second module.
#include "tqParse.h"

extern "C" KVL_EXPORT void *kvTestResolveElsewhere(uint32_t handle) {
    return kvParseResolveAddress(handle);
}

extern "C" KVL_EXPORT uint32_t kvTestRegisterElsewhere(void *address) {
    uint32_t handle = 0;
    return kvParseRegisterAddress(address, &handle) == 0 ? handle : 0;
}
