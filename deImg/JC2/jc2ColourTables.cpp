/*
 * Decodes the camera's engine-parameter record into ColourTables, then answers lookups on them by
 * temperature, set and level. LoadEngineParamRecord walks a compile-time list of items with one
 * running byte position, so the list's order is the record's layout. The ClrAlgorGet functions
 * only read the loaded tables: three of them share one three-point interpolation, while the style
 * lookup picks a single row and scales it. CClrAlgorResult chooses the set or level for the colour
 * space and keeps the answers. Loading has to succeed before any lookup is meaningful.
 */
#include "JC2/jc2ColourTables.h"

#include "older/lerpByDistance.h"
#include "support/fixedWidth.h"

namespace kv::img::jc2 {

namespace {

constexpr int16_t kVersion = 16;
constexpr int32_t kStyleLimit = 255;
constexpr uint32_t kStyleDivisorRow = 8;  // ISO set 0 at level 0
// Set 0 starts at row 3 x (0 + 2) = 6, so its middle row is 7.
constexpr uint32_t kToneReferenceRow = 7; // the middle row of set 0

// The record's items in order: the kind of each and the entry of its kind
// it fills.
enum DescriptorKind : uint8_t {
    kEnd = 0,
    kScalar = 1,       // one value
    kMatrixRow = 2,    // nine values, expanded to thirteen
    kToneRow = 3,      // five values
    kStyleRow = 4,     // seven values
    kTempValueRow = 5, // four values
};
struct EngineParamDescriptor {
    uint8_t kind;
    uint8_t target;
};
constexpr uint32_t kDescriptors = kClrScalarCount + 2 * kTempRows + kStyleRows + kTempValueRows;

// The record's items are read purely by position, so the runs must stay in record order; swapping
// two would shift every value read after them. The target restarts at 0 for each kind, since it
// indexes that kind's own table.
constexpr std::array<EngineParamDescriptor, kDescriptors + 1> makeDescriptors() {
    std::array<EngineParamDescriptor, kDescriptors + 1> list{};
    const struct {
        uint8_t kind;
        uint32_t count;
    } runs[] = {{kScalar, kClrScalarCount},
                {kMatrixRow, kTempRows},
                {kToneRow, kTempRows},
                {kStyleRow, kStyleRows},
                {kTempValueRow, kTempValueRows}};
    uint32_t i = 0;
    for (const auto &run : runs)
        for (uint32_t k = 0; k < run.count; ++k) list[i++] = {run.kind, uint8_t(k)};
    list[i] = {kEnd, 0};
    return list;
}
constexpr auto kDescriptorList = makeDescriptors();
static_assert(kDescriptors == 72, "72 items and the end");
static_assert(2 + 2 * (kClrScalarCount + 9 * kTempRows + 5 * kTempRows + 7 * kStyleRows +
                       4 * kTempValueRows) ==
                  884,
              "the items fill record 0x10C2 from its byte 2");

// The interpolation over a set's three points of rising temperature (value
// 0 of each row): the first point's values below it, the third's at or
// above it, LerpByDistance between the two points around it otherwise.
template <size_t N>
void interpolateThree(const ClrRow<N> *rows, int32_t temperature, ClrRow<N - 1> &out) {
    auto copy = [&](const ClrRow<N> &row) {
        for (size_t i = 1; i < N; ++i) out[i - 1] = row[i];
    };
    // Value 0 is the temperature and is dropped, so value i of a row lands at i - 1 of the result.
    // At 4000 between rows at 3000 and 5500, toNext is 1500 and fromThis 1000.
    auto lerp = [&](const ClrRow<N> &from, const ClrRow<N> &to) {
        const int32_t toNext = to[0] - temperature, fromThis = temperature - from[0];
        for (size_t i = 1; i < N; ++i)
            out[i - 1] = int16_t(kvWrap16(older::LerpByDistance(from[i], to[i], toNext, fromThis)));
    };
    // A temperature equal to a point belongs to the interval above it. Each interpolated case has
    // from <= temperature < to, so the two distances add up to more than 0 even if the record
    // repeats a temperature.
    if (temperature < rows[0][0])
        copy(rows[0]);
    else if (temperature < rows[1][0])
        lerp(rows[0], rows[1]);
    else if (temperature < rows[2][0])
        lerp(rows[1], rows[2]);
    else
        copy(rows[2]);
}

// The first of a set's three rows (sets -2..3).
uint32_t firstRowOf(int32_t set) { return 3 * uint32_t(set + 2); }

// Has to be checked before firstRowOf, whose unsigned result would be huge for a set below -2. The
// accepted sets cover rows 0 to 17.
bool isTemperatureSet(int32_t set) { return set >= -2 && set <= 3; }

} // namespace

const std::array<ClrRow<7>, 5> kClrStylePresetTable = {{
    {130, 115, 112, 6, 6, 190, 3},
    {145, 118, 115, 8, 7, 180, 6},
    {160, 120, 115, 9, 8, 170, 10},
    {185, 122, 120, 12, 9, 160, 13},
    {205, 127, 125, 15, 10, 150, 13},
}};

// The version is the second item, so a wrong one stops the load with only the first two scalars
// written and the rows untouched.
Status LoadEngineParamRecord(const RawPropertyBlock &block, ColourTables &tables) {
    uint32_t at = 2;
    auto next = [&] {
        const int16_t v = recordI16(block, tag::EngineParams, at);
        at += 2;
        return v;
    };
    auto fill = [&](auto &row) {
        for (int16_t &v : row) v = next();
    };
    for (const EngineParamDescriptor &d : kDescriptorList) {
        switch (d.kind) {
        case kEnd: return status::Ok;
        case kScalar:
            tables.scalars[d.target] = next();
            if (d.target == kVersionWord && tables.scalars[d.target] != kVersion)
                return status::StageSetting;
            break;
        case kMatrixRow: {
            ClrRow<9> a{};
            fill(a);
            // Negated as 32 bits, because -(-32768) does not fit in 16 bits until it is wrapped.
            auto neg = [](int16_t v) { return int16_t(kvWrap16(-int32_t{v})); };
            tables.matrix[d.target] = {a[0], a[1], neg(a[1]), neg(a[2]), a[2],      a[3], a[4],
                                       a[5], a[6], a[7],      neg(a[7]), neg(a[8]), a[8]};
            break;
        }
        case kToneRow: fill(tables.tone[d.target]); break;
        case kStyleRow: fill(tables.style[d.target]); break;
        case kTempValueRow: fill(tables.tempValues[d.target]); break;
        default: return status::StageSetting;
        }
    }
    return status::Ok;
}

Status ClrAlgorGetMatrix(const ColourTables &tables, int32_t temperature, int32_t set,
                         ClrRow<12> &out) {
    if (!isTemperatureSet(set)) return status::BadArgument;
    interpolateThree(&tables.matrix[firstRowOf(set)], temperature, out);
    return status::Ok;
}

// The result has lost its temperature, so p[2] pairs with reference[3] and p[3] with reference[4].
// With p[2] = 40, reference[3] = 30 and K0 = 5, the third tone value is 15.
Status ClrAlgorGetTone(const ColourTables &tables, int32_t temperature, int32_t set,
                       ClrRow<4> &out) {
    if (!isTemperatureSet(set)) return status::BadArgument;
    ClrRow<4> p{};
    interpolateThree(&tables.tone[firstRowOf(set)], temperature, p);
    const ClrRow<5> &reference = tables.tone[kToneReferenceRow];
    out = {p[0], p[1], int16_t(kvWrap16(p[2] - reference[3] + tables.scalars[kToneOffset0])),
           int16_t(kvWrap16(p[3] - reference[4] + tables.scalars[kToneOffset1]))};
    return status::Ok;
}

// Level b picks a group of four rows and a the row within it: a = 1, b = -1 gives row 5. Row 8 is
// its own divisor, so its first value becomes the scale K4 itself, up to the limit. Only the upper
// side is limited, and the other six values pass unscaled.
Status ClrAlgorGetStyle(const ColourTables &tables, int32_t a, int32_t b, ClrRow<7> &out) {
    if (a < 0 || a > 3 || b < -2 || b > 3) return status::BadArgument;
    const int32_t divisor = tables.style[kStyleDivisorRow][0];
    if (divisor == 0) return status::StageSetting;
    out = tables.style[uint32_t(a + 4 * (b + 2))];
    const int32_t scaled =
        kvWrap16(kvWrapDiv32(int64_t{out[0]} * tables.scalars[kStyleScale], divisor));
    out[0] = int16_t(scaled > kStyleLimit ? kStyleLimit : scaled);
    return status::Ok;
}

Status ClrAlgorGetTempValues(const ColourTables &tables, int32_t temperature, ClrRow<3> &out) {
    interpolateThree(tables.tempValues.data(), temperature, out);
    return status::Ok;
}

Status CClrAlgorResult::SetMatrix(const ColourTables &t, int32_t temperature, int32_t matrixLevel,
                                  int32_t colourSpace) {
    return ClrAlgorGetMatrix(t, temperature, colourSpace == 1 ? 3 : matrixLevel, matrix);
}

Status CClrAlgorResult::SetTone(const ColourTables &t, int32_t temperature, int32_t toneLevel,
                                int32_t colourSpace) {
    (void)colourSpace;
    return ClrAlgorGetTone(t, temperature, toneLevel, tone);
}

// The built-in rows ignore the ISO set and skip the scaling. They cover levels -2 to 2 only, so
// level 3 is refused here although the first colour space accepts it. For level 0, ISO set 2 reads
// row 2 + 4 x 5 = 22.
Status CClrAlgorResult::SetStyle(const ColourTables &t, int32_t iso4, int32_t matrixLevel,
                                 int32_t colourSpace) {
    if (colourSpace == 0) return ClrAlgorGetStyle(t, iso4, matrixLevel, style);
    if (matrixLevel == 0) return ClrAlgorGetStyle(t, iso4, 3, style);
    if (matrixLevel < -2 || matrixLevel > 2) return status::BadArgument;
    style = kClrStylePresetTable[uint32_t(matrixLevel + 2)];
    return status::Ok;
}

Status CClrAlgorResult::SetTempValues(const ColourTables &t, int32_t temperature) {
    return ClrAlgorGetTempValues(t, temperature, tempValues);
}

} // namespace kv::img::jc2
