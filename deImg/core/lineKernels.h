#ifndef KV_DEIMG_CORE_LINE_KERNELS_H
#define KV_DEIMG_CORE_LINE_KERNELS_H

// The hot per-line loops of the stages, over whole lines in vector lanes.
// Every kernel has a plain form (the stages' arithmetic as written, on 64-bit
// sums wrapped to 32 bits) and lane forms that give the same values: SSE2 on
// every x86-64 processor and AVX2 where the processor has it, chosen once per
// process. The tests compare each lane form with the plain one.

#include <cstdint>

namespace kv::img::core::kernels {

enum class Lanes { Plain, Sse2, Avx2 };

// The widest lane set this processor runs.
Lanes bestLanes();
// Whether this processor runs the set.
bool runs(Lanes lanes);

// How a weighted sum is brought down by 2^shift.
enum class Rounding { Floor, TowardZero };

// out[x] = (w0 l0[x] + ... + w6 l6[x]) wrapped to 32 bits, then shifted
// right (Floor) or divided with truncation (TowardZero) by 2^shift, over
// x0..x1. Lines of zero weight are not read and may be null.
struct SevenWeights {
    int32_t w[7];
    Rounding rounding;
    uint32_t shift; // 0..30
};
void weighLines(const int32_t *const lines[7], const SevenWeights &weights, int32_t *out,
                int32_t x0, int32_t x1, Lanes lanes = bestLanes());

// The aperture curve: per column the signed input held to -65536..65535,
// its magnitude less (coreFactor x luminance) / 8 indexing the 65536-entry
// table, the entry given the input's sign. Source and destination may be
// one line.
void apcCurve(const int32_t *table, const int32_t *source, int32_t *destination,
              const int32_t *luminance, int32_t x0, int32_t x1, int16_t coreFactor,
              Lanes lanes = bestLanes());

// The colour system's seven-tap low-pass over x0..x1, reading three columns
// either side: with c(i) = ((in[i-1] >> 2) + (in[i+1] >> 2) + 1) >> 1, the
// kernel 6, 16, 26, 32, 26, 16, 6 of 128 on the samples divided by 4, held
// to -2048..2047, times 4.
void sevenTapLowPass(const int32_t *in, int32_t *out, int32_t x0, int32_t x1,
                     Lanes lanes = bestLanes());

} // namespace kv::img::core::kernels

#endif
