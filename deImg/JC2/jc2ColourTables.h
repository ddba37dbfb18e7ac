// The JC2 engine's colour lookups: four tables keyed by colour temperature
// (colour matrix, tone values, temperature values) or by ISO set and level
// (style entries), which every develop loads from the camera's
// engine-parameter record 0x10C2, and the lookups that give a develop its
// matrix, tone values, style entry and temperature values.
//
// Record 0x10C2 holds 441 signed 16-bit values from its byte 2 on (in host
// order as the property block keeps it; the camera writes it
// little-endian, which is the host's order on the kit's platforms): the
// leading word, the version word (16), the scalars K0..K6, 18 matrix rows
// of nine values, 18 tone rows of five, 24 style rows of seven and three
// temperature-value rows of four. A matrix row {a0..a8} stands for the
// thirteen values {a0, a1, -a1, -a2, a2, a3, a4, a5, a6, a7, -a7, -a8, a8}:
// its temperature a0 and the twelve matrix values.
//
// The tables are a value owned by the develop that loads them: nothing of
// one develop's tables reaches the next.
#ifndef KV_IMG_JC2_COLOUR_TABLES_H
#define KV_IMG_JC2_COLOUR_TABLES_H

#include "JC2/jc2DevParams.h"

#include <array>

namespace kv::img::jc2 {

// The scalars of record 0x10C2 in record order.
enum ClrScalar : uint32_t {
    kLeadingWord = 0, // carried, not used
    kVersionWord = 1, // must be 16
    kToneOffset0 = 2, // K0: offsets the third tone value
    kToneOffset1 = 3, // K1: offsets the fourth
    kK2 = 4,
    kK3 = 5,
    kStyleScale = 6, // K4: scales the style entry's first value
    kK5 = 7,
    kK6 = 8,
    kClrScalarCount = 9,
};

constexpr uint32_t kTempRows = 18;  // matrix and tone: sets -2..3, three rows each
constexpr uint32_t kStyleRows = 24; // ISO set of four (0..3) x level (-2..3)
constexpr uint32_t kTempValueRows = 3;

template <size_t N> using ClrRow = std::array<int16_t, N>;

struct ColourTables {
    std::array<int16_t, kClrScalarCount> scalars{};
    std::array<ClrRow<13>, kTempRows> matrix{};         // temperature, m0..m11
    std::array<ClrRow<5>, kTempRows> tone{};            // temperature, p1..p4
    std::array<ClrRow<7>, kStyleRows> style{};          // e0..e6
    std::array<ClrRow<4>, kTempValueRows> tempValues{}; // temperature, three values
};

// Loads the tables from the block's record 0x10C2; 1 (StageSetting) when
// its version word is not 16.
Status LoadEngineParamRecord(const RawPropertyBlock &block, ColourTables &tables);

// The built-in style rows for MATRIX_LEVEL -2..2, used in the second colour
// space for a MATRIX_LEVEL other than 0.
extern const std::array<ClrRow<7>, 5> kClrStylePresetTable;

// The matrix of set s (-2..3) at a temperature (three points of rising
// temperature, interpolated between).
Status ClrAlgorGetMatrix(const ColourTables &tables, int32_t temperature, int32_t set,
                         ClrRow<12> &out);
// The tone values t0..t3 of set s at a temperature: p1, p2, and p3 and p4
// shifted by K0 and K1 against the middle row of set 0, as 16-bit values.
Status ClrAlgorGetTone(const ColourTables &tables, int32_t temperature, int32_t set,
                       ClrRow<4> &out);
// The style entry of ISO set a (0..3) and level b (-2..3): e0 scaled by K4
// over e0 of row 8 and limited to 255. StageSetting (1) when that divisor
// is 0, and nothing is divided.
Status ClrAlgorGetStyle(const ColourTables &tables, int32_t a, int32_t b, ClrRow<7> &out);
// The three temperature values at a temperature.
Status ClrAlgorGetTempValues(const ColourTables &tables, int32_t temperature, ClrRow<3> &out);

// The lookups' results of one develop.
struct CClrAlgorResult {
    ClrRow<12> matrix{};
    ClrRow<4> tone{}; // t0..t3
    ClrRow<3> tempValues{};
    ClrRow<7> style{}; // e0..e6

    // Set 3 in the second colour space, else MATRIX_LEVEL.
    Status SetMatrix(const ColourTables &t, int32_t temperature, int32_t matrixLevel,
                     int32_t colourSpace);
    // TONE_LEVEL's set; the colour space takes no part.
    Status SetTone(const ColourTables &t, int32_t temperature, int32_t toneLevel,
                   int32_t colourSpace);
    // First colour space: the style row of MATRIX_LEVEL; second: level 3's
    // for MATRIX_LEVEL 0, else the built-in row of MATRIX_LEVEL.
    Status SetStyle(const ColourTables &t, int32_t iso4, int32_t matrixLevel, int32_t colourSpace);
    Status SetTempValues(const ColourTables &t, int32_t temperature);
};

} // namespace kv::img::jc2

#endif
