// Whether one Huffman-coded stream is decoded in parts side by side, and in
// how many: the one decision of every decoder that can split its stream (the
// core's lossless scans, JB1's, the TRW blocks).
//
// A stream is split only where the parts end clearly before the one decoder
// would and take at most kMostPartsCpu times its processor time. The parts'
// processor time is the decoder's own times the factor its splitting costs
// (falling into step, keeping what the parts decode and making the values
// from it, their memory faulted in as they fill it), measured once for
// each decoder on an eight-core machine and kept as a constant (nothing is
// measured at run time), plus a fixed cost for each part (a
// thread started, the parts meeting and joined), which a part of at least
// leastPartBytes coded bytes keeps a small share. The parts take the
// threads free for them, no more than the bytes keep worth a part.
#ifndef KV_IMG_GRAPH_PARTS_THAT_PAY_H
#define KV_IMG_GRAPH_PARTS_THAT_PAY_H

#include <algorithm>
#include <cstdint>

namespace kv::img::graph {

// What splitting costs a decoder.
struct PartCosts {
    double cpu;              // the parts' processor time over the one decoder's
    uint64_t leastPartBytes; // the coded bytes a part takes at least
};

// The most processor time a split may take over the one decoder's.
constexpr double kMostPartsCpu = 1.5;
// The parts' wall time at most, over the one decoder's.
constexpr double kMostPartsWall = 2.0 / 3.0;

// The parts to decode `bytes` coded bytes in on `threads` free threads (the
// decoding one among them): 0 where the one decoder is to decode them.
inline int32_t partsThatPay(uint64_t bytes, int32_t threads, const PartCosts &costs) {
    if (threads < 2 || costs.cpu > kMostPartsCpu || costs.leastPartBytes == 0) return 0;
    const auto parts = int32_t(std::min<uint64_t>(uint64_t(threads), bytes / costs.leastPartBytes));
    return parts >= 2 && costs.cpu / parts <= kMostPartsWall ? parts : 0;
}

} // namespace kv::img::graph

#endif
