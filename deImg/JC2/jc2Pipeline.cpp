#include "JC2/jc2Pipeline.h"

#include "graph/rowDriver.h"
#include "support/kvlAlloc.h"
#include "support/laneVectors.h"

#include <cstring>

#ifdef KV_X86_SIMD
#include <immintrin.h>
#endif

namespace kv::img::jc2 {

namespace {

constexpr uint16_t kProgressSteps = 3; // the progress mode that asks for step reports

} // namespace

#ifdef KV_X86_SIMD
namespace {

// The samples' low bits as signed values, so that the signed saturating
// packs keep them as they are: sixteen bytes or eight words a step (SSE2).
// Each answers the first sample not done.
uint32_t packSse2(const int32_t *source, uint32_t samples, int32_t sampleSize, uint8_t *row) {
    uint32_t i = 0;
    const auto in = [source](uint32_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + at));
    };
    if (sampleSize == 1) {
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; i + 16 <= samples; i += 16) {
            const __m128i a =
                _mm_packs_epi32(_mm_and_si128(in(i), low), _mm_and_si128(in(i + 4), low));
            const __m128i b =
                _mm_packs_epi32(_mm_and_si128(in(i + 8), low), _mm_and_si128(in(i + 12), low));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_packus_epi16(a, b));
        }
    } else {
        const auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
        for (; i + 8 <= samples; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i),
                             _mm_packs_epi32(low16(in(i)), low16(in(i + 4))));
    }
    return i;
}

KV_AVX2_TARGET inline __m256i eightAt(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// The same thirty-two bytes or sixteen words a step (AVX2): the packs work
// within each 128-bit half, so the groups of four are put back in order.
KV_AVX2_TARGET uint32_t packAvx2(const int32_t *source, uint32_t samples, int32_t sampleSize,
                                 uint8_t *row) {
    uint32_t i = 0;
    if (sampleSize == 1) {
        const __m256i low = _mm256_set1_epi32(0xFF);
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; i + 32 <= samples; i += 32) {
            const __m256i a = _mm256_packs_epi32(_mm256_and_si256(eightAt(source + i), low),
                                                 _mm256_and_si256(eightAt(source + i + 8), low));
            const __m256i b = _mm256_packs_epi32(_mm256_and_si256(eightAt(source + i + 16), low),
                                                 _mm256_and_si256(eightAt(source + i + 24), low));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + i),
                                _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
        }
    } else {
        for (; i + 16 <= samples; i += 16) {
            const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(eightAt(source + i), 16), 16);
            const __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(eightAt(source + i + 8), 16), 16);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 2 * i),
                                _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
        }
    }
    return i;
}

} // namespace
#endif

void PackOutputSamples(const int32_t *source, uint32_t samples, int32_t sampleSize, uint8_t *row,
                       KvRowKernelForm form) {
    PackOutputSamples(source, samples, sampleSize, row, kvLaneSetOf(form));
}

void PackOutputSamples(const int32_t *source, uint32_t samples, int32_t sampleSize, uint8_t *row,
                       KvLaneSet set) {
    uint32_t i = 0;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        i = packAvx2(source, samples, sampleSize, row);
    else if (set == KvLaneSet::Sse2)
        i = packSse2(source, samples, sampleSize, row);
#endif
    (void)set;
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
