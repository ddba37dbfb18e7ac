// The fixed-width arithmetic helpers: wraps, shifts toward minus infinity,
// truncating division and saturation at the edges of their ranges.
#include "support/fixedWidth.h"

#include <gtest/gtest.h>

TEST(FixedWidth, WrapsShiftsDivisionsAndSaturation) {
    EXPECT_EQ(kvWrap16(0x7FFF), 32767);
    EXPECT_EQ(kvWrap16(0x8000), -32768);
    EXPECT_EQ(kvWrap16(-32769), 32767);
    EXPECT_EQ(kvWrap16(0x123456789LL), 0x6789);
    EXPECT_EQ(kvWrap17(0xFFFF), 65535);
    EXPECT_EQ(kvWrap17(0x10000), -65536);
    EXPECT_EQ(kvWrap17(-1), -1);
    EXPECT_EQ(kvWrap17(0x20005), 5);

    EXPECT_EQ(kvShiftRight(-1, 4), -1);
    EXPECT_EQ(kvShiftRight(-17, 4), -2); // toward minus infinity
    EXPECT_EQ(kvShiftRight(17, 4), 1);
    EXPECT_EQ(kvShiftRight(INT32_MIN, 31), -1);
    EXPECT_EQ(kvShiftRight(INT32_MIN, 40), -1);
    EXPECT_EQ(kvShiftRight(INT32_MAX, 40), 0);
    EXPECT_EQ(kvShiftLeftWrap(0x40000000, 1), INT32_MIN);
    EXPECT_EQ(kvShiftLeftWrap(-3, 2), -12);
    EXPECT_EQ(kvShiftLeftWrap(5, 32), 0);

    EXPECT_EQ(kvDivTrunc(-17, 4), -4); // toward zero
    EXPECT_EQ(kvDivTrunc(17, -4), -4);
    EXPECT_EQ(kvDivTrunc(5, 0), 0);
    EXPECT_EQ(kvDivTrunc(INT32_MIN, -1), INT32_MAX);

    EXPECT_EQ(kvSaturate16(40000), 32767);
    EXPECT_EQ(kvSaturate16(-40000), -32768);
    EXPECT_EQ(kvSaturateU16(-1), 0);
    EXPECT_EQ(kvSaturateU16(70000), 65535);
    EXPECT_EQ(kvSaturateU8(256), 255);
    EXPECT_EQ(kvClamp(INT64_MAX, 0, 4095), 4095);
}

// The register operations keep the low 32 bits of the exact result; operands
// wider than 32 bits count by their low 32 bits, so no input is undefined.
TEST(FixedWidth, RegisterSumsDifferencesAndProductsWrap) {
    struct Case {
        int64_t a, b;
        int32_t sum, difference, product;
    };
    const Case cases[] = {
        {3, -5, -2, 8, -15},
        {INT32_MAX, 1, INT32_MIN, INT32_MAX - 1, INT32_MAX},
        {INT32_MIN, -1, INT32_MAX, INT32_MIN + 1, INT32_MIN},
        {INT32_MIN, INT32_MIN, 0, 0, 0},
        {65536, 65536, 131072, 0, 0},                // 2^32 wraps to 0
        {40000, 60000, 100000, -20000, -1894967296}, // 2400000000 wraps
        {0x100000005LL, 3, 8, 2, 15},                // only the low 32 bits count
        {INT64_MAX, INT64_MAX, -2, 0, 1},            // no 64-bit overflow either
        {INT64_MIN, -1, -1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(kvWrapAdd32(c.a, c.b), c.sum);
        EXPECT_EQ(kvWrapSub32(c.a, c.b), c.difference);
        EXPECT_EQ(kvWrapMul32(c.a, c.b), c.product);
    }
    // Formed wider, wrapped, then shifted toward minus infinity or divided
    // toward zero.
    EXPECT_EQ(kvWrapShiftRight32(int64_t{INT32_MAX} + 1, 4), -134217728);
    EXPECT_EQ(kvWrapShiftRight32(-17, 2), -5);
    EXPECT_EQ(kvWrapDiv32(int64_t{INT32_MAX} + 1, 16), -134217728);
    EXPECT_EQ(kvWrapDiv32(-17, 4), -4);
    EXPECT_EQ(kvWrapDiv32(0x100000000LL + 8, 0), 0);
}
