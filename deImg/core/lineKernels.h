#ifndef KV_DEIMG_CORE_LINE_KERNELS_H
#define KV_DEIMG_CORE_LINE_KERNELS_H

// The hot per-line loops of the stages, over whole lines in vector lanes.
// Every kernel has a plain form (the stages' arithmetic as written, on 64-bit
// sums wrapped to 32 bits) and lane forms that give the same values (SSE2 on
// every x86-64 processor, AVX2 where the processor has it), run through
// kv::lanes::run (support/laneKernels.h). Each takes the lane set of the
// develop, which its stage reads from the develop's context, or
// KvLaneSet::Plain for the plain form alone. The tests compare each lane form
// with the plain one.

#include "core/apcCurve.h"
#include "core/weightRamp.h"
#include "support/cpuFeatures.h"

#include <cstdint>

namespace kv::img::core::kernels {

// How a weighted sum is brought down by 2^shift.
enum class Rounding { Floor, TowardZero };

// out[x] = (w0 l0[x] + ... + w6 l6[x]) wrapped to 32 bits, then shifted
// right (Floor) or divided with truncation (TowardZero) by 2^shift, over
// x0..x1. Lines of zero weight are not read and may be null.
struct SevenWeights {
    int32_t w[7];
    Rounding rounding;
    uint32_t shift; // 0..30
};
void weighLines(const int32_t *const lines[7], const SevenWeights &weights, int32_t *out,
                int32_t x0, int32_t x1, KvLaneSet lanes);

// The aperture curve: per column the signed input held to -65536..65535,
// its magnitude less (the curve's coring factor, an int16, times the
// luminance) / 8 indexing the curve's
// 65536-entry table, the entry given the input's sign. Source and
// destination may be one line. The lanes work out the entries from the
// curve's pieces, of which the table must be made.
void apcCurve(const ApcCurveTable &curve, const int32_t *source, int32_t *destination,
              const int32_t *luminance, int32_t x0, int32_t x1, KvLaneSet lanes);

// The colour system's seven-tap low-pass over x0..x1, reading three columns
// either side: with c(i) = ((in[i-1] >> 2) + (in[i+1] >> 2) + 1) >> 1, the
// kernel 6, 16, 26, 32, 26, 16, 6 of 128 on the samples divided by 4, held
// to -2048..2047, times 4.
void sevenTapLowPass(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, KvLaneSet lanes);

// The colour system's per-column steps, in place on its three lines (luma
// or R, then the red-side and blue-side differences or G and B). The lane
// forms take a line whose samples lie where 32-bit lanes give the plain
// form's 64-bit values (every line the colour system makes itself); any
// other line is worked by the plain form.

// YCC to RGB less the offsets: R = Y + Cr, B = Y + Cb, G from the luma and
// a mix of both, each held to -2048..2047 on the samples divided by 4, times 4.
struct RgbOffsets {
    int16_t r, g, b;
};
void yccToRgb(int32_t *y, int32_t *cr, int32_t *cb, int32_t x0, int32_t x1,
              const RgbOffsets &offsets, KvLaneSet lanes);

// RGB to the colour differences (red side into line 1, blue side into line
// 2, each held to -512..511 and times 32) with the blue side's gain k / 8;
// line 0 is left as it is.
void rgbToColorDiff(int32_t *r, int32_t *g, int32_t *b, int32_t x0, int32_t x1, int32_t k,
                    KvLaneSet lanes);

// The chroma limit: both differences' bits 5..14 scaled by a gain that
// falls with the larger magnitude, held to -128..127 and times 32. The
// fields are the develop's values already held to their widths.
struct ChromaLimit {
    int32_t most, base, slopeLow, slopeHigh, knee, knee2, rise;
};
void limitChroma(int32_t *cr, int32_t *cb, int32_t x0, int32_t x1, const ChromaLimit &limit,
                 KvLaneSet lanes);

// The hue turn: each difference (divided by 32) moves by the other times its
// factor / 64, the factor raised by its own term where the other is negative;
// halved with rounding, times 32, wrapped to 32 bits.
struct HueTurn {
    int16_t crToCb, cbToCr, crToCbNeg, cbToCrNeg;
};
void adjustHue(int32_t *cr, int32_t *cb, int32_t x0, int32_t x1, const HueTurn &turn,
               KvLaneSet lanes);

// The V-APC blend in place on line `first`: with f the second signal
// (`second`, or times (secondGain & 31) / 32 unless bit 5 is set), their sum
// and their difference (or its complement where the direction d is not
// negative) on 16-bit registers, the difference weighted by the table entry
// of |d| (32 past 255) unless the full switch is on; half their sum, held to
// -16384..16383.
void vApcBlend(const int32_t *direction, int32_t *first, const int32_t *second, int32_t x0,
               int32_t x1, const RampWeights &weights, int32_t secondGain, int32_t blendMode,
               KvLaneSet lanes);

// The YMain luminance over x0..x1: luma plus the detail (when there is
// one) wrapped to 32 bits, held to 0..65535.
void yMainLine(const int32_t *luma, const int32_t *detail, int32_t *out, int32_t x0, int32_t x1,
               KvLaneSet lanes);

// An output row's bytes from its samples: each sample's low byte, or with
// `twoBytes` its low two bytes, low byte first.
void sampleBytes(const int32_t *samples, uint8_t *row, int32_t count, bool twoBytes,
                 KvLaneSet lanes);

// The H-APC band over j0..j1 reading three columns either side:
// in[j - 3] - 4 in[j - 2] - in[j - 1] + 8 in[j] - in[j + 1] - 4 in[j + 2] +
// in[j + 3], wrapped to 32 bits, shifted right (floored) by 4.
void hApcBand(const int32_t *in, int32_t *out, int32_t j0, int32_t j1, KvLaneSet lanes);

// The R-APC blend in place on `first` over x0..x1: 8 centre - (8 - blend)
// first - blend second, wrapped to 32 bits, shifted right (floored) by 3.
void rApcBlend(int32_t *first, const int32_t *second, const int32_t *centre, int32_t x0, int32_t x1,
               int32_t blend, KvLaneSet lanes);

// The aperture gain: the five aperture terms' sum held to -4096..4095 into
// `sum`, and that sum times the gain table entry (positive or negative
// table by its sign, `entries` entries each) of the luminance level,
// divided by 4, into `gained`. The level is the five-tap mean 1, 2, 2, 2, 1
// of eight of the luminance inside x0..x1 and the luminance itself at its
// two first and two last columns.
struct ApcGainTables {
    // The positive sums' table, the negative sums' right behind it, so that
    // the sign moves the index instead of choosing a table.
    const uint16_t *gains;
    int32_t entries;
};
void apcGain(const int32_t *const terms[5], const int32_t *luminance, int32_t *sum, int32_t *gained,
             int32_t x0, int32_t x1, const ApcGainTables &tables, KvLaneSet lanes);

// The 8-bit luminance mix of the columns inside a line: R, B and G (a
// quarter of it unless `greenWhole`) less their offsets and halved; into
// `index` 19 (R + 2 G) + 7 B, each divided by 8, divided by 64 and held to
// 0..1023; into `luma` the curve's entries (8192 of them) of R, G and B
// held to 0..8191, each times its weight with its 6 low bits cleared, summed
// with 128 and its 8 low bits cleared, or with `neutral` the weighted sum of
// the held R, G and B divided by 32; wrapped to 32 bits.
struct LumaMix {
    int16_t offR, offG, offB, wR, wG, wB;
    const uint16_t *curve;
    bool greenWhole, neutral;
};
void mixLuma8(const int32_t *red, const int32_t *green, const int32_t *blue, int32_t *luma,
              int32_t *index, int32_t x0, int32_t x1, const LumaMix &mix, KvLaneSet lanes);

// The 4 x 3 matrix (rows Cr, Y, Cb of four weights: R, G1, B, G2) over the
// planes R, G1, B, G2: each row's products summed on 32 bits, shifted
// right by 11, into y, cr and cb.
void matrixPlanes(const int32_t *const planes[4], int32_t *y, int32_t *cr, int32_t *cb, int32_t x0,
                  int32_t x1, const int16_t matrix[12], KvLaneSet lanes);

// The 8-bit node's matrix with the median switch on: with p(k, v) the
// weight k times v / 4 (floored), shifted right by 9, Y from the planes
// R, G1, B, G2 (the R, B and G1 terms made even, the G2 and B pair and the
// whole sum with two low bits cleared), Cr and Cb from the median planes
// red and blue (in[4], in[5]), each term with two low bits cleared; the
// blue terms take the rows' B weights on the reduced path and their G2
// weights otherwise. All on 32-bit registers.
void matrixMedian8(const int32_t *const in[6], int32_t *y, int32_t *cr, int32_t *cb, int32_t x0,
                   int32_t x1, const int16_t matrix[12], bool reduced, KvLaneSet lanes);

// The chroma suppression of a full-size develop's columns inside a line,
// with its gain from tables. Per column: the planes R and B smoothed 1, 2, 1
// and the luminance, less their offsets and divided by 64 (floored, on
// 32-bit registers); the level (R + Y + 2 B) / 4 held to the table and the
// difference Y - R; the gain the smaller of the level's and the
// difference's table entries; each colour difference times its sign's
// factor and the gain / 128, scaled (`sixteen`: c g / 64 halved with
// rounding; else (c / 4) g / 32 rounded to a multiple of 4 from its even
// part); the luminance with 6 low bits cleared less its offset, 8 low bits
// cleared. Works from x0 while the difference lies in -reach..reach - 1
// and answers the first column it did not work (x1 + 1 at the end).
struct ChromaRow {
    const int32_t *red, *blue, *luma; // red and blue read one column either side
    const int32_t *c1, *c2;
    int32_t *out0, *out1, *out2;
    int32_t offset[3];
    const uint8_t *levelHalf; // `entries` entries
    const uint8_t *diffHalf;  // 2 reach entries, difference d at d + reach
    int32_t entries, reach;
    int32_t pos1, neg1, pos2, neg2;
    bool sixteen;
};
int32_t chromaFullRow(const ChromaRow &row, int32_t x0, int32_t x1, KvLaneSet lanes);

// The 8-bit luminance compensation: the luminance / 8 less, for Cb above
// its threshold and Cr above its own, the excess times 256 times the gain
// of the luminance's level (y / 256 held to the `entries`-entry tables),
// wrapped to 32 bits and divided by 1024 (truncated); at least 0.
struct YCompTables {
    const int16_t *cbGain, *crGain;
    int32_t entries;
    int32_t cbThreshold, crThreshold; // 0..2^21
};
void yComp8(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t *out, int32_t x0,
            int32_t x1, const YCompTables &tables, KvLaneSet lanes);

// The 8-bit output without tone curves: Y, Cr and Cb divided by 32, R, G
// and B as 256 Y + 358 Cr, 256 Y - 182 Cr - 88 Cb and 256 Y + 454 Cb plus
// 128 on a 32-bit register, divided by 256 (floored) and held to 0..255,
// three values a column into rgb.
void yccToRgb8(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t *rgb, int32_t x0,
               int32_t x1, KvLaneSet lanes);

// The A-filter body: the size of the direction difference d (wrapped to 32
// bits), scaled down by the level of the luminance low-pass lv unless
// `unscaled`, picks a weight k of the 256-entry table (32 past it); the
// vertical low-pass 4 v for a negative d, else the horizontal 8 a, less the
// 2-D low-pass h, times k / 32 (truncated), on 32-bit registers.
struct AFilterLines {
    const int32_t *d, *lv, *v, *a, *h;
    int32_t *out;
};
void aFilterBody(const AFilterLines &lines, int32_t x0, int32_t x1, const RampWeights &weights,
                 bool unscaled, KvLaneSet lanes);

// The BC-APC band's size over j0..j1: |(2 p[j] - p[j - 2] - p[j + 2]) / 2|,
// the sum on a 32-bit register and the division truncated.
void bcBandSize(const int32_t *p, int32_t *q, int32_t j0, int32_t j1, KvLaneSet lanes);

// The BC-APC gate over j0..j1: the activity a[j - 1] + a[j] + a[j + 1] +
// a[j + 2] divided by 4 against the luminance gain g (8 times the table
// entry of luma / 64 held to the table): where it passes g times the
// factor / 8 and the index is at most the limit, g times the reduced gain
// / 8, else g; products and sums on 32-bit registers.
struct BcGate {
    const int16_t *lumTable;
    int32_t entries, lumLimit, activityFactor, reducedGain;
};
void bcApcGate(const int32_t *activity, const int32_t *luma, int32_t *out, int32_t j0, int32_t j1,
               const BcGate &gate, KvLaneSet lanes);

// The 8-bit tone map in place: each sample / 4 (floored) plus 2048, held to
// the table's `entries` entries, indexes the table; the entry times 32.
void toneMap8(int32_t *line, int32_t x0, int32_t x1, const int32_t *table, int32_t entries,
              KvLaneSet lanes);

// A horizontal low-pass of `taps` (odd, up to 9) weights over x0..x1:
// sum of w[j] in[x - taps / 2 + j] wrapped to 32 bits, divided by the
// divisor (truncated; not 0).
// Its lanes take only a divisor that is a positive power of two: a stage
// decides that once for its kernel and hands KvLaneSet::Plain for any other.
constexpr bool horizontalTapsLanesTake(int32_t divisor) {
    return divisor > 0 && (divisor & (divisor - 1)) == 0;
}
void horizontalTaps(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, const int32_t *weights,
                    int32_t taps, int32_t divisor, KvLaneSet lanes);

// The green low-pass of a symmetric 5-tap kernel over x0..x1, reading two
// columns either side: at the columns an even count from x0
// (`neighbourEven`, else an odd count) the neighbour form (in(x - 1) +
// in(x + 1)) k1, at the others the centre form (in(x - 2) + in(x + 2)) k0 +
// k2 in(x); wrapped to 32 bits and shifted right (floored) by `shift`.
struct GreenTaps {
    int32_t k0, k1, k2;
    uint32_t shift; // held to 31
};
void greenTaps(const int32_t *in, int32_t *out, int32_t x0, int32_t x1, bool neighbourEven,
               const GreenTaps &taps, KvLaneSet lanes);

// The A-filter's mix into the luminance: with g = h / 4 and t = a / 4
// (floored) and a gain code c giving t whole (bit 3) or t (c & 7) / 8
// (floored), m = g + the added gain's t; `doubled` 2 m held to 0..65535,
// times 2; `lowered` m less the subtracted gain's t, held to
// -65536..65535, times 4; on 32-bit registers.
void mixAFilter(const int32_t *h, const int32_t *a, int32_t *lowered, int32_t *doubled, int32_t x0,
                int32_t x1, uint32_t addedCode, uint32_t subtractedCode, KvLaneSet lanes);

// The VH node's four planes from the doubled own samples and the sums of
// the samples above and below (both read one column either side): at an
// even column the "even" planes take twice the value there and the "odd"
// planes the sum of the two neighbours, at an odd column the other way round.
struct VhPlanes {
    int32_t *ownEven, *ownOdd, *crossEven, *crossOdd;
};
void vhPlanes(const int32_t *own, const int32_t *cross, int32_t x0, int32_t x1,
              const VhPlanes &planes, KvLaneSet lanes);

// A horizontal five-tap filter over j0..j1 reading two columns either side:
// w0 in[j - 2] + ... + w4 in[j + 2] wrapped to 32 bits, shifted right
// (floored) by `shift` (0..31).
struct FiveTaps {
    int32_t w[5];
    uint32_t shift;
};
void fiveTaps(const int32_t *in, int32_t *out, int32_t j0, int32_t j1, const FiveTaps &taps,
              KvLaneSet lanes);

// The Median CrCb stage's 3 x 5 median, in two steps. sortColumns3 sorts
// each column x0..x1 of three lines once, into lows, middles and highs.
// median3x5 then gives over x0..x1 the 8th smallest of the 15 values of
// columns x - 2..x + 2: with a window's five columns sorted and each of its
// rows sorted, that is the middle one of seven (the two largest lows, the
// three middle middles and the two smallest highs; every other value has at
// least eight values on one side of it).
void sortColumns3(const int32_t *const lines[3], int32_t *lo, int32_t *md, int32_t *hi, int32_t x0,
                  int32_t x1, KvLaneSet lanes);
void median3x5(const int32_t *lo, const int32_t *md, const int32_t *hi, int32_t *out, int32_t x0,
               int32_t x1, KvLaneSet lanes);

} // namespace kv::img::core::kernels

#endif
