// JC2's last stage on JC2's components: YMain's luminance (13-bit in both
// output modes) and the colour system's two colour differences become
// interleaved R, G, B samples of 8 or 16 bits by the older engines' output
// line, with two offsets added before the divisions: 1024 x 16 in 8-bit
// output (the luminance goes to the nearest output step instead of being
// truncated) and 124 in 16-bit output.
#ifndef KV_IMG_JC2_RGB_OUTPUT_STAGE_H
#define KV_IMG_JC2_RGB_OUTPUT_STAGE_H

#include "JC2/jc2Component.h"
#include "older/rgbOutputStage.h"

namespace kv::img::jc2 {

constexpr int32_t kNearestStep = 1024 * 16; // 8-bit output
constexpr int32_t kRounding16 = 124;        // 16-bit output

using CLastStageComp = older::LastStageOf<CComponent, kNearestStep, kRounding16>;

} // namespace kv::img::jc2

#endif
