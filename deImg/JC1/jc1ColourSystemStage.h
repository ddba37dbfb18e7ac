// JC1's colour-system processing: the matrix's luminance and the two
// suppressed colour differences are smoothed along the line (a 9- or 7-tap
// low-pass by the settings' filter choice), turned into R, G and B, less
// the settings' black offset per channel (in quarters), passed through the
// colour tone curve, turned back into two colour differences
// (-4096..4095), and given a saturation curve and a hue correction.
// NEUTRAL 1 leaves out the tone curve, the saturation and the hue
// correction. Plane 0 is R, plane 1 the red and plane 2 the blue colour
// difference.
#ifndef KV_IMG_JC1_COLOUR_SYSTEM_STAGE_H
#define KV_IMG_JC1_COLOUR_SYSTEM_STAGE_H

#include "JC1/jc1StageSettings.h"
#include "older/colorSystemStage.h"

namespace kv::img::jc1 {

// One value of the colour tone curve s0..s44 at a level: seven segments of
// a piecewise quadratic over the levels -512..8191, one record of 45 words
// per LEVEL_A and ISO set.
int32_t ColorToneCurve(int32_t level, const int16_t (&s)[kToneCurveWords]);

// The seven saturation fields, in the order the develop's saturation
// values 1 to 7 fill them: a gain (128 = 1.0) by the larger colour
// difference.
struct SaturationCurve {
    int16_t gainStart = 128; // gain of the weakest colours
    int16_t kneeGain = 128;  // gain at the first knee
    int16_t knee1 = 0;       // first knee index (0..255)
    int16_t slope1 = 0;      // falling slope before the first knee, in sixteenths
    int16_t slope2 = 0;      // falling slope between the knees, in sixteenths
    int16_t knee2 = 0;       // second knee index
    int16_t slopeDelta = 0;  // change of slope after the second knee, in 64ths
};

// The 256 gains of a saturation curve.
void BuildSaturationTable(const SaturationCurve &curve, int32_t (&table)[256]);

class CColorSystemComp : public CSettingsStage {
public:
    static constexpr int32_t kToneLevels = 8704; // levels -512..8191

    CColorSystemComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings);
    ~CColorSystemComp() override;

    // The cross-mix values 1 to 4: the red difference's extra share in the
    // blue one when it is negative, the blue's in the red when negative,
    // then the shares of each in the other (x 8 / 1024). Low 16 bits kept.
    void setCrossMix(const int32_t (&values)[4]);
    // The saturation values 1 to 7 (low 16 bits kept).
    void setSaturation(const int32_t (&values)[7]);
    void setParamSet(int32_t paramSet) { paramSet_ = paramSet; }

    // BadArgument when the matrix (kind 14) or the chroma suppression (kind
    // 13) is not among the inputs, or, when the tone table is built, for a
    // LEVEL_A outside -1..1 or an ISO set outside 0..4; NoMemory.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The tables, null until a Process has needed them.
    const int32_t *toneTable() const { return toneLut_; }
    const int32_t *saturationTable() const { return satBuilt_ ? satTable_ : nullptr; }

private:
    [[nodiscard]] Status BuildToneTable();

    int16_t crIntoCbNeg_ = 0;
    int16_t cbIntoCrNeg_ = 0;
    int16_t crIntoCb_ = 0;
    int16_t cbIntoCr_ = 0;
    SaturationCurve saturation_;
    int32_t paramSet_ = 0;
    int32_t *toneLut_ = nullptr;
    bool satBuilt_ = false;
    bool narrowGrading_ = false; // the gains and shares take the narrow lanes
    int32_t satTable_[256] = {};
};

} // namespace kv::img::jc1

#endif
