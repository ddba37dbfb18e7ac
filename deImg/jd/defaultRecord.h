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

// The family's default colour tables and their five scalars (1674 bytes)
// from `at` on, every row at the points 3000, 5000 and 7000 K; `at` ends
// behind the scalars.
template <size_t Bytes> constexpr void putDefaultColorTables(RecordBytes<Bytes> &r, size_t &at) {
    constexpr int32_t kPoints[3] = {3000, 5000, 7000};
    // The base colour matrix (invented, the neutral develop's): rows Cr, Y,
    // Cb over R, G1, B, G2.
    constexpr int32_t kBaseMatrix[12] = {717, -717, -113, 113, 307, 205,
                                         113, 399,  -307, 307, 911, -911};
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

} // namespace kv::img::jd

#endif
