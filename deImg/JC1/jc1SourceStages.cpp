#include "JC1/jc1SourceStages.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneVectors.h"

#include <cmath>

namespace kv::img::older {

template class SourceStreamReaderOf<CComponent>;

namespace {

constexpr int32_t kSampleMax = 4095;

#ifdef KV_X86_SIMD
// N columns at a time from column 0 while N remain (lane j takes the gain
// of column parity j); returns the first column left.
template <int N>
KV_LANES_INLINE int32_t balanceLanes(const int32_t *s, int32_t *t, int32_t w, int32_t even,
                                     int32_t odd, int32_t clip) {
    using namespace kv::lanes;
    using V = LaneVector<N>;
    const V gains = select<N>(oddLanes<N>(), splat<N>(odd), splat<N>(even));
    const V offset = splat<N>(wb_detail::kPipelineOffset), top = splat<N>(clip);
    int32_t x = 0;
    for (; x + N <= w; x += N) {
        const V v = divPow2<N>(mulWrap<N>(load<N>(s + x), gains), 10) + offset;
        store<N>(t + x, select<N>(v > top, top, v));
    }
    return x;
}

int32_t balanceSse2(const int32_t *s, int32_t *t, int32_t w, int32_t even, int32_t odd,
                    int32_t clip) {
    return balanceLanes<4>(s, t, w, even, odd, clip);
}
KV_AVX2_TARGET int32_t balanceAvx2(const int32_t *s, int32_t *t, int32_t w, int32_t even,
                                   int32_t odd, int32_t clip) {
    return balanceLanes<8>(s, t, w, even, odd, clip);
}
#endif

} // namespace

void balanceLine(const int32_t *s, int32_t *t, int32_t w, int32_t even, int32_t odd, int32_t clip,
                 KvLaneSet set) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        x = balanceAvx2(s, t, w, even, odd, clip);
    else if (set == KvLaneSet::Sse2)
        x = balanceSse2(s, t, w, even, odd, clip);
#endif
    (void)set;
    const uint16_t *const none = nullptr;
    for (; x < w; ++x) t[x] = wb_detail::balanced(s[x], x % 2 != 0 ? odd : even, none, clip);
}

CWhiteBalanceComp::CWhiteBalanceComp(const char *name, int32_t width, int32_t height,
                                     int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 1, kKindWhiteBalance, settings) {
    const int32_t e = settings.exposure;
    // An EXPOSURE outside -20..20 is refused by Process; no curve is made.
    if (e == 0 || e < -kExposureLimit || e > kExposureLimit) return;
    const float x = static_cast<float>(std::exp2(e / 10.0));
    if (e < 0) {
        const int32_t meanGreen = kvWrapDiv32(int64_t(settings.gains[1]) + settings.gains[2], 2);
        const double clip = 4096.0 * x * meanGreen / 1024.0;
        clipLevel_ = clip >= kSampleMax ? kSampleMax : kvParseTruncI32(clip);
    }
    table_ = static_cast<uint16_t *>(kvlAllocUninit(kExposureEntries * sizeof(uint16_t)));
    if (table_ == nullptr) return;
    for (int32_t i = 0; i < kExposureEntries; ++i) {
        const float v = static_cast<float>(i) * x;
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
    if (table_ != nullptr)
        return whiteBalanceLines(*this, *source, first, last, settings_.gains, table_, clipLevel_);
    // Without the exposure curve the lines take lanes; the gains by line
    // parity as whiteBalanceLines takes them.
    const int32_t(&g)[4] = settings_.gains;
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = source->LinePointer(y, 0);
        int32_t *t = LinePointer(y, 0);
        if (s == nullptr || t == nullptr) return status::MissingInput;
        const bool odd = oddLine(currentLine() + y);
        balanceLine(s, t, width(), g[odd ? 2 : 0], g[odd ? 3 : 1], clipLevel_, kvBestLaneSet());
    }
    return status::Ok;
}

} // namespace kv::img::older
