// JC1's aperture-correction (detail) stages. Each extracts a detail signal
// from a luminance path and passes it through an odd-symmetric coring and
// gain table; "YMain Procs" adds their sum to the base luminance:
// - H-APC: two horizontal band-passes of the A-Filter luminance (plane 1
//   of "Ramen to YMIX");
// - V-APC: a vertical band-pass of the A-Filter Hokan LPF plane, smoothed
//   horizontally;
// - R-APC: a two-dimensional unsharp difference of the same plane;
// - A-APC: the A-Filter body's detail itself.
// Every parameter comes from the detail row of LEVEL_B (ApcRowSettings,
// one for each of LEVEL_B -1, 0, 1, 3). The stages do nothing when NEUTRAL
// is 1 or the aperture correction is off (LEVEL_B 3).
#ifndef KV_IMG_JC1_APC_STAGES_H
#define KV_IMG_JC1_APC_STAGES_H

#include "JC1/jc1StageSettings.h"
#include "older/apcStages.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc1 {

using older::StageTable;

// The coring and gain curve of one detail signal: eight signed 16-bit
// values (knee a, knee b, slope codes 1 to 3, offsets 1 to 3).
struct ApcCurveParams {
    int32_t kneeA, kneeB, slope1, slope2, slope3, offset1, offset2, offset3;
};

// The slope of a slope code: 0.375, 0.5, 0.625, 0, 0.75, 1, 1.25, 1.5,
// 1.75, 2, 2.5, 3 for the codes 0 to 11; 0 for any other.
double ApcSlopeValue(int32_t code);

// Fills n entries: k = 0..4a from offset 1 and slope 1 (k / 4), 4a..4b from
// offset 2 and slope 2 (k / 4), 4b..n-1 from offset 3 and slope 3 (k /
// 2048), each times 8, truncated, kept to its low 16 bits and 0 when that
// is negative. A later segment rewrites its first entry; knees outside
// 0..n-1 write only the entries that exist.
void BuildApcLut(const ApcCurveParams &curve, int16_t *table, int32_t n);

// A coring table's curve as arithmetic (the table built by BuildApcLut
// follows it): entry k is the low 16 bits of (k x slope + offset) / 2048
// toward zero, 0 where that is negative, with the slope and offset of the
// third segment from `from3` on, of the second from `from2` on and of the
// first below. Made from the curve and checked against every entry of its
// table once; a table that does not follow it keeps its lookups.
struct ApcCurveRule {
    int32_t from2 = 0, from3 = 0;
    int32_t slope[3] = {};  // of k, in 2048ths
    int32_t offset[3] = {}; // in 2048ths
    bool exact = false;     // every entry of the table follows the rule
    bool direct = false;    // every sum of the rule lies within 0..2^26 - 1
};
ApcCurveRule apcCurveRule(const ApcCurveParams &curve, const int16_t *table, int32_t n);

// ApplyApcLut through a rule whose table it was checked against: the same
// values without the lookups. The lanes divide by shifts: a set other than
// Plain only for a divisor that is a positive power of two (lanesDivide),
// for which every lane set gives the plain loop's values.
void applyApcCurve(int32_t width, const ApcCurveRule &rule, const int32_t *source, int32_t *target,
                   int32_t divisor, int32_t n, KvLaneSet set);

