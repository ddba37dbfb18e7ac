// The JD1 engine's built-in default record (property record 68, 4872 bytes),
// which stands in for a file's record when the file has none, a short one or
// one whose first word is 0. It is the engine's own data, invented for a
// typical camera of the generation and taken from no camera file: the node
// parameters are the JD family's defaults (the same values the JD2 default
// record gives the nodes), so every node code is one its node accepts and
// every curve rises; the shot-class thresholds, colour tables and scalars
// are the family's default tables, and the inverse tone table maps an 8-bit
// thumbnail value v to the 14-bit sensor value 64 v.
//
// The record is written as the values it unpacks to, group by group, packed
// at compile time through the JD1 layout; then the thresholds, colour tables
// and scalars and the inverse tone table, which the engine reads from the
// record directly, are written over the packed bytes.
#include "JD1/jd1Layout.h"
#include "JD1/jd1Records.h"
#include "jd/defaultRecord.h"

namespace kv::img::jd1 {

namespace {

using Values = jd::UnpackedValues<kUnpackedParams>;
using Record = jd::RecordBytes<kPackedColorDataSize>;

// ---- Curves ----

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
// at the segment's start; slope: its rise over the segment in 1/512 of an
// output step per input); segment 6, from 2047 on, stays at 255.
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
    u.set(at, {0, 0, 0, 0, 0, 0, 0});
    u.set(at + 7, {252, 0, 512, 0, 0, 0, 0});
    u.set(at + 14, {252, 512, 0, 0, 0, 0});
    u.set(at + 20, {252, 512, 0, 0, 0, 0});
    u.set(at + 26, {480, 512, 0, 0, 0, 0});
    u.set(at + 32, {511, 0, 0, 0, 0, 0});
    u.set(at + 38, {2047, 511, 0, 0, 0, 0, 0});
    u.set(at + 45, {2047, 511, 0, 0, 0, 0, 0});
    u.set(at + 52, {2047, 511, 0, 0, 0, 0, 0});
}

// An aperture-correction curve of 8: coring factor, slope 1, knee 1,
// level 1, slope 2, knee 2, slope 3, level 2 (continuous at both knees).
constexpr std::initializer_list<int16_t> kSharpCurve = {2, 8, 32, 32, 4, 128, 2, 80};
constexpr std::initializer_list<int16_t> kSoftCurve = {4, 4, 32, 16, 2, 128, 1, 40};

// ---- The unpacked values ----

constexpr Values defaultValues() {
    Values u;
    // Head: the record's size and a second word of 0.
    u.set(0, {int16_t(kPackedColorDataSize), 0});

    // Basic stage parameters. 2 to 7: five-tap thumbnail smoothing, two
    // values, the chroma median on, no green swap, a value.
    u.set(2, {1, 0, 0, 1, 0, 0});
    // 8 to 20: a value, the direction threshold, the A-Filter weight ramp
    // (shift 3, start 4, attenuated), the difference weight ramp (shift 3,
    // start 4), level scaling on, five values.
    u.set(8, {0, 8, 3, 4, 0, 3, 4, 0, 2, 8, 0, 0, 0});
    // 21 to 34: seven values, the A-Filter gains, two values, and the kernel
    // codes of "A-Filter Hokan LPF" (24), "VerLpf" (8) and "VerLpf2" (24).
    u.set(21, {0, 0, 0, 0, 0, 0, 0, 8, 4, 0, 0, 24, 8, 24});

    // The detail switch: on.
    u.set(1587, {1});
    // Three rows of 7 by ISO class: two values, V-APC vertical mode 0 and
    // horizontal mode 6 (the one the node accepts), a value, V-APC second
    // vertical mode 5 and horizontal mode 6.
    for (size_t d = 0; d < 3; ++d) u.set(1588 + 7 * d, {0, 0, 0, 6, 0, 5, 6});
    // Two sets by the second-level flag: set 0 for second levels 1 to 5,
    // set 1 (softer curves) for level 0. R-APC vertical mode 1, horizontal
    // modes 2 and 2 (set 1: 3 and 3), blend 4; the five curves; the gain
    // tables for positive and negative sums (base, three falls, low limit 1,
    // no roll-off, levels 2 and 3, knee codes 3 and 4); three constants.
    for (size_t f = 0; f < 2; ++f) {
        const size_t at = 1609 + 73 * f;
        const int16_t mode = f == 0 ? 2 : 3;
        u.set(at, {1, mode, mode, 4});
        for (size_t c = 0; c < 5; ++c) u.set(at + 4 + 8 * c, f == 0 ? kSharpCurve : kSoftCurve);
        u.set(at + 44, {320, 4, 2, 1, 1, 0, 0, 256, 224, 3, 4});
        u.set(at + 57, {288, 4, 2, 1, 1, 0, 0, 224, 192, 3, 4});
        u.set(at + 70, {0, 2, 2}); // the constants the unpacker sets itself
    }
    // 18 {flag, gain} pairs: pair d + 3 x second level, gain
    // 64 + 16 x level - 16 x d (less detail at higher ISO).
    for (size_t level = 0; level < 6; ++level)
        for (size_t d = 0; d < 3; ++d)
            u.set(1755 + 2 * (d + 3 * level), {1, int16_t(64 + 16 * level - 16 * d)});
    // By ISO class: the BC-APC curve's four {level, slope} pairs (levels
    // rising with the class), its gain 32, a value, luminance limit 64,
    // activity factor 6, reduced gain 4.
    for (size_t d = 0; d < 3; ++d) {
        const auto lift = int16_t(8 * d);
        u.set(1791 + 13 * d, {int16_t(16 + lift), 8, int16_t(32 + lift), 4, int16_t(44 + lift), 2,
                              int16_t(52 + lift), 1, 32, 0, 64, 6, 4});
    }

    // Luminance curves: row 10 x exposure class + 5 x ISO pair class + first
    // level index, the same curve for every class.
    for (size_t classes = 0; classes < 6; ++classes)
        for (size_t level = 0; level < 5; ++level)
            luminanceRow(u, 1871 + 40 * (5 * classes + level), kLuminanceOutputs[level]);
    // Tone curves: the same identity curve in every row.
    for (size_t row = 0; row < 6; ++row) toneRow(u, 3071 + 59 * row);

    // Chroma suppression: dark mode 0, highlight slope codes 4 (above knee
    // 1) and 2 (below), knee 1 12 with gain 120 in the upper half, knee 2
    // 912 with slope 4; both difference curves: knees 256 and 64, slopes 8,
    // 4 and 0, base 127; all four chroma gains 1 (128).
    u.set(3425, {0, 0, 4, 2, 12, 120, 0, 912, 4});
    u.set(3434, {256, 64, 8, 4, 0, 127, 256, 64, 8, 4, 0, 127});
    u.set(3452, {128, 128, 128, 128});
    // YComp: both thresholds code 2, gain tables from 128 rising by slope 4
    // up to 16.
    u.set(4529, {2, 128, 0, 16, 4, 0, 2, 128, 0, 16, 4, 0});
    // The record's temperature values: the luminance weights 78, 151 and 28
    // (the white balance replaces them by those of the develop's
    // temperature).
    u.set(4573, {78, 151, 28});
    // Interpolation: the detail shift select 1, all else 0.
    u.set(5674, {1});
    // V-APC blend: blend by the direction measure, second gain 16/32, a
    // value.
    u.set(5688, {1, 16, 0});
    // Every other value is 0.
    return u;
}

constexpr Record defaultRecord() {
    Record r;
    constexpr Values values = defaultValues();
    static_assert(values.fits, "every run of values lies inside the unpacked parameters");
    jd::packFields(r, layout::kFields, values);

    // Shot-class thresholds: exposure {16, 44, 60}, ISO pair {64, 72}, ISO
    // {88, 96, 120}.
    size_t at = kThresholds.exposure;
    jd::putWords(r, at, {16, 44, 60, 64, 72, 88, 96, 120});
    if (at != kColorTablesAt) r.fits = false;
    // The family's colour tables and scalars.
    jd::putDefaultColorTables(r, at);
    if (at != kInverseToneAt) r.fits = false;
    // The inverse tone table: v -> 64 v.
    for (int32_t v = 0; v < int32_t(core::kInverseToneEntries); ++v) jd::putWords(r, at, {64 * v});
    if (at != kPackedColorDataSize) r.fits = false;
    return r;
}

constexpr Record kDefaultRecord = defaultRecord();
static_assert(kDefaultRecord.fits,
              "every value fits its field, no field overwrites another, the constants agree and "
              "the tables end where the next begins");
static_assert(kDefaultRecord.u16(0) == kPackedColorDataSize && kDefaultRecord.u16(2) == 0,
              "the record starts with its size and a zero word");

} // namespace

ByteView defaultColorData() { return ByteView(kDefaultRecord.b, kPackedColorDataSize); }

} // namespace kv::img::jd1
