/*
 * Prepares the white balance's exposure curve once, in the constructor, and applies it with the
 * gains line by line in Process. A constructor cannot return a status, so its failures show up
 * only when Process runs. The shared source reader is also instantiated here, because the header
 * declares that template extern.
 */
#include "JC1/jc1SourceStages.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <cmath>

namespace kv::img::older {
template class SourceStreamReaderOf<jc1::CComponent>;
} // namespace kv::img::older

namespace kv::img::jc1 {

using older::kExposureEntries;
using older::kExposureLimit;

namespace {

constexpr int32_t kSampleMax = 4095;

} // namespace

CWhiteBalanceComp::CWhiteBalanceComp(const char *name, int32_t width, int32_t height,
                                     int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindWhiteBalance, settings) {
    const int32_t e = settings.exposure;
    // An EXPOSURE outside -20..20 is refused by Process; no curve is made.
    if (e == 0 || e < -kExposureLimit || e > kExposureLimit) return;
    const float x = static_cast<float>(std::exp2(e / 10.0));
    if (e < 0) {
        // Summed in 64 bits so that two large green gains cannot overflow before the halving.
        const int32_t meanGreen = kvWrapDiv32(int64_t(settings.gains[1]) + settings.gains[2], 2);
        // A darkening curve lowers the clip level with it: EXPOSURE -10 gives x = 0.5, and a mean
        // green gain of 1024 then gives 2048.
        const double clip = 4096.0 * x * meanGreen / 1024.0;
        clipLevel_ = clip >= kSampleMax ? kSampleMax : kvParseTruncI32(clip);
    }
    table_ = static_cast<uint16_t *>(kvlAllocUninit(kExposureEntries * sizeof(uint16_t)));
    // The null table is reported by Process as NoMemory.
    if (table_ == nullptr) return;
    for (int32_t i = 0; i < kExposureEntries; ++i) {
        const float v = static_cast<float>(i) * x;
        // Fractions are cut off and the top is held: at EXPOSURE 10, entry 2047 becomes 4094 and
        // entry 2048 becomes 4095.
        table_[i] = static_cast<uint16_t>(v >= kSampleMax ? kSampleMax : int32_t(v));
    }
}

CWhiteBalanceComp::~CWhiteBalanceComp() { (void)kvlFree(table_); }

Status CWhiteBalanceComp::Process(int32_t first, int32_t last) {
    if (settings_.wbValid == 0) return status::BadArgument;
    CComponent *source = inputs_[0];
    if (source == nullptr || source->kind() != kKindSourceReader) return status::MissingInput;
    const int32_t e = settings_.exposure;
    if (e != 0 && (e < -kExposureLimit || e > kExposureLimit)) return status::MissingInput;
    if (e != 0 && table_ == nullptr) return status::NoMemory;
    return whiteBalanceLines(*this, *source, first, last, settings_.gains, table_, clipLevel_);
}

} // namespace kv::img::jc1
