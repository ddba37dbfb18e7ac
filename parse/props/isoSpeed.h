// ISO speeds from the maker's exposure code (maker-note array 4, element 2,
// a signed u16 in 1/32 steps of a doubling).
#ifndef KV_PARSE_ISO_SPEED_H
#define KV_PARSE_ISO_SPEED_H

#include <cstdint>

namespace kv::parse {

// Heap files: the code picks an entry of the table of 31 standard speeds
// (6 to 6400) by whole steps of 32 and the remainder's third steps; 0 for a
// code outside the table.
uint16_t kvParseIsoFromCodeTable(uint16_t code);

// trunc(3.125 x 2^(code / 32)) with code signed and the division real, then
// 12800 becomes 12500 and 993 or 1037 become 1000.
uint32_t kvParseIsoFromCode(uint16_t code);

// The maker's exposure code of an ISO speed (array 4, element 2): the
// table's codes for 3 (0) to 12500 (384) in whole and third steps, else
// trunc(32 x log2(speed x c)) with c the 32-bit float nearest 0.32, so that
// 12800 gives 383. 0 gives 0, and speeds whose code would be negative (1
// and 2) are clamped to 0.
uint16_t kvParseIsoCodeFromSpeed(uint16_t speed);

} // namespace kv::parse

#endif
