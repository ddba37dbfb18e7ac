// The White Balance stage, the first behind the source stage: every sensor
// sample, optionally mapped through the develop's brightness table, is
// multiplied by the white-balance gain of its colour-filter position (in
// 1/1024), a pedestal of 128 added and the result limited to 4095. In a
// thumbnail develop it produces no lines: it scales the rows of the three
// thumbnail planes in place instead, for the 4x3 matrix stage that reads
// them.
#ifndef KV_IMG_CORE_WHITE_BALANCE_NODE_H
#define KV_IMG_CORE_WHITE_BALANCE_NODE_H

#include "core/imgProc.h"

#include <cstdint>

namespace kv::img::core {

// Gains are held to this lower end, so that no sample leaves 22 bits and the
// stages behind can add and scale samples in 32 bits (positive gains beyond
// 4 x 1024 x 1024 would saturate every sample but 0 anyway).
constexpr int32_t kLowestGain = -32768;

// A gain as the stage uses it: above 4095 rounded down to a multiple of 4,
// above 2047 to a multiple of 2, and held to kLowestGain.
int32_t effectiveGain(int32_t gain);

class CWhiteBalanceNode : public CImgProc {
public:
    // Scales the lines at offsets first..last: 0; 96 when the develop's
    // click white-balance block is not valid (nothing written); 98 without a
    // develop (or, in a thumbnail develop, without the owner whose planes it
    // scales) or when the first input is not a source stage.
    Status Process(int32_t first, int32_t last) override;

protected:
    CWhiteBalanceNode(const SensorInfoRecord &geometry, int32_t sampleSize);
};

// The stage of the 8-bit set and of the 16-bit set: the same arithmetic.
class CWhiteBalanceNode8 final : public CWhiteBalanceNode {
public:
    explicit CWhiteBalanceNode8(const SensorInfoRecord &geometry, int32_t sampleSize = 4)
        : CWhiteBalanceNode(geometry, sampleSize) {}
};

class CWhiteBalanceNode16 final : public CWhiteBalanceNode {
public:
    explicit CWhiteBalanceNode16(const SensorInfoRecord &geometry, int32_t sampleSize = 4)
        : CWhiteBalanceNode(geometry, sampleSize) {}
};

} // namespace kv::img::core

#endif
