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
