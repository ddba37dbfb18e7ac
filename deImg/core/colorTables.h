// The colour matrix, tone values and style entry of a develop: three small
// tables of the packed colour data, loaded once per develop, answer lookups
// by interpolating between three calibration temperatures of a row.
#ifndef KV_IMG_CORE_COLOR_TABLES_H
#define KV_IMG_CORE_COLOR_TABLES_H

#include "records/engineStatus.h"
#include "records/lerpByDistance.h"
#include "support/byteView.h"
#include "support/fixedWidth.h"

#include <cstdint>

namespace kv::img::core {

constexpr int kColorSpaces = 2, kLevels = 5, kPoints = 3, kCategories = 5;

// The values of a row of three points (each a temperature and its values,
// in rising temperature) at temperature K: below the first point its
// values, between two points from the first at or below K the two weighed
// by their distances (16-bit results), otherwise the last point's values.
template <class Point>
void interpolateRow(const Point (&row)[kPoints], int32_t k, int n, int16_t *out) {
    const Point *from = nullptr, *to = nullptr;
    if (k < row[0].temperature) {
        from = &row[0];
    } else {
        for (int i = 0; i < kPoints - 1 && to == nullptr; ++i)
            if (k >= row[i].temperature && k < row[i + 1].temperature) {
                from = &row[i];
                to = &row[i + 1];
            }
        if (to == nullptr) from = &row[kPoints - 1];
    }
    for (int j = 0; j < n; ++j)
        out[j] =
            to == nullptr
                ? from->values[j]
                : static_cast<int16_t>(kvWrap16(lerpByDistance(
                      from->values[j], to->values[j], to->temperature - k, k - from->temperature)));
}

// Where the tables lie in the packed colour data.
constexpr uint32_t kColorTablesAt = 3050;
constexpr uint32_t kColorTableBytes = 1780;
constexpr uint32_t kColorScalarsAt = kColorTablesAt + kColorTableBytes; // five i16

// Status of a style lookup whose reference style value is 0.
constexpr Status kNoReferenceStyle = Status::passOn(1);

// The tables of one develop, indexed by colour space 0..1 and level -2..2
// (rows 0..4); each row's three points in rising temperature.
struct ColorTables {
    struct MatrixPoint {
        int16_t temperature;
        int16_t values[12];
    };
    struct TonePoint {
        int16_t temperature;
        int16_t values[4];
    };
    MatrixPoint matrix[kColorSpaces][kLevels][kPoints];
    TonePoint tone[kColorSpaces][kLevels][kPoints];
    int16_t style[kColorSpaces][kLevels][kCategories][7];
    // S0 and S1: targets of tone values t2 and t3; S2: numerator of the style
    // scaling; S3 and S4 unused.
    int16_t scalars[5];

    // From the packed colour data (little-endian); bytes it lacks read as 0.
    static ColorTables Load(ByteView packed);

    // Lookups: `level` -2..2 and `colorSpace` 0..1, each clamped to its table.
    void GetMatrix(int32_t temperature, int32_t level, int32_t colorSpace, int16_t out[12]) const;
    void GetTone(int32_t temperature, int32_t level, int32_t colorSpace, int16_t out[4]) const;
    // 0, or 1 (nothing written) when the reference style value is 0.
    Status GetStyle(int32_t category, int32_t level, int32_t colorSpace, int16_t out[7]) const;
};

// What the white-balance calculation asks of the tables, with the colour
// space as the develop record gives it (1 or 2).
struct CClrAlgorResult {
    int16_t matrix[12] = {};
    int16_t tone[4] = {};
    int16_t style[7] = {};

    Status SetMatrix(const ColorTables &t, int32_t temperature, int32_t level, int32_t colorSpace);
    Status SetTone(const ColorTables &t, int32_t temperature, int32_t level, int32_t colorSpace);
    Status SetStyle(const ColorTables &t, int32_t category, int32_t level, int32_t colorSpace);
};

} // namespace kv::img::core

#endif
