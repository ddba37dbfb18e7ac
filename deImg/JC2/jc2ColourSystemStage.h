// JC2's colour-system processing (kind 15): the older stage's seven steps
// on JC2's components, from the matrix's luminance and the two suppressed
// colour differences, with JC2's arithmetic:
// 1. the nine-tap low-pass of the older stage, or (head value 0 not 0) a
//    seven-tap running form over four registers of quarter samples, about
//    [3 11 18 18 11 3] / 64 centred half a column to the right; the four
//    columns at each end are copied;
// 2. R, G and B from quarter samples by shifts and adds, less the colour
//    ISO values' black offsets, each clamped to -512..8191;
// 3. the 12-bit tone curve: v = tone[(v >> 2) + 2048] x 32;
// 4. back to colour differences: the older exact formulas for 16-bit output
//    (output sample size 2), a shift-and-add form on R, G, B >> 5 for 8-bit
//    output; both clamped to -4096..4095; plane 0 keeps R;
// 5. the saturation gain of the larger difference (index max(|Cr|, |Cb|) /
//    32, at most 255): exact for 16-bit output, on sixteenths for 8-bit;
// 6. the older hue correction with the tone values t0..t3.
// NEUTRAL 1 leaves out steps 3, 5 and 6. Sums and products wrap to 32 bits
// before they are shifted or divided.
//
// The tone curve is nine segments of a quadratic over 12-bit levels with
// bit-limited coefficients (linear factor 11 bits unsigned, quadratic 9
// bits signed, offset 10 bits signed), -512..511; the saturation curve is
// built from the style values e0..e6. Both tables are built on the first
// Process that needs them and kept for the develop.
#ifndef KV_IMG_JC2_COLOUR_SYSTEM_STAGE_H
#define KV_IMG_JC2_COLOUR_SYSTEM_STAGE_H

#include "JC2/jc2Component.h"
#include "JC2/jc2StageSettings.h"
#include "older/colorSystemStage.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc2 {

constexpr int32_t kToneWords = 59;
using ToneWords = std::array<int16_t, kToneWords>;

// One value of the tone curve t0..t58 at a level (taken as a 12-bit signed
// value), -512..511.
int32_t ToneCurve12(int32_t level, const ToneWords &t);

// The style values e0..e6 of the settings' style entry (stored as e0, e3,
// e4, e2, e1, e5, e6).
ClrRow<7> styleValuesOf(const StageSettings &settings);

// The 256 saturation gains (128 = 1.0) of the style values e0..e6: e1 at
// the knee e2, rising below it by e3 / 16 a step and falling above it by e4
// / 16 (the slope below is chosen by bit 8 of i - e2), raised by (i - e5) x
// e6 / 64 beyond e5, within 0..255 and at most e0.
void BuildSaturationTable(const ClrRow<7> &e, int32_t (&table)[256]);

// The constants of the colour line: the colour ISO values (black offsets
// in quarters), the hue shares of the tone values, the tone table at level
// 0 (levels -2048..2057, values -512..511) and the 256 saturation gains.
struct ColourLineConstants {
    int32_t blackR, blackG, blackB;
    older::HueShares hue;
    const int32_t *tone;
    const int32_t *sat;
};

// Steps 2 to 6 in place over one low-passed line (Y, Cr, Cb in p0..p2)
// into R, Cr and Cb: graded runs steps 3, 5 and 6, exact takes the 16-bit
// output's formulas. Every lane set gives the plain loop's values.
void colourSystemLine(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                      const ColourLineConstants &k, bool graded, bool exact, KvLaneSet set);

// Step 1's seven-tap running low-pass of one line of w (the four columns at
// each end copied). Every lane set and the plain loop give the same values.
void registerLowPassLine(const int32_t *a, int32_t *out, int32_t w, KvLaneSet set);

class CColorSystemComp : public CComponent {
public:
    static constexpr int32_t kToneLevels = 4106; // 12-bit levels -2048..2057
    static constexpr int32_t kExactOutput = 2;   // the output sample size of 16-bit output

    CColorSystemComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     int32_t outputSampleSize, const StageSettings &settings);
    ~CColorSystemComp() override;

    // BadArgument when the matrix (kind 14) or the chroma suppression (kind
    // 13) is not among the inputs; NoMemory when the tone table's block
    // cannot be had (answered again to every later call).
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The tables, null until a Process has needed them.
    const int32_t *toneTable() const { return toneLut_; }
    const int32_t *saturationTable() const { return satBuilt_ ? satTable_ : nullptr; }

protected:
    // The block of the tone table (kToneLevels entries); null when memory
    // runs out.
    virtual int32_t *allocateToneTable();

private:
    [[nodiscard]] Status BuildTables();

    const StageSettings &settings_;
    int32_t outputSampleSize_;
    int32_t *toneLut_ = nullptr;
    Status buildStatus_;
    bool satBuilt_ = false;
    int32_t satTable_[256] = {};
};

} // namespace kv::img::jc2

#endif
