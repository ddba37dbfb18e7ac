// The row kernels of the JA1 develop core: each reads one or more rows of
// 16-bit samples (a row of n samples, or the rows of a ring listed oldest
// first) and writes one row. They are tight loops over a row without calls
// through pointers and without allocation; the develop core chains them.
//
// Rows are stored as u16 samples. A kernel named ...Signed reads its
// samples as two's-complement i16, one named ...Unsigned (or one whose rows
// only hold unsigned values) as u16; the two readings differ for samples
// above 32767. A value written to a row keeps its low 16 bits. All
// arithmetic is on 32-bit registers: a product or sum wraps to 32 bits
// before it is divided, divisions truncate toward zero and right shifts
// are arithmetic.
//
// The kernels that take a KvLaneSet run in the vector lanes of that set
// (support/laneKernels.h), the plain loop at KvLaneSet::Plain; every set
// gives the same values. Where a kernel's lanes hold its values exactly only
// for some of its constants (taps, limits or divisors within what 16-bit
// lanes take), the set it is handed comes from the ...Lanes function beside
// it, asked once for the constants: the set itself, or Plain where they do
// not fit. Rows that lie over one another are a matter of the call, which
// the kernel checks itself.
//
// CFA colour indices: 0 G1, 1 R, 2 B, 3 G2; even rows hold R on even and G1
// on odd columns, odd rows G2 on even and B on odd columns.
#ifndef KV_IMG_JA1_JA1_ROW_KERNELS_H
#define KV_IMG_JA1_JA1_ROW_KERNELS_H

#include "JA1/ja1Luts.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"

#include <array>
#include <cstdint>

