/*
 * Opens, writes and closes a host stream as one operation with a single Status.
 */
#include "io/hostCalls.h"

#include "support/kvlStreamCalls.h"

namespace kv::parse {

Status kvParseWriteWhole(kvlStream *target, const void *block, uint32_t length) {
    int32_t err;
    kvlStreamOpen(target, KVL_OPEN_CREATE, &err);
    if (err != 0) return Status::fromSlot(err);
    kvlStreamWriteAll(target, block, length, kvParseComponentBase, &err);
    // Close gets its own slot, so its outcome cannot overwrite a write error.
    int32_t closeErr;
    kvlStreamClose(target, &closeErr);
    return Status::fromSlot(err != 0 ? err : closeErr);
}

} // namespace kv::parse
