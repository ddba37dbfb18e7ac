// Bit-packed camera parameters as tables: each engine generation describes
// its packed record as one list of fields (where a field's bits lie, how
// they are read and which unpacked value receives them), and one walker
// expands any such list into the array of signed 16-bit values. The lists are
// data, checked at compile time against the sizes of the packed record and of
// the unpacked array.
#ifndef KV_IMG_CORE_PACKED_FIELDS_H
#define KV_IMG_CORE_PACKED_FIELDS_H

#include "support/byteView.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::core {

enum class FieldKind : uint8_t {
    Unsigned, // zero-extended
    Signed,   // two's complement of its width, sign-extended
    Plus512,  // unsigned, 512 added
    Constant, // `value`, nothing read
    Copy,     // `value` unpacked values from index `at` (already unpacked)
};

// N copies of a field, the k-th (from 0) at index + k * indexStep and byte +
// k * byteStep.
struct FieldRepeat {
    uint16_t count = 1;
    int16_t indexStep = 0;
    int16_t byteStep = 0;
};

// One field: bits low..high of the little-endian u16 word that starts at
// byte `at` (bit 0 the lowest bit of that byte), into unpacked value
// `index`. A field repeats by `inner` and the repeated group again by `outer`.
struct PackedFieldSpec {
    uint16_t index;
    FieldKind kind;
    uint16_t at;
    uint8_t low, high;
    int16_t value; // Constant: the value; Copy: how many values
    FieldRepeat inner{}, outer{};

    constexpr PackedFieldSpec times(uint16_t n, int16_t indexStep, int16_t byteStep) const {
        PackedFieldSpec f = *this;
        f.inner = {n, indexStep, byteStep};
        return f;
    }
    constexpr PackedFieldSpec rows(uint16_t n, int16_t indexStep, int16_t byteStep) const {
        PackedFieldSpec f = *this;
        f.outer = {n, indexStep, byteStep};
        return f;
    }
};

// The field constructors the tables are written with: b.lo-hi of the
// packed record into unpacked value i.
namespace field {
constexpr PackedFieldSpec U(uint16_t i, uint16_t b, uint8_t lo, uint8_t hi) {
    return {i, FieldKind::Unsigned, b, lo, hi, 0};
}
constexpr PackedFieldSpec S(uint16_t i, uint16_t b, uint8_t lo, uint8_t hi) {
    return {i, FieldKind::Signed, b, lo, hi, 0};
}
constexpr PackedFieldSpec P512(uint16_t i, uint16_t b, uint8_t lo, uint8_t hi) {
    return {i, FieldKind::Plus512, b, lo, hi, 0};
}
constexpr PackedFieldSpec Bit(uint16_t i, uint16_t b, uint8_t bit) {
    return {i, FieldKind::Unsigned, b, bit, bit, 0};
}
constexpr PackedFieldSpec K(uint16_t i, int16_t v) { return {i, FieldKind::Constant, 0, 0, 0, v}; }
// n values from index `from` to index i onwards.
constexpr PackedFieldSpec Copy(uint16_t i, uint16_t from, int16_t n) {
    return {i, FieldKind::Copy, from, 0, 0, n};
}
} // namespace field

// Compile-time checks of a table: every value it writes lies inside the
// unpacked array, every word it reads inside the packed bytes it may read,
// every field inside its 16-bit word, copies read values already inside the
// array.
template <size_t N>
constexpr bool fieldsFit(const PackedFieldSpec (&table)[N], uint32_t unpackedCount,
                         uint32_t packedBytes) {
    for (const PackedFieldSpec &f : table) {
        if (f.inner.count == 0 || f.outer.count == 0) return false;
        for (int32_t o = 0; o < f.outer.count; ++o)
            for (int32_t k = 0; k < f.inner.count; ++k) {
                const int32_t index = f.index + o * f.outer.indexStep + k * f.inner.indexStep;
                const int32_t at = f.at + o * f.outer.byteStep + k * f.inner.byteStep;
                if (index < 0) return false;
                if (f.kind == FieldKind::Copy) {
                    if (f.value < 1 || uint32_t(index + f.value) > unpackedCount ||
                        uint32_t(at + f.value) > unpackedCount)
                        return false;
                    continue;
                }
                if (uint32_t(index) >= unpackedCount) return false;
                if (f.kind == FieldKind::Constant) continue;
                if (at < 0 || uint32_t(at) + 2 > packedBytes) return false;
                if (f.low > f.high || f.high > 15) return false;
            }
    }
    return true;
}

// How many values a table writes, copies counted value by value.
template <size_t N> constexpr uint32_t fieldValues(const PackedFieldSpec (&table)[N]) {
    uint32_t n = 0;
    for (const PackedFieldSpec &f : table)
        n += uint32_t{f.inner.count} * f.outer.count *
             (f.kind == FieldKind::Copy ? uint32_t(f.value) : 1u);
    return n;
}

// Expands the fields of `table` (in its order) from `packed` into
// `unpacked`. Bounds are checked again at run time: a field outside either
// is skipped, a word past the end of `packed` reads as 0.
void unpackFields(ByteView packed, const PackedFieldSpec *table, size_t count, int16_t *unpacked,
                  size_t unpackedCount);

template <size_t N>
void unpackFields(ByteView packed, const PackedFieldSpec (&table)[N], int16_t *unpacked,
                  size_t unpackedCount) {
    unpackFields(packed, table, N, unpacked, unpackedCount);
}

} // namespace kv::img::core

#endif
