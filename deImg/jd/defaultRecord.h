// How a JD engine writes its built-in default record: as the values the
// record unpacks to. The engine lists the values of its unpacked camera
// parameters by group; its own field table packs them into the record's bits
// at compile time, and the tables the engine reads from the record directly
// are written over the packed bytes afterwards. Packing checks every value
// against its field: a value the field cannot hold, or one that differs
// from a value the unpacker sets itself, makes the record unusable (`fits`
// false), which the engine asserts at compile time.
#ifndef KV_IMG_JD_DEFAULT_RECORD_H
#define KV_IMG_JD_DEFAULT_RECORD_H

#include "core/packedFields.h"
#include "records/neutralMatrix.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kv::img::jd {

// The unpacked values a default record is to give, zero unless set.
template <size_t N> struct UnpackedValues {
    int16_t v[N]{};
    bool fits = true; // false once a run was set past the end

    // The values in order from index `at` on.
    constexpr void set(size_t at, std::initializer_list<int16_t> values) {
        for (int16_t value : values) {
            if (at >= N) {
                fits = false;
                return;
            }
            v[at++] = value;
        }
    }
};

// The bytes of a record, little-endian.
template <size_t N> struct RecordBytes {
    uint8_t b[N]{};
    bool fits = true;

    constexpr void putI16(size_t at, int32_t value) {
        if (at + 2 > N || value < -32768 || value > 65535) {
            fits = false;
            return;
        }
        const auto u = uint16_t(value);
        b[at] = uint8_t(u & 0xFF);
        b[at + 1] = uint8_t(u >> 8);
    }
    constexpr uint32_t u16(size_t at) const { return at + 2 > N ? 0 : b[at] | b[at + 1] << 8; }
};

namespace detail {

// Calls visit(field, index, place) for every copy of every field of the table
// that reads the record, and says whether each of them lies inside the
// values and the record.
template <size_t Bytes, size_t Values, size_t N, class Visit>
constexpr bool forEachCopy(const core::PackedFieldSpec (&table)[N], Visit visit) {
    bool inside = true;
    for (const core::PackedFieldSpec &f : table)
        for (int32_t o = 0; o < f.outer.count; ++o)
            for (int32_t k = 0; k < f.inner.count; ++k) {
                const int32_t index = f.index + o * f.outer.indexStep + k * f.inner.indexStep;
                const core::FieldPlace p = core::placeOf(f, core::copyOffsetBits(f, o, k));
                if (index < 0 || size_t(index) >= Values || f.kind == core::FieldKind::Copy ||
                    (f.kind != core::FieldKind::Constant &&
                     (!p.fits || p.byte < 0 || size_t(p.byte) + 2 > Bytes))) {
                    inside = false;
                    continue;
                }
                visit(f, size_t(index), p);
            }
    return inside;
}

// The value a field's bits give, as the walker reads them.
constexpr int32_t fieldValue(const core::PackedFieldSpec &f, uint32_t bits) {
    const int32_t width = f.high - f.low + 1;
    switch (f.kind) {
    case core::FieldKind::Signed:
        return (bits >> (width - 1)) != 0 ? int32_t(bits) - (1 << width) : int32_t(bits);
    case core::FieldKind::Plus512: return int32_t(bits) + 512;
    default: return width == 16 && bits >= 0x8000u ? int32_t(bits) - 0x10000 : int32_t(bits);
    }
}

} // namespace detail

// Writes the value of every field of `table` into `out`, where the walker
// will read it: the inverse of the unpacking. Every field is then read back
// as the walker reads it, so a value its field cannot hold, a field whose
// bits another field overwrote and a constant that differs from the value
// listed all leave `fits` false, as do values listed past their end.
template <size_t Bytes, size_t Values, size_t N>
constexpr void packFields(RecordBytes<Bytes> &out, const core::PackedFieldSpec (&table)[N],
                          const UnpackedValues<Values> &values) {
    const auto mask = [](const core::PackedFieldSpec &f, const core::FieldPlace &p) {
        return ((1u << (f.high - f.low + 1)) - 1u) << p.bit;
    };
    const bool inside = detail::forEachCopy<Bytes, Values>(
        table, [&](const core::PackedFieldSpec &f, size_t index, const core::FieldPlace &p) {
            if (f.kind == core::FieldKind::Constant) return;
            const int32_t value = values.v[index];
            const int32_t stored = f.kind == core::FieldKind::Plus512 ? value - 512 : value;
            const uint32_t m = mask(f, p);
            const uint32_t word =
                (out.u16(size_t(p.byte)) & ~m) | ((uint32_t(stored) << p.bit) & m);
            out.putI16(size_t(p.byte), int32_t(word));
        });
    bool same = true;
    (void)detail::forEachCopy<Bytes, Values>(
        table, [&](const core::PackedFieldSpec &f, size_t index, const core::FieldPlace &p) {
            const int32_t value = values.v[index];
            if (f.kind == core::FieldKind::Constant) {
                same = same && value == f.value;
                return;
            }
            const uint32_t bits = (out.u16(size_t(p.byte)) & mask(f, p)) >> p.bit;
            same = same && detail::fieldValue(f, bits) == value;
        });
    out.fits = out.fits && values.fits && inside && same;
}

