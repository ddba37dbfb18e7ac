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

// Integer arithmetic of fixed widths as the engines compute it, defined for
// every input: wraps to 16 and 17 bits, shifts of negative values, divisions
// that truncate, and saturating narrowings.

// The low 16 bits of v read as a two's-complement i16 (a 16-bit register).
inline int32_t kvWrap16(int64_t v) { return kvParseSigned16(static_cast<uint16_t>(v & 0xFFFF)); }

// The low 17 bits of v read as a two's-complement 17-bit value.
inline int32_t kvWrap17(int64_t v) {
    const auto low = static_cast<int32_t>(v & 0x1FFFF);
    return low >= 0x10000 ? low - 0x20000 : low;
}

// The low 32 bits of v read as a two's-complement i32 (a 32-bit register).
inline int32_t kvWrap32(int64_t v) {
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
    return low >= 0x80000000u ? static_cast<int32_t>(int64_t{low} - 0x100000000LL)
                              : static_cast<int32_t>(low);
}

// The low `bits` bits (1..31) of v read as a two's-complement value (a
// register of that width), without branches.
inline int32_t kvWrapBits(int32_t v, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>(((static_cast<uint32_t>(v) & (2 * sign - 1)) ^ sign)) -
           static_cast<int32_t>(sign);
}

// v shifted right by s bits toward minus infinity (an arithmetic shift);
// shifts of 31 or more give 0 or -1.
inline int32_t kvShiftRight(int32_t v, uint32_t s) {
    if (s > 31) s = 31;
    return v >= 0 ? v >> s : -1 - ((-1 - v) >> s);
}

// v shifted right by s bits (0..63) toward minus infinity, on 64 bits.
inline int64_t kvShiftRight64(int64_t v, uint32_t s) {
    if (s > 63) s = 63;
    return v >= 0 ? v >> s : -1 - ((-1 - v) >> s);
}

// v shifted left by s bits, wrapping to 32 bits as a register does.
inline int32_t kvShiftLeftWrap(int32_t v, uint32_t s) {
    const uint32_t u = s > 31 ? 0 : static_cast<uint32_t>(v) << s;
    return u >= 0x80000000u ? static_cast<int32_t>(static_cast<int64_t>(u) - 0x100000000LL)
                            : static_cast<int32_t>(u);
}

// n / d truncated toward zero; d = 0 gives 0 and INT32_MIN / -1 gives
// INT32_MAX, so that no input is undefined.
inline int32_t kvDivTrunc(int32_t n, int32_t d) {
    if (d == 0) return 0;
    if (n == INT32_MIN && d == -1) return INT32_MAX;
    return n / d;
}

// A product or sum formed on a 32-bit register, then divided: v wraps to 32
// bits first and the wrapped value is divided with truncation toward zero.
// This is the one rule for every 32-bit "(a * b) / d" of the engines; a
// 64-bit division followed by truncation gives other results on overflow.
inline int32_t kvWrapDiv32(int64_t v, int32_t d) { return kvDivTrunc(kvWrap32(v), d); }

// A sum formed wider, wrapped to 32 bits, then shifted right toward minus
// infinity.
inline int32_t kvWrapShiftRight32(int64_t v, uint32_t s) { return kvShiftRight(kvWrap32(v), s); }

// a + b, a - b and a * b on a 32-bit register: the low 32 bits of the exact
// result, read as an i32. The operands may be wider; only their low 32 bits
// count, so no input overflows.
inline int32_t kvWrapAdd32(int64_t a, int64_t b) {
    return kvWrap32(static_cast<int64_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}
inline int32_t kvWrapSub32(int64_t a, int64_t b) {
    return kvWrap32(static_cast<int64_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}
inline int32_t kvWrapMul32(int64_t a, int64_t b) {
    return kvWrap32(static_cast<int64_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
}

// v clamped to lo..hi.
inline int32_t kvClamp(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : static_cast<int32_t>(v);
}
inline int16_t kvSaturate16(int64_t v) {
    return static_cast<int16_t>(kvClamp(v, INT16_MIN, INT16_MAX));
}
inline uint16_t kvSaturateU16(int64_t v) { return static_cast<uint16_t>(kvClamp(v, 0, 0xFFFF)); }
inline uint8_t kvSaturateU8(int64_t v) { return static_cast<uint8_t>(kvClamp(v, 0, 0xFF)); }

#endif
