// The white-balance arithmetic the older engines share: ratios in 1/1024
// that stay inside 32 bits, and the four channel values of a point of
// chroma (coordinates in 1/2048 of the sum of the four channels) for two
// given greens.
#ifndef KV_IMG_OLDER_WB_ARITHMETIC_H
#define KV_IMG_OLDER_WB_ARITHMETIC_H

#include <array>
#include <cstdint>

namespace kv::img::older {

// A point of chroma: x grows with red against blue, y with the two greens'
// share against red and blue, both in 1/2048 of the channel sum.
struct ChromaPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// value x 1024 / divisor, truncated. A value of 2^21 or more and its
// divisor are first divided by 1024, so the product fits 32 bits; a
// divisor of 0 (also one that the first step makes 0) gives the value as
// it then stands. The product wraps to 32 bits before it is divided.
int32_t FixedRatio(int32_t value, int32_t divisor);

// The channels R, G1, G2, B of a point of chroma with the greens g1 and g2:
// D = 2048 - y (1 for y = 2048); R = ((y + x) g1 + (x + 2048) g2) / D and
// B = ((y - x) g2 + (2048 - x) g1) / D, each sum formed on 32 bits and then
// divided; the greens pass unchanged.
std::array<int32_t, 4> WbChannelsFromCoords(ChromaPoint p, int32_t g1, int32_t g2);

} // namespace kv::img::older

#endif
