// The five entry points of the JA1 engine module. The handle a host holds is
// the engine's raw record; the module's sixth export, kvGetTRWdevelopInfo,
// lives with the develop information.
#include "JA1/ja1Develop.h"
#include "deImg.h"

using namespace kv::img::ja1;

namespace {

RawRecord *recordOf(DEImgRawObject *object) { return reinterpret_cast<RawRecord *>(object); }

} // namespace

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_CreateJA1RawObject(kvlStream *file,
                                                                   DEImgRawObject **out) {
    RawRecord *record = nullptr;
    const int32_t result = CreateJA1RawObject(file, out != nullptr ? &record : nullptr);
    if (out != nullptr) *out = reinterpret_cast<DEImgRawObject *>(record);
    return result;
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocusJA1RawObject(DEImgRawObject *object) {
    return UnFocusJA1RawObject(recordOf(object));
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOfJA1Raw(DEImgRawObject *object,
                                                                      kvlStream *file) {
    return ReplaceStreamOfJA1Raw(recordOf(object), file);
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DisposeJA1RawObject(DEImgRawObject *object) {
    return DisposeJA1RawObject(recordOf(object));
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL
DEImg_DevelopJA1(DEImgRawObject *object, uint32_t sizeMode, uint32_t reserved, uint32_t outputKind,
                 EngineDevParamsJA1 *params, kvlStream *output, EngineRegionOld region,
                 DEImgCancelFn cancel, uintptr_t cancelArgument) {
    // The callback and its argument are not read by this engine.
    (void)reserved;
    (void)cancel;
    (void)cancelArgument;
    return DevelopJA1(recordOf(object), sizeMode, outputKind, params, output, region);
}
