// JC2's aperture-correction (detail) stages on JC2's components, reading the
// develop's detail row (StageSettings::apcParamRow, whose first word must
// not be 0).
// - "BC-APC Procs" (kind 24) computes no detail of its own: plane 1 is a
//   per-pixel coring signal from a band-pass of the H-Pai-Notch LPF plane
//   and the chroma suppression's luminance, through a 1024-entry table in
//   a zero-filled buffer of 8192; plane 0 is its band-pass.
// - H-APC (kind 19): plane 0 the wide horizontal band-pass of YMIX plane 1,
//   plane 1 the narrow one (0 in the first and last three columns).
// - V-APC (kind 23): the older vertical band-pass of the H-Pai-Notch LPF
//   plane, smoothed as (v[x-1] + 2 v[x] + v[x+1]) / 2.
// - R-APC (kind 20): the older unsharp difference with its own codes for
//   plane 1 and a mixing weight of -8..7.
// Each of the three takes the coring signal off its detail's magnitude
// before a 16384-entry table built in integer arithmetic. A stage does
// nothing when NEUTRAL is 1 or it is not enabled (LEVEL_B 3).
#ifndef KV_IMG_JC2_APC_STAGES_H
#define KV_IMG_JC2_APC_STAGES_H

#include "JC2/jc2Component.h"
#include "JC2/jc2StageSettings.h"
#include "older/apcStages.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc2 {

constexpr int32_t kApcLutEntries = 16384;
constexpr int32_t kBcApcBuffer = 8192;
constexpr int32_t kBcApcEntries = 1024;

// The eight words s0..s7 of a detail lookup (coring strength, slopes,
// segment ends and starts).
using ApcLutSpec = std::array<int16_t, 8>;

// The lookup words at a byte of the detail row.
ApcLutSpec apcLutSpecAt(const TableSlice<176> &row, uint32_t byte);

// Fills the 16384 entries from the lookup words; the segment ends e1 = 32
// s2 and e2 = 32 s5 bound the loops within 0..16384, while the segments'
// lines are taken from the ends as they are: T[k] = ((2 s3 (k - e1)) / 8 +
// 32 s4) / 4 from max(e1, 0) on, ((2 s6 (k - e2)) / 4096 + 32 s7) / 4 after
// the second segment (each sum's low 16 bits as a signed value).
void BuildApcLut(const ApcLutSpec &s, int16_t *table);

// One line of detail through the table: q = S / (divisor / 2) within
// -16384..16383, less the coring s0 x M / 8 off its magnitude (within
// 0..16383), the entry with q's sign. Source and target may be the same.
// The lanes take the divisors 2 and 8 (the stages' own): a set other than
// Plain only for those (apcLutLanes), for which every lane set gives the
// plain loop's values.
void ApplyApcLut(int32_t width, const int16_t *table, const int32_t *source, int32_t *target,
                 const int32_t *coring, int32_t divisor, int32_t strength, KvLaneSet set);

// The lane set of a lookup by a divisor: the set given for 2 and 8, else
// the plain loop.
inline KvLaneSet apcLutLanes(KvLaneSet set, int32_t divisor) {
    return divisor == 2 || divisor == 8 ? set : KvLaneSet::Plain;
}

// The 1024 coring gains from t0..t8 into a buffer of 8192 whose other
// entries are 0.
void BuildBcApcTable(const std::array<int16_t, 9> &t, int16_t *table);

// One BC-APC line of w columns from the seven lines l0..l6: the line p =
// ((2 (2 l3 - l1 - l5) - l0 - l6) + l2 + l4) >> 3, its band-pass b (each
// end by its one-sided difference, all 0 for a line narrower than four),
// then in p the gain g at the luminance's index (luma >> 6 within 0..8191)
// of the table, or (reduced g) >> 3 where the band's four-column mean
// exceeds (band g) >> 3 and the index is at most limit. Sums and products
// wrap to 32 bits. Every lane set gives the plain loop's values.
void BcApcLine(int32_t w, const int32_t *const (&l)[7], const int32_t *luma, const int16_t *table,
               int32_t limit, int32_t bandFactor, int32_t reducedFactor, int32_t *b, int32_t *p,
               KvLaneSet set);

// H-APC's band-passes of w columns of YMIX plane 1 (p): n = 2 p[x] -
// (p[x-2] + p[x+2]), wide = (8 n + p[x-3] + p[x+3] - p[x-1] - p[x+1]) / 16
// and narrow = n / 4, 0 in the first and last three columns. Sums wrap to
// 32 bits. Every lane set gives the plain loop's values.
void HApcBandLine(int32_t w, const int32_t *p, int32_t *wide, int32_t *narrow, KvLaneSet set);

