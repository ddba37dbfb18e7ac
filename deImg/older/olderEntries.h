// The four shell entry points every older engine module exports (create,
// unfocus, replace stream, dispose) over the engine's own functions of the
// same names in the namespace the including file uses, which answer a
// Status; the host gets its number, each inside the engines' guard. The
// handle a host holds is the engine's raw record. Each module writes its
// develop entry itself, as the engines' develop arguments differ.
#ifndef KV_IMG_OLDER_ENTRIES_H
#define KV_IMG_OLDER_ENTRIES_H

#include "deImg.h"
#include "records/engineGuard.h"

namespace kv::img::older {

template <class Record> Record *recordOfHandle(DEImgRawObject *object) {
    return reinterpret_cast<Record *>(object);
}

} // namespace kv::img::older

#define KV_OLDER_ENGINE_SHELL_ENTRIES(code, Record)                                                \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_Create##code##RawObject(                       \
        kvlStream *file, DEImgRawObject **out) {                                                   \
        return kv::img::core::guardedEntry([&] {                                                   \
            Record *record = nullptr;                                                              \
            const int32_t result =                                                                 \
                Create##code##RawObject(file, out != nullptr ? &record : nullptr).number();        \
            if (out != nullptr) *out = reinterpret_cast<DEImgRawObject *>(record);                 \
            return result;                                                                         \
        });                                                                                        \
    }                                                                                              \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocus##code##RawObject(                      \
        DEImgRawObject *object) {                                                                  \
        return kv::img::core::guardedEntry([&] {                                                   \
            return UnFocus##code##RawObject(kv::img::older::recordOfHandle<Record>(object));       \
        });                                                                                        \
    }                                                                                              \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOf##code##Raw(                    \
        DEImgRawObject *object, kvlStream *file) {                                                 \
        return kv::img::core::guardedEntry([&] {                                                   \
            return ReplaceStreamOf##code##Raw(kv::img::older::recordOfHandle<Record>(object),      \
                                              file);                                               \
        });                                                                                        \
    }                                                                                              \
    extern "C" KVL_EXPORT int32_t KVL_STDCALL DEImg_Dispose##code##RawObject(                      \
        DEImgRawObject *object) {                                                                  \
        return kv::img::core::guardedEntry([&] {                                                   \
            return Dispose##code##RawObject(kv::img::older::recordOfHandle<Record>(object));       \
        });                                                                                        \
    }

#endif
