/*
 * Reads three calibration tables and five scalars from one packed block, then answers lookups in
 * them. Load has to fill a ColorTables before any getter is useful, and the getters leave it
 * unchanged. The CClrAlgorResult setters shift the 1-based colour space to the tables' 0-based one
 * and keep each answer in their own arrays. Matrix and tone rows are interpolated by temperature,
 * while style entries are picked by category.
 */
#include "core/colorTables.h"

#include "support/fixedWidth.h"

namespace kv::img::core {

namespace {

// 780 + 300 + 700 bytes make the 1780; the scalars lie behind the block and are not part of the
// sum.
static_assert(sizeof(ColorTables::matrix) + sizeof(ColorTables::tone) +
                      sizeof(ColorTables::style) ==
                  kColorTableBytes,
              "matrix, tone and style tables fill the colour table block");

int32_t clampIndex(int32_t v, int32_t count) { return kvClamp(v, 0, count - 1); }

} // namespace

ColorTables ColorTables::Load(ByteView packed) {
    ColorTables t{};
    uint32_t at = kColorTablesAt;
    // The position moves on even where bytes are missing, so each later field keeps its offset.
    // Reads must follow the packed order exactly.
    const auto next = [&]() {
        const auto v = static_cast<int16_t>(kvParseSigned16(packed.u16(at).value_or(0)));
        at += 2;
        return v;
    };
    for (auto &space : t.matrix)
        for (auto &level : space)
            for (MatrixPoint &p : level) {
                p.temperature = next();
                for (int16_t &v : p.values) v = next();
            }
    for (auto &space : t.tone)
        for (auto &level : space)
            for (TonePoint &p : level) {
                p.temperature = next();
                for (int16_t &v : p.values) v = next();
            }
    for (auto &space : t.style)
        for (auto &level : space)
            for (auto &entry : level)
                for (int16_t &v : entry) v = next();
    // The 890 values read so far have brought the position to 3050 + 1780 = 4830, which is
    // kColorScalarsAt.
    for (int16_t &s : t.scalars) s = next();
    return t;
}

void ColorTables::GetMatrix(int32_t k, int32_t level, int32_t colorSpace, int16_t out[12]) const {
    interpolateRow(matrix[clampIndex(colorSpace, kColorSpaces)][clampIndex(level + 2, kLevels)], k,
                   12, out);
}

void ColorTables::GetTone(int32_t k, int32_t level, int32_t colorSpace, int16_t out[4]) const {
    int16_t t[4];
    interpolateRow(tone[clampIndex(colorSpace, kColorSpaces)][clampIndex(level + 2, kLevels)], k, 4,
                   t);
    // t2 and t3 relative to the reference row (colour space 0, level 0,
    // middle point), moved onto their targets, in 16-bit arithmetic.
    const TonePoint &reference = tone[0][2][1];
    out[0] = t[0];
    out[1] = t[1];
    // With t2 = 120, a reference of 100 and a target of 50, the result is 70; the reference row
    // itself lands exactly on its target.
    out[2] = static_cast<int16_t>(kvWrap16(int32_t{t[2]} - reference.values[2] + scalars[0]));
    out[3] = static_cast<int16_t>(kvWrap16(int32_t{t[3]} - reference.values[3] + scalars[1]));
}

Status ColorTables::GetStyle(int32_t category, int32_t level, int32_t colorSpace,
                             int16_t out[7]) const {
    const int16_t reference = style[0][2][0][0];
    // Leaves before anything is written, which also keeps the division below from dividing by
    // zero.
    if (reference == 0) return kNoReferenceStyle;
    const int16_t *entry = style[clampIndex(colorSpace, kColorSpaces)]
                                [clampIndex(level + 2, kLevels)][clampIndex(category, kCategories)];
    for (int j = 0; j < 7; ++j) out[j] = entry[j];
    // Two 16-bit factors cannot overflow the 32-bit product. An entry of 60 with S2 = 200 and a
    // reference of 40 gives 300, stored as 255; only the upper end is capped.
    const auto s0 = static_cast<int16_t>(kvWrap16(int32_t{entry[0]} * scalars[2] / reference));
    out[0] = s0 > 255 ? int16_t{255} : s0;
    return {};
}

Status CClrAlgorResult::SetMatrix(const ColorTables &t, int32_t k, int32_t level,
                                  int32_t colorSpace) {
    // A colour space of 0 becomes -1 here, which the lookup clamps to the first table.
    t.GetMatrix(k, level, colorSpace - 1, matrix);
    return {};
}

Status CClrAlgorResult::SetTone(const ColorTables &t, int32_t k, int32_t level,
                                int32_t colorSpace) {
    t.GetTone(k, level, colorSpace - 1, tone);
    return {};
}

Status CClrAlgorResult::SetStyle(const ColorTables &t, int32_t category, int32_t level,
                                 int32_t colorSpace) {
    return t.GetStyle(category, level, colorSpace - 1, style);
}

} // namespace kv::img::core
