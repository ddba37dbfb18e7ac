// JC1's interpolation stages, over the white-balanced mosaic (values
// 128..4095), on the older engines' line loops:
// - VHDiff measures at every site whether the image changes more
//   vertically (positive) or horizontally (negative);
// - the VH stage fills four planes, R (0), two green estimates (1, 2) and
//   B (3), on four times the sample scale, and exchanges the green
//   estimates where the vertical direction is clearly smoother;
// - the interpolation circuit builds the same planes and turns R and B
//   into colour differences against the better green estimate.
// The green-exchange threshold T comes from the level row of LEVEL_B, the
// circuit's exchange switch S from the settings.
#ifndef KV_IMG_JC1_INTERP_STAGES_H
#define KV_IMG_JC1_INTERP_STAGES_H

#include "JC1/jc1StageSettings.h"
#include "older/interpStages.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc1 {

class CVHDiffComp : public CSettingsStage {
public:
    CVHDiffComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

// The four VH planes of each line, then a last step of the stage's own
// over them and the line's VHDiff values, at the lane set its threshold
// allows.
class CVHPlanesStage : public CSettingsStage {
public:
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

protected:
    CVHPlanesStage(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                   int32_t kind, const StageSettings &settings);
    // The lane set of the last step by a threshold: the stage's, or Plain
    // where its lanes cannot compare with the threshold.
    virtual KvLaneSet finishLanes(int64_t threshold) const = 0;
    virtual void finishLine(int32_t *const planes[4], const int32_t *diff, int32_t width,
                            int64_t threshold, KvLaneSet set) = 0;
};

// Exchanges the green estimates where VHDiff < -T.
class CVHInterpComp : public CVHPlanesStage {
public:
    CVHInterpComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                  const StageSettings &settings);

private:
    KvLaneSet finishLanes(int64_t threshold) const override;
    void finishLine(int32_t *const planes[4], const int32_t *diff, int32_t width, int64_t threshold,
                    KvLaneSet set) override;
};

// The circuit's last step over one line: planes 0 and 3 less the green
// estimate of their own site (the two estimates exchanged where exchange is
// set and VHDiff < -threshold), or less the estimates' mean where that
// gives the smaller pair of differences. The lanes compare VHDiff with
// -threshold in 32 bits: a set other than Plain only for a threshold
// circuitLanes lets through, for which every lane set gives the plain
// loop's values.
void circuitDifferencesLine(int32_t *const planes[4], const int32_t *diff, int32_t width,
                            int64_t threshold, bool exchange, KvLaneSet set);

// The lane set of the circuit's last step by a threshold: the set given
// for a threshold within +-2^30, else the plain loop.
inline KvLaneSet circuitLanes(KvLaneSet set, int64_t threshold) {
    const int64_t bound = int64_t(1) << 30;
    return threshold > -bound && threshold < bound ? set : KvLaneSet::Plain;
}

// Turns planes 0 and 3 into colour differences against the better green.
class CInterpCircuitComp : public CVHPlanesStage {
public:
    CInterpCircuitComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                       const StageSettings &settings);

private:
    KvLaneSet finishLanes(int64_t threshold) const override;
    void finishLine(int32_t *const planes[4], const int32_t *diff, int32_t width, int64_t threshold,
                    KvLaneSet set) override;
};

} // namespace kv::img::jc1

#endif
