// The TRW sensor data's coded bytes read from the host's file in the calls
// the stream decoder makes and held in memory: relayed to a stream decoder
// that reads them as they come, or read whole with the byte after every
// 0xFF taken out, so that threads can decode them in parts side by side
// (older/trwPartsDecoder.h), which give the plane the stream decoder makes
// and answer the data as it does; and what a decode in order reports as it
// goes.
#ifndef KV_IMG_OLDER_TRW_CODED_BYTES_H
#define KV_IMG_OLDER_TRW_CODED_BYTES_H

#include "kvlTypes.h"
#include "support/kvlAlloc.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kv::img::older {

namespace trw_blocks {
struct BlockTables;
}

// The coded data is read in chunks of this many bytes: by the stream
// decoder, and by TrwByteRelay in the calls the stream decoder makes.
constexpr uint32_t kChunkSize = 65536;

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

// The file's bytes from the blocks' position to its end, read from the
// host's stream (open) on one thread in the calls the stream decoder makes
// (a chunk at a time, none at or past the file's end), and read back by a
// stream decoder through a stream of its own, on another thread as they
// come or once they are all there: each read waits for the bytes it asks
// for, and meets the file's end, or the host's error (or a read that
// answered more than it was asked), where the host's reads met it. The
// decoder's reads may join what the host's calls gave apart; the bytes, and
// where they end, are the same, so that a decode from them answers as one
// from the host's stream would.
class TrwByteRelay {
public:
    explicit TrwByteRelay(uint64_t position);
    TrwByteRelay(const TrwByteRelay &) = delete;
    TrwByteRelay &operator=(const TrwByteRelay &) = delete;

    // Memory for `bytes` bytes and eight behind them: false when it cannot
    // be had.
    bool Make(uint64_t bytes);
    kvlStream *Stream() { return &stream_; }
    // The host's stream sought to the position and read up to the file's
    // size.
    void Fill(kvlStream *host, uint64_t fileSize);

    // Once filled, on the thread that filled it: the bytes, how many were
    // read, and whether the reads stopped at a failure of the host's (a
    // seek or read that failed, a read that answered more than it was
    // asked) rather than at the file's size or a read that gave nothing.
    uint8_t *Bytes() { return bytes_.get(); }
    uint64_t Got() const { return got_; }
    bool Failed() const { return seekError_ != 0 || error_ != 0 || overread_; }

private:
    void Publish(uint64_t got, bool ended, int32_t error, bool overread);
    static void KVL_STDCALL Read(void *context, void *buffer, uint32_t *length, int32_t *err);
    static int32_t KVL_STDCALL Seek(void *context, uint16_t origin, int32_t offset, int32_t *err);
    static uint32_t KVL_STDCALL Tell(void *context, int32_t *err);

    const uint64_t position_;
    std::unique_ptr<uint8_t, kvlBlockFree> bytes_;
    kvlStream stream_{};
    uint64_t at_ = 0; // the decoder's next byte; its thread's alone
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t got_ = 0;
    bool sought_ = false, ended_ = false, overread_ = false;
    int32_t seekError_ = 0, error_ = 0;
};

// The coded bytes read whole into memory, and where they were read.
struct TrwCodedBytes {
    // The source's bytes from the blocks' position to the file's end.
    std::unique_ptr<TrwByteRelay> relay;
    // Once read whole: in the relay's memory, the bytes from the data's
    // start on, the byte after every 0xFF taken out, eight zero bytes
    // behind them.
    uint64_t length = 0;
};

// Reads the coded bytes from the source (open) into *out, in the chunks the
// stream decoder reads: true when they were all read, and are taken apart
// as above. False when this read declined, nothing kept (the bytes are more
// than the blocks can use, or memory cannot be had), or when the source
// failed while they were read, or the data start lies outside the first
// chunk: those bytes are kept as the source gave them, for the stream
// decoder to read from out->relay's stream in place of the source, which
// answers for the data as it always has.
bool ReadTrwCodedBytes(kvlStream *source, const TrwCodedBlocks &coded, TrwCodedBytes *out);

// Coded bytes read whole and taken apart, put back where the source gave
// them, for the stream decoder to read from data->relay's stream: each byte
// after a 0xFF as 0 (the decoder skips it whatever it is). The bytes before
// the data's start are not put back: they keep the first of the bytes taken
// apart, which the decoder reads with its first chunk and passes over, as
// it starts at the data's start.
void PutBackTrwCodedBytes(TrwCodedBytes *data, const TrwCodedBlocks &coded);

// What a decode in order reports as it goes: the blocks stored so far.
class TrwBlocksDone {
public:
    virtual void Done(uint64_t blocks) = 0;

protected:
    ~TrwBlocksDone() = default;
};

} // namespace kv::img::older

#endif
