// JC1's last stage: the final luminance of YMain (13-bit, 0..8191) and the
// colour system's two colour differences become interleaved R, G, B
// samples of 8 or 16 bits by the older engines' output line, with no offset
// before the divisions.
#ifndef KV_IMG_JC1_RGB_OUTPUT_STAGE_H
#define KV_IMG_JC1_RGB_OUTPUT_STAGE_H

#include "JC1/jc1Component.h"
#include "older/rgbOutputStage.h"

namespace kv::img::jc1 {

using CLastStageComp = older::LastStageOf<CComponent, 0, 0>;

} // namespace kv::img::jc1

#endif
