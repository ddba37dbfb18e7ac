// The five entry points of the JC1 engine module over the older engines'
// shared code. The handle a host holds is the engine's raw record.
#include "JC1/jc1Develop.h"
#include "older/olderEntries.h"

using namespace kv::img::jc1;

KV_OLDER_ENGINE_SHELL_ENTRIES(JC1, RawRecord)

extern "C" KVL_EXPORT int32_t KVL_STDCALL
DEImg_DevelopJC1(DEImgRawObject *object, uint32_t sizeMode, uint32_t reserved, uint32_t outputKind,
                 EngineDevParamsJC1 *params, kvlStream *output, EngineRegionOld region,
                 DEImgCancelFn cancel, uintptr_t cancelArgument) {
    (void)reserved;
    return kv::img::core::guardedEntry([&] {
        return DevelopJC1(kv::img::older::recordOfHandle<RawRecord>(object), sizeMode, outputKind,
                          params, output, region, cancel, cancelArgument);
    });
}
