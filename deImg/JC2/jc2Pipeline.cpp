#include "JC2/jc2Pipeline.h"

#include "support/kvlAlloc.h"

#include <cstring>

namespace kv::img::jc2 {

namespace {

constexpr uint16_t kProgressSteps = 3; // the progress mode that asks for step reports
constexpr int16_t kProgressStep = 12;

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
    const int64_t top = geometry.cropTop, end = int64_t{geometry.cropTop} + geometry.cropHeight;
    Status result = Status::passOn(last.Start(int32_t(top)));
    if (result.ok()) result = row.WriteOutputLine(last, target);
    const bool reports = reportsProgress(progress);
    int16_t reported = 0;
    for (int64_t n = top + 1; result.ok() && n < end; ++n) {
        const auto percent = int16_t(n * 100 / end);
        if (reports && percent >= reported + kProgressStep) {
            int32_t err = 0;
            kvlStreamProgress(progress, uint16_t(percent), &err);
            if (err != 0) return Status::passOn(err);
            reported = percent;
        }
        result = Status::passOn(last.RequestLine(int32_t(n)));
        if (result.ok()) result = row.WriteOutputLine(last, target);
    }
    return result;
}

bool cropInsidePlane(const PlaneGeometry &g) {
    return g.planeWidth > 0 && g.planeHeight > 0 && g.cropWidth > 0 && g.cropHeight > 0 &&
           uint64_t(g.cropLeft) + g.cropWidth <= uint64_t(g.planeWidth) &&
           uint64_t(g.cropTop) + g.cropHeight <= uint64_t(g.planeHeight);
}

Status RunDevelopPipeline(kvlStream *plane, const DevParamsCopy &copy,
                          const PlaneGeometry &geometry, const RawPropertyBlock &block,
                          int32_t outputKind, kvlStream *target, kvlStream *progress) {
    return RunDevelopPipelineOn<DevelopGraph>(plane, copy, geometry, block, outputKind, target,
                                              progress);
}

} // namespace kv::img::jc2
