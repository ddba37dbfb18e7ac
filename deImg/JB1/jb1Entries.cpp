// The five entry points of the JB1 engine module. The handle a host holds
// is the engine's raw record. The develop entry's last two arguments, a
// cancel callback and its argument in the other older engines, are taken
// and not used: a host stops a JB1 develop through its progress callback.
#include "JB1/jb1Develop.h"
#include "deImg.h"

using namespace kv::img::jb1;

namespace {

Jb1RawRecord *recordOf(DEImgRawObject *object) { return reinterpret_cast<Jb1RawRecord *>(object); }

} // namespace

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_CreateJB1RawObject(kvlStream *file,
                                                                   DEImgRawObject **out) {
    Jb1RawRecord *record = nullptr;
    const int32_t result = CreateJB1RawObject(file, out != nullptr ? &record : nullptr);
    if (out != nullptr) *out = reinterpret_cast<DEImgRawObject *>(record);
    return result;
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocusJB1RawObject(DEImgRawObject *object) {
    return UnFocusJB1RawObject(recordOf(object));
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOfJB1Raw(DEImgRawObject *object,
                                                                      kvlStream *file) {
    return ReplaceStreamOfJB1Raw(recordOf(object), file);
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DisposeJB1RawObject(DEImgRawObject *object) {
    return DisposeJB1RawObject(recordOf(object));
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DevelopJB1(DEIMG_JB1_DEVELOP_ARGUMENTS) {
    (void)cancel;
    (void)cancelArgument;
    return DevelopJB1(recordOf(object), thumbnail, sizeMode, outputKind, params, output, region);
}
