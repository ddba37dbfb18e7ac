// The tone tables of the JB1 engine: the natural cubic spline through a
// tone curve's points, computed in single precision, and the gamma ramp
// (with exponent 1.0 the linear table of a neutral develop).
#ifndef KV_IMG_JB1_TONE_TABLES_H
#define KV_IMG_JB1_TONE_TABLES_H

#include "records/engineStatus.h"

#include <array>
#include <cstdint>

namespace kv::img::jb1 {

struct CurvePoint {
    int32_t x = 0;
    int32_t y = 0;
};

// A tone curve: four points and its end point. The curve always starts at
// (0, 0).
using CurvePoints = std::array<CurvePoint, 5>;

// table[i] for i = 0 .. count - 1: the natural cubic spline (second
// derivative 0 at both ends) through (0, 0) and the five points, evaluated
// in single precision at i, limited to 0 .. limit - 1 and truncated.
// Answers BadValue when the six knots' x do not strictly increase (a knot
// interval of no width has no spline), when count is not positive or when
// limit lies outside 1 .. 65536; the table is then left as it was.
[[nodiscard]] Status SplineTable(uint16_t *table, const CurvePoints &points, int32_t count,
                                 int32_t limit);

// table[0 .. count]: a ramp from 0 to `maximum` at the white point, where
// index i receives the largest level v' whose start index
// trunc((v' / maximum)^exponent x whitePoint + 0.5) is at most i; the
// entries from the white point on hold `maximum`. With exponent 1.0 this is
// the linear table: 0 at index 0, round(i x maximum / whitePoint) between,
// `maximum` from the white point on. Answers BadValue for a negative count
// or a maximum outside 0 .. 65535 (the table is not touched).
[[nodiscard]] Status GammaTable(uint16_t *table, int32_t count, int32_t whitePoint, int32_t maximum,
                                double exponent);

} // namespace kv::img::jb1

#endif
