// The five entry points of the JC2 engine module over the older engines'
// shared code. The handle a host holds is the engine's raw record.
#include "JC2/jc2Develop.h"
#include "deImg.h"

using namespace kv::img::jc2;

namespace {

// A plain reinterpretation with no check: the handle must be one that DEImg_CreateJC2RawObject
// gave out, and null stays null.
RawRecord *recordOf(DEImgRawObject *object) { return reinterpret_cast<RawRecord *>(object); }

} // namespace

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_CreateJC2RawObject(kvlStream *file,
                                                                   DEImgRawObject **out) {
    RawRecord *record = nullptr;
    // A null out is passed on as null, leaving CreateJC2RawObject to decide the answer, rather
    // than creating a record nobody could receive.
    const int32_t result = CreateJC2RawObject(file, out != nullptr ? &record : nullptr);
    // Written whatever the result: record starts null, so the host reads a null handle unless
    // CreateJC2RawObject stored one.
    if (out != nullptr) *out = reinterpret_cast<DEImgRawObject *>(record);
    return result;
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocusJC2RawObject(DEImgRawObject *object) {
    return UnFocusJC2RawObject(recordOf(object));
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOfJC2Raw(DEImgRawObject *object,
                                                                      kvlStream *file) {
    return ReplaceStreamOfJC2Raw(recordOf(object), file);
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DisposeJC2RawObject(DEImgRawObject *object) {
    return DisposeJC2RawObject(recordOf(object));
}

// The region arrives by value and goes on by reference to this call's own copy, which lives only
// until the develop returns. The reserved argument has no effect.
extern "C" KVL_EXPORT int32_t KVL_STDCALL
DEImg_DevelopJC2(DEImgRawObject *object, uint32_t sizeMode, uint32_t reserved, uint32_t outputKind,
                 EngineDevParamsJC2 *params, kvlStream *output, EngineRegionOld region,
                 DEImgCancelFn cancel, uintptr_t cancelArgument) {
    (void)reserved;
    return DevelopJC2(recordOf(object), sizeMode, outputKind, params, output, region, cancel,
                      cancelArgument);
}
