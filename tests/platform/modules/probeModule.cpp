// A module for the loader tests, built once per copy with its own number:
// what its entry points answer tells which copy the loader found.
#include "kvlTypes.h"

#ifdef KV_PROBE_LINKS_PARSE
#include "tqParse.h"
#endif

extern "C" KVL_EXPORT int kvProbeValue() { return KV_PROBE_VALUE; }

extern "C" KVL_EXPORT int kvProbeSecond() { return -KV_PROBE_VALUE; }

#ifdef KV_PROBE_LINKS_PARSE
// This copy links the parsing library, as a plug-in of the kit does.
extern "C" KVL_EXPORT void *kvProbeResolve(uint32_t handle) {
    return kvParseResolveAddress(handle);
}
#endif
