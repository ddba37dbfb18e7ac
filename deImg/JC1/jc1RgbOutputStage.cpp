/*
 * Constructs the last stage as a one-plane component of the width rgbPlaneWidth gives, and leaves
 * each row range to the shared output line.
 */
#include "JC1/jc1RgbOutputStage.h"

namespace kv::img::jc1 {

using older::rgbOutputLines;
using older::rgbPlaneWidth;

CLastStageComp::CLastStageComp(const char *name, int32_t width, int32_t height, int32_t sampleSize)
    : CComponent(name, 1, rgbPlaneWidth(width), height, sampleSize, 1) {
    kind_ = kKindRgbOutput;
}

Status CLastStageComp::Process(int32_t first, int32_t last) {
    return rgbOutputLines(*this, first, last, 0);
}

} // namespace kv::img::jc1
