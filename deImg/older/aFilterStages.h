// The A-Filter branch of the JC1 graph: a green-based detail signal from
// the white-balanced mosaic.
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
#ifndef KV_IMG_OLDER_A_FILTER_STAGES_H
#define KV_IMG_OLDER_A_FILTER_STAGES_H

#include "older/component.h"
#include "older/stageSettings.h"

namespace kv::img::older {

class CVerLpfComp : public CSettingsStage {
public:
    CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                const StageSettings &settings);
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;
};

class CHorLpfComp : public CComponent {
public:
    static constexpr int32_t kMaxTaps = 9;

    CHorLpfComp(const char *name, int32_t tapCount, int32_t width, int32_t height,
                int32_t sampleSize, int32_t planeCount);
    // Sets a kernel of the tap count fixed at construction; BadArgument for
    // a divisor of 0 (the kernel stays as it was).
    [[nodiscard]] int32_t SetKernel(const int32_t *taps, int32_t divisor);
    // StageSetting (1) for a tap count other than 3, 5, 7 or 9.
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;

private:
    int32_t tapCount_;
    int32_t divisor_ = 1;
    bool customKernel_ = false;
    int32_t taps_[kMaxTaps] = {};
};

class CAFilterInterpLpfComp : public CSettingsStage {
public:
    CAFilterInterpLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                          const StageSettings &settings);
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;
};

class CAFilterBodyComp : public CSettingsStage {
public:
    CAFilterBodyComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings);
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;

    // The direction weights by |VHDiff|, 0..32; null until the first
    // Process has built them.
    const uint8_t *weightTable() const { return weightsBuilt_ ? weights_ : nullptr; }

private:
    [[nodiscard]] int32_t BuildWeightTable();

    bool weightsBuilt_ = false;
    uint8_t weights_[256] = {};
};

} // namespace kv::img::older

#endif
