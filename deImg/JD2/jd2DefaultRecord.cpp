// The JD2 engine's built-in default record (property record 68, 4960 bytes),
// which stands in for a file's record when the file has none, a short one or
// one whose first word is 0. It is the engine's own data: the values marked
// "given" are the ones the engine's description of the record fixes; every
// other value is invented for a typical camera of the generation and taken
// from no camera file. Its node codes are valid and its curves rise, so a
// develop without the file's record runs every node.
//
// The record is written as the values it unpacks to, group by group, packed
// at compile time through the JD2 layout; then the thresholds, colour tables
// and scalars that the engine reads from the record directly are written
// over the packed bytes. Bytes 4384 to 4959, the inverse tone table
// included, stay zero (given).
#include "JD2/jd2Layout.h"
#include "JD2/jd2Records.h"
#include "jd/defaultRecord.h"

namespace kv::img::jd2 {

namespace {

using Values = jd::UnpackedValues<kUnpackedParams>;
using Record = jd::RecordBytes<kPackedColorDataSize>;

// ---- Curves (invented) ----

// The luminance curve of a first user level -2..2: its 8-bit outputs at the
// inputs 0, 252, 480, 828, 1800 and 2047 (in units of four 13-bit inputs), a
// rising curve that lifts the shadows more at higher levels.
constexpr int16_t kLuminanceInputs[6] = {0, 252, 480, 828, 1800, 2047};
constexpr int16_t kLuminanceOutputs[5][6] = {
    {0, 72, 108, 146, 228, 255},  // level -2
    {0, 84, 120, 158, 234, 255},  // level -1
    {0, 96, 132, 169, 240, 255},  // level 0
    {0, 108, 144, 180, 245, 255}, // level 1
    {0, 120, 156, 191, 249, 255}, // level 2
};

// A row of 40 luminance-curve words at `at`: segment 0 ends at 0 (empty);
// segments 1 to 5 run straight between the outputs above (offset: the output
// at the segment's start; slope: its rise over the segment in 1/2048 of an
// output step per input); segment 6, from 2047 on, stays at 255. Fixed
// breakpoints at full scale.
constexpr void luminanceRow(Values &u, size_t at, const int16_t (&out)[6]) {
    u.set(at, {0});
    for (size_t k = 1; k <= 5; ++k) {
        const int32_t slope =
            (out[k] - out[k - 1]) * 512 / (kLuminanceInputs[k] - kLuminanceInputs[k - 1]);
        u.set(at + 1 + 5 * k + (k == 5 ? 1 : 0), {out[k - 1], int16_t(slope), 0, 0, 0});
    }
    u.set(at + 26, {1800});
    u.set(at + 32, {2047});
    u.set(at + 33, {255, 0, 0, 0, 0});
}

// A row of 59 tone-curve words at `at`: the identity from 0 to 511 and 511
// above (negative inputs give 0); segment starts 0, 252, 480 and 828, the
// last three ends at 2047.
constexpr void toneRow(Values &u, size_t at) {
    u.set(at, {0, 0, 0, 0, 0, 0, 0});           // lowest input 0; segment 0 (below it): 0
    u.set(at + 7, {252, 0, 512, 0, 0, 0, 0});   // end of segment 1; segment 1 from 0
    u.set(at + 14, {252, 512, 0, 0, 0, 0});     // segment 2 (empty: it ends where it starts)
    u.set(at + 20, {252, 512, 0, 0, 0, 0});     // segment 3 from 252
    u.set(at + 26, {480, 512, 0, 0, 0, 0});     // segment 4 from 480
    u.set(at + 32, {511, 0, 0, 0, 0, 0});       // segment 5 from 828
    u.set(at + 38, {2047, 511, 0, 0, 0, 0, 0}); // segments 6 to 8 from 2047
    u.set(at + 45, {2047, 511, 0, 0, 0, 0, 0});
    u.set(at + 52, {2047, 511, 0, 0, 0, 0, 0});
}

// An aperture-correction curve of 11: coring factor, slope 1, knee 1,
// level 1, slope 2, knee 2, slope 3, level 2 (continuous at both knees) and
// three unused values.
constexpr std::initializer_list<int16_t> kSharpCurve = {2, 8, 32, 32, 4, 128, 2, 80, 0, 0, 0};
constexpr std::initializer_list<int16_t> kSoftCurve = {4, 4, 32, 16, 2, 128, 1, 40, 0, 0, 0};

// ---- The unpacked values ----

constexpr Values defaultValues() {
    Values u;
    // Head (given): the record's size and a second word of 0.
    u.set(0, {4960, 0});

    // Fixed node parameters (invented). 2 to 7: five-tap thumbnail
    // smoothing, two values, the chroma median on, no green swap, a value.
    u.set(2, {1, 0, 0, 1, 0, 0});
    // 8 to 20: a value, the direction threshold, the A-Filter weight ramp
    // (shift 3, start 4, attenuated), the difference weight ramp (shift 3,
    // start 4), level scaling on, five values.
    u.set(8, {0, 8, 3, 4, 0, 3, 4, 0, 2, 8, 0, 0, 0});
    // 21 to 34: seven values, the A-Filter gains (all of it added, half of
    // it taken back for the luminance), two values, and the kernel codes of
    // "A-Filter Hokan LPF" (24), "VerLpf" (8) and "VerLpf2" (24).
    u.set(21, {0, 0, 0, 0, 0, 0, 0, 8, 4, 0, 0, 24, 8, 24});

    // The detail switch (invented): on.
    u.set(1827, {1});
    // By class b (invented): two values, V-APC vertical mode 0 and
    // horizontal mode 6 (the one the node accepts), a value, V-APC second
    // vertical mode 5 and horizontal mode 6.
    for (size_t b = 0; b < 3; ++b) u.set(1828 + 7 * b, {0, 0, 0, 6, 0, 5, 6});
    // By the second-level flag (invented): set 0 for second levels 1 to 5,
    // set 1 (softer curves) for level 0. R-APC vertical mode 1, horizontal
    // modes 2 and 2 (set 1: 3 and 3), blend 4; the five curves; the gain
    // tables for positive and negative sums (base, three falls, low limit 1,
    // no roll-off, levels 2 and 3, knee codes 3 and 4); three constants.
    for (size_t f = 0; f < 2; ++f) {
        const size_t at = 1849 + 88 * f;
        const int16_t mode = f == 0 ? 2 : 3;
        u.set(at, {1, mode, mode, 4});
        for (size_t c = 0; c < 5; ++c) u.set(at + 4 + 11 * c, f == 0 ? kSharpCurve : kSoftCurve);
        u.set(at + 59, {320, 4, 2, 1, 1, 0, 0, 256, 224, 3, 4});
        u.set(at + 72, {288, 4, 2, 1, 1, 0, 0, 224, 192, 3, 4});
        u.set(at + 85, {0, 2, 2}); // the constants the unpacker sets itself
    }
    // 18 {flag, gain} pairs (invented): pair b + 3 x second level, gain
    // 64 + 16 x level - 16 x b (less detail at higher ISO).
    for (size_t level = 0; level < 6; ++level)
        for (size_t b = 0; b < 3; ++b)
            u.set(2025 + 2 * (b + 3 * level), {1, int16_t(64 + 16 * level - 16 * b)});
    // By class b (invented): the BC-APC curve's four {level, slope} pairs
    // (levels rising with class b), its gain 32, a value, luminance limit
    // 64, activity factor 8, reduced gain 4.
    for (size_t b = 0; b < 3; ++b) {
        const auto lift = int16_t(8 * b);
        u.set(2061 + 13 * b, {int16_t(16 + lift), 8, int16_t(32 + lift), 4, int16_t(44 + lift), 2,
                              int16_t(52 + lift), 1, 32, 0, 64, 8, 4});
    }

    // Luminance curves (invented): row 5 x (class c + 2 x class a) + first
    // level index, the same curve for every class.
    for (size_t classes = 0; classes < 6; ++classes)
        for (size_t level = 0; level < 5; ++level)
            luminanceRow(u, 2144 + 40 * (5 * classes + level), kLuminanceOutputs[level]);
    // Tone curves (invented): the same identity curve in every row.
    for (size_t row = 0; row < 6; ++row) toneRow(u, 3344 + 59 * row);

    // Chroma suppression (invented): dark mode 0, highlight slope codes 4
    // (above knee 1) and 2 (below), knee 1 12 with gain 120 in the upper
    // half, knee 2 912 with slope 4; both difference curves: knees 256 and
    // 64, slopes 8, 4 and 0, base 127; all four chroma gains 1 (128).
    u.set(3698, {0, 0, 4, 2, 12, 120, 0, 912, 4});
    u.set(3707, {256, 64, 8, 4, 0, 127, 256, 64, 8, 4, 0, 127});
    u.set(3725, {128, 128, 128, 128});
    // The sixth fixed group, the colour offsets and the eighth fixed group
    // stay 0 (invented). YComp (invented): both thresholds code 2, gain
    // tables from 128 rising by slope 4 up to 16.
    u.set(4802, {2, 128, 0, 16, 4, 0, 2, 128, 0, 16, 4, 0});
    // The record's temperature values (invented to match the given table):
    // the luminance weights 78, 151 and 28.
    u.set(4846, {78, 151, 28});
    // Interpolation (invented): the detail shift select 1, all else 0.
    u.set(5947, {1});
    // V-APC blend (invented): blend by the direction measure, second gain
    // 16/32, a value.
    u.set(5961, {1, 16, 0});
    // Every other value (4827 to 4845 and the groups from 5964 on, which no
    // node reads) is 0 (invented).
    return u;
}

constexpr Record defaultRecord() {
    Record r;
    constexpr Values values = defaultValues();
    static_assert(values.fits, "every run of values lies inside the unpacked parameters");
    jd::packFields(r, layout::kFields, values);
    jd::packFields(r, layout::kLevelRows.fields, values);
    jd::packFields(r, layout::kToneRows.fields, values);

    // Shot-class thresholds (given): exposure {16, 44, 60}, ISO pair
    // {64, 72}, ISO {88, 96, 120}.
    size_t at = kThresholds.exposure;
    jd::putWords(r, at, {16, 44, 60, 64, 72, 88, 96, 120});

    // Colour tables, every row at the points 3000, 5000 and 7000 K, and
    // their five scalars: the family's default tables (given).
    at = kColorTablesAt;
    jd::putDefaultColorTables(r, at);
    if (at != kColorScalarsAt + 10) r.fits = false;
    return r;
}

constexpr Record kDefaultRecord = defaultRecord();
static_assert(kDefaultRecord.fits,
              "every value fits its field, no field overwrites another, the constants agree and "
              "the tables end at the scalars");
static_assert(kDefaultRecord.u16(0) == kPackedColorDataSize && kDefaultRecord.u16(2) == 0,
              "the record starts with its size and a zero word");

constexpr bool zeroTail() {
    for (size_t k = kColorScalarsAt + 10; k < kPackedColorDataSize; ++k)
        if (kDefaultRecord.b[k] != 0) return false;
    return true;
}
static_assert(zeroTail(), "bytes 4384 to 4959 are zero");

} // namespace

ByteView defaultColorData() { return ByteView(kDefaultRecord.b, kPackedColorDataSize); }

} // namespace kv::img::jd2
