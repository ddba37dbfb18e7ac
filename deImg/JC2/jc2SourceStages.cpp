/*
 * Prepares the exposure curve and hands it, with the gains and the clip level, to the older
 * engines' white-balance line code. SetExposure fills the stage's own table and Process only reads
 * it; a null table means no curve. The settings are held by reference and must outlive the stage.
 */
#include "JC2/jc2SourceStages.h"

#include "support/kvlAlloc.h"

#include <cmath>

namespace kv::img::older {
template class SourceStreamReaderOf<CTenPlaneComponent>;
} // namespace kv::img::older

namespace kv::img::jc2 {

namespace {

using older::kExposureEntries;
using older::kExposureLimit;
constexpr int32_t kClipLevel = 4095;

} // namespace

CWhiteBalanceComp::CWhiteBalanceComp(const char *name, int32_t width, int32_t height,
                                     int32_t sampleSize, const StageSettings &settings)
    : CComponent(name, 1, width, height, sampleSize, 1), settings_(settings) {
    kind_ = kKindWhiteBalance;
}

CWhiteBalanceComp::~CWhiteBalanceComp() { (void)kvlFree(table_); }

int32_t *CWhiteBalanceComp::allocateTable() {
    return static_cast<int32_t *>(kvlAllocUninit(kExposureEntries * sizeof(int32_t)));
}

Status CWhiteBalanceComp::SetExposure(int32_t e) {
    if (e < -kExposureLimit || e > kExposureLimit) return status::BadArgument;
    (void)kvlFree(table_);
    // Cleared before the early returns, so that neither e = 0 nor a failed allocation leaves a
    // freed pointer for the destructor to free again.
    table_ = nullptr;
    exposureFailed_ = false;
    if (e == 0) return status::Ok;
    table_ = allocateTable();
    if (table_ == nullptr) {
        exposureFailed_ = true;
        return status::NoMemory;
    }
    const double x = std::pow(2.0, e * 0.1);
    // For e = 10 the factor is 2, so entry 3000 becomes 6000; the clip level applies only after
    // the gain.
    for (int32_t i = 0; i < kExposureEntries; ++i) table_[i] = kvParseTruncI32(i * x);
    return status::Ok;
}

Status CWhiteBalanceComp::Process(int32_t first, int32_t last) {
    const EngineWbResult wb = settings_.develop.wb;
    if (wb.valid == 0) return status::BadArgument;
    CComponent *source = inputs_[0];
    if (source == nullptr || source->kind() != kKindSourceReader) return status::MissingInput;
    if (exposureFailed_) return status::NoMemory;
    const int32_t gains[4] = {wb.gains[0], wb.gains[1], wb.gains[2], wb.gains[3]};
    return older::whiteBalanceLines(*this, *source, first, last, gains, table_, kClipLevel);
}

} // namespace kv::img::jc2
