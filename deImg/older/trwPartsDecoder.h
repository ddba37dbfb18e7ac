// The TRW sensor data's coded blocks decoded by several threads at once,
// for a plane held in memory. The answer is the same plane the decoder that
// runs the stream start to end makes; where this decode cannot promise
// that (damaged data, too little data to split), it declines and leaves the
// plane to that decoder, which answers for the data as it always has.
#ifndef KV_IMG_OLDER_TRW_PARTS_DECODER_H
#define KV_IMG_OLDER_TRW_PARTS_DECODER_H

#include "graph/partsThatPay.h"
#include "kvlTypes.h"
#include "older/trwCodedBytes.h"

#include <cstdint>

namespace kv::img::older {

// Decodes the blocks from the bytes in memory on `parts` threads (the
// first the calling thread) into the samples: true when they are all there;
// false when this decode declined (the stream is not one it splits, too
// little to split, memory short), the samples then to be decoded again.
bool DecodeTrwBytesInParts(const TrwCodedBytes &data, const TrwCodedBlocks &coded,
                           const trw_blocks::BlockTables &tables, int32_t parts);

// What splitting the blocks into parts costs, measured once on an
// eight-core machine on 20-megapixel JC2 files (a smooth and a noisy one,
// each decoded into a plane fresh from the system): the parts took 1.2 to
// 1.35 times the stream decoder's processor time on three to eight threads
// (falling into step, keeping the blocks' coefficients, their memory
// faulted in as they fill it); a part under 32 KiB of coded bytes spends
// too large a share on its thread and meeting.
constexpr graph::PartCosts kTrwPartCosts{1.3, 32 * 1024};

// What DecodeTrwBlocksInParts did with the blocks.
enum class TrwPartsOutcome {
    Decoded,                 // every block is in the samples
    DeclinedWithBytesRead,   // declined after reading the file: *read holds its bytes
    DeclinedWithNothingRead, // declined before reading the file
};

// Decodes the blocks on up to `threads` threads into the samples, reading
// the source (open) from the position on, where parts pay
// (graph/partsThatPay.h, at the costs given). Where this decode declines
// (the samples untouched), a seek or read of the source that failed
// included, the stream decoder reads only what it decodes and answers for
// it, so a develop answers the same whatever its threads. When this decode
// read the file before it declined, *read holds what it read, as the
// source gave it, and the stream decoder reads that through read->relay's
// stream in place of the source, so that the source is read once whatever
// the threads: it meets a failure where the source's reads met it, and
// answers as its own read of the source would.
TrwPartsOutcome DecodeTrwBlocksInParts(kvlStream *source, const TrwCodedBlocks &coded,
                                       const trw_blocks::BlockTables &tables, int32_t threads,
                                       TrwCodedBytes *read,
                                       const graph::PartCosts &costs = kTrwPartCosts);

} // namespace kv::img::older

#endif
