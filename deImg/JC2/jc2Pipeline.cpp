#include "JC2/jc2Pipeline.h"

#include "graph/rowDriver.h"
#include "support/kvlAlloc.h"

#include <cstring>

#ifdef KV_X86_SIMD
#include <emmintrin.h>
#endif

namespace kv::img::jc2 {

namespace {

constexpr uint16_t kProgressSteps = 3; // the progress mode that asks for step reports

} // namespace

void PackOutputSamples(const int32_t *source, uint32_t samples, int32_t sampleSize, uint8_t *row,
                       KvRowKernelForm form) {
    uint32_t i = 0;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes) {
        // Each sample's low bits as a signed value, so that the signed
        // saturating packs keep them as they are.
        if (sampleSize == 1) {
            const __m128i low = _mm_set1_epi32(0xFF);
            for (; i + 16 <= samples; i += 16) {
                const auto in = [source, i](uint32_t k) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i + 4 * k));
                };
                const __m128i a =
                    _mm_packs_epi32(_mm_and_si128(in(0), low), _mm_and_si128(in(1), low));
                const __m128i b =
                    _mm_packs_epi32(_mm_and_si128(in(2), low), _mm_and_si128(in(3), low));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_packus_epi16(a, b));
            }
        } else {
            const auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
            for (; i + 8 <= samples; i += 8) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
                const __m128i b =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i + 4));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i),
                                 _mm_packs_epi32(low16(a), low16(b)));
            }
        }
    }
#endif
    (void)form;
    if (sampleSize == 1) {
        for (; i < samples; ++i) row[i] = uint8_t(uint32_t(source[i]) & 0xFF);
    } else {
        for (; i < samples; ++i) {
            const auto v = uint16_t(uint32_t(source[i]) & 0xFFFF);
            std::memcpy(row + 2 * i, &v, 2);
        }
    }
}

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
    PackOutputSamples(line + 3 * left, uint32_t(samples), sampleSize_, row_);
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
