// The TRW sensor data's coded blocks read whole into memory from the
// host's file, the byte after every 0xFF taken out, so that threads can
// decode them in parts side by side (older/trwPartsDecoder.h), which give
// the plane the stream decoder makes, reading the file a chunk at a time as
// it decodes, and answer the data as it does; and what a decode in order
// reports as it goes.
#ifndef KV_IMG_OLDER_TRW_CODED_BYTES_H
#define KV_IMG_OLDER_TRW_CODED_BYTES_H

#include "kvlTypes.h"
#include "records/engineStatus.h"
#include "support/kvlAlloc.h"

#include <cstdint>
#include <memory>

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

// Whether the bytes from the blocks' position to the end of the file are
// no more than the blocks can use: a block takes at most 64 codes of 16
// bits with 15 value bits, each byte at most twice over, and the stream
// decoder reads a chunk ahead. More are left to the stream decoder, which
// reads only what it uses.
bool TrwCodedBytesFitTheBlocks(const TrwCodedBlocks &coded);

// The coded bytes from the data's start to the end of the file, the byte
// after every 0xFF taken out, with eight zero bytes behind them.
struct TrwCodedBytes {
    std::unique_ptr<uint8_t, kvlBlockFree> bytes;
    uint64_t length = 0;
};

// Reads the coded bytes from the source (open) into *out, in the chunks the
// stream decoder reads: true when they were all read. False, nothing kept,
// when a seek or read of the source fails, the data start outside the
// first chunk, the bytes are more than the blocks can use or memory cannot
// be had: the stream decoder then reads only as far as it decodes, and
// answers for the data as it always has.
bool ReadTrwCodedBytes(kvlStream *source, const TrwCodedBlocks &coded, TrwCodedBytes *out);

// What a decode in order reports as it goes: the blocks stored so far.
class TrwBlocksDone {
public:
    virtual void Done(uint64_t blocks) = 0;

protected:
    ~TrwBlocksDone() = default;
};

} // namespace kv::img::older

#endif