// What the four stages share: the aperture-correction switch and the
// reading of their ApcParamRow.
class CApcStage : public CSettingsStage {
public:
    void setApcOff(int32_t off) { apcOff_ = off; }
    int32_t apcOff() const { return apcOff_; }

protected:
    CApcStage(const char *name, int32_t kernelLines, int32_t width, int32_t height,
              int32_t sampleSize, int32_t planeCount, int32_t kind, const StageSettings &settings)
        : CSettingsStage(name, kernelLines, width, height, sampleSize, planeCount, kind, settings) {
    }
    // NEUTRAL 1 or the aperture correction off: the stage writes nothing.
    bool idle() const { return settings_.neutral == 1 || apcOff_ == 1; }
    // The table of one of the row's curves and its rule, built when
    // missing; BadArgument for a LEVEL_B without a row.
    [[nodiscard]] Status lut(StageTable<int16_t> &table, ApcCurveRule &rule, ApcCurve curve,
                             int32_t n);
    // One line through a table of n entries, at the stage's lane set (the
    // divisors, 2, 8 and 16, are powers of two): by its rule when the table
    // follows it, else by the lookups.
    void core(const StageTable<int16_t> &table, const ApcCurveRule &rule, const int32_t *source,
              int32_t *target, int32_t w, int32_t divisor, int32_t n) const;

    int32_t apcOff_ = 0;
};

// "H-APC Procs": planes 0 and 1 are two horizontal band-passes of input
// kind 34's plane 1, cored through the tables of curves kHApcCurve0 and
// kHApcCurve1 (8192 entries, divisor 16). The row's hApcCheck must be 32
// (else StageSetting).
// H-APC's two horizontal band-passes of a luminance line p before their
// lookups: [-1 0 2 0 -1] / 4 into out0 (0 at the two columns of each end)
// and [1 -4 -1 8 -1 -4 1] / 16 into out1 (0 at the three columns of each
// end). Every lane set gives the plain loop's values.
void hApcBandPassLine(const int32_t *p, int32_t *out0, int32_t *out1, int32_t w, KvLaneSet set);

class CHApcComp : public CApcStage {
public:
    CHApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
              const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    const int16_t *table(int32_t plane) const { return tables_[plane & 1].get(); }

private:
    StageTable<int16_t> tables_[2];
    ApcCurveRule rules_[2];
};

// What V-APC and R-APC share: seven lines of the A-Filter Hokan LPF (kind
// 32) for each output line, one coring table of 8192 entries and a line of
// scratch for the horizontal passes.
class CSevenLineApcStage : public CApcStage {
protected:
    CSevenLineApcStage(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                       int32_t planeCount, int32_t kind, const StageSettings &settings)
        : CApcStage(name, 7, width, height, sampleSize, planeCount, kind, settings) {}
    // The curve's table and the scratch line.
    [[nodiscard]] Status prepare(ApcCurve curve);

    StageTable<int16_t> table_;
    ApcCurveRule rule_;
    StageTable<int32_t> scratch_;
};

// "V-APC Procs": a vertical band-pass by the row's vApcCode (0: three
// lines, 5: seven lines), smoothed horizontally (vApcCheck must be 6, else
// StageSetting), cored through the table of kVApcCurve (divisor 2).
// Another vertical code gives a band-pass of 0.
// V-APC's band-pass of one line before its lookup: the vertical pass of
// code over the input lines l[0..6] into the scratch line v, smoothed
// horizontally [1 4 6 4 1] / 16 into out (the two columns at each end
// copied from v). Every lane set gives the plain per-column steps' values.
void vApcLine(int32_t code, const int32_t *const (&l)[7], int32_t *v, int32_t *out, int32_t w,
              KvLaneSet set);

class CVApcComp : public CSevenLineApcStage {
public:
    CVApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
              const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

// "R-APC Procs": plane 0 a vertical then horizontal low-pass (horizontal
// code rApcCode0), plane 1 another by rApcCode1, plane 2 a three-line
// low-pass; plane 0 becomes their unsharp difference by rApcWeight, cored
// through the table of kRApcCurve (divisor 8).
class CRApcComp : public CSevenLineApcStage {
public:
    CRApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
              const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

// "A-APC Procs": input kind 33's plane 0 cored through the table of
// kAApcCurve (16384 entries, divisor 16). The input is required even when the
// stage is idle.
class CAApcComp : public CApcStage {
public:
    CAApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
              const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

private:
    StageTable<int16_t> table_;
    ApcCurveRule rule_;
};

} // namespace kv::img::jc1

#endif
