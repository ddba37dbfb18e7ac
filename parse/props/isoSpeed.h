// ISO speeds from the maker's exposure code (maker-note array 4, element 2,
// a signed u16 in 1/32 steps of a doubling).
#ifndef KV_PARSE_ISO_SPEED_H
#define KV_PARSE_ISO_SPEED_H

#include <cstdint>

// Heap files: the code picks an entry of the table of 31 standard speeds
// (6 to 6400) by whole steps of 32 and the remainder's third steps; 0 for a
// code outside the table.
uint16_t kvParseIsoFromCodeTable(uint16_t code);

// trunc(3.125 x 2^(code / 32)) with code signed and the division real, then
// 12800 becomes 12500 and 993 or 1037 become 1000.
uint32_t kvParseIsoFromCode(uint16_t code);

#endif
