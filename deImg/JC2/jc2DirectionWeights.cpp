#include "JC2/jc2DirectionWeights.h"

#include "older/aFilterStages.h"

namespace kv::img::jc2 {

namespace {

// The ramp's step c of a weight-shift word: 256 >> s, 0 for s of 9 or more.
int32_t rampStep(int16_t shiftWord) {
    const uint32_t s = uint16_t(shiftWord) & 0xFFu;
    return s > 8 ? 0 : 256 >> s;
}

} // namespace

void buildDirectionWeights(uint8_t (&weights)[256], int16_t shiftWord, int16_t startWord) {
    older::fillWeightRamp(weights, rampStep(shiftWord), uint16_t(startWord));
}

bool directionRampOf(const uint8_t (&weights)[256], int16_t shiftWord, int16_t startWord,
                     DirectionRamp &ramp) {
    const int32_t c = rampStep(shiftWord), b = uint16_t(startWord);
    // The ramp reaches 32 at ((b c / 8 + 32) x 8) / c; one that never rises
    // ends past the table.
    ramp = {b, c, c == 0 ? 256 : int32_t(((int64_t(b) * c / 8 + 32) * 8) / c)};
    for (int32_t d = 0; d < 256; ++d)
        if (rampRule(ramp, d) != weights[d]) return false;
    return true;
}

} // namespace kv::img::jc2
