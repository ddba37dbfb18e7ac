#include "JC1/jc1RgbOutputStage.h"

#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstring>

namespace kv::img::older {

CLastStageComp::CLastStageComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                               const PlaneGeometry *geometry)
    : CComponent(name, 1, rgbPlaneWidth(width), height, sampleSize, 1), geometry_(geometry) {
    kind_ = kKindRgbOutput;
}

CLastStageComp::~CLastStageComp() { (void)kvlFree(row_); }

Status CLastStageComp::Process(int32_t first, int32_t last) {
    return rgbOutputLines(*this, first, last, 0);
}

Status CLastStageComp::WriteOutputRow(kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return status::MissingCallback;
    if (geometry_ == nullptr) return status::BadArgument;
    if (sampleSize_ != 1 && sampleSize_ != 2) return status::BadArgument;
    const uint32_t left = geometry_->cropLeft;
    const uint32_t pixels = geometry_->cropWidth;
    if (left + pixels > uint32_t(pixelWidth())) return status::BadArgument;
    const int32_t *line = LinePointer(0, 0);
    if (line == nullptr) return status::MissingInput;
    const uint32_t samples = 3 * pixels;
    const uint32_t bytes = samples * uint32_t(sampleSize_);
    if (row_ == nullptr || rowBytes_ < bytes) {
        (void)kvlFree(row_);
        rowBytes_ = 0;
        row_ = static_cast<uint8_t *>(kvlAllocUninit(bytes > 0 ? bytes : 1));
        if (row_ == nullptr) return status::NoMemory;
        rowBytes_ = bytes;
    }
    const int32_t *source = line + 3 * left;
    // Through a local pointer: a byte store through the member could alias
    // the member itself, which would keep the loop from taking lanes.
    uint8_t *const row = row_;
    if (sampleSize_ == 1) {
        for (uint32_t i = 0; i < samples; ++i) row[i] = uint8_t(uint32_t(source[i]) & 0xFF);
    } else {
        for (uint32_t i = 0; i < samples; ++i) {
            const uint16_t v = uint16_t(uint32_t(source[i]) & 0xFFFF);
            std::memcpy(row + 2 * i, &v, 2);
        }
    }
    int32_t err = 0;
    kvlStreamWriteAll(stream, row, bytes, 0, &err);
    return Status::passOn(err);
}

} // namespace kv::img::older
