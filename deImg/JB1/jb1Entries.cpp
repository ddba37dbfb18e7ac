// The five entry points of the JB1 engine module. The handle a host holds
// is the engine's raw record. The develop entry's last two arguments, a
// cancel callback and its argument in the other older engines, are taken
// and not used: a host stops a JB1 develop through its progress callback.
#include "JB1/jb1Develop.h"
#include "older/olderEntries.h"

using namespace kv::img::jb1;

KV_OLDER_ENGINE_SHELL_ENTRIES(JB1, Jb1RawRecord)

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DevelopJB1(DEIMG_JB1_DEVELOP_ARGUMENTS) {
    (void)cancel;
    (void)cancelArgument;
    return kv::img::core::guardedEntry([&] {
        return DevelopJB1(kv::img::older::recordOfHandle<Jb1RawRecord>(object), thumbnail, sizeMode,
                          outputKind, params, output, region);
    });
}
