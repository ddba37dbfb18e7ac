// JC1's luminance stages.
// - "Ramen to YMIX" mixes the A-Filter luminance (the horizontal low-pass
//   plus a share of the A-Filter detail) with smoothed planes 0 and 3 of
//   the VH interpolation into the base luminance (plane 0, eight times the
//   final 13-bit scale) and hands the unmixed A-Filter luminance with its
//   detail share (plane 1) to H-APC.
// - "YMain Procs" adds the four detail signals to the base luminance with
//   a luminance-dependent gain, applies the luminance tone curve and lowers
//   the luminance of strongly saturated reds and blues: its plane 0 is the
//   final Y, 0..8191.
// Settings: LEVEL_B selects the YMIX weights (its level row) and the detail
// row (the gain curve and negative-detail codes); LEVEL_A and the ISO
// parameter set select the luminance curve and LEVEL_A the saturated-colour
// values; the base luminance's black level is the settings' lumaBlack.
#ifndef KV_IMG_JC1_LUMINANCE_STAGES_H
#define KV_IMG_JC1_LUMINANCE_STAGES_H

#include "JC1/jc1StageSettings.h"
#include "older/apcStages.h"
#include "older/luminanceStages.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc1 {

using older::StageTable;
using older::YMixRows;

// One value of JC1's luminance tone curve: the LumaCurveRecord s0..s31 as
// six quadratic segments, the result clamped to 0..8191.
int32_t LumaToneCurve(int32_t x, const int32_t (&s)[32]);

class CRamenToYMixComp : public CSettingsStage {
public:
    CRamenToYMixComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The weights (/256) of the smoothed VH plane 0, the A-Filter luminance
    // and the smoothed VH plane 3.
    void setWeights(int16_t plane0, int16_t main, int16_t plane3) {
        mixPlane0_ = plane0;
        mixMain_ = main;
        mixPlane3_ = plane3;
    }

private:
    int16_t mixPlane0_ = 0;
    int16_t mixMain_ = 0;
    int16_t mixPlane3_ = 0;
};

// The YMIX weights: the shares (/8) of the A-Filter detail added to the
// luminance and removed from the mix, the weights (/256) of the A-Filter
// luminance and of smoothed VH planes 0 and 3, and the black offset taken
// from the mix.
struct YMixWeights {
    int64_t share, removed;
    int32_t main, plane0, plane3;
    int64_t black;
};

// One YMIX line from its rows into the rows' mixed and withDetail lines.
// Every lane set gives the plain loop's values.
void yMixLine(const YMixRows &rows, const YMixWeights &k, int32_t w, KvLaneSet set);

// The detail gain's table as arithmetic: rise x i below riseEnd, the
// plateau below plateauEnd, fall x (end - i) below end and 0 from there.
// Made beside the table and checked against its every entry; the lines
// take it in place of the lookups only then.
struct DetailGainRule {
    int32_t rise = 0, plateau = 0, fall = 0;
    int32_t riseEnd = 0, plateauEnd = 0, end = 0;
    bool exact = false; // every entry of the table follows the rule
};

// One YMain line's detail step: the base luminance (eight times the 13-bit
// scale), the four detail signals (H-APC's two planes, R-APC, V-APC and
// A-APC), the gain table over the luminance index 0..1023, the factor
// (/1024) of negative detail sums, and the table's rule (null: the
// lookups).
struct YMainDetailInputs {
    const int32_t *luma, *h0, *h1, *r, *v, *a;
    const uint16_t *gain;
    int32_t negativeFactor;
    const DetailGainRule *gainRule;
};

// The luminance with its detail, 0..8191, into out. Every lane set gives
// the plain loop's values.
void yMainDetailLine(const YMainDetailInputs &in, int32_t *out, int32_t w, KvLaneSet set);

// One YMain line's tone step: the tone table over 0..8191 and, unless the
// luminance is plain, the saturated-colour lowering by the red and blue
// colour differences above the threshold t, with factors m (red) and l
// (blue), /16.
struct YMainToneInputs {
    const uint16_t *tone;
    const int32_t *cr, *cb;
    int32_t l, m, t;
    bool lowerSaturated;
};

// The tone curve and the saturated-colour step in place over out (0..8191
// on entry and on return). Every lane set gives the plain loop's values.
void yMainToneLine(const YMainToneInputs &in, int32_t *out, int32_t w, KvLaneSet set);

class CYMainComp : public CSettingsStage {
public:
    // plainLuma 1 makes the tone curve the identity and skips the
    // saturated-colour step.
    CYMainComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
               int16_t plainLuma, const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    void setApcOff(int32_t off) { apcOff_ = off; }
    void setParamSet(int32_t set) { paramSet_ = set; }
    void setApcGainMax(int32_t gain) { apcGainMax_ = gain; }

    // The tables once built, else null.
    const uint16_t *toneTable() const { return toneLut_.built() ? toneLut_.get() : nullptr; }
    const uint16_t *gainTable() const {
        return apcGainTable_.built() ? apcGainTable_.get() : nullptr;
    }
    // The gain table's rule (not exact until the table is built).
    const DetailGainRule &gainRule() const { return apcGainRule_; }

private:
    [[nodiscard]] Status BuildApcGainTable();
    [[nodiscard]] Status BuildToneTable();
    // The factor (/1024) of negative detail sums.
    [[nodiscard]] Status negativeDetailFactor(int32_t *factor) const;

    int32_t apcOff_ = 0;
    int32_t paramSet_ = 0;
    int32_t apcGainMax_ = 0;
    StageTable<uint16_t> toneLut_;
    StageTable<uint16_t> apcGainTable_;
    DetailGainRule apcGainRule_;
    int16_t plainLuma_;
};

} // namespace kv::img::jc1

#endif