namespace kv::img::ja1 {

using Sample = uint16_t;

// Whether a value lies within signed 16 bits, as the lanes that multiply
// 16-bit samples by 16-bit taps or hold values in 16-bit lanes need it.
inline bool FitsSixteenBits(int64_t v) { return v >= -32768 && v <= 32767; }
// The set a filter's lanes run at for its taps: `set` where every tap lies
// within signed 16 bits, else Plain.
template <size_t N> KvLaneSet TapLanes(KvLaneSet set, const std::array<int32_t, N> &taps) {
    for (const int32_t t : taps)
        if (!FitsSixteenBits(t)) return KvLaneSet::Plain;
    return set;
}

enum CfaColour : int32_t { kG1 = 0, kR = 1, kB = 2, kG2 = 3 };

// The CFA colour index of a row and column parity.
constexpr int32_t CfaIndex(int32_t rowParity, int32_t columnParity) {
    return (rowParity & 1) == 0 ? ((columnParity & 1) == 0 ? kR : kG1)
                                : ((columnParity & 1) == 0 ? kG2 : kB);
}

// ---- Row arithmetic ----

// v - level[c] where v exceeds the level of its colour, else 0.
void BlackRow(Sample *row, int32_t n, int32_t rowParity, const std::array<int32_t, 4> &level);
// The gain step of one sample: ((v x gain) >> 9) + 256 on unsigned 32-bit
// values, kept to its low 16 bits. The wrap is the step's own: a bright
// sample under a gain above about 8160 (a large gain after the gain key's
// scaling or the doubling at sensitivity 288) comes out small rather than
// clamped, as the engine has always developed it.
constexpr Sample GainStep(Sample v, uint32_t gain) {
    return Sample((((uint32_t{v} * gain) >> 9) + 256u) & 0xFFFFu);
}
// GainStep with gain[c] of each sample's colour.
void GainRow(Sample *row, int32_t n, int32_t rowParity, const std::array<int32_t, 4> &gain);
// v x k, or v / k (a divisor of 0 leaves the row unchanged).
void ScaleUpUnsigned(Sample *row, int32_t n, int32_t k);
void ScaleDownUnsigned(Sample *row, int32_t n, int32_t k);
void ScaleDownSigned(Sample *row, int32_t n, int32_t k);
// clamp(v - offset, lo, hi), clamp(v, lo, hi) and a := clamp(a + b, lo, hi)
// (b may be a itself). Their lanes work on 16-bit lanes: ClampLanes and
// OffsetClampLanes answer the set for limits lo <= hi within 16 bits (and
// lo + offset, hi + offset within 16 bits).
KvLaneSet ClampLanes(KvLaneSet set, int32_t lo, int32_t hi);
KvLaneSet OffsetClampLanes(KvLaneSet set, int32_t offset, int32_t lo, int32_t hi);
void OffsetClampSigned(Sample *row, int32_t n, int32_t offset, int32_t lo, int32_t hi,
                       KvLaneSet set);
void ClampSigned(Sample *row, int32_t n, int32_t lo, int32_t hi, KvLaneSet set);
void AddClampSigned(Sample *a, const Sample *b, int32_t n, int32_t lo, int32_t hi, KvLaneSet set);
// sign(v) x curve[|v|], the index limited to the curve (8191).
void OddCurveSigned(Sample *row, int32_t n, const EdgeCurveTable &curve, KvLaneSet set);
// curve[min(v, 8191)].
void LumaToneUnsigned(Sample *row, int32_t n, const LumaToneCurve &curve);
// curve[512 + clamp(v, -512, 8191)].
void RgbToneSigned(Sample *row, int32_t n, const RgbToneCurve &curve);
void CopyRow(Sample *out, const Sample *in, int32_t n);

// ---- Demosaic ----

// Keeps the samples of one CFA colour, clearing the others: in place, or
// from one row into another.
void ColourMaskRow(Sample *row, int32_t n, int32_t rowParity, int32_t colour);
void ColourMaskRow(const Sample *in, Sample *out, int32_t n, int32_t rowParity, int32_t colour);
// The bilinear interpolation of a masked colour plane from the rows above
// (a), at (b) and below (c) the centre: the 3 x 3 kernel 1 2 1 / 2 4 2 /
// 1 2 1 >> 2 inside, (a + c) >> 1 at both ends.
void BilinearRowUnsigned(const Sample *a, const Sample *b, const Sample *c, int32_t n, Sample *out,
                         KvLaneSet set);

// The directional green of five mosaic rows (rows[2] the centre, of the
// given parity) with strength k1 and shift k2: the green row and the
// direction row. A negative centre index copies the centre row and clears
// the direction. 0, or 0x20140000 (nothing written) for k1 = 0 or k2
// outside 11..33, whose shifts or division would be undefined.
Status DirectionalGreenRow(const Sample *const rows[5], int32_t centreIndex, int32_t rowParity,
                           int32_t n, int32_t k1, int32_t k2, Sample *green, Sample *direction);
// The luminance of the directional mode from three green rows (green[1]
// the centre) and the three mosaic rows of the same image rows (mosaic[1]
// the centre, of the given parity). A negative centre index copies the
// centre mosaic row.
void LumaReconstructRow(const Sample *const green[3], const Sample *const mosaic[3],
                        int32_t centreIndex, int32_t rowParity, int32_t n, Sample *out);
// Exchanges G1 and G2 where swap2 is set or the signed direction exceeds
// the threshold, when either switch is set.
void GreenSwapRow(Sample *g1, Sample *g2, const Sample *direction, int32_t n, bool swap1,
                  bool swap2, int32_t threshold);

// ---- Filters along a row ----

// [1 2 1] >> 2 at 1..n-4; positions 0 and n-1 copy the input, n-3 and n-2
// are not written.
void Smooth121Unsigned(const Sample *in, int32_t n, Sample *out);
// The luminance 7-tap, / 32, at 3..n-5; the other positions are not written.
void LumaHorizontal7Unsigned(const Sample *in, int32_t n, const std::array<int32_t, 7> &taps,
                             Sample *out, KvLaneSet set);
// The 1 2 2 2 1 level filter: ((sum / 8) kept to a signed 16-bit value) / 8
// at 2..n-3, v >> 3 at the two ends on each side (in AVX2 lanes only: the
// SSE2 set runs the plain loop).
void Level5Unsigned(const Sample *in, int32_t n, Sample *out, KvLaneSet set);
// The sharpening 5-tap, / 32 (2 v when its first two taps are 0), at
// 2..n-3; the two end samples on each side copy the input. TapLanes.
void Sharpen5Signed(const Sample *in, int32_t n, const std::array<int32_t, 5> &taps, Sample *out,
                    KvLaneSet set);
// The detail 7-tap, / 2^type, at 3..n-5; the others are not written.
// TapLanes.
void Detail7Signed(const Sample *in, int32_t n, const std::array<int32_t, 7> &taps, int32_t type,
                   Sample *out, KvLaneSet set);
// The symmetric 9-tap, / divisor, samples beyond the row reading its end
// samples. Positions 0 .. 9 floor((n - 1) / 9) - 1 are filtered, the tail
// copies the input; a row shorter than 10 is copied whole. Its lanes take
// taps k0..k4 (taps[4..8]) within 16 bits and a divisor other than 0 and -1.
KvLaneSet Symmetric9Lanes(KvLaneSet set, const std::array<int32_t, 9> &taps, int32_t divisor);
void Symmetric9Signed(const Sample *in, int32_t n, const std::array<int32_t, 9> &taps,
                      int32_t divisor, Sample *out, KvLaneSet set);
// After the edge row's 9-tap: -32768 becomes -32767, then the first and
// last four samples become 0.
void EdgeRowFixup(Sample *row, int32_t n);
// The fine 11-tap, >> shift, at 5..n-7; the others are not written.
// TapLanes.
void Fine11Signed(const Sample *in, int32_t n, const std::array<int32_t, 11> &taps, int32_t shift,
                  Sample *out, KvLaneSet set);

// The divisor 2^type of types 0 to 5; 1 for any other type.
constexpr int32_t PowerOfType(int32_t type) { return type >= 0 && type <= 5 ? 1 << type : 1; }

// ---- Filters across the rows of a ring (rows listed oldest first) ----

// The luminance 7-tap over 7 rows, / 32, unclamped. TapLanes.
void LumaVertical7Unsigned(const Sample *const rows[7], int32_t n,
                           const std::array<int32_t, 7> &taps, Sample *out, KvLaneSet set);
// Over the 7 middle rows of 9: k0 (r1 + r7) + k1 (r2 + r6) + k2 (r3 + r5)
// + k3 r4, / 2^type, clamped to a signed 16-bit value. TapLanes.
void SharpenVerticalUnsigned(const Sample *const rows[9], int32_t n,
                             const std::array<int32_t, 4> &taps, int32_t type, Sample *out,
                             KvLaneSet set);
// The detail 7-tap over r1..r7 of 9, / 2^type, clamped likewise. TapLanes.
void DetailVerticalUnsigned(const Sample *const rows[9], int32_t n,
                            const std::array<int32_t, 7> &taps, int32_t type, Sample *out,
                            KvLaneSet set);
// The edge filter over the 7 middle rows of 9 (the 5 middle ones when k0 is
// 0), / 256; taps k0..k3 of the symmetric row, which its lanes take within
// 16 bits.
KvLaneSet EdgeVerticalLanes(KvLaneSet set, const std::array<int32_t, 7> &taps);
void EdgeVerticalSigned(const Sample *const rows[9], int32_t n, const std::array<int32_t, 7> &taps,
                        Sample *out, KvLaneSet set);
// The chroma filter over 9 rows (the 5 middle ones when k0 and k1 are 0),
// divided by the sum of its nine taps; its lanes take taps k0..k4 within 16
// bits and a sum other than 0 and -1.
KvLaneSet ChromaVertical9Lanes(KvLaneSet set, const std::array<int32_t, 9> &taps);
void ChromaVertical9Signed(const Sample *const rows[9], int32_t n,
                           const std::array<int32_t, 9> &taps, Sample *out, KvLaneSet set);

// ---- Colour ----

// The colour matrix m0..m11 over unsigned R, G1, B, G2: N, P and O, each
// (sum >> 10) limited to -32767..32767. TapLanes.
void ColourMatrixRow(const Sample *r, const Sample *g1, const Sample *b, const Sample *g2,
                     int32_t n, const std::array<int32_t, 12> &m, Sample *outN, Sample *outO,
                     Sample *outP, KvLaneSet set);
// Chroma suppression of two signed colour-difference rows by the curve at
// the local maximum of the 10-bit luminance row within the radius (values
// of 300 or more spread; a negative radius spreads nothing). work is
// scratch of 2 n samples.
void ChromaSuppressionRow(Sample *c1, Sample *c2, const Sample *y, int32_t n, int32_t radius,
                          const ShortCurve &curve, int32_t gain1, int32_t gain2, Sample *work,
                          KvLaneSet set);

// One position's colour values between the develop's colour steps.
struct Rgb {
    int32_t r, g, b;
};
struct CrCb {
    int32_t cr, cb;
};
// R = X1 + X3, B = X2 + X3, G = (604 X3 - 307 X1 - 113 X2) / 604.
inline Rgb DifferencesToRgb(int32_t x1, int32_t x2, int32_t x3) {
    return {kvWrap32(int64_t{x1} + x3), kvWrapDiv32(604 * int64_t{x3} - 307 * x1 - 113 * x2, 604),
            kvWrap32(int64_t{x2} + x3)};
}
// Cr = (512 R - 429 G - 83 B) / 1024, Cb = (512 B - 340 G - 172 R) / 1024,
// each clamped to -4095..4095.
inline CrCb RgbToCrCb(const Rgb &c) {
    return {kvClamp(kvWrapDiv32(512 * int64_t{c.r} - 429 * int64_t{c.g} - 83 * int64_t{c.b}, 1024),
                    -4095, 4095),
            kvClamp(kvWrapDiv32(512 * int64_t{c.b} - 340 * int64_t{c.g} - 172 * int64_t{c.r}, 1024),
                    -4095, 4095)};
}
// |Cr| and |Cb| scaled by curve[max(|Cr|, |Cb|)] / 1024 (the index limited
// to the curve), signs kept, clamped to a signed 16-bit value.
inline CrCb Saturate(CrCb c, const SaturationCurve &curve) {
    const int64_t ar = c.cr < 0 ? -int64_t{c.cr} : c.cr, ab = c.cb < 0 ? -int64_t{c.cb} : c.cb;
    const int64_t m = ar > ab ? ar : ab;
    const int32_t s = curve[size_t(m < int64_t{kCurveSize} ? m : kCurveSize - 1)];
    const int32_t r = kvWrapDiv32(ar * s, 1024), b = kvWrapDiv32(ab * s, 1024);
    return {kvClamp(c.cr < 0 ? -int64_t{r} : r, -32768, 32767),
            kvClamp(c.cb < 0 ? -int64_t{b} : b, -32768, 32767)};
}
// Cr + (Cb < 0 ? 8 (h3 + h1) : 8 h3) Cb / 1024, Cb + (Cr < 0 ? 8 (h0 + h2)
// : 8 h2) Cr / 1024, both from the values before the step.
inline CrCb HueStep(CrCb c, const std::array<int32_t, 4> &h) {
    const int64_t kr = c.cb < 0 ? 8 * (int64_t{h[3]} + h[1]) : 8 * int64_t{h[3]};
    const int64_t kb = c.cr < 0 ? 8 * (int64_t{h[0]} + h[2]) : 8 * int64_t{h[2]};
    return {kvWrap32(c.cr + int64_t{kvWrapDiv32(kr * c.cb, 1024)}),
            kvWrap32(c.cb + int64_t{kvWrapDiv32(kb * c.cr, 1024)})};
}
// (a max(Cr - 32 t, 0) + 1024 Y + b max(Cb - 32 t, 0)) / 1024, and 0 when
// that quotient has bit 21 set.
inline int32_t CorrectLuma(int32_t y, CrCb c, int32_t gainA, int32_t gainB, int32_t threshold) {
    const int64_t t = 32 * int64_t{threshold};
    const int64_t dr = c.cr - t > 0 ? c.cr - t : 0, db = c.cb - t > 0 ? c.cb - t : 0;
    const int32_t v = kvWrapDiv32(gainA * dr + 1024 * int64_t{y} + gainB * db, 1024);
    return (uint32_t(v) & (1u << 21)) != 0 ? 0 : v;
}
// Cr x gCr / 1024 and Cb x gCb / 1024, clamped to a signed 16-bit value.
inline CrCb AxisGains(CrCb c, int32_t gainCb, int32_t gainCr) {
    return {kvClamp(kvWrapDiv32(int64_t{c.cr} * gainCr, 1024), -32768, 32767),
            kvClamp(kvWrapDiv32(int64_t{c.cb} * gainCb, 1024), -32768, 32767)};
}
// R = (1024 Y + 1436 Cr) / 1024, G = (1024 Y - 352 Cb - 731 Cr) / 1024,
// B = (1024 Y + 1814 Cb - Cr) / 1024, each clamped to 0..8191.
inline Rgb YCrCbToRgb(int32_t y, CrCb c) {
    const int64_t y10 = 1024 * int64_t{y};
    return {kvClamp(kvWrapDiv32(y10 + 1436 * int64_t{c.cr}, 1024), 0, 8191),
            kvClamp(kvWrapDiv32(y10 - 352 * int64_t{c.cb} - 731 * int64_t{c.cr}, 1024), 0, 8191),
            kvClamp(kvWrapDiv32(y10 + 1814 * int64_t{c.cb} - c.cr, 1024), 0, 8191)};
}

// What the final colour step reads.
struct ColourFinish {
    bool neutral = false;
    std::array<int32_t, 3> rgbOffset{};
    std::array<int32_t, 4> hue{};
    int32_t correctionA = 0;
    int32_t correctionB = 0;
    int32_t correctionThreshold = 0;
    int32_t gainCb = 1024;
    int32_t gainCr = 1024;
    const RgbToneCurve *rgbTone = nullptr;
    const SaturationCurve *saturation = nullptr;
    const LumaToneCurve *lumaTone = nullptr;
};
// The final colour step: R, G, B of the colour rows X1, X2, X3 (signed),
// offset and clamped to -512..8191 and toned, turned into Cr and Cb,
// saturated and hue-shifted, the luminance Y (unsigned, limited to
// 0..8191) toned and corrected, the axis gains applied, and R, G, B of Y,
// Cr, Cb clamped to 0..8191. With neutral set only the offsets, clamps and
// conversions act. The tables must be set unless neutral is. Its lanes form
// the offsets' subtraction and the threshold's comparison in 32 bits, exact
// for offsets within +-2^30 and a threshold within +-2^25 (any threshold
// when neutral), which FinishLanes asks.
KvLaneSet FinishLanes(KvLaneSet set, const ColourFinish &f);
void FinishColourRow(const Sample *x1, const Sample *x2, const Sample *x3, const Sample *y,
                     int32_t n, const ColourFinish &f, Sample *r, Sample *g, Sample *b,
                     KvLaneSet set);

// The sharpening weight of a signed edge row by the luminance gain curve at
// the 10-bit luminance row, negative results scaled by undershoot / 1024,
// clamped to a signed 16-bit value; all 0 when the weight is off.
void SharpeningWeightRow(Sample *edge, const Sample *y, int32_t n, const ShortCurve &curve,
                         int32_t undershoot, bool on);

// ---- Output ----

// width R G B triples from column left: v x 8 + 7 as little-endian 16-bit
// values (6 bytes a pixel), or v >> 5 as bytes (3 bytes a pixel; its lanes,
// byte shuffles, run in the AVX2 set: the SSE2 set runs the plain loop).
// false, writing nothing, when the columns do not lie inside the row of n.
bool PackRgb16(const Sample *r, const Sample *g, const Sample *b, int32_t n, int32_t left,
               int32_t width, uint8_t *out);
bool PackRgb8(const Sample *r, const Sample *g, const Sample *b, int32_t n, int32_t left,
              int32_t width, uint8_t *out, KvLaneSet set);

} // namespace kv::img::ja1

#endif
