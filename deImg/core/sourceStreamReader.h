// The first stage of every pipeline: it serves lines of the decoded raw
// plane (one 16-bit CFA sample a sensor pixel, read through the plane's
// stream, or in place when the plane is held in memory) as lines of int32
// samples. It reads blocks of 200 lines, so the stream is touched once per
// 200 lines (a plane in memory, read in place, in blocks of 16 lines or of
// the window's height when it is taller, so that every graph of a banded
// develop holds a small block), and it extends the plane beyond its first
// and last valid lines by repeating those lines. In a thumbnail develop it does nothing: the
// engine object's thumbnail planes take its place.
#ifndef KV_IMG_CORE_SOURCE_STREAM_READER_H
#define KV_IMG_CORE_SOURCE_STREAM_READER_H

#include "core/imgProc.h"
#include "graph/rowWatermark.h"
#include "kvlTypes.h"

namespace kv::img::core {

using graph::RowWatermark;

// A raw plane held in memory, read in place by every graph of a develop:
// the bytes a read of its stream reaches from its start, and, while its
// lines are still being decoded on another thread, the mark of the lines
// that are final.
struct PlaneInMemory {
    const uint8_t *data = nullptr; // null: the plane is read through its stream
    uint64_t bytes = 0;
    const RowWatermark *finalLines = nullptr; // null: every line is final
    uint64_t decodedLineBytes = 1;            // the bytes of a line the mark counts
    uint64_t decodedLines = 0;                // the lines the mark reaches at most
};

class CSourceStreamReaderNode : public CImgProc {
public:
    static constexpr int32_t kBlockLines = 200;
    static constexpr int32_t kInPlaceBlockLines = 16;

    // Line y of the source is bytes y x width x 2 .. (y + 1) x width x 2 - 1
    // of the stream (host order), width being geometry entry 1. The builder
    // passes sample size 2 and the valid lines 0 .. sensor height - 1. A
    // plane in memory is read in place, the same bytes as through the
    // stream, which is then not touched.
    CSourceStreamReaderNode(kvlStream *source, const SensorInfoRecord &geometry, int32_t sampleSize,
                            int32_t firstValidLine, int32_t lastValidLine,
                            const PlaneInMemory &memory = {});
    // Closes the source when this stage opened it.
    ~CSourceStreamReaderNode() override;

    // Makes the lines current + first .. current + last available, and the
    // rest of the window below them, reading a block of lines from the
    // lowest of them when they are not all buffered. Lines outside the valid ones are copies of the
    // nearest valid line. 0; an Open, Seek or Read error of the source unchanged; 3 when a block
    // cannot be had; 98 for a window taller than a block or a line beyond the stream's 31-bit
    // positions; 96 for a plane in memory whose decode ended before the lines were final.
    Status Process(int32_t first, int32_t last) override;
    // The next line (nothing upstream to pull): 0 for the current line, 8
    // before the first start, 98 for any line but the next one.
    Status RequestLine(int32_t y) override;
    // The line at the offset from the current one, in the block; null when
    // the block does not hold it. There is one component.
    int32_t *LinePointer(int32_t offset, int32_t component) const override;

private:
    Status ReadBlock(int64_t lo);
    // The bytes from `start` of the stream, through its Seek and Read.
    Status ReadStream(uint64_t start, uint32_t bytes, uint8_t *to);
    // The same bytes of the plane in memory, once the lines are final; null
    // *from when they are not all held (the rest reads as zero).
    Status ReadInPlace(uint64_t start, uint32_t bytes, const uint8_t **from, uint32_t *held);
    // Widens the block's lines from samples of lines readFirst..readLast.
    void Widen(int64_t lo, int64_t readFirst, int64_t readLast, const uint16_t *samples);

    kvlStream *source_; // not owned
    PlaneInMemory memory_;
    int32_t lineOffset_ = -1;
    int32_t *lineBlock_ = nullptr; // blockLines_ lines of width samples, made at the first read
    bool ownBlock_ = false;        // else a ring arena's, which outlives the stage
    int32_t blockLines_ = kBlockLines;
    int64_t lastBuffered_ = -1;
    int64_t firstBuffered_ = 65000; // so that the first request reads
    uint16_t opened_ = 0;
    int32_t lastValid_;
    int32_t firstValid_;
};

} // namespace kv::img::core

#endif
