// A JB1 develop's settings: the parameter set (tone curves), the sharpening
// levels, the white-balance request and gains, the two colour matrices and
// the exposure, taken from three layers in turn (the settings at capture,
// the camera's user settings when the maker note says they apply, the
// host's record when it is valid), each overriding the one before.
//
// Every row index comes from the file or the host and is checked against
// its block: a preset of 0 or past the preset rows falls back to preset 1,
// a parameter-set row past the rows falls back to set 1; a block too small
// for a row the develop needs (and for its fallback) is 96. Words of a
// block beyond its size count as 0.
#ifndef KV_IMG_JB1_DEVELOP_SETTINGS_H
#define KV_IMG_JB1_DEVELOP_SETTINGS_H

#include "JB1/makerNoteSet.h"
#include "deImg.h"
#include "records/engineStatus.h"

#include <array>
#include <cstdint>

namespace kv::img::jb1 {

// A 3 x 3 matrix, row-major.
using Matrix3 = std::array<int16_t, 9>;

// Four tone-curve points {x, y} in 16-bit units.
using CurvePoints4 = std::array<uint16_t, 8>;

// The colour part of the settings, laid out as a colour-block row: the
// white-balance gains (512 = 1.0), matrix1 (11-bit signed, 128 = 1.0), the
// three colour gains applied after it (512 = 1.0) and matrix2 (13-bit
// signed, 512 = 1.0).
struct Jb1ColourPart {
    int16_t gainR = 0, gainG = 0, gainB = 0;
    Matrix3 matrix1{};
    std::array<int16_t, 3> colourGain{}; // A, B, C
    Matrix3 matrix2{};
};
static_assert(sizeof(Jb1ColourPart) == 48, "a colour-block row");

struct JB1DevelopSettings {
    int16_t neutralTone = 0;    // 1: linear tone, no chroma filters, no sharpening
    CurvePoints4 masterCurve{}; // the red curve of the looked-up parameter set
    int16_t sharpLevel = 0;     // 0..5, 0 switches sharpening off
    int16_t mixLevel = 0;       // 1..5: the mix of the two sharpening kernels
    int16_t wideV = 0, narrowV = 0, wideH = 0, narrowH = 0;
    int16_t sharpGain = 0;
    int16_t chromaFilter = 0; // 1: the false-colour suppression runs
    int16_t storedGains = 0;  // 1: the host passes stored gains
    int16_t wbMode = 0;
    int16_t clickGiven = 0, clickX = 0, clickY = 0;
    Jb1ColourPart colour;
    int16_t colourTemp = 0; // kelvin, white-balance mode 9
    int32_t tempShift = 0;  // inverse-temperature shift in units of 500
    // Three curves R, G, B of four points, then 48 bytes no stage reads.
    std::array<uint16_t, 48> curves{};
    int16_t exposure = 0; // tenths of a stop, -20..20
};

// The default curve points output kind 100 returns: the three curves of the
// parameter set.
using CurvePointsBlock = std::array<uint16_t, 24>;

// Fills the settings (which the caller clears) and the default curve
// points. `scaled`: a develop at a scale below full size (the sharpening
// gain is halved). 0, or 96 for a block too small for a row it needs.
[[nodiscard]] Status SelectJB1DevelopSettings(const JB1MakerNoteSet &set,
                                              const EngineDevParamsJB1 &params,
                                              JB1DevelopSettings &settings,
                                              CurvePointsBlock &curvePoints, bool scaled);

// The parameter set for the speed code a and exposure code n (255: none,
// the fallback value f decides) from a lookup table {u16 count, then rows
// {aMin, nMax, nMin, set}}: the last matching row's set, 1 for none, for a
// set above 12 and for a missing table. Rows the block does not hold are
// not looked at.
int32_t LookupJB1ParameterSet(uint32_t a, uint32_t n, int32_t f, const MakerNoteBlock &table);

// The speed code a moved by the file's step b, modulo 256, then kept to
// 80..104.
uint32_t AdjustJB1SpeedCode(uint32_t a, uint32_t b);

// matrix1 (11-bit entries) and matrix2 (13-bit entries) corrected by the
// colour block's matrices C1 and C2 (512 = 1.0): C x P, each row brought
// back to its unit sum through the diagonal, the entries masked to their
// width. The 11-bit form divides each product and sums on a 16-bit
// register, the 13-bit form divides the sum.
Matrix3 CorrectJB1Matrix11(const Matrix3 &p, const Matrix3 &c);
Matrix3 CorrectJB1Matrix13(const Matrix3 &p, const Matrix3 &c);

} // namespace kv::img::jb1

#endif
