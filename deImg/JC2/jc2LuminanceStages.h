// JC2's luminance stages on JC2's components, reading the develop's
// StageSettings.
// - "Ramen to YMIX" (kind 34, three planes) forms the A-Filter luminance as
//   the older stage does (weights c and b of the filter level values, both 0
//   for LEVEL_B 3; plane 0 clamped to -65535..65534), then passes its three
//   luminance terms (the base / 8, smoothed VH planes 0 and 3 / 2, each less
//   its Ramen offset and clamped to 0..8191) through the luminance tone table
//   before mixing them with the temperature weights: plane 0 is the mixed
//   luminance, plane 1 the A-Filter luminance with its detail share, plane
//   2 a luminance index 0..1023.
// - "YMain Procs" (kind 29) adds the detail sum of H-, R- and V-APC with a
//   gain by the smoothed luminance index (separate tables for positive and
//   negative detail), at 8-bit precision for 8-bit output, then lowers the
//   luminance of strongly saturated reds and blues. Its plane 0 leaves on
//   the 13-bit scale 0..8191 in both output modes (8-bit values times 32).
// Products the stages define as 32-bit wrap to 32 bits before they are
// shifted or divided.
#ifndef KV_IMG_JC2_LUMINANCE_STAGES_H
#define KV_IMG_JC2_LUMINANCE_STAGES_H

#include "JC2/jc2Component.h"
#include "JC2/jc2StageSettings.h"
#include "older/apcStages.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc2 {

constexpr int32_t kLumaLevels = 8192;
constexpr int32_t kLumaIndexes = 1024;

// Entry i of the luminance tone table from the Ramen row g0..g37: seven
// quadratic segments worked in double precision, clamped to 0..8191.
int32_t RamenToneValue(int32_t i, const TableSlice<80> &g);

class CRamenToYMixComp : public CComponent {
public:
    // outputSampleSize 2 mixes every column exactly (16-bit output); the
    // 16-bit value is kept and read by no step.
    CRamenToYMixComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     int16_t value, int32_t outputSampleSize, const StageSettings &settings);

    // Needs kinds 3 and 33 (the last of each in the ten slots) and kind 36
    // (the first); BadArgument when one is missing, NoMemory when the tone
    // table cannot be had.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The tone table once built, else null.
    const uint16_t *toneTable() const { return tone_.built() ? tone_.get() : nullptr; }
    // The constructor's 16-bit value, which no step reads.
    int16_t value() const { return value_; }

private:
    const StageSettings &settings_;
    older::StageTable<uint16_t> tone_;
    bool toneIdentity_ = false;
    int16_t value_;
    int32_t outputSampleSize_;
};

// The A-Filter terms of w columns of a YMIX line: withDetail = h + c a / 8
// and mixed = withDetail - b a / 8 clamped to -65535..65534 (products and
// sums wrapped to 32 bits, quotients toward zero), c and b within 0..65535.
// Column by column: the stage runs it with the middle columns in one pass
// (YMixTermsAndMiddleColumns), whose every lane set gives its values.
void YMixAFilterTerms(int32_t w, const int32_t *h, const int32_t *a, int32_t c, int32_t b,
                      int32_t *withDetail, int32_t *mixed);

// The temperature weights of the luminance mix (16-bit words) and its
// precision.
struct YMixWeights {
    int32_t base, plane0, plane3;
    bool exact; // every column exactly (16-bit output), else in 8-bit steps
};

// The luminance tone table as the mix reads it, and whether every entry is
// its own index (as a neutral develop's are), by which rule the lanes work
// the tones out rather than look them up.
struct YMixTone {
    const uint16_t *table;
    bool identity;
};
YMixTone yMixToneOf(const uint16_t *table);

// The middle columns 1..w-2 of a YMIX line in one pass, from the mixed
// A-Filter line and VH planes 0 and 3 less their offsets: the luminance
// index (0..1023) into index, and the base, plane 0 and plane 3 terms
// (each clamped to 0..8191) through the tone table and mixed into mixed in
// place: (wb T[b] + w0 T[t0] + w3 T[t3]) / 32 exactly, else the sum of
// each (T >> 5) w less its low six bits, less the low eight bits. Column
// by column, as YMixAFilterTerms.
void YMixMiddleColumns(int32_t w, int32_t *mixed, const int32_t *p0, const int32_t *p3, int32_t om,
                       int32_t o0, int32_t o3, const YMixTone &tone, const YMixWeights &weights,
                       int32_t *index);

