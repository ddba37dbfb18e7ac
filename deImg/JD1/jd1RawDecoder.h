// The JD1 engine's decode of its sensor data: the core's lossless decoder
// with one black level of 128 (samples below it stored as 0) and no move of
// its own, followed, for a sliced image, by JD1's move of the plane's
// blocks (one block is one plane line: the two interleaved components of a
// frame line, 4 f bytes for a frame f pixels wide). The move runs inside the
// core's raw loading, so a plane it refuses is never kept.
#ifndef KV_IMG_JD1_RAW_DECODER_H
#define KV_IMG_JD1_RAW_DECODER_H

#include "core/cashHolder.h"
#include "core/losslessJpegDecoder.h"

#include <cstdint>

namespace kv::img::jd1 {

// The one black level subtracted from every sample.
constexpr uint16_t kBlackLevel = 128;

// Moves the blocks of a decoded sliced plane of `lines` blocks of
// `blockSamples` samples each, in place from the end toward the start:
// blocks 1 to lines - 2 move down by one, each copied once, so block 0
// stays, block 1 is found at both 1 and 2 and the last block's content is
// dropped. Nothing moves below 3 lines. Sizes are computed in 64 bits.
void moveSlicedBlocks(uint16_t *plane, uint64_t blockSamples, uint64_t lines);

// Decodes the request's image as the core's decoder does, black and slices
// as the request gives them but never with the core's own move of a sliced
// image, then moves a sliced plane's blocks (moveSlicedBlocks). The frame
// must be f pixels by h lines with 2 f the plane width and h its height,
// and the plane must hold 4 f h bytes (in 64 bits): a buffer smaller by one
// byte or more is refused before anything is written. Answers
// kLosslessDecoded or kLosslessRefused (whatever the decoder refuses).
int32_t decodeLosslessJpegJD1(core::CLosslessJpegDecoder &decoder,
                              const core::LosslessDecodeRequest &request);

// JD1's raw loading: the fixed black of 128, the core's move "none", and
// the decode above.
constexpr core::RawLoadRule kRawLoadRule = {core::BlackSource::Fixed, kBlackLevel,
                                            core::SlicedMove::None, &decodeLosslessJpegJD1};

} // namespace kv::img::jd1

#endif