// H-APC's line of w columns: the band-passes of HApcBandLine, each through
// its table as ApplyApcLut by a divisor of 8 with the coring m, in one pass
// where the lane set has one. Every lane set gives those steps' values.
void HApcLine(int32_t w, const int32_t *p, const int32_t *m, const int16_t *wideTable,
              int32_t wideStrength, const int16_t *narrowTable, int32_t narrowStrength,
              int32_t *wide, int32_t *narrow, KvLaneSet set);

// One V-APC line of w columns from the seven lines l0..l6: the vertical
// band-pass of the code into v (0 for a code without one), then out =
// (v[x-1] + 2 v[x] + v[x+1]) / 2 from column 2 short of the last two, v[x]
// at the ends. Sums wrap to 32 bits. Every lane set gives the plain loop's
// values.
void VApcLine(int32_t w, int32_t code, const int32_t *const (&l)[7], int32_t *v, int32_t *out,
              KvLaneSet set);

// The V-APC line of VApcLine through the table as ApplyApcLut by a divisor
// of 2 with the coring m, the smoothing and the lookup in one pass where
// the lane set has one. Every lane set gives those steps' values.
void VApcLutLine(int32_t w, int32_t code, const int32_t *const (&l)[7], const int32_t *m,
                 const int16_t *table, int32_t strength, int32_t *v, int32_t *out, KvLaneSet set);

// What the four stages share: the enable flag and the row's checks.
class CJc2ApcStage : public CComponent {
public:
    void setEnabled(uint8_t enabled) { enabled_ = enabled; }
    uint8_t enabled() const { return enabled_; }
    // Only the notch low-pass is read over the kernel; every other input at
    // the line computed alone.
    int32_t inputReach(const CComponent &input) const override {
        return input.kind() == kKindHNotchLpf ? CComponent::inputReach(input) : 0;
    }

protected:
    CJc2ApcStage(const char *name, int32_t kernelLines, int32_t width, int32_t height,
                 int32_t sampleSize, int32_t planeCount, int32_t kind,
                 const StageSettings &settings)
        : CComponent(name, kernelLines, width, height, sampleSize, planeCount),
          settings_(settings) {
        kind_ = kind;
    }
    bool idle() const { return settings_.develop.neutral == 1 || enabled_ == 0; }
    // A table of the lookup words at a byte of the row, built while the kept
    // strength is 65535; BadArgument for a row word or lookup strength
    // of 0, NoMemory when the table cannot be had.
    struct Lut {
        older::StageTable<int16_t> table;
        uint16_t strength = 0xFFFF;
    };
    [[nodiscard]] Status lut(Lut &lut, uint32_t specByte);

    const StageSettings &settings_;
    uint8_t enabled_ = 1;
};

class CBCApcComp : public CJc2ApcStage {
public:
    CBCApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
               const StageSettings &settings);
    // Needs kinds 37 (seven lines) and 13 (BadArgument when missing, or for
    // a row word 0, row byte 168 or t0 of 0; NoMemory for its table).
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
    const int16_t *table() const { return table_.built() ? table_.get() : nullptr; }

private:
    older::StageTable<int16_t> table_;
};

class CHApcComp : public CJc2ApcStage {
public:
    CHApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
              const StageSettings &settings);
    // Needs kinds 34 and 24.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

private:
    Lut luts_[2];
};

// What V-APC and R-APC share: seven lines of kind 37, the coring signal,
// one table and a scratch line.
class CJc2SevenLineApcStage : public CJc2ApcStage {
protected:
    CJc2SevenLineApcStage(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                          int32_t planeCount, int32_t kind, const StageSettings &settings)
        : CJc2ApcStage(name, 7, width, height, sampleSize, planeCount, kind, settings) {}
    [[nodiscard]] Status prepare(uint32_t specByte);
    Lut lut_;
    older::StageTable<int32_t> scratch_;
};

class CVApcComp : public CJc2SevenLineApcStage {
public:
    CVApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
              const StageSettings &settings);
    // Needs kinds 37 and 24; row byte 8 must be 6 (StageSetting).
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

class CRApcComp : public CJc2SevenLineApcStage {
public:
    CRApcComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
              const StageSettings &settings);
    // Needs kinds 37 and 24; BadArgument for a horizontal code other than
    // 0, 2 or 3, StageSetting for a vertical code outside 0..2 or a mixing
    // weight outside -8..7.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

} // namespace kv::img::jc2

#endif
