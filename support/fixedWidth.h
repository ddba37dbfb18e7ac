// Fixed-width arithmetic on values taken from files: 16-bit views of wider
// values, signed readings of u16 words and conversions from real numbers
// that stay defined whatever the input.
#ifndef KV_PARSE_FIXED_WIDTH_H
#define KV_PARSE_FIXED_WIDTH_H

#include <climits>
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

// trunc(x) as an i32: NaN gives 0, values beyond the range the nearest end.
inline int32_t kvParseTruncI32(double x) {
    if (!(x == x)) return 0;
    if (x <= -2147483648.0) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(x);
}

// x rounded half away from zero (0.5 added to a positive value, subtracted
// from one that is 0 or negative, then truncated) as an i32, as kvParseTruncI32.
inline int32_t kvParseRoundI32(double x) { return kvParseTruncI32(x > 0.0 ? x + 0.5 : x - 0.5); }

#endif
