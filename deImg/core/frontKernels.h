#ifndef KV_DEIMG_CORE_FRONT_KERNELS_H
#define KV_DEIMG_CORE_FRONT_KERNELS_H

// The line kernels of the stages in front of the interpolation circuit:
// the White Balance scaling, the VHDiff direction difference, the VH node's
// green exchange and the vertical low-passes of the anti-alias filters.
// Each has a plain form (the stage's arithmetic one column at a time, on
// 32-bit registers: sums and products wrapped) and lanes that give the same
// values, run through kv::lanes::run at the develop's lane set; the tests
// compare the two.

#include "support/cpuFeatures.h"

#include <cstdint>

namespace kv::img::core::kernels {

// One White Balance line of n samples from column 0: each sample, through
// the brightness table first where there is one (its index held to
// 0..4095), held to 0..65535, times its column's gain (even columns the
// first, odd ones the second), divided by 1024 toward zero, plus 128, at
// most 4095.
void whiteBalanceLine(const int32_t *in, int32_t *out, int32_t n, const int32_t gains[2],
                      const int32_t *brightness, KvLaneSet lanes);

// The VHDiff direction difference over x0..x1 from the lines y - 2..y + 2
// (the centre line read two columns either side): with c the centre line,
// |2 c - up2 - down2| + |up - down| less |2 c - c(x - 2) - c(x + 2)| +
// |c(x - 1) - c(x + 1)|.
void directionDifference(const int32_t *const lines[5], int32_t *out, int32_t x0, int32_t x1,
                         KvLaneSet lanes);

// The VH node's green exchange over x0..x1: g1 and g2 trade places where
// the direction difference is below -threshold.
void exchangeGreens(const int32_t *direction, int32_t *g1, int32_t *g2, int32_t x0, int32_t x1,
                    int32_t threshold, KvLaneSet lanes);

// A vertical low-pass of seven lines (offsets -3..+3) whose form alternates
// by column: at x0, x0 + 2, ... the outer form t0 (r0 + r6) + t2 (r2 + r4)
// when `outerFirst` (else the inner form), at the others the inner form
// t3 r3 + t1 (r1 + r5); the sum divided by 4 toward zero (`truncate`) or
// toward minus infinity.
struct AlternatingTaps {
    int32_t t0, t1, t2, t3;
    bool truncate;
};
void alternatingTaps(const int32_t *const rows[7], int32_t *out, int32_t x0, int32_t x1,
                     bool outerFirst, const AlternatingTaps &taps, KvLaneSet lanes);

} // namespace kv::img::core::kernels

#endif
