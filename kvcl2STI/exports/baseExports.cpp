// The 74 base exports and their function table, generated from the base
// export table.
#include "exports/exportFrame.h"

#include <cstddef>

using namespace kv::camera;

extern "C" {

#define KV_DEFINE_BASE_EXPORT(slot, name, parameters, arguments, serial, gate)                     \
    KVL_EXPORT kvlResult KVL_STDCALL name parameters {                                             \
        return guarded(connectionAccessOf(slot), [&] { return Export<slot>::run arguments; });     \
    }
KVL_BASE_EXPORTS(KV_DEFINE_BASE_EXPORT)
#undef KV_DEFINE_BASE_EXPORT

#define KV_BASE_API_ENTRY(slot, name, parameters, arguments, serial, gate) name,
KVL_EXPORT extern const kvlBASE_API g_kvlBaseAPI = {KVL_BASE_API_VERSION,
                                                    KVL_BASE_EXPORTS(KV_BASE_API_ENTRY) nullptr};
#undef KV_BASE_API_ENTRY

} // extern "C"

// Every row sits at its slot, and the slots run from 0 to 73 without a gap.
#define KV_CHECK_BASE_ROW(slot, name, parameters, arguments, serial, gate)                         \
    static_assert(offsetof(kvlBASE_API, name) ==                                                   \
                      offsetof(kvlBASE_API, baseGetModelDescrip) + (slot) * sizeof(void *),        \
                  #name " sits at its slot");
KVL_BASE_EXPORTS(KV_CHECK_BASE_ROW)
#undef KV_CHECK_BASE_ROW
static_assert(offsetof(kvlBASE_API, end) == offsetof(kvlBASE_API, baseGetModelDescrip) +
                                                KVL_BASE_EXPORT_COUNT * sizeof(void *),
              "74 slots");
