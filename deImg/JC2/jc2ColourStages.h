// JC2's colour matrix and chroma suppression: the older engines' two colour
// stages on JC2's components, reading the develop's StageSettings.
// - The 4x3 matrix ("4x3" matrix, kind 14) takes its twelve coefficients
//   m0..m11 from the settings' colour matrix at every Process (the fixed
//   neutral matrix for NEUTRAL 1). With the median off it is the older
//   matrix of the four VH planes; with the median on it works in a reduced
//   precision on quarter samples: planes 1 and 2 are 4 x ((q(M0) m0 >> 11) +
//   (q(M1) m2 >> 11)) and 4 x ((q(M0) m8 >> 11) + (q(M1) m10 >> 11)), q(v) =
//   v >> 2, and plane 0 sums the four VH terms q(P) m >> 9 with the rounding
//   steps of a fixed-point adder.
// - The chroma suppression ("Chroma Suppress", kind 13, three planes) takes
//   unity as 127 in its gain curve (1024 entries, from the eight-word row of
//   the ISO set: the older nine-word row without its first word), leaves the
//   low code's dark segment out, reads a tail start below 512 as 1023 and,
//   for a negative EXPOSURE, squeezes the curve toward lower luminance by
//   2^(EXPOSURE / 10). A column's luminance level is its own (no window):
//   with the offsets o of the chroma values (x 64, modulo 65536), a = (P0
//   smoothed - o0) / 64, h = H - oH, c = (P3 smoothed - o3) / 64, and L =
//   ((a + 2 (h / 64)) x 19 + 7 c) / 64 with the weighting switch on, else
//   (h / 64 + 2 c + a) / 4, clamped to 0..1023. Each difference takes the
//   level gain of its sign (128 = 1.0) times the curve's gain and comes out
//   on a multiple of 4; plane 2 is h, the offset-corrected low-pass
//   luminance, for the detail stages.
// Products the stages define as 32-bit wrap to 32 bits before they are
// shifted or divided.
#ifndef KV_IMG_JC2_COLOUR_STAGES_H
#define KV_IMG_JC2_COLOUR_STAGES_H

#include "JC2/jc2Component.h"
#include "JC2/jc2StageSettings.h"
#include "older/colorStages.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc2 {

using older::kChromaSuppressName;

class CMatrix4x3Comp : public CComponent {
public:
    CMatrix4x3Comp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                   const StageSettings &settings);

    // Needs the VH planes (kind 36) and the median (kind 16), the last of
    // each kind in the ten slots; MissingInput when one is not there.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

private:
    const StageSettings &settings_;
};

// One line of the matrix's median path from the median's planes m0 and m1
// and the VH planes p with the coefficients m. Every lane set gives the
// plain loop's values.
void quarterMatrixLine(const int32_t *m0, const int32_t *m1, const int32_t *const (&p)[4],
                       const int16_t (&m)[12], int32_t w, int32_t *luma, int32_t *cr, int32_t *cb,
                       KvLaneSet set);

// The chroma curve of JC2: unity 127, no dark segment, a tail start below
// 512 read as 1023.
constexpr older::ChromaCurveForm kJc2ChromaCurve = {127, false, 512};

// The fields of the eight-word chroma-suppress row: low code, high code,
// mid code, knee step, knee gain, knee base flag, tail start, tail slope.
older::ChromaSuppressFields chromaFieldsOf(const TableSlice<16> &row);

// One line of the chroma suppression: the VH planes 0 and 3, the
// horizontal low-pass and the matrix's two differences it reads, and the
// differences and luminance it writes.
using ChromaSuppressLine = older::ChromaSuppressRows;
// The luminance offsets (x 64), the weighting switch, the level gains by
// the differences' signs and the curve's gains (kTableSize entries).
struct ChromaSuppressConstants {
    int32_t o0, oH, o3;
    bool weighted;
    int32_t redUp, redOther, blueUp, blueOther;
    const int32_t *table;
};

// The suppression of one line of width w: the curve's gain at the level of
// the smoothed luminances, applied to each difference by its sign's level
// gain; the first and last columns take differences of 0. Every lane set
// gives the plain loop's values.
void chromaSuppressLine(const ChromaSuppressLine &l, int32_t w, const ChromaSuppressConstants &k,
                        KvLaneSet set);

// Every index in at[0..n) replaced by its table entry, one scalar load each:
// the colour stages' lanes gather a chunk's indexes first, as scalar loads
// beat a hardware gather or lane-by-lane inserts.
void tableEntriesInPlace(const int32_t *table, int32_t *at, int32_t n);

class CChromaSuppressComp : public CComponent {
public:
    static constexpr int32_t kTableSize = older::ChromaGainCurve::kSize;

    CChromaSuppressComp(const char *name, int32_t width, int32_t height,
                        const StageSettings &settings);
    ~CChromaSuppressComp() override;

    // EXPOSURE in tenths of a stop: BadArgument outside -20..20; for 0 or
    // more nothing changes; below 0 the curve will be compressed by the
    // factor 2^(e / 10) (a 32-bit float).
    [[nodiscard]] Status SetExposure(int32_t e);
    float exposureFactor() const { return exposure_; }

    // Builds the gain curve on the first call (BadArgument for a code
    // without a meaning, NoMemory when its block cannot be had; either is
    // answered again to every later call), then needs the low-passed green
    // (kind 3), the matrix (kind 14) and the VH planes (kind 36) in the
    // first three slots (MissingInput otherwise).
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The gain curve, 127 = 1.0; null until it has been built.
    const int32_t *gainTable() const { return table_; }

protected:
    // The block of the gain curve (kTableSize entries); null when memory
    // runs out.
    virtual int32_t *allocateTable();

private:
    [[nodiscard]] Status BuildGainTable();

    const StageSettings &settings_;
    float exposure_ = 0;
    int32_t *table_ = nullptr;
    Status buildStatus_; // a failed build, answered again without retrying
};

} // namespace kv::img::jc2

#endif
