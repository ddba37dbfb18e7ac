#include "core/packedFields.h"

#include "support/fixedWidth.h"

namespace kv::img::core {

namespace {

int32_t readField(ByteView packed, const PackedFieldSpec &f, int64_t at) {
    if (f.kind == FieldKind::Constant) return f.value;
    const uint32_t word = at < 0 ? 0u : packed.u16(uint64_t(at)).value_or(0);
    const uint32_t width = uint32_t{f.high} - f.low + 1;
    const uint32_t bits = (word >> f.low) & ((1u << width) - 1u);
    switch (f.kind) {
    case FieldKind::Signed:
        return (bits & (1u << (width - 1))) != 0 ? int32_t(bits) - int32_t(1u << width)
                                                 : int32_t(bits);
    case FieldKind::Plus512: return int32_t(bits) + 512;
    default: return int32_t(bits);
    }
}

} // namespace

void unpackFields(ByteView packed, const PackedFieldSpec *table, size_t count, int16_t *unpacked,
                  size_t unpackedCount) {
    for (size_t n = 0; n < count; ++n) {
        const PackedFieldSpec &f = table[n];
        if (f.kind != FieldKind::Constant && f.kind != FieldKind::Copy &&
            (f.low > f.high || f.high > 15))
            continue;
        for (int64_t o = 0; o < f.outer.count; ++o)
            for (int64_t k = 0; k < f.inner.count; ++k) {
                const int64_t index = f.index + o * f.outer.indexStep + k * f.inner.indexStep;
                const int64_t at = f.at + o * f.outer.byteStep + k * f.inner.byteStep;
                if (f.kind == FieldKind::Copy) {
                    if (index < 0 || at < 0 || f.value < 0 ||
                        uint64_t(index) + uint64_t(f.value) > unpackedCount ||
                        uint64_t(at) + uint64_t(f.value) > unpackedCount)
                        continue;
                    for (int64_t v = 0; v < f.value; ++v) unpacked[index + v] = unpacked[at + v];
                    continue;
                }
                if (index < 0 || uint64_t(index) >= unpackedCount) continue;
                // Every field is at most 16 bits wide: its value fits an i16
                // (a 16-bit unsigned field as its two's complement).
                unpacked[index] = static_cast<int16_t>(kvWrap16(readField(packed, f, at)));
            }
    }
}

} // namespace kv::img::core
