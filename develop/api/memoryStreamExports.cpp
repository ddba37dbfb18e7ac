// The growable memory stream of the support layer for hosts: the rotation
// of a property list writes its record only into one of the library's own
// memory streams, which a host has no other way to make.
#include "base/exportGuard.h"
#include "support/kvlMemStream.h"
#include "tqDvlp.h"

using kv::develop::Error;
using kv::develop::guardedExport;
using kv::develop::Status;

extern "C" {

KVL_EXPORT kvlStream *KVL_STDCALL KVDevelopCreateGrowStream(uint32_t initialCapacity,
                                                            uint16_t progressMode,
                                                            kvlStreamProgressFn progress,
                                                            const char *name) {
    return kv::answerExceptions<kvlStream *>(
        [&] { return kvlCreateGrowStream(initialCapacity, progressMode, progress, name); }, nullptr,
        nullptr);
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopDisposeMemStream(kvlStream *stream) {
    return guardedExport([&]() -> Status {
        if (!kvlIsMemStream(stream)) return Error::InvalidPointer;
        kvlDisposeMemStream(stream, 1);
        return {};
    });
}

} // extern "C"
