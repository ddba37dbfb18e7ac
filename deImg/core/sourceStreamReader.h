// The first stage of every pipeline: it serves lines of the decoded raw
// plane (one 16-bit CFA sample a sensor pixel, read through the plane's
// stream) as lines of int32 samples. It reads blocks of 200 lines, so the
// stream is touched once per 200 lines, and it extends the plane beyond its
// first and last valid lines by repeating those lines. In a thumbnail
// develop it does nothing: the engine object's thumbnail planes take its
// place.
#ifndef KV_IMG_CORE_SOURCE_STREAM_READER_H
#define KV_IMG_CORE_SOURCE_STREAM_READER_H

#include "core/imgProc.h"
#include "kvlTypes.h"

namespace kv::img::core {

class CSourceStreamReaderNode : public CImgProc {
public:
    static constexpr int32_t kBlockLines = 200;

    // Line y of the source is bytes y x width x 2 .. (y + 1) x width x 2 - 1
    // of the stream (host order), width being geometry entry 1. The builder
    // passes sample size 2 and the valid lines 0 .. sensor height - 1.
    CSourceStreamReaderNode(kvlStream *source, const SensorInfoRecord &geometry, int32_t sampleSize,
                            int32_t firstValidLine, int32_t lastValidLine);
    // Closes the source when this stage opened it.
    ~CSourceStreamReaderNode() override;

    // Makes the lines current + first .. current + last available, reading
    // a block of 200 lines from current + first when they are not all
    // buffered. Lines outside the valid ones are copies of the nearest valid
    // line. 0; an Open, Seek or Read error of the source unchanged; 3 when a
    // block cannot be had; 98 for a window taller than a block or a line
    // beyond the stream's 31-bit positions.
    Status Process(int32_t first, int32_t last) override;
    // The next line (nothing upstream to pull): 0 for the current line, 8
    // before the first start, 98 for any line but the next one.
    Status RequestLine(int32_t y) override;
    // The line at the offset from the current one, in the block; null when
    // the block does not hold it. There is one component.
    int32_t *LinePointer(int32_t offset, int32_t component) const override;

private:
    Status ReadBlock(int64_t lo);

    kvlStream *source_; // not owned
    int32_t lineOffset_ = -1;
    int32_t *lineBlock_ = nullptr; // 200 lines of width samples
    int64_t lastBuffered_ = -1;
    int64_t firstBuffered_ = 65000; // so that the first request reads
    uint16_t opened_ = 0;
    int32_t lastValid_;
    int32_t firstValid_;
};

} // namespace kv::img::core

#endif
