// Reading part of a host's stream into memory, the part chosen by the
// stream's size: the JB1 engine reads its sensor data (from an offset to the
// end of the file) and the thumbnail image (the start of its stream) so,
// never more than the part it needs.
#ifndef KV_IMG_JB1_STREAM_PART_H
#define KV_IMG_JB1_STREAM_PART_H

#include "kvlTypes.h"
#include "records/engineStatus.h"
#include "support/kvlAlloc.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kv::img::jb1 {

// The bytes offset .. offset + length - 1 of a stream.
struct StreamPart {
    uint32_t offset = 0;
    uint32_t length = 0;
};

using StreamBytes = std::unique_ptr<uint8_t, kvlBlockFree>;

// Opens the stream for reading, measures it (seek to its end, tell), lets
// `choose` pick the part from the size (an answer other than 0 ends the
// read with it), seeks to the part, reads it into a new block and closes
// the stream on every path once opened. The first error of the stream, the
// choice's answer, 0xFFFF0060 for a part beyond the stream's signed seek,
// or 3 without memory; the block is empty after a failure. The stream must
// have its Read, Seek and Tell calls.
[[nodiscard]] Status
ReadStreamPart(kvlStream *stream,
               const std::function<Status(uint32_t size, StreamPart &part)> &choose,
               StreamBytes &data, StreamPart &part);

} // namespace kv::img::jb1

#endif
