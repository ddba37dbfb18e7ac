// The chroma median of the line pass: the median (13th smallest) of every
// 5 x 5 window of five chroma rows, kept by a running histogram that takes
// five values out and five in as the window moves on by a column. The
// median itself moves from one occupied bin to the next through bitmaps
// of the occupied bins, so a step costs about the same for 256 bins (8-bit
// chroma, -128 .. 127) as for 65536 (16-bit chroma, -32768 .. 32767).
#ifndef KV_IMG_JB1_CHROMA_MEDIAN_H
#define KV_IMG_JB1_CHROMA_MEDIAN_H

#include "support/cpuFeatures.h"

#include <cstdint>

namespace kv::img::jb1 {

// Bytes of scratch a median row of 8-bit and of 16-bit chroma needs. The
// scratch is zero-filled before its first row and left so after each row.
constexpr uint32_t kChromaMedianScratch8 = 256 + 256 / 8 + 8;
constexpr uint32_t kChromaMedianScratch16 = 65536 + 65536 / 8 + 65536 / 512;

// out[x] for x = 2 .. width - 3 is the median of rows[0..4] over the
// columns x - 2 .. x + 2, values limited to the histogram's range first;
// the columns 0, 1, width - 2 and width - 1 (every column of a row
// narrower than five) copy rows[0]. The scratch is 8-byte aligned; the
// output row lies apart from the five rows.
// The 8-bit median also has vector lanes (a selection network over 16
// columns at a time for rows of 20 columns or more, or in the AVX2 set 32 at
// a time for rows of 36 or more), run in the set asked for
// (support/laneKernels.h; the plain form at KvLaneSet::Plain), every set
// giving the plain form's values.
void ChromaMedianRow8(const int16_t *const (&rows)[5], int32_t width, int16_t *out, void *scratch,
                      KvLaneSet set);
void ChromaMedianRow16(const int16_t *const (&rows)[5], int32_t width, int16_t *out, void *scratch);

} // namespace kv::img::jb1

#endif
