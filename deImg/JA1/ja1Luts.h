// The nine lookup tables of a JA1 develop, built once before the first row
// from the develop-parameter copies and the stage coefficients: the
// luminance and RGB tone curves, the saturation curve, the four edge
// curves, the sharpening's luminance gain curve and the chroma-suppression
// curve.
//
// Integer curves are computed on 32-bit registers (a product wraps before
// it is divided, shifts are arithmetic). The saturation, edge, gain and
// chroma curves are computed in floating point in the order their
// definitions give, without contraction (the kit builds with
// -ffp-contract=off and no fast-math), in double precision except the
// chroma curve's single-precision lines; every real value is clamped as it
// is truncated to an integer. Every entry keeps the low 16 bits of its
// value; the table's type says how the kernels read it.
#ifndef KV_IMG_JA1_JA1_LUTS_H
#define KV_IMG_JA1_JA1_LUTS_H

#include "JA1/ja1DevParams.h"
#include "records/engineStatus.h"

#include <array>
#include <cstdint>

namespace kv::img::ja1 {

constexpr uint32_t kCurveSize = 8192;
constexpr uint32_t kRgbCurveSize = 8704; // indexed by value + 512
constexpr uint32_t kShortCurveSize = 1024;

using LumaToneCurve = std::array<uint16_t, kCurveSize>;
using RgbToneCurve = std::array<int16_t, kRgbCurveSize>;
using SaturationCurve = std::array<int16_t, kCurveSize>;
using EdgeCurveTable = std::array<uint16_t, kCurveSize>;
using ShortCurve = std::array<uint16_t, kShortCurveSize>;

struct LookupTables {
    LumaToneCurve lumaTone;
    RgbToneCurve rgbTone;
    SaturationCurve saturation;
    std::array<EdgeCurveTable, 4> edge; // by EdgeCurve
    ShortCurve lumaGain;
    ShortCurve chroma;
};

// The luminance tone curve of the 64-byte record at a byte offset of the
// main table: six segments of {level, linear, quadratic, shift code, quarter
// flag} between the knots 4 a0, 1008, 1920, 3312 and 4 a1; clamped to
// 0..8191.
void BuildLumaToneCurve(const DevelopTables &tables, uint32_t record, LumaToneCurve *out);
// The RGB tone curve of the 90-byte record: seven segments with a fine flag
// that halves the quadratic's divisor, below and above 0.
void BuildRgbToneCurve(const DevelopTables &tables, uint32_t record, RgbToneCurve *out);
// The saturation curve of the 10-byte record {b, p, q, k, d}: a plateau of
// 8 b, a line of slope -p / 512 through (32 k, d) and one of slope -q / 512
// after it. 0, or 0x20140000 for p = 0 (the plateau's end is undefined).
Status BuildSaturationCurve(const DevelopTables &tables, uint32_t record, SaturationCurve *out);
// An edge curve: 0 up to its start, then three lines of the slopes of codes
// c, b and a; negative values are 0.
void BuildEdgeCurve(const EdgeCurveRecord &record, EdgeCurveTable *out);
// The luminance gain curve: a rise, a plateau of 16 a, a fall to its end,
// then 0.
void BuildLumaGainCurve(const LumaGainRecord &record, ShortCurve *out);
// The chroma-suppression curve (1024 = 1.0) of the five-field record of the
// stage coefficients or, when the chroma-curve table asks for it, of the
// ten-field record.
void BuildChromaCurve(const DevelopTables &tables, const StageCoefficients &c, ShortCurve *out);

// All nine: 0, or 0x20140000 when the saturation curve is refused.
Status BuildLookupTables(const DevelopTables &tables, const StageCoefficients &c,
                         LookupTables *out);

} // namespace kv::img::ja1

#endif