// Writes words into a record from `at` on, moving `at` past them.
template <size_t Bytes>
constexpr void putWords(RecordBytes<Bytes> &r, size_t &at, std::initializer_list<int32_t> words) {
    for (int32_t w : words) {
        r.putI16(at, w);
        at += 2;
    }
}

// Where an engine's unpacked parameters hold the node values of the family's
// default records. The values are the family's own (invented for a typical
// camera of the generation, taken from no camera file): the same for every
// JD engine, so every node code is one its node accepts and every curve
// rises; only their places, and the length of an aperture-correction curve,
// differ by engine.
struct DefaultNodePlaces {
    size_t detailSwitch;       // the detail switch, then three V-APC rows of 7
    size_t rApcSets;           // two R-APC sets by the second-level flag
    size_t rApcSetStride;      // values from one set to the next
    size_t apcCurveLength;     // values of one aperture-correction curve (8 or more)
    size_t detailGains;        // 18 {flag, gain} pairs
    size_t bcApcRows;          // three BC-APC rows of 13
    int16_t bcApcActivity;     // the BC-APC rows' activity factor
    size_t luminanceRows;      // 30 luminance-curve rows of 40
    size_t toneRows;           // six tone-curve rows of 59
    size_t chromaSuppression;  // 9 + 12 + 4 values
    size_t yComp;              // two YComp groups of 6
    size_t temperatureWeights; // the luminance weights of the record's temperature
    size_t interpolationShift; // the detail shift select
    size_t vApcBlend;          // the V-APC blend's three values
};

