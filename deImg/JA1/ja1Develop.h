// The JA1 engine's develop entry: the older engines' develop flow
// (older/developFlow.h) with JA1's hooks, over the raw object of
// ja1RawObject.h.
//
// JA1's hooks: progress 3 at the start of a develop and 2 once the level
// region is known; a scale above 2730 develops at level 4096, above 1365 at
// 2048, above 512 at 1024, else at 512; WB modes -1 (click on the full
// plane) to 6 computed from the plane and its statistics, any mode with
// gains handed in; the camera's values for -10 put in a copy, of which only
// the white-balance result goes back into the caller's record. The develop
// core's black is the one measured on the full plane the develop used (the
// object's cached plane, or the plane decoded for it). The thumbnail
// samples every output width x 0.00625 (single precision) pixels, and the
// resampling accumulates its column position in extended precision.
#ifndef KV_IMG_JA1_JA1_DEVELOP_H
#define KV_IMG_JA1_JA1_DEVELOP_H

#include "JA1/ja1RawObject.h"
#include "deImg.h"
#include "older/developOutput.h"

namespace kv::img::ja1 {

// The scale-to-level rule: a scale above 2730 develops at level 4096, above
// 1365 at 2048, above 512 at 1024, any other at 512.
inline constexpr older::ScaleLevels kScaleLevels{2730, 1365, 512};

// The develop of a raw object: size mode 0, 32, 256, 512 or 7, output kind
// 4 or 7 (low byte; 7 only at size mode 0 and 7), the caller's parameters
// (may be null), the output stream (may be null in size mode 7), the
// region at its scale. 0 or the first error.
Status DevelopJA1(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                  EngineDevParamsJA1 *params, kvlStream *output, const EngineRegionOld &region);

// Resamples the source (sw x sh RGB pixels) into w x h pixels: the shared
// bilinear resize with the column position accumulated in extended
// precision from 0 on every row, each channel ((Q - S - R + P) dy + (S - P))
// dx + (R - P) dy + P of the four neighbours.
inline void ResizeRgbBilinearWide(uint8_t *out, uint32_t w, uint32_t h, const uint8_t *source,
                                  uint32_t sw, uint32_t sh, float step) {
    older::ResizeRgbBilinearAt<long double>(out, w, h, source, sw, sh, step);
}

// The thumbnail's sampling step for an output width: the width times the
// single-precision constant nearest 0.00625, rounded to single precision.
float ThumbnailStep(uint32_t width);

} // namespace kv::img::ja1

#endif
