#include "extract/cropStream.h"

#include "io/hostCalls.h"
#include "io/source.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

namespace kv::parse {

kvlResult kvParseCropStream(kvlStream *source, uint32_t offset, uint32_t length,
                            kvlStream *target) {
    if (!kvParseCanRead(source) || target == nullptr || !target->Open || !target->Write ||
        !target->Close)
        return kvParseResult(INVALID_PARAMETER);
    // The position to restore. A failing Tell ends the call: the position
    // could not be put back afterwards.
    int32_t err = 0;
    const uint32_t saved = source->Tell(source->context, &err);
    if (err != 0) return static_cast<kvlResult>(err);

    kvParseInternalStream istream;
    Status status = Code::OK;
    const uint32_t size = kvParseInternalSize(kvParseWrapStream(source, &istream), &status);
    if (!status.ok()) return toLibraryResult(status);
    if (static_cast<int32_t>(size) <= 0) return kvParseResult(INVALID_PARAMETER);
    if (uint64_t{offset} + length > size) return kvParseResult(FILE_DATA_CORRUPT);

    void *block = kvlAllocUninit(length);
    if (block == nullptr) return kvParseResult(MEM_ALLOC_FAILED);
    kvlResult result = kvParseReadRange(source, size, offset, length, block);
    if (result == 0) result = kvParseWriteWhole(target, block, length);
    if (kvlFree(block) != 0 && result == 0) result = kvParseResult(MEM_FREE_FAILED);

    // The caller relies on its position: a failing restore is reported.
    if (saved <= 0x7FFFFFFFu) {
        kvlStreamSeek(source, KVL_SEEK_SET, static_cast<int32_t>(saved), &err);
        if (result == 0) result = static_cast<kvlResult>(err);
    }
    return result;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL _cropStream(kvlStream *source, uint32_t offset,
                                                        uint32_t length, kvlStream *target) {
    return kvParseCropStream(source, offset, length, target);
}

} // namespace kv::parse
