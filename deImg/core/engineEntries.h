// The five entry points of an engine built from the core, defined over the
// core's develop request with the engine's stages, each inside the engines'
// guard. An engine module expands KV_CORE_ENGINE_ENTRIES once with its code
// and its stages.
#ifndef KV_IMG_CORE_ENGINE_ENTRIES_H
#define KV_IMG_CORE_ENGINE_ENTRIES_H

#include "core/developRequest.h"
#include "deImg.h"
#include "records/engineGuard.h"

// Pastes the code into five exported C names: JE gives DEImg_CreateJERawObject and
// DEImg_DevelopJE, among others. The code sits beside ##, so a macro passed for it is not expanded
// first. Each entry wraps its call in a lambda and returns what guardedEntry answers. Only
// creation names the stages; later calls reach them through the object behind the handle, so they
// must outlive every object made with them. The stages argument is an expression evaluated at each
// creation and must bind to a DevelopStages reference. The functions are not inline, so expanding
// the same code in two source files would define them twice.
#define KV_CORE_ENGINE_ENTRIES(code, stages)                                                       \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_Create##code##RawObject(                       \
        kvlStream *file, DEImgRawObject **out) {                                                   \
        return kv::img::core::guardedEntry(                                                        \
            [&] { return kv::img::core::createRawObject(file, out, stages); });                    \
    }                                                                                              \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocus##code##RawObject(                      \
        DEImgRawObject *object) {                                                                  \
        return kv::img::core::guardedEntry(                                                        \
            [&] { return kv::img::core::unFocusRawObject(object); });                              \
    }                                                                                              \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOf##code##Raw(                    \
        DEImgRawObject *object, kvlStream *file) {                                                 \
        return kv::img::core::guardedEntry(                                                        \
            [&] { return kv::img::core::replaceStreamOfRaw(object, file); });                      \
    }                                                                                              \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_Dispose##code##RawObject(                      \
        DEImgRawObject *object) {                                                                  \
        return kv::img::core::guardedEntry(                                                        \
            [&] { return kv::img::core::disposeRawObject(object); });                              \
    }                                                                                              \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_Develop##code(                                 \
        DEImgRawObject *object, int32_t mode, EngineRegion region, int32_t outputKind,             \
        EngineDevParams *params, kvlStream *output) {                                              \
        return kv::img::core::guardedEntry([&] {                                                   \
            return kv::img::core::developRequest(object, mode, region, outputKind, params,         \
                                                 output);                                          \
        });                                                                                        \
    }

#endif
