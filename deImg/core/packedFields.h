// Bit-packed camera parameters as tables: each engine generation describes
// its packed record as one list of fields (where a field's bits lie, how
// they are read and which unpacked value receives them), and one walker
// expands any such list into the array of signed 16-bit values. The lists are
// data, checked at compile time against the sizes of the packed record and of
// the unpacked array.
#ifndef KV_IMG_CORE_PACKED_FIELDS_H
#define KV_IMG_CORE_PACKED_FIELDS_H

#include "graph/tableRows.h"
#include "support/byteView.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::core {

using graph::Rows;

enum class FieldKind : uint8_t {
    Unsigned, // zero-extended
    Signed,   // two's complement of its width, sign-extended
    Plus512,  // unsigned, 512 added
    Constant, // `value`, nothing read
    Copy,     // `value` unpacked values from index `at` (already unpacked)
};

// N copies of a field, the k-th (from 0) at index + k * indexStep and bit
// position + k * bitStep. A byte step is eight bits.
struct FieldRepeat {
    uint16_t count = 1;
    int16_t indexStep = 0;
    int32_t bitStep = 0;
};

// One field: bits low..high of the little-endian u16 word that starts at
// byte `at` (bit 0 the lowest bit of that byte), into unpacked value
// `index`. A field repeats by `inner` and the repeated group again by `outer`;
// either may step by bytes or by bits. A copy of a Copy reads its values
// from `at` moved by the copy's step in bytes.
struct PackedFieldSpec {
    uint16_t index;
    FieldKind kind;
    uint16_t at;
    uint8_t low, high;
    int16_t value; // Constant: the value; Copy: how many values
    FieldRepeat inner{}, outer{};

    constexpr PackedFieldSpec times(uint16_t n, int16_t indexStep, int16_t byteStep) const {
        return timesBits(n, indexStep, 8 * int32_t{byteStep});
    }
    constexpr PackedFieldSpec rows(uint16_t n, int16_t indexStep, int16_t byteStep) const {
        return rowsBits(n, indexStep, 8 * int32_t{byteStep});
    }
    constexpr PackedFieldSpec timesBits(uint16_t n, int16_t indexStep, int32_t bitStep) const {
        PackedFieldSpec f = *this;
        f.inner = {n, indexStep, bitStep};
        return f;
    }
    constexpr PackedFieldSpec rowsBits(uint16_t n, int16_t indexStep, int32_t bitStep) const {
        PackedFieldSpec f = *this;
        f.outer = {n, indexStep, bitStep};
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

// A table of fields as the walker takes it: an engine's layout of its packed
// colour data (kept in the engine's folder), or a group of fields of some
// other record. Made from the array of rows; an empty one walks nothing.
using PackedLayout = Rows<PackedFieldSpec>;

// Where one copy of a field is read: the u16 word at `byte`, from bit `bit`
// up. A copy moves by the whole bytes of its offset first, so a copy whose
// offset is whole bytes reads its field's word moved by them, bits as
// written; the bits left over move the first bit. When that runs past the top
// of the word, the word one byte on holds the same bits eight lower. `fits`
// says whether the copy's bits lie inside its word.
struct FieldPlace {
    int64_t byte;
    int32_t bit;
    bool fits;
};

constexpr FieldPlace placeOf(const PackedFieldSpec &f, int64_t offsetBits) {
    const int64_t wholeBytes = offsetBits >= 0 ? offsetBits / 8 : -((7 - offsetBits) / 8);
    FieldPlace p{f.at + wholeBytes, f.low + int32_t(offsetBits - 8 * wholeBytes), false};
    const int32_t width = int32_t{f.high} - f.low + 1;
    if (p.bit + width > 16 && p.bit >= 8) {
        p.byte += 1;
        p.bit -= 8;
    }
    p.fits = f.low <= f.high && f.high <= 15 && p.bit + width <= 16;
    return p;
}

// The bit offset of copy (o, k) of a field.
constexpr int64_t copyOffsetBits(const PackedFieldSpec &f, int64_t o, int64_t k) {
    return o * f.outer.bitStep + k * f.inner.bitStep;
}

// Compile-time checks of a table: every value it writes lies inside the
// unpacked array, every copy inside one 16-bit word that lies inside the
// packed bytes it may read, copies read values already inside the array
// and step by whole values.
constexpr bool fieldsFit(PackedLayout layout, uint32_t unpackedCount, uint32_t packedBytes) {
    for (const PackedFieldSpec &f : layout) {
        if (f.inner.count == 0 || f.outer.count == 0) return false;
        if (f.kind == FieldKind::Copy && (f.inner.bitStep % 8 != 0 || f.outer.bitStep % 8 != 0))
            return false;
        for (int32_t o = 0; o < f.outer.count; ++o)
            for (int32_t k = 0; k < f.inner.count; ++k) {
                const int32_t index = f.index + o * f.outer.indexStep + k * f.inner.indexStep;
                const int64_t offset = copyOffsetBits(f, o, k);
                if (index < 0) return false;
                if (f.kind == FieldKind::Copy) {
                    const int64_t from = f.at + offset / 8;
                    if (f.value < 1 || uint32_t(index + f.value) > unpackedCount || from < 0 ||
                        uint64_t(from + f.value) > unpackedCount)
                        return false;
                    continue;
                }
                if (uint32_t(index) >= unpackedCount) return false;
                if (f.kind == FieldKind::Constant) continue;
                const FieldPlace p = placeOf(f, offset);
                if (!p.fits || p.byte < 0 || uint64_t(p.byte) + 2 > packedBytes) return false;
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
// `unpacked`. Bounds are checked again at run time: a value outside the
// array or a copy outside its word is skipped, a word past the end of
// `packed` reads as 0.
void unpackFields(ByteView packed, const PackedFieldSpec *table, size_t count, int16_t *unpacked,
                  size_t unpackedCount);

inline void unpackFields(ByteView packed, PackedLayout layout, int16_t *unpacked,
                         size_t unpackedCount) {
    unpackFields(packed, layout.data, layout.count, unpacked, unpackedCount);
}

} // namespace kv::img::core

#endif
