// The 5 x 5 median of the JA1 develop's colour-difference rows.
#ifndef KV_IMG_JA1_JA1_MEDIAN_H
#define KV_IMG_JA1_JA1_MEDIAN_H

#include "JA1/ja1RowKernels.h"

#include <cstdint>

namespace kv::img::ja1 {

// With the median on, each sample x from 2 to n - 3 of out is the median
// (the 13th smallest) of the 25 signed samples of columns x - 2..x + 2 in
// the five rows (listed oldest first); samples 0, 1, n - 2 and n - 1, and
// every sample of a row narrower than 5, copy the centre row. With the
// median off, out is the centre row. out must not be one of the rows.
//
// The five samples of each column are sorted once and shared by the five
// windows that hold the column; each window then sorts its five ranks
// across the columns and selects the median among the 13 samples that can
// still hold it, by a fixed network of minima and maxima, in 16-bit vector
// lanes in the set asked for (eight windows at a time in SSE2, sixteen in
// AVX2), one window at a time at KvLaneSet::Plain; the results are the same.
void Median5x5Signed(const Sample *const rows[5], int32_t n, bool on, Sample *out, KvLaneSet set);

} // namespace kv::img::ja1

#endif
