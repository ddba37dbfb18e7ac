// The JA1 engine's code tables: every filter, gain and curve slope its
// develop parameters name by a code. Each table is literal data with one
// lookup; a filter code, colour-correction type or range, or threshold code
// that is not in its table has no entry (the lookup answers null or false
// and the develop is refused), while the curve-slope codes take their
// table's "other" value.
#ifndef KV_IMG_JA1_JA1_CODE_TABLES_H
#define KV_IMG_JA1_JA1_CODE_TABLES_H

#include "records/neutralMatrix.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv::img::ja1 {

// A filter of n taps named by a code, with the power of two it divides by
// (a shift type: 0 to 5; filters with a fixed divisor carry type 0).
template <std::size_t n> struct CodedTaps {
    int32_t code;
    std::array<int32_t, n> taps;
    int32_t type;
};

// The filters by code. The vertical filters of the sharpening, detail and
// edge branches have a set for the directional mode and one for the plain
// mode.
const CodedTaps<7> *LumaHorizontalTaps(int32_t code);    // / 32
const CodedTaps<7> *LumaVerticalTaps(int32_t code);      // / 32
const CodedTaps<9> *ChromaHorizontalTaps(int32_t code);  // / 128
const CodedTaps<9> *ChromaVerticalTaps(int32_t code);    // / the sum of the nine taps
const CodedTaps<5> *SharpenHorizontalTaps(int32_t code); // / 32
// k0..k3 of the symmetric row k0 k1 k2 k3 k2 k1 k0, / 2^type.
const CodedTaps<4> *SharpenVerticalTaps(int32_t code, bool directional);
const CodedTaps<7> *DetailHorizontalTaps(int32_t code); // / 2^type
const CodedTaps<7> *DetailVerticalTaps(int32_t code, bool directional);
const CodedTaps<7> *EdgeVerticalTaps(int32_t code, bool directional); // / 256
// / 2^type; the directional mode divides by one power of two more.
const CodedTaps<9> *EdgeHorizontalTaps(int32_t code);

// The level filter of the sharpening luminance and the fine filter.
constexpr std::array<int32_t, 5> kLevelTaps{1, 2, 2, 2, 1};
constexpr std::array<int32_t, 11> kFineTaps{0, 1, -6, 17, -30, 36, -30, 17, -6, 1, 0};
constexpr int32_t kFineShiftPlain = 3;
constexpr int32_t kFineShiftDirectional = 4;

// The undershoot factor (1024 = 1.0) of an undershoot code pair; pairs
// outside the table act as 1024 (neutral).
int32_t UndershootFactor(int32_t first, int32_t second);

// The colour-correction gain of a (type, range) pair; false outside the
// table (types and ranges 0 to 3).
bool ColourCorrectionGain(int32_t type, int32_t range, int32_t *gain);
// The colour-correction threshold of a code (0, 1, 2, 3 give 0, 1, 2, 4);
// false for any other code.
bool ColourCorrectionThreshold(int32_t code, int32_t *threshold);

// The white-balance gain factor (1024 = 1.0) of a gain key: the table's
// keys descend from 96 to 0 in steps of 16.
struct GainKey {
    int32_t key;
    int32_t factor;
};
constexpr std::array<GainKey, 7> kGainKeys{
    {{96, 1024}, {80, 1024}, {64, 1046}, {48, 1059}, {32, 1167}, {16, 1346}, {0, 1813}}};

// The colour matrix of a NEUTRAL develop (records/neutralMatrix.h) as the
// develop's 32-bit coefficients.
constexpr std::array<int32_t, 12> kNeutralMatrix = [] {
    std::array<int32_t, 12> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = core::kNeutralMatrix[i];
    return m;
}();

// The slope of an edge-curve code; codes outside the table (3 included)
// give 0.
double EdgeCurveSlope(int32_t code);

// The chroma-suppression curve's slope sets. A rising code gives a slope
// and a start value; codes above 3 act as code 0 (the constant 1024). The
// gentle and steep codes give falling slopes; codes outside their lists act
// as slope 0 (the constant 1024).
struct RisingSlope {
    float slope;
    float start;
};
RisingSlope ChromaRisingSlope(int32_t code);
float ChromaGentleSlope(int32_t code);
float ChromaSteepSlope(int32_t code);

// The luminance gain curve's codes: rise slope (0, 2, 1 for codes 0, 2, 3,
// else 4), fall slope (-1, -0.5, -0.25 for codes 1, 2, 3, else 0) and end
// (1024, 800, 832, ..., 992 for codes 0 to 7, else 1024).
int32_t LumaGainRise(int32_t code);
double LumaGainFall(int32_t code);
int32_t LumaGainEnd(int32_t code);

} // namespace kv::img::ja1

#endif
