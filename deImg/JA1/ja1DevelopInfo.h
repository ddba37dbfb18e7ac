// The develop information of a TRW file of the JA1 generation: the request
// list the engine hands the parsing library to fill a TRWDevelopInfo (the
// export kvGetTRWdevelopInfo in include/deImg.h is its one user besides the
// benchmark that times it).
//
// The list asks for 17 records in 26 entries: three of the top level of the
// heap the parsing library hands out (a TRW file's image properties), one
// of sub-heap 0x3003, two of sub-heap 0x2807 (one of them in its sub-heap
// 0x3004) and eleven of sub-heap 0x300B. Each record's capacity is the size
// of its slot, so a longer record fills its slot and nothing beyond it.
#ifndef KV_IMG_JA1_JA1_DEVELOP_INFO_H
#define KV_IMG_JA1_JA1_DEVELOP_INFO_H

#include "deImg.h"

#include <array>
#include <cstddef>

namespace kv::img::ja1 {

constexpr size_t kDevelopInfoRequestCount = 26;
using DevelopInfoRequests = std::array<kvlHeapRequest, kDevelopInfoRequestCount>;

// A request list of its own for one call (the parser writes into it): every
// slot's destination in `info` with the slot's size as capacity, every found
// flag 1.
DevelopInfoRequests developInfoRequests(TRWDevelopInfo *info);

} // namespace kv::img::ja1

#endif
