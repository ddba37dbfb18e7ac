#include "core/packedFields.h"

#include "support/fixedWidth.h"

namespace kv::img::core {

namespace {

// The field's bits from the word at the copy's place, extended by its kind.
int32_t readField(ByteView packed, const PackedFieldSpec &f, const FieldPlace &p) {
    const uint32_t word = p.byte < 0 ? 0u : packed.u16(uint64_t(p.byte)).value_or(0);
    const uint32_t width = uint32_t{f.high} - f.low + 1;
    const uint32_t bits = (word >> p.bit) & ((1u << width) - 1u);
    switch (f.kind) {
    case FieldKind::Signed:
        return (bits & (1u << (width - 1))) != 0 ? int32_t(bits) - int32_t(1u << width)
                                                 : int32_t(bits);
    case FieldKind::Plus512: return int32_t(bits) + 512;
    default: return int32_t(bits);
    }
}

// Copies f.value unpacked values of one copy of a Copy field; skipped when
// either run leaves the array or the step is not whole values.
void copyValues(const PackedFieldSpec &f, int64_t index, int64_t offsetBits, int16_t *unpacked,
                size_t unpackedCount) {
    if (offsetBits % 8 != 0) return;
    const int64_t from = f.at + offsetBits / 8;
    if (index < 0 || from < 0 || f.value < 0 ||
        uint64_t(index) + uint64_t(f.value) > unpackedCount ||
        uint64_t(from) + uint64_t(f.value) > unpackedCount)
        return;
    for (int64_t v = 0; v < f.value; ++v) unpacked[index + v] = unpacked[from + v];
}

} // namespace

void unpackFields(ByteView packed, const PackedFieldSpec *table, size_t count, int16_t *unpacked,
                  size_t unpackedCount) {
    for (size_t n = 0; n < count; ++n) {
        const PackedFieldSpec &f = table[n];
        for (int64_t o = 0; o < f.outer.count; ++o)
            for (int64_t k = 0; k < f.inner.count; ++k) {
                const int64_t index = f.index + o * f.outer.indexStep + k * f.inner.indexStep;
                const int64_t offset = copyOffsetBits(f, o, k);
                if (f.kind == FieldKind::Copy) {
                    copyValues(f, index, offset, unpacked, unpackedCount);
                    continue;
                }
                if (index < 0 || uint64_t(index) >= unpackedCount) continue;
                int32_t value = f.value;
                if (f.kind != FieldKind::Constant) {
                    const FieldPlace place = placeOf(f, offset);
                    if (!place.fits) continue;
                    value = readField(packed, f, place);
                }
                // Every field is at most 16 bits wide: its value fits an i16
                // (a 16-bit unsigned field as its two's complement).
                unpacked[index] = static_cast<int16_t>(kvWrap16(value));
            }
    }
}

} // namespace kv::img::core
