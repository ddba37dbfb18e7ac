// The curve of an aperture-correction signal: a 65536-entry table built once
// a develop from its parameter group, which the develop's context holds for
// every graph and the aperture-correction stages read.
#ifndef KV_IMG_CORE_APC_CURVE_H
#define KV_IMG_CORE_APC_CURVE_H

#include <cstdint>

namespace kv::img::core {

namespace apc {
constexpr int32_t kCurveEntries = 65536; // int32 entries of a curve table
} // namespace apc

// Fills a 65536-entry curve from a curve group {coring factor, slope1,
// knee1, level1, slope2, knee2, slope3, level2}: slope slope1/64 from 0 up
// to 64 x knee1, slope slope2/64 from 8 x level1 up to 64 x knee2, then slope
// slope3/32768 from 8 x level2.
void BuildApcCurve(const int16_t *group, int32_t *table);

} // namespace kv::img::core

#endif
