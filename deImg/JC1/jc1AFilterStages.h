// JC1's A-Filter branch: a green-based detail signal from the white-balanced
// mosaic, on the older engines' A-Filter kernels and line loops.
// - VerLpf low-passes vertically with one of the built-in seven-tap kernels
//   (a vertically low-passed green at every site, four times the sample
//   scale);
// - HorLpf low-passes that horizontally (taps 1, 2, 1 in the JC1 graph:
//   sixteen times the scale);
// - the Hokan LPF interpolates green along the line (twice the scale);
// - the body takes, site by site, the vertical detail (4V - H) where the
//   image changes less vertically (VHDiff < 0) and the horizontal detail
//   (8A - H) otherwise, faded in by a ramp of |VHDiff|.
// Settings come from the level row of LEVEL_B (LevelRowSettings): the
// weight shift and start, the interpolation low-pass code and the vertical
// kernel code.
#ifndef KV_IMG_JC1_A_FILTER_STAGES_H
#define KV_IMG_JC1_A_FILTER_STAGES_H

#include "JC1/jc1StageSettings.h"
#include "older/aFilterStages.h"

namespace kv::img::older {
extern template class HorLpfOf<jc1::CComponent>;
} // namespace kv::img::older

namespace kv::img::jc1 {

class CVerLpfComp : public CSettingsStage {
public:
    CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

using CHorLpfComp = older::HorLpfOf<CComponent>;

class CAFilterInterpLpfComp : public CSettingsStage {
public:
    CAFilterInterpLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                          const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

class CAFilterBodyComp : public CSettingsStage {
public:
    CAFilterBodyComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The direction weights by |VHDiff|, 0..32; null until the first
    // Process has built them.
    const uint8_t *weightTable() const { return weightsBuilt_ ? weights_ : nullptr; }

private:
    [[nodiscard]] Status BuildWeightTable();

    bool weightsBuilt_ = false;
    uint8_t weights_[256] = {};
};

} // namespace kv::img::jc1

#endif
