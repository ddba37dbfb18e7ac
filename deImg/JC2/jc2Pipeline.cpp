#include "JC2/jc2Pipeline.h"

#include "graph/rowDriver.h"
#include "support/kvlAlloc.h"

#include <cstring>

namespace kv::img::jc2 {

namespace {

constexpr uint16_t kProgressSteps = 3; // the progress mode that asks for step reports

} // namespace

OutputRow::~OutputRow() { (void)kvlFree(row_); }

Status OutputRow::allocate(uint32_t cropWidth, int32_t sampleSize) {
    if (sampleSize != 1 && sampleSize != 2) return status::BadArgument;
    const uint64_t bytes = uint64_t{cropWidth} * 3 * uint32_t(sampleSize);
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return status::BadArgument;
    (void)kvlFree(row_);
    bytes_ = 0;
    row_ = static_cast<uint8_t *>(kvlAllocUninit(uint32_t(bytes)));
    if (row_ == nullptr) return status::NoMemory;
    bytes_ = uint32_t(bytes);
    sampleSize_ = sampleSize;
    return status::Ok;
}

Status OutputRow::WriteOutputLine(CLastStageComp &last, kvlStream *target) {
    if (target == nullptr || target->Write == nullptr) return status::MissingCallback;
    if (sampleSize_ != 1 && sampleSize_ != 2) return status::BadArgument;
    const PlaneGeometry *g = last.geometry();
    if (g == nullptr) return status::BadArgument;
    const uint64_t left = g->cropLeft, pixels = g->cropWidth;
    if (left + pixels > uint64_t(last.pixelWidth())) return status::BadArgument;
    const uint64_t samples = 3 * pixels;
    if (samples * uint32_t(sampleSize_) != bytes_) return status::BadArgument;
    const int32_t *line = last.LinePointer(0, 0);
    if (line == nullptr) return status::MissingInput;
    const int32_t *source = line + 3 * left;
    if (sampleSize_ == 1) {
        for (uint64_t i = 0; i < samples; ++i) row_[i] = uint8_t(uint32_t(source[i]) & 0xFF);
    } else {
        for (uint64_t i = 0; i < samples; ++i) {
            const auto v = uint16_t(uint32_t(source[i]) & 0xFFFF);
            std::memcpy(row_ + 2 * i, &v, 2);
        }
    }
    int32_t err = 0;
    kvlStreamWriteAll(target, row_, bytes_, 0, &err);
    return Status::passOn(err);
}

bool reportsProgress(const kvlStream *progress) {
    return progress != nullptr && progress->Progress != nullptr &&
           progress->progressMode == kProgressSteps;
}

Status DriveRows(CLastStageComp &last, const PlaneGeometry &geometry, OutputRow &row,
                 kvlStream *target, kvlStream *progress) {
    const int32_t top = geometry.cropTop;
    return graph::driveRows(
        top, geometry.cropHeight, kProgressStep, reportsProgress(progress),
        [&](int32_t y) {
            const Status s = y == top ? last.Start(y) : last.RequestLine(y);
            return s == status::Ok ? row.WriteOutputLine(last, target) : s;
        },
        [&](uint16_t percent) {
            int32_t err = 0;
            kvlStreamProgress(progress, percent, &err);
            return Status::passOn(err);
        });
}

Status RunDevelopPipeline(kvlStream *plane, const DevParamsCopy &copy,
                          const PlaneGeometry &geometry, const RawPropertyBlock &block,
                          int32_t outputKind, kvlStream *target, kvlStream *progress) {
    return RunDevelopPipelineOn<DevelopGraph>(plane, copy, geometry, block, outputKind, target,
                                              progress);
}

} // namespace kv::img::jc2
