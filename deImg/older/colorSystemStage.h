// The colour-system processing of the JC1 graph: the matrix's luminance and
// the two suppressed colour differences are smoothed along the line (a 9-
// or 7-tap low-pass by the settings' filter choice), turned into R, G and
// B, less the settings' black offset per channel (in quarters), passed through the colour tone
// curve, turned back into two colour differences (-4096..4095), and given a saturation curve and a
// hue correction. NEUTRAL 1 leaves out the tone curve, the saturation and the hue correction. Plane
// 0 is R, plane 1 the red and plane 2 the blue colour difference.
//
// The tone curve is seven segments of a piecewise quadratic over the
// levels -512..8191, one record of 45 words per LEVEL_A and ISO set; the
// saturation curve is a gain (128 = 1.0) by the larger colour difference.
// Sums and products the stage defines as 32-bit are taken modulo 2^32
// before they are divided, as a 32-bit register holds them.
//
// The line low-pass, the exact conversion back to colour differences, the
// saturation gain and the hue correction are shared with the engines whose
// colour-system stage differs from this one in its other steps.
#ifndef KV_IMG_OLDER_COLOR_SYSTEM_STAGE_H
#define KV_IMG_OLDER_COLOR_SYSTEM_STAGE_H

#include "older/component.h"
#include "older/stageHelpers.h"
#include "older/stageNames.h"
#include "older/stageSettings.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"

#include <initializer_list>

namespace kv::img::older {

// One line low-passed into out: the 9-tap filter over 128 or the 7-tap one
// over 64 for columns 4..W-5; the four columns at each end are copied.
void lowPassLine(const int32_t *a, int32_t *out, int32_t w, bool nineTaps);

// The colour system's lines first..last of a stage of either build: for
// each, the matrix stage's luminance (plane 0) and the chroma suppression's
// two colour differences (planes 0 and 1) go to
// line(luma, cr, cb, p0, p1, p2, w), which fills the stage's three planes,
// over the narrowest of the three widths. MissingInput for a line not
// there.
template <class Component, class Line>
Status colourSystemLines(Component &self, Component &matrix, Component &chroma, int32_t first,
                         int32_t last, const Line &line) {
    int32_t w = self.width();
    for (const Component *in : {&matrix, &chroma}) w = in->width() < w ? in->width() : w;
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *luma = matrix.LinePointer(y, 0);
        const int32_t *cr = chroma.LinePointer(y, 0);
        const int32_t *cb = chroma.LinePointer(y, 1);
        int32_t *p0 = self.LinePointer(y, 0);
        int32_t *p1 = self.LinePointer(y, 1);
        int32_t *p2 = self.LinePointer(y, 2);
        if (!luma || !cr || !cb || !p0 || !p1 || !p2) return status::MissingInput;
        line(luma, cr, cb, p0, p1, p2, w);
    }
    return status::Ok;
}

// The colour differences of R, G and B (16-bit values): Cr = (512 R - 429 G
// - 83 B) / 1024 and Cb = (512 B - 340 G - 172 R) / 1024, each clamped to
// -4096..4095.
inline void colourDifferences(int32_t r, int32_t g, int32_t b, int32_t *cr, int32_t *cb) {
    *cr = clamp32((512 * r - 429 * g - 83 * b) / 1024, -4096, 4095);
    *cb = clamp32((512 * b - 340 * g - 172 * r) / 1024, -4096, 4095);
}

// A colour difference times a saturation gain (128 = 1.0), the 32-bit rule.
inline int32_t saturated(int32_t v, int32_t gain) { return kvWrapMul32(v, gain) / 128; }

// The hue correction's shares (x 8, within 20 bits), each by the sign of
// the other difference: [0] where it is 0 or more, [1] where it is
// negative.
struct HueShares {
    int32_t crFromCb[2];
    int32_t cbFromCr[2];
};
inline HueShares hueSharesOf(int16_t crIntoCbNeg, int16_t cbIntoCrNeg, int16_t crIntoCb,
                             int16_t cbIntoCr) {
    return {{8 * int32_t(cbIntoCr), 8 * (int32_t(cbIntoCr) + cbIntoCrNeg)},
            {8 * int32_t(crIntoCb), 8 * (int32_t(crIntoCb) + crIntoCbNeg)}};
}
// Each difference gains its share of the other (/ 1024), both from the
// values before the step (the 32-bit rule).
inline void correctHue(const HueShares &k, int32_t *cr, int32_t *cb) {
    const int32_t r = *cr, b = *cb;
    const int32_t crShare = b < 0 ? k.crFromCb[1] : k.crFromCb[0];
    const int32_t cbShare = r < 0 ? k.cbFromCr[1] : k.cbFromCr[0];
    *cr = kvWrapAdd32(r, kvWrapMul32(crShare, b) / 1024);
    *cb = kvWrapAdd32(b, kvWrapMul32(cbShare, r) / 1024);
}

// The constants of the colour line: four times the black offsets, the hue
// shares, the tone table at level -512 (levels -512..8191, values within
// 16 bits) and the 256 saturation gains.
struct ColourLineConstants {
    int64_t blackR, blackG, blackB;
    HueShares hue;
    const int32_t *tone;
    const int32_t *sat;
};

// Steps 2 to 7 in place over one low-passed line (Y, Cr, Cb in p0..p2):
// to R, G and B less the black offsets, the tone curve, back to colour
// differences, saturation and hue (the last three only when graded), into
// R, Cr and Cb. The lanes (SSE2) and the plain loop give the same values.
void colourSystemLine(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                      const ColourLineConstants &k, bool graded,
                      KvRowKernelForm form = KvRowKernelForm::Lanes);

constexpr int32_t kToneCurveWords = kColourToneWords;

// One value of the colour tone curve s0..s44 at a level.
int32_t ColorToneCurve(int32_t level, const int16_t (&s)[kToneCurveWords]);

// The seven saturation fields, in the order the develop's saturation
// values 1 to 7 fill them.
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
    int32_t satTable_[256] = {};
};

} // namespace kv::img::older

#endif
