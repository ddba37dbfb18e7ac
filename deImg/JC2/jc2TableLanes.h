// Table lookups for JC2's lane kernels: the entries of a table at the
// indexes of N lanes, one lane at a time (each index within the table).
// Include only from a kernel's .cpp file.
#ifndef KV_IMG_JC2_TABLE_LANES_H
#define KV_IMG_JC2_TABLE_LANES_H

#include "support/laneVectors.h"

#ifdef KV_X86_SIMD

namespace kv::img::jc2::table_lanes {

template <int N, class T>
KV_LANES_INLINE kv::lanes::LaneVector<N> lookUp(const T *table, kv::lanes::LaneVector<N> index) {
    int32_t at[N], entry[N];
    kv::lanes::store<N>(at, index);
    for (int j = 0; j < N; ++j) entry[j] = table[at[j]];
    return kv::lanes::load<N>(entry);
}

} // namespace kv::img::jc2::table_lanes

#endif

#endif
