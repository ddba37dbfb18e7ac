// The five entry points of the JE2 engine module over the engine core.
#include "JE2/je2Engine.h"
#include "core/developRequest.h"
#include "deImg.h"

namespace kv::img::je2 {

core::DevelopStages &engineStages() { return core::pendingStages(); }

} // namespace kv::img::je2

using namespace kv::img;

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_CreateJE2RawObject(kvlStream *file,
                                                                   DEImgRawObject **out) {
    return core::createRawObject(file, out, je2::engineStages());
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocusJE2RawObject(DEImgRawObject *object) {
    return core::unFocusRawObject(object);
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOfJE2Raw(DEImgRawObject *object,
                                                                      kvlStream *file) {
    return core::replaceStreamOfRaw(object, file);
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DisposeJE2RawObject(DEImgRawObject *object) {
    return core::disposeRawObject(object);
}

extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_DevelopJE2(DEImgRawObject *object, int32_t mode,
                                                           EngineRegion region, int32_t outputKind,
                                                           EngineDevParams *params,
                                                           kvlStream *output) {
    return core::developRequest(object, mode, region, outputKind, params, output);
}
