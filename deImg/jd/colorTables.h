// The JD engines' colour tables: the colour matrix, tone values, style entry
// and the three temperature values of a develop, loaded from the packed
// record once per develop into a per-develop object and looked up by
// interpolating between three calibration temperatures of a row. The
// matrix and tone rows and their lookups are the core's; the JD tables have
// four style categories, keep their style words in another order, and add a
// row of temperature values (the weights of red, green and blue in the
// luminance mix, in 1/256).
#ifndef KV_IMG_JD_COLOR_TABLES_H
#define KV_IMG_JD_COLOR_TABLES_H

#include "core/colorTables.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jd {

using core::Status;

constexpr int kCategories = 4;

// Where a packed record keeps the tables: the matrix rows (780 bytes), tone
// rows (300), style entries (560) and temperature values (24) one after
// the other from `tables`, and five i16 scalars at `scalars`.
struct ColorTablePlaces {
    uint32_t tables;
    uint32_t scalars;
};
constexpr uint32_t kColorTableBytes = 1664;

struct ColorTables {
    // The matrix and tone rows and the five scalars as the core keeps them;
    // the style entries in categories 0..3 of the core's, each as
    // s0..s6 = source words w0, w4, w3, w1, w2, w5, w6.
    core::ColorTables shared;
    struct TempValuesPoint {
        int16_t temperature;
        int16_t values[3];
    };
    TempValuesPoint tempValues[core::kPoints];

    // From the packed record (little-endian); bytes it lacks read as 0.
    static ColorTables Load(ByteView packed, const ColorTablePlaces &places);

    // The core's lookups: `level` -2..2, `colorSpace` 0..1 and `category`
    // 0..3, each held to its table.
    void GetMatrix(int32_t temperature, int32_t level, int32_t colorSpace, int16_t out[12]) const;
    void GetTone(int32_t temperature, int32_t level, int32_t colorSpace, int16_t out[4]) const;
    // 0, or 1 (nothing written) when the reference style value is 0.
    Status GetStyle(int32_t category, int32_t level, int32_t colorSpace, int16_t out[7]) const;
    // The three temperature values at a temperature: 0.
    Status GetTempValues(int32_t temperature, int16_t out[3]) const;
};

// What the white balance asks of the tables, with the colour space as the
// develop record gives it (1 or 2).
struct CClrAlgorResult {
    int16_t matrix[12] = {};
    int16_t tone[4] = {};
    int16_t tempValues[3] = {};
    int16_t style[7] = {};

    Status SetMatrix(const ColorTables &t, int32_t temperature, int32_t level, int32_t colorSpace);
    Status SetTone(const ColorTables &t, int32_t temperature, int32_t level, int32_t colorSpace);
    Status SetStyle(const ColorTables &t, int32_t category, int32_t level, int32_t colorSpace);
    Status SetTempValues(const ColorTables &t, int32_t temperature);
};

} // namespace kv::img::jd

#endif
