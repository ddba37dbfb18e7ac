// The JD1 engine's decode of its sensor data: the core's lossless decoder
// with one black level of 128 (samples below it stored as 0) and, for a
// sliced image, always the core's move from the second line (one line is
// the two interleaved components of a frame line, 4 f bytes for a frame f
// pixels wide), whatever move a request asks. The move runs inside the
// core's raw loading, so a plane it refuses is never kept.
#ifndef KV_IMG_JD1_RAW_DECODER_H
#define KV_IMG_JD1_RAW_DECODER_H

#include "core/cashHolder.h"
#include "core/losslessJpegDecoder.h"

#include <cstdint>

namespace kv::img::jd1 {

// The one black level subtracted from every sample.
constexpr uint16_t kBlackLevel = 128;

// Decodes the request's image as the core's decoder does, black and slices
// as the request gives them, a sliced plane moved from its second line
// (lines 1 to h - 2 one line down: line 0 stays, line 1 stands twice, the
// last line is dropped; nothing moves below 3 lines). The frame
// must be f pixels by h lines with 2 f the plane width and h its height,
// and the plane must hold 4 f h bytes (in 64 bits): a buffer smaller by one
// byte or more is refused before anything is written. Answers as the
// decoder does (kLosslessRefused also for a frame of another size).
int32_t decodeLosslessJpegJD1(core::CLosslessJpegDecoder &decoder,
                              const core::LosslessDecodeRequest &request);

// JD1's raw loading: the fixed black of 128 and the decode above, made by
// the core's decoder itself (whose checks of the frame against the plane are
// the decode's), so that its lines are decoded beside the develop's bands
// or in parts on its threads like the other engines' lines.
constexpr core::RawLoadRule kRawLoadRule = {core::BlackSource::Fixed, kBlackLevel,
                                            core::SlicedMove::FromSecondLine, nullptr};

} // namespace kv::img::jd1

#endif
