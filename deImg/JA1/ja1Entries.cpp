// The five entry points of the JA1 engine module. The handle a host holds is
// the engine's raw record; the module's sixth export, kvGetTRWdevelopInfo,
// lives with the develop information.
#include "JA1/ja1Develop.h"
#include "older/olderEntries.h"

using namespace kv::img::ja1;

KV_OLDER_ENGINE_SHELL_ENTRIES(JA1, RawRecord)

extern "C" KVL_EXPORT int32_t KVL_STDCALL
DEImg_DevelopJA1(DEImgRawObject *object, uint32_t sizeMode, uint32_t reserved, uint32_t outputKind,
                 EngineDevParamsJA1 *params, kvlStream *output, EngineRegionOld region,
                 DEImgCancelFn cancel, uintptr_t cancelArgument) {
    // The callback and its argument are not read by this engine.
    (void)reserved;
    (void)cancel;
    (void)cancelArgument;
    return kv::img::core::guardedEntry([&] {
        return DevelopJA1(kv::img::older::recordOfHandle<RawRecord>(object), sizeMode, outputKind,
                          params, output, region);
    });
}
