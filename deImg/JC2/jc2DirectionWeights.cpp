#include "JC2/jc2DirectionWeights.h"

#include "older/aFilterStages.h"

namespace kv::img::jc2 {

void buildDirectionWeights(uint8_t (&weights)[256], int16_t shiftWord, int16_t startWord) {
    const uint32_t s = uint16_t(shiftWord) & 0xFFu;
    older::fillWeightRamp(weights, s > 8 ? 0 : 256 >> s, uint16_t(startWord));
}

} // namespace kv::img::jc2
