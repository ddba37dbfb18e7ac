// The five entry points of the JC1 engine module over the older engines'
// shared code. The handle a host holds is the engine's raw record.
#include "JC1/jc1Develop.h"
#include "deImg.h"

using namespace kv::img::older;

namespace {

RawRecord *recordOf(DEImgRawObject *object) { return reinterpret_cast<RawRecord *>(object); }

} // namespace

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_CreateJC1RawObject(kvlStream *file,
                                                                   DEImgRawObject **out) {
    RawRecord *record = nullptr;
    const int32_t result = CreateJC1RawObject(file, out != nullptr ? &record : nullptr);
    if (out != nullptr) *out = reinterpret_cast<DEImgRawObject *>(record);
    return result;
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocusJC1RawObject(DEImgRawObject *object) {
    return UnFocusJC1RawObject(recordOf(object));
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOfJC1Raw(DEImgRawObject *object,
                                                                      kvlStream *file) {
    return ReplaceStreamOfJC1Raw(recordOf(object), file);
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DisposeJC1RawObject(DEImgRawObject *object) {
    return DisposeJC1RawObject(recordOf(object));
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL
DEImg_DevelopJC1(DEImgRawObject *object, uint32_t sizeMode, uint32_t reserved, uint32_t outputKind,
                 EngineDevParamsJC1 *params, kvlStream *output, EngineRegionOld region,
                 DEImgCancelFn cancel, uintptr_t cancelArgument) {
    (void)reserved;
    return DevelopJC1(recordOf(object), sizeMode, outputKind, params, output, region, cancel,
                      cancelArgument);
}
