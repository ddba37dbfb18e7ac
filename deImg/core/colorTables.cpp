#include "core/colorTables.h"

#include "support/fixedWidth.h"

namespace kv::img::core {

namespace {

constexpr int64_t kLarge = 262144; // 0x40000

static_assert(sizeof(ColorTables::matrix) + sizeof(ColorTables::tone) +
                      sizeof(ColorTables::style) ==
                  kColorTableBytes,
              "matrix, tone and style tables fill the colour table block");

int32_t clampIndex(int32_t v, int32_t count) { return kvClamp(v, 0, count - 1); }

} // namespace

int32_t lerpByDistance(int32_t a, int32_t b, int32_t c, int32_t d) {
    // 32-bit arithmetic: every product and sum wraps before it is divided.
    int32_t near = c, far = d;
    if (kvWrap32(int64_t{c} + d) == 0) {
        near = far = 1;
    } else if (c > kLarge) {
        near = kvShiftRight(c, 2);
        far = kvShiftRight(d, 2);
        // Distances whose quarters add up to 0 count as equal.
        if (kvWrap32(int64_t{near} + far) == 0) near = far = 1;
    }
    const int32_t w = kvWrapDiv32(int64_t{near} * 4096, kvWrap32(int64_t{near} + far));
    const int32_t v = kvWrap32(4096 - int64_t{w});
    const auto term = [](int32_t x, int32_t weight) {
        return x >= kLarge ? kvWrap32(int64_t{x / 4096} * weight)
                           : kvWrapDiv32(int64_t{x} * weight, 4096);
    };
    if (a < kLarge && b < kLarge)
        return kvWrapDiv32(int64_t{kvWrap32(int64_t{a} * w)} + kvWrap32(int64_t{v} * b), 4096);
    return kvWrap32(int64_t{term(a, w)} + term(b, v));
}

ColorTables ColorTables::Load(ByteView packed) {
    ColorTables t{};
    uint32_t at = kColorTablesAt;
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
    out[2] = static_cast<int16_t>(kvWrap16(int32_t{t[2]} - reference.values[2] + scalars[0]));
    out[3] = static_cast<int16_t>(kvWrap16(int32_t{t[3]} - reference.values[3] + scalars[1]));
}

Status ColorTables::GetStyle(int32_t category, int32_t level, int32_t colorSpace,
                             int16_t out[7]) const {
    const int16_t reference = style[0][2][0][0];
    if (reference == 0) return kNoReferenceStyle;
    const int16_t *entry = style[clampIndex(colorSpace, kColorSpaces)]
                                [clampIndex(level + 2, kLevels)][clampIndex(category, kCategories)];
    for (int j = 0; j < 7; ++j) out[j] = entry[j];
    const auto s0 = static_cast<int16_t>(kvWrap16(int32_t{entry[0]} * scalars[2] / reference));
    out[0] = s0 > 255 ? int16_t{255} : s0;
    return {};
}

Status CClrAlgorResult::SetMatrix(const ColorTables &t, int32_t k, int32_t level,
                                  int32_t colorSpace) {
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
