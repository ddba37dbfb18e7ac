// The curve of an aperture-correction signal: a 65536-entry table built once
// a develop from its parameter group, which the develop's context holds for
// every graph and the aperture-correction stages read, with the three
// straight pieces the table is made of.
#ifndef KV_IMG_CORE_APC_CURVE_H
#define KV_IMG_CORE_APC_CURVE_H

#include <cstdint>

namespace kv::img::core {

namespace apc {
constexpr int32_t kCurveEntries = 65536; // int32 entries of a curve table
} // namespace apc

// The three pieces of a curve. Entry j (0..65535) is the first piece's
// below firstEnd, else the second's below secondEnd, else the third's:
//   first   ((j slope1 on 32 bits) / 8, truncated) >> 3
//   second  (base2 + ((j - firstEnd) slope2 on 32 bits) / 8) >> 3
//   third   (base3 + ((j - secondEnd) slope3 on 32 bits) / 4096) >> 3
// each sum wrapped to 32 bits and each shift toward minus infinity.
struct ApcCurvePieces {
    int32_t firstEnd = 0, secondEnd = 0; // 64 knee1, 64 knee2
    int32_t slope1 = 0, slope2 = 0, slope3 = 0;
    int32_t base2 = 0, base3 = 0; // 64 level1, 64 level2
};

// The pieces of a curve group {coring factor, slope1, knee1, level1,
// slope2, knee2, slope3, level2}: slope slope1/64 from 0 up to 64 x knee1,
// slope slope2/64 from 8 x level1 up to 64 x knee2, then slope
// slope3/32768 from 8 x level2.
ApcCurvePieces apcCurvePieces(const int16_t *group);

// Entry j of the curve of the pieces.
int32_t apcCurveEntry(const ApcCurvePieces &pieces, int32_t j);

// Fills a 65536-entry curve from a curve group.
void BuildApcCurve(const int16_t *group, int32_t *table);

// One curve of a develop: its table, its pieces and its group's coring
// factor.
struct ApcCurveTable {
    const int32_t *table = nullptr;
    ApcCurvePieces pieces;
    int32_t coreFactor = 0;
};

} // namespace kv::img::core

#endif