namespace detail {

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
template <size_t N>
constexpr void luminanceRow(UnpackedValues<N> &u, size_t at, const int16_t (&out)[6]) {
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
template <size_t N> constexpr void toneRow(UnpackedValues<N> &u, size_t at) {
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

} // namespace detail

// Writes the family's default node values at an engine's places; every
// value not written stays 0.
template <size_t N>
constexpr void putDefaultNodeValues(UnpackedValues<N> &u, const DefaultNodePlaces &at) {
    // 2 to 7: five-tap thumbnail smoothing, two values, the chroma median
    // on, no green swap, a value.
    u.set(2, {1, 0, 0, 1, 0, 0});
    // 8 to 20: a value, the direction threshold, the A-Filter weight ramp
    // (shift 3, start 4, attenuated), the difference weight ramp (shift 3,
    // start 4), level scaling on, five values.
    u.set(8, {0, 8, 3, 4, 0, 3, 4, 0, 2, 8, 0, 0, 0});
    // 21 to 34: seven values, the A-Filter gains (all of it added, half of
    // it taken back for the luminance), two values, and the kernel codes of
    // "A-Filter Hokan LPF" (24), "VerLpf" (8) and "VerLpf2" (24).
    u.set(21, {0, 0, 0, 0, 0, 0, 0, 8, 4, 0, 0, 24, 8, 24});

    // The detail switch: on. By ISO class b: two values, V-APC vertical mode
    // 0 and horizontal mode 6 (the one the node accepts), a value, V-APC
    // second vertical mode 5 and horizontal mode 6.
    u.set(at.detailSwitch, {1});
    for (size_t b = 0; b < 3; ++b) u.set(at.detailSwitch + 1 + 7 * b, {0, 0, 0, 6, 0, 5, 6});
    // By the second-level flag: set 0 for second levels 1 to 5, set 1
    // (softer curves) for level 0. R-APC vertical mode 1, horizontal modes 2
    // and 2 (set 1: 3 and 3), blend 4; five curves of coring factor, slope 1,
    // knee 1, level 1, slope 2, knee 2, slope 3, level 2 (continuous at both
    // knees; any further values 0); the gain tables for positive and negative
    // sums (base, three falls, low limit 1, no roll-off, levels 2 and 3, knee
    // codes 3 and 4); three constants.
    constexpr int16_t kSharpCurve[8] = {2, 8, 32, 32, 4, 128, 2, 80};
    constexpr int16_t kSoftCurve[8] = {4, 4, 32, 16, 2, 128, 1, 40};
    for (size_t f = 0; f < 2; ++f) {
        const size_t set = at.rApcSets + at.rApcSetStride * f;
        const int16_t mode = f == 0 ? 2 : 3;
        u.set(set, {1, mode, mode, 4});
        const int16_t(&curve)[8] = f == 0 ? kSharpCurve : kSoftCurve;
        for (size_t c = 0; c < 5; ++c)
            for (size_t k = 0; k < 8; ++k) u.set(set + 4 + at.apcCurveLength * c + k, {curve[k]});
        const size_t gains = set + 4 + 5 * at.apcCurveLength;
        u.set(gains, {320, 4, 2, 1, 1, 0, 0, 256, 224, 3, 4});
        u.set(gains + 13, {288, 4, 2, 1, 1, 0, 0, 224, 192, 3, 4});
        u.set(gains + 26, {0, 2, 2}); // the constants the unpacker sets itself
    }
    // 18 {flag, gain} pairs: pair b + 3 x second level, gain
    // 64 + 16 x level - 16 x b (less detail at higher ISO).
    for (size_t level = 0; level < 6; ++level)
        for (size_t b = 0; b < 3; ++b)
            u.set(at.detailGains + 2 * (b + 3 * level), {1, int16_t(64 + 16 * level - 16 * b)});
    // By ISO class b: the BC-APC curve's four {level, slope} pairs (levels
    // rising with the class), its gain 32, a value, luminance limit 64, the
    // activity factor, reduced gain 4.
    for (size_t b = 0; b < 3; ++b) {
        const auto lift = int16_t(8 * b);
        u.set(at.bcApcRows + 13 * b,
              {int16_t(16 + lift), 8, int16_t(32 + lift), 4, int16_t(44 + lift), 2,
               int16_t(52 + lift), 1, 32, 0, 64, at.bcApcActivity, 4});
    }

    // Luminance curves: row 5 x shot classes + first level index, the same
    // curve for every class. Tone curves: the same identity curve in every
    // row.
    for (size_t classes = 0; classes < 6; ++classes)
        for (size_t level = 0; level < 5; ++level)
            detail::luminanceRow(u, at.luminanceRows + 40 * (5 * classes + level),
                                 detail::kLuminanceOutputs[level]);
    for (size_t row = 0; row < 6; ++row) detail::toneRow(u, at.toneRows + 59 * row);

    // Chroma suppression: dark mode 0, highlight slope codes 4 (above knee
    // 1) and 2 (below), knee 1 12 with gain 120 in the upper half, knee 2
    // 912 with slope 4; both difference curves: knees 256 and 64, slopes 8,
    // 4 and 0, base 127; all four chroma gains 1 (128).
    u.set(at.chromaSuppression, {0, 0, 4, 2, 12, 120, 0, 912, 4});
    u.set(at.chromaSuppression + 9, {256, 64, 8, 4, 0, 127, 256, 64, 8, 4, 0, 127});
    u.set(at.chromaSuppression + 27, {128, 128, 128, 128});
    // YComp: both thresholds code 2, gain tables from 128 rising by slope 4
    // up to 16.
    u.set(at.yComp, {2, 128, 0, 16, 4, 0, 2, 128, 0, 16, 4, 0});
    // The record's temperature values: the luminance weights 78, 151 and 28
    // (those of the family's colour tables).
    u.set(at.temperatureWeights, {78, 151, 28});
    // Interpolation: the detail shift select 1, all else 0.
    u.set(at.interpolationShift, {1});
    // V-APC blend: blend by the direction measure, second gain 16/32, a
    // value.
    u.set(at.vApcBlend, {1, 16, 0});
}

// The family's default inverse tone table (256 words from `at` on; `at`
// ends behind it): the default luminance curve of the first user level 0
// run backwards, so that the thumbnail of a default develop keeps the
// brightness of the file's thumbnail. Entry b is the sensor value (12 bits,
// twice the curve's input in units of four 13-bit inputs) at which the curve
// reaches the 8-bit value b, rounded to the nearest: 0 at 0, 4094 at 255,
// rising between the curve's knots.
template <size_t Bytes> constexpr void putDefaultInverseTone(RecordBytes<Bytes> &r, size_t &at) {
    const int16_t(&out)[6] = detail::kLuminanceOutputs[2]; // level 0
    const int16_t(&in)[6] = detail::kLuminanceInputs;
    for (int32_t b = 0; b < 256; ++b) {
        size_t k = 1;
        while (k < 5 && b > out[k]) ++k;
        const int32_t rise = out[k] - out[k - 1], run = in[k] - in[k - 1];
        const int32_t input = in[k - 1] + ((b - out[k - 1]) * run + rise / 2) / rise;
        putWords(r, at, {2 * input});
    }
}

// The family's default colour tables and their five scalars (1674 bytes)
// from `at` on, every row at the points 3000, 5000 and 7000 K; `at` ends
// behind the scalars.
template <size_t Bytes> constexpr void putDefaultColorTables(RecordBytes<Bytes> &r, size_t &at) {
    constexpr int32_t kPoints[3] = {3000, 5000, 7000};
    // The base colour matrix: the neutral develop's (rows Cr, Y, Cb over R,
    // G1, B, G2).
    constexpr const int16_t(&kBaseMatrix)[12] = core::kNeutralMatrix;
    // Matrix rows [colour space][level -2..2][point] of {K, 12 values}
    // (invented): the base matrix with the colour rows scaled by the level
    // (1 + level / 8) and by the point (Cr 120/128, 1, 136/128; Cb the
    // other way round); the same for both colour spaces.
    for (int32_t space = 0; space < 2; ++space)
        for (int32_t level = -2; level <= 2; ++level)
            for (int32_t p = 0; p < 3; ++p) {
                putWords(r, at, {kPoints[p]});
                for (int32_t k = 0; k < 12; ++k) {
                    const int32_t point = k < 4 ? 120 + 8 * p : k >= 8 ? 136 - 8 * p : 128;
                    const int32_t scale = k >= 4 && k < 8 ? 128 : 128 + 16 * level;
                    putWords(r, at, {kBaseMatrix[k] * scale * point / (128 * 128)});
                }
            }
    // Tone rows [colour space][level][point] of {K, t0..t3}: the row of
    // colour space 0, level 0 {17, 0, 0, -7}, {0, 0, 0, 0}, {0, 0, 0, 0};
    // every other row the same.
    for (int32_t row = 0; row < 10; ++row) {
        putWords(r, at, {3000, 17, 0, 0, -7});
        putWords(r, at, {5000, 0, 0, 0, 0});
        putWords(r, at, {7000, 0, 0, 0, 0});
    }
    // Style entries [colour space][level][category 0..3] of seven words as
    // the record stores them: the reference entry (colour space 0, level 0,
    // category 0) 128, 4, 8, 120, 125, 100, 5; every other entry the same
    // with the first word 128 + 8 x level - 4 x category.
    for (int32_t space = 0; space < 2; ++space)
        for (int32_t level = -2; level <= 2; ++level)
            for (int32_t category = 0; category < 4; ++category)
                putWords(r, at, {128 + 8 * level - 4 * category, 4, 8, 120, 125, 100, 5});
    // Temperature values [point] of {K, red, green, blue weight}.
    for (int32_t p = 0; p < 3; ++p) putWords(r, at, {kPoints[p], 78, 151, 28});
    // The five scalars: S0 = S1 = 0, S2 = S3 = S4 = 155.
    putWords(r, at, {0, 0, 155, 155, 155});
}

// Where an engine's default record keeps what the engine reads from it
// directly, written over the packed bytes: the shot-class thresholds, which
// the colour tables and their scalars follow, and the inverse tone table,
// which closes the record. Bytes from the scalars' end to the inverse tone
// table stay zero.
struct DefaultTablePlaces {
    size_t thresholds;
    size_t colorTables;
    size_t inverseTone;
};

// An engine's default record of `Bytes` bytes over `Values` unpacked
// values: the record's size and a zero word at its head and the family's
// default node values at the engine's places, packed through each of the
// engine's field tables; then the thresholds (exposure {16, 44, 60}, ISO
// pair {64, 72}, ISO {88, 96, 120}), the family's colour tables and scalars
// and its inverse tone table. `fits` is false where a value does not fit
// its field, a field overwrites another, the tables do not lie where the
// places say or a byte of the gap before the inverse tone table is not zero.
template <size_t Bytes, size_t Values, size_t... N>
constexpr RecordBytes<Bytes> defaultPackedRecord(const DefaultNodePlaces &nodes,
                                                 const DefaultTablePlaces &places,
                                                 const core::PackedFieldSpec (&...tables)[N]) {
    UnpackedValues<Values> values;
    values.set(0, {int16_t(Bytes), 0});
    putDefaultNodeValues(values, nodes);
    RecordBytes<Bytes> r;
    (packFields(r, tables, values), ...);
    size_t at = places.thresholds;
    putWords(r, at, {16, 44, 60, 64, 72, 88, 96, 120});
    if (at != places.colorTables) r.fits = false;
    putDefaultColorTables(r, at);
    if (at > places.inverseTone || places.inverseTone > Bytes) r.fits = false;
    for (; at < places.inverseTone && at < Bytes; ++at)
        if (r.b[at] != 0) r.fits = false;
    at = places.inverseTone;
    putDefaultInverseTone(r, at);
    if (at != Bytes || r.u16(0) != Bytes || r.u16(2) != 0) r.fits = false;
    return r;
}

} // namespace kv::img::jd

#endif
