/*
 * Sets up JC2's last stage as a one-plane component and runs the older engines' RGB line, adding
 * 1024 x 16 = 16384 for one-byte samples and 124 for any other size.
 */
#include "JC2/jc2RgbOutputStage.h"

#include "older/rgbOutputStage.h"

namespace kv::img::jc2 {

namespace {

constexpr int32_t kNearestStep = 1024 * 16; // 8-bit output
constexpr int32_t kRounding16 = 124;        // 16-bit output

} // namespace

CLastStageComp::CLastStageComp(const char *name, int32_t width, int32_t height, int32_t sampleSize)
    : CComponent(name, 1, older::rgbPlaneWidth(width), height, sampleSize, 1) {
    kind_ = kKindRgbOutput;
}

Status CLastStageComp::Process(int32_t first, int32_t last) {
    return older::rgbOutputLines(*this, first, last, sampleSize_ == 1 ? kNearestStep : kRounding16);
}

} // namespace kv::img::jc2
