/*
 * Unpacks the colour tables from the packed record word by word, then answers lookups on them. A
 * lookup passes through up to two layers: the result object turns the record's colour space into
 * an index and keeps what comes back, while the tables hold the indices in range and leave the
 * interpolation to the core. Loading has to come first, since lookups read just the loaded copy
 * and not the record.
 */
#include "jd/colorTables.h"

#include "support/fixedWidth.h"

namespace kv::img::jd {

namespace {

// The sum is 780 + 300 + 560 + 24 = 1664 bytes. Style is counted from its dimensions, as Load
// fills kCategories entries per level whatever room the core's array has.
static_assert(sizeof(core::ColorTables::matrix) + sizeof(core::ColorTables::tone) +
                      core::kColorSpaces * core::kLevels * kCategories * 7 * 2 +
                      sizeof(ColorTables::tempValues) ==
                  kColorTableBytes,
              "matrix, tone, style and temperature-value tables fill the table block");

// Where each stored style word comes from in the record's entry.
constexpr int kStyleSource[7] = {0, 4, 3, 1, 2, 5, 6};

// Indices held to the tables before the core's lookups see them.
int32_t levelOf(int32_t level) { return kvClamp(level, -2, 2); }
int32_t spaceOf(int32_t colorSpace) { return kvClamp(colorSpace, 0, core::kColorSpaces - 1); }
// The develop record's colour space 1 or 2 as a table index.
int32_t spaceOfRecord(int32_t colorSpace) {
    // Widened before the subtraction so that the smallest 32-bit value cannot overflow. 1 gives 0
    // and 2 gives 1; 0 falls to 0 and 3 to 1.
    return kvClamp(int64_t{colorSpace} - 1, 0, core::kColorSpaces - 1);
}

} // namespace

ColorTables ColorTables::Load(ByteView packed, const ColorTablePlaces &places) {
    ColorTables t{};
    // Makes a reader with its own position, which moves two bytes per call even when the word is
    // missing, so later words keep their places.
    const auto reader = [&](uint32_t at) {
        return [packed, at]() mutable {
            const auto v = static_cast<int16_t>(kvParseSigned16(packed.u16(at).value_or(0)));
            at += 2;
            return v;
        };
    };
    // One reader serves all four tables, so the order of the loops below is the record's layout;
    // moving a loop or skipping a word would shift everything after it.
    auto next = reader(places.tables);
    for (auto &space : t.shared.matrix)
        for (auto &level : space)
            for (core::ColorTables::MatrixPoint &p : level) {
                p.temperature = next();
                for (int16_t &v : p.values) v = next();
            }
    for (auto &space : t.shared.tone)
        for (auto &level : space)
            for (core::ColorTables::TonePoint &p : level) {
                p.temperature = next();
                for (int16_t &v : p.values) v = next();
            }
    for (auto &space : t.shared.style)
        for (auto &level : space)
            for (int category = 0; category < kCategories; ++category) {
                // All seven words are read before any is stored, because the stored order differs:
                // position 1 takes word 4 and position 3 takes word 1.
                int16_t words[7];
                for (int16_t &w : words) w = next();
                for (int j = 0; j < 7; ++j) level[category][j] = words[kStyleSource[j]];
            }
    for (TempValuesPoint &p : t.tempValues) {
        p.temperature = next();
        for (int16_t &v : p.values) v = next();
    }
    // The scalars have a place of their own, so they need a second reader.
    auto scalar = reader(places.scalars);
    for (int16_t &s : t.shared.scalars) s = scalar();
    return t;
}

// Level 5 is looked up as 2 and colour space -1 as 0; the temperature goes to the core as given.
void ColorTables::GetMatrix(int32_t k, int32_t level, int32_t colorSpace, int16_t out[12]) const {
    shared.GetMatrix(k, levelOf(level), spaceOf(colorSpace), out);
}

void ColorTables::GetTone(int32_t k, int32_t level, int32_t colorSpace, int16_t out[4]) const {
    shared.GetTone(k, levelOf(level), spaceOf(colorSpace), out);
}

Status ColorTables::GetStyle(int32_t category, int32_t level, int32_t colorSpace,
                             int16_t out[7]) const {
    return shared.GetStyle(kvClamp(category, 0, kCategories - 1), levelOf(level),
                           spaceOf(colorSpace), out);
}

// These values depend on temperature alone, with no level or colour space, and the status is 0 for
// every input.
Status ColorTables::GetTempValues(int32_t k, int16_t out[3]) const {
    core::interpolateRow(tempValues, k, 3, out);
    return {};
}

Status CClrAlgorResult::SetMatrix(const ColorTables &t, int32_t k, int32_t level,
                                  int32_t colorSpace) {
    t.GetMatrix(k, level, spaceOfRecord(colorSpace), matrix);
    return {};
}

Status CClrAlgorResult::SetTone(const ColorTables &t, int32_t k, int32_t level,
                                int32_t colorSpace) {
    t.GetTone(k, level, spaceOfRecord(colorSpace), tone);
    return {};
}

// When the lookup answers 1, `style` keeps what it held: zeros in a new object, the previous entry
// in one used before.
Status CClrAlgorResult::SetStyle(const ColorTables &t, int32_t category, int32_t level,
                                 int32_t colorSpace) {
    return t.GetStyle(category, level, spaceOfRecord(colorSpace), style);
}

Status CClrAlgorResult::SetTempValues(const ColorTables &t, int32_t k) {
    return t.GetTempValues(k, tempValues);
}

} // namespace kv::img::jd
