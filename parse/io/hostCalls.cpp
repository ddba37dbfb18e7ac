#include "io/hostCalls.h"

#include "support/kvlStreamCalls.h"

namespace kv::parse {

namespace {

// The furthest position the 32-bit signed seek of kvlStream reaches.
constexpr uint32_t kMaxSeek = 0x7FFFFFFFu;

} // namespace

kvlResult kvParseReadRange(kvlStream *source, uint32_t sourceSize, uint32_t offset, uint32_t length,
                           void *block) {
    if (uint64_t{offset} + length > sourceSize || offset > kMaxSeek)
        return kvParseResult(FILE_DATA_CORRUPT);
    int32_t err;
    kvlStreamSeek(source, KVL_SEEK_SET, static_cast<int32_t>(offset), &err);
    if (err == 0) kvlStreamReadAll(source, block, length, kvParseComponentBase, &err);
    return static_cast<kvlResult>(err);
}

kvlResult kvParseWriteWhole(kvlStream *target, const void *block, uint32_t length) {
    int32_t err;
    kvlStreamOpen(target, KVL_OPEN_CREATE, &err);
    if (err != 0) return static_cast<kvlResult>(err);
    kvlStreamWriteAll(target, block, length, kvParseComponentBase, &err);
    int32_t closeErr;
    kvlStreamClose(target, &closeErr);
    return static_cast<kvlResult>(err != 0 ? err : closeErr);
}

} // namespace kv::parse
