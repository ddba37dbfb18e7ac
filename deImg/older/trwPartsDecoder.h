// The TRW sensor data's coded blocks decoded by several threads at once,
// for a plane held in memory. The answer is the same plane the decoder that
// runs the stream start to end makes; where this decode cannot promise
// that (damaged data, too little data to split), it declines and leaves the
// plane to that decoder, which answers for the data as it always has.
#ifndef KV_IMG_OLDER_TRW_PARTS_DECODER_H
#define KV_IMG_OLDER_TRW_PARTS_DECODER_H

#include "kvlTypes.h"
#include "records/engineStatus.h"

#include <cstdint>

namespace kv::img::older {

namespace trw_blocks {
struct BlockTables;
}

// Where the coded blocks lie in the source and what they fill.
struct TrwCodedBlocks {
    uint64_t position = 0;            // file position of the byte after the low bits
    uint64_t bytes = 0;               // from there to the end of the file
    uint64_t dataStart = 0;           // the first coded byte, counted from position
    const uint8_t *lowBits = nullptr; // blocks x 16 bytes
    uint16_t *samples = nullptr;      // blocks x 64 samples
    uint32_t width = 0;               // samples a row
    uint64_t blocks = 0;
};

// Decodes the blocks on up to `threads` threads into the samples, reading
// the source (open) from the position on. 0 with *decoded true when they
// are all there; 0 with *decoded false when this decode declined (the
// samples untouched), a seek or read of the source that failed included:
// the stream decoder then reads only what it decodes and answers for it,
// so a develop answers the same whatever its threads.
Status DecodeTrwBlocksInParts(kvlStream *source, const TrwCodedBlocks &coded,
                              const trw_blocks::BlockTables &tables, int32_t threads,
                              bool *decoded);

} // namespace kv::img::older

#endif
