// The colour matrix of a neutral develop, which every engine family's
// matrix stage takes in place of the camera's for NEUTRAL 1: twelve
// coefficients in 1/2048, rows Cr, Y and Cb over R, G1, B and G2 (the older
// engines apply them to their interpolation planes in the order P0, P1, P3,
// P2). It keeps the namespace of the core, as the records beside it do.
#ifndef KV_IMG_RECORDS_NEUTRAL_MATRIX_H
#define KV_IMG_RECORDS_NEUTRAL_MATRIX_H

#include <cstdint>

namespace kv::img::core {

inline constexpr int16_t kNeutralMatrix[12] = {717, -717, -113, 113, 307, 205,
                                               113, 399,  -307, 307, 911, -911};

} // namespace kv::img::core

#endif
