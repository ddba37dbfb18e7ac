// Fixed-width arithmetic on values taken from files: 16-bit views of wider
// values, signed readings of u16 words and conversions from real numbers
// that stay defined whatever the input.
#ifndef KV_PARSE_FIXED_WIDTH_H
#define KV_PARSE_FIXED_WIDTH_H

#include <cstdint>

// A u16 word read as a two's-complement i16.
inline int32_t kvParseSigned16(uint16_t v) {
    return v >= 0x8000u ? int32_t{v} - 0x10000 : int32_t{v};
}

// The low 16 bits of a value stored into a u16 field.
inline uint16_t kvParseLow16(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFFu); }

// trunc(x) as a u32: NaN and values below 0 give 0, values beyond the range
// give 0xFFFFFFFF.
inline uint32_t kvParseTruncU32(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(x);
}

#endif
