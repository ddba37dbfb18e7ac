#include "JC2/jc2RgbOutputStage.h"

#include "older/rgbOutputStage.h"

#include <algorithm>
#include <climits>

namespace kv::img::jc2 {

namespace {

constexpr int32_t kBadSampleSize = 7;
constexpr int32_t kNearestStep = 1024 * 16; // 8-bit output
constexpr int32_t kRounding16 = 124;        // 16-bit output

namespace status = older::status;

int32_t planeWidth(int32_t width) { return width > 0 && width <= INT32_MAX / 3 ? 3 * width : 0; }

} // namespace

CLastStageComp::CLastStageComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                               const older::PlaneGeometry *geometry)
    : CComponent(name, 1, planeWidth(width), height, sampleSize, 1), geometry_(geometry) {
    kind_ = kKindRgbOutput;
}

int32_t CLastStageComp::Process(int32_t first, int32_t last) {
    CComponent *colour = nullptr;
    CComponent *luma = nullptr;
    if (const int32_t found = older::rgbOutputInputs(*this, &colour, &luma); found != status::Ok)
        return found;
    if (sampleSize_ != 1 && sampleSize_ != 2) return kBadSampleSize;
    const int32_t w = std::min({pixelWidth(), colour->width(), luma->width()});
    const int32_t offset = sampleSize_ == 1 ? kNearestStep : kRounding16;
    for (int32_t o = first; o <= last; ++o) {
        const int32_t *y = luma->LinePointer(o, 0);
        const int32_t *cr = colour->LinePointer(o, 1);
        const int32_t *cb = colour->LinePointer(o, 2);
        int32_t *out = LinePointer(o, 0);
        if (!y || !cr || !cb || !out) return status::MissingInput;
        older::rgbOutputLine(y, cr, cb, w, sampleSize_, offset, out);
    }
    return status::Ok;
}

} // namespace kv::img::jc2
