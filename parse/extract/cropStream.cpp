/*
 * Copies a byte range between two streams through one heap block that holds the whole range, and
 * leaves the source at the position it had on entry. The export checks the callbacks, then
 * kvParseCropStream checks the range against the source's size before it allocates. Once the block
 * exists, failures no longer return early: they collect in status, so that freeing and seeking
 * back still run and the earliest error is the one reported.
 */
#include "extract/cropStream.h"

#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "io/source.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

namespace kv::parse {

Status kvParseCropStream(Source &source, uint32_t offset, uint32_t length, kvlStream *target) {
    // The position to restore. A failing Tell ends the call: the position
    // could not be put back afterwards.
    uint32_t saved = 0;
    Status status = source.tell(&saved);
    if (!status.ok()) return status;

    uint32_t size = 0;
    status = source.size(&size);
    if (!status.ok()) return status.withoutHostError();
    if (static_cast<int32_t>(size) <= 0) return Code::BAD_REQUEST;
    // Summed in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and
    // pass.
    if (uint64_t{offset} + length > size) return Code::CORRUPT;

    void *block = kvlAllocUninit(length);
    if (block == nullptr) return Code::NO_MEMORY;
    status = offset > kMaxSeekPosition
                 ? Status(Code::CORRUPT)
                 : source.readAt(offset, block, length, Code::STREAM_READ_ERROR);
    if (status.ok()) status = kvParseWriteWhole(target, block, length);
    if (kvlFree(block) != 0 && status.ok()) status = Code::MEM_FREE_FAILED;

    // The caller relies on its position: a failing restore is reported.
    if (saved <= kMaxSeekPosition) {
        const Status restored = source.seek(saved);
        if (status.ok()) status = restored;
    }
    return status;
}

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL _cropStream(kvlStream *source, uint32_t offset,
                                                        uint32_t length, kvlStream *target) {
    if (!kvParseCanRead(source) || target == nullptr || !target->Open || !target->Write ||
        !target->Close)
        return kvParseResult(INVALID_PARAMETER);
    return guardedExport([&] {
        Source from(source);
        return kvParseCropStream(from, offset, length, target);
    });
}
