// JC1's first two stages: the older engines' source reader on JC1's
// components, and the white balance, which multiplies each site by its
// gain (1024 = 1.0), optionally after an exposure curve, adds the
// pipeline's offset of 128 and clips.
#ifndef KV_IMG_JC1_SOURCE_STAGES_H
#define KV_IMG_JC1_SOURCE_STAGES_H

#include "JC1/jc1StageSettings.h"
#include "older/sourceStages.h"

namespace kv::img::older {
extern template class SourceStreamReaderOf<jc1::CComponent>;
} // namespace kv::img::older

namespace kv::img::jc1 {

using CSourceStreamReaderComp = older::SourceStreamReaderOf<CComponent>;

class CWhiteBalanceComp : public CSettingsStage {
public:
    CWhiteBalanceComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                      const StageSettings &settings);
    ~CWhiteBalanceComp() override;

    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    int32_t clipLevel() const { return clipLevel_; }
    const uint16_t *exposureTable() const { return table_; }

private:
    int32_t clipLevel_ = 4095;
    uint16_t *table_ = nullptr; // 4096 entries; null when EXPOSURE is 0
};

} // namespace kv::img::jc1

#endif