// One YMIX line's rows: HorLpf, the A-Filter body, VH planes 0 and 3 in;
// the A-Filter luminance with its detail share, the mix and the index out.
struct YMixLineRows {
    const int32_t *h, *a, *p0, *p3;
    int32_t *withDetail, *mixed, *index;
};

// What YMixTermsAndMiddleColumns takes: the A-Filter weights c and b, the
// offsets of the mix and of VH planes 0 and 3, the tone table and the
// temperature weights.
struct YMixLineSettings {
    int32_t share, removed;
    int32_t offsetMixed, offset0, offset3;
    YMixTone tone;
    YMixWeights weights;
};

// YMixAFilterTerms of all w columns, then YMixMiddleColumns, in one pass
// that mixes each middle column from its terms while they are in
// registers: the same values in every lane set. The end columns 0 and
// w-1 keep the A-Filter mix (clamped) for the caller.
void YMixTermsAndMiddleColumns(int32_t w, const YMixLineRows &rows, const YMixLineSettings &s,
                               KvLaneSet set);

// One of YMain's two detail gain tables from its eleven words (the
// positive ones at row byte 100, the negative ones at 122) and the scale s.
void BuildYMainGainTable(const int16_t (&p)[11], int32_t s, uint16_t *table);

// The red or blue table of the saturated-colour step: base x 8 + ((8 slope
// j - 8 slope start) / 16 >> shift) within base x 8..(base + span) x 8, the
// shift clamped to 0..31, for j = 0..255.
void BuildSaturatedTable(int32_t base, int32_t span, int32_t slope, int32_t start, int32_t shift,
                         int16_t *table);

// One YMain line's inputs and output: YMIX planes 0 (luminance) and 2
// (index), H-APC planes 0 and 1, R-APC and V-APC plane 0, the colour
// system's planes 1 and 2 (red and blue differences), and the output. The
// detail inputs are not read for a neutral develop.
struct YMainRows {
    const int32_t *luma, *index, *h0, *h1, *r, *v, *cr, *cb;
    int32_t *out;
};

// What YMain's line takes from its settings: the positive then the
// negative gain table (1024 entries each), the red and blue tables of the
// saturated-colour step (256 each) and its thresholds, and its switches.
struct YMainLineSettings {
    const uint16_t *gains;
    const int16_t *red, *blue;
    int32_t redThreshold, blueThreshold;
    bool exact;   // 13-bit precision (16-bit output), else 8 bits
    bool neutral; // no detail
    bool lower;   // lowers the luminance of saturated colours
    // Rules the tables follow, found once per develop, by which the lanes
    // take a value rather than look it up: each gain table holds one value
    // throughout (YMainGainsFlat), the red and the blue table each one
    // (YMainColoursFlat).
    bool flatGains = false;
    bool flatColours = false;
};

bool YMainGainsFlat(const uint16_t *gains);
bool YMainColoursFlat(const int16_t *red, const int16_t *blue);

// One YMain line of w columns: the detail sum with its gain by the
// smoothed index, then the lowering of saturated colours, as the stage
// describes. Every lane set gives the plain loop's values.
void YMainLine(int32_t w, const YMainRows &rows, const YMainLineSettings &s, KvLaneSet set);

class CYMainComp : public CComponent {
public:
    // plain not 0 skips the lowering of saturated colours; outputSampleSize
    // 2 works at 13-bit precision, any other at 8 bits.
    CYMainComp(const char *name, int32_t width, int32_t height, int32_t sampleSize, int16_t plain,
               int32_t outputSampleSize, const StageSettings &settings);

    // Needs kinds 19, 20, 23, 34 and 15 in the ten slots (BadArgument when
    // one is missing, or for a detail row whose first word is 0; NoMemory
    // when a table cannot be had).
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    const uint16_t *positiveGains() const { return gains_.built() ? gains_.get() : nullptr; }
    const uint16_t *negativeGains() const {
        return gains_.built() ? gains_.get() + kLumaIndexes : nullptr;
    }
    const int16_t *redTable() const { return colour_.built() ? colour_.get() : nullptr; }
    const int16_t *blueTable() const { return colour_.built() ? colour_.get() + 256 : nullptr; }

private:
    [[nodiscard]] Status BuildGainTables();
    [[nodiscard]] Status BuildColourTables();

    const StageSettings &settings_;
    older::StageTable<uint16_t> gains_; // positive then negative, 1024 each
    older::StageTable<int16_t> colour_; // red then blue, 256 each
    bool gainsFlat_ = false, coloursFlat_ = false;
    int16_t plain_;
    int32_t outputSampleSize_;
};

} // namespace kv::img::jc2

#endif
