// Reading and writing multi-byte values in a given byte order at any
// alignment. Values in files are always accessed through these helpers.
#ifndef KVL_BYTE_ORDER_H
#define KVL_BYTE_ORDER_H

#include <cstdint>

// Assembled from single bytes, so p needs no alignment and the result is the same on any host:
// bytes 34 12 give 0x1234.
inline uint16_t kvlGetU16(const void *p) { // little-endian
    const auto *b = static_cast<const uint8_t *>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t kvlGetU32(const void *p) { // little-endian
    const auto *b = static_cast<const uint8_t *>(p);
    // Each byte is widened to uint32_t before its shift; left to promote to int, a byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

inline void kvlPutU16(void *p, uint16_t v) { // little-endian
    auto *b = static_cast<uint8_t *>(p);
    // The cast keeps the low 8 bits, so 0x1234 is stored as 34 12.
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

inline void kvlPutU32(void *p, uint32_t v) { // little-endian
    auto *b = static_cast<uint8_t *>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t kvlGetU16BE(const void *p) {
    const auto *b = static_cast<const uint8_t *>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline uint32_t kvlGetU32BE(const void *p) {
    const auto *b = static_cast<const uint8_t *>(p);
    // The first byte is the most significant: 11 22 33 44 give 0x11223344.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

inline void kvlPutU16BE(void *p, uint16_t v) {
    auto *b = static_cast<uint8_t *>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

inline void kvlPutU32BE(void *p, uint32_t v) {
    auto *b = static_cast<uint8_t *>(p);
    // Highest byte first, the mirror of kvlPutU32: 0x11223344 is stored as 11 22 33 44.
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

// In the order of the data: bigEndian true for "MM", false for "II".
inline uint16_t kvlGetU16Order(const void *p, bool bigEndian) {
    // The order is an argument of each call and no state is kept, so data of both orders can be
    // handled side by side.
    return bigEndian ? kvlGetU16BE(p) : kvlGetU16(p);
}
inline uint32_t kvlGetU32Order(const void *p, bool bigEndian) {
    return bigEndian ? kvlGetU32BE(p) : kvlGetU32(p);
}
inline void kvlPutU16Order(void *p, uint16_t v, bool bigEndian) {
    bigEndian ? kvlPutU16BE(p, v) : kvlPutU16(p, v);
}
inline void kvlPutU32Order(void *p, uint32_t v, bool bigEndian) {
    // Read the value back with the same flag; with the other one 0x11223344 returns as 0x44332211.
    bigEndian ? kvlPutU32BE(p, v) : kvlPutU32(p, v);
}

#endif
