/*
 * Reads a chosen range of a stream into an owned block, pairing each successful open with one
 * close.
 */
#include "JB1/streamPart.h"

#include "records/engineStatus.h"
#include "support/kvlStreamCalls.h"
#include "support/source.h"

namespace kv::img::jb1 {

Status ReadStreamPart(kvlStream *stream,
                      const std::function<Status(uint32_t size, StreamPart &part)> &choose,
                      StreamBytes &data, StreamPart &part) {
    data.reset();
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return Status::passOn(err);
    // The steps sit in a lambda so that each early return still reaches the close below.
    auto read = [&]() -> Status {
        kvlStreamSeek(stream, KVL_SEEK_END, 0, &err);
        if (err != 0) return Status::passOn(err);
        const uint32_t size = stream->Tell(stream->context, &err);
        if (err != 0) return Status::passOn(err);
        if (const Status chosen = choose(size, part); chosen != status::Ok) return chosen;
        // Must come before the cast to a signed seek position, which a larger offset would turn
        // negative.
        if (part.offset > kMaxSeekPosition || part.length > kMaxSeekPosition)
            return status::BadValue;
        kvlStreamSeek(stream, KVL_SEEK_SET, static_cast<int32_t>(part.offset), &err);
        if (err != 0) return Status::passOn(err);
        data.reset(static_cast<uint8_t *>(kvlAllocUninit(part.length)));
        if (!data) return status::OutOfMemory;
        kvlStreamReadAll(stream, data.get(), part.length, 0, &err);
        return Status::passOn(err);
    };
    Status result = read();
    // A separate variable keeps the first error: a failed close counts only when the read
    // succeeded, and then the block is dropped too.
    int32_t closeErr = 0;
    kvlStreamClose(stream, &closeErr);
    if (result == status::Ok) result = Status::passOn(closeErr);
    if (result != status::Ok) data.reset();
    return result;
}

} // namespace kv::img::jb1
