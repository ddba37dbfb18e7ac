// The JF1 engine's white-balance calculator, operation by operation, over
// the invented calibrations of the fixtures (linear tables: points i at
// coordinate -700 + 100 i, red 512 + 64 i, blue 1536 - 64 i, 10000 - 500 i
// K). Each expected value is worked from the rounding rules in the comment
// beside it: quotients to the nearest with the sign rule, sums and products
// on 32 bits, the square of the gain limiting on 64.
#include "JF1/jf1WhiteBalance.h"

#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <climits>

namespace jf1 = kv::img::jf1;
using jf1::Channels;
using jf1::CWbCalculatorJF;

namespace {

void expectChannels(const Channels &got, const Channels &want) {
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g1, want.g1);
    EXPECT_EQ(got.g2, want.g2);
    EXPECT_EQ(got.b, want.b);
}

TEST(Jf1WhiteBalance, DivNearestRoundsByTheSignOfTheQuotient) {
    const struct {
        int32_t n, d, want;
    } cases[] = {
        {600, 1024, 0},              // quotient 0: (600 - 512) / 1024
        {1536, 1024, 2},             // (1536 + 512) / 1024
        {1024, 1024, 1},             // (1024 + 512) / 1024
        {512, 1024, 0},              // a half below 1 goes down
        {-600, 1024, -1},            // (-600 - 512) / 1024
        {-1536, 1024, -2},           // (-1536 - 512) / 1024
        {7, -2, -4},                 // (7 + 1) / -2
        {-7, -2, 4},                 // quotient 3 > 0: (-7 - 1) / -2
        {INT32_MAX, 2, -1073741824}, // the sum wraps before the division
        {5, 0, 0},                   // no divisor: 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " / " << c.d);
        EXPECT_EQ(CWbCalculatorJF::DivNearest(c.n, c.d), c.want);
    }
}

TEST(Jf1WhiteBalance, LerpByDistanceShiftsBothSignsAndGuardsCancellingDistances) {
    const struct {
        const char *name;
        int32_t a, b, c, d, want;
    } cases[] = {
        {"weights 1024 and 3072", 100, 200, 1, 3, 175},
        {"distances that cancel count as equal", 100, 200, 5, -5, 150},
        // c below -262144 is quartered too (-250001, 0): all weight on a.
        {"a large negative distance", 0, 4096, -1000001, 1, 0},
        // Quartered twice to 75000 and -75000, which cancel: equal weights.
        {"distances that cancel after the shift", 1000, 3000, 1200003, -1200000, 2000},
        {"a large value divided first", 300000, 0, 1, 1, 149504}, // (300000 / 4096) 2048
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CWbCalculatorJF::LerpByDistance(c.a, c.b, c.c, c.d), c.want);
    }
}

TEST(Jf1WhiteBalance, ValuesGreensAndCoordinates) {
    // The mean of the greens (1000 + 1001 + 1) / 2 = 1001 is taken once.
    expectChannels(CWbCalculatorJF::NormaliseToGreen({600, 1000, 1001, 900}, 1024),
                   {613, 1022, 1024, 920});
    // Greens that add up to 0: the values stay.
    expectChannels(CWbCalculatorJF::NormaliseToGreen({5, 0, 0, 7}, 1024), {5, 0, 0, 7});
    // A value beyond 2^31 / u is divided by u first, and the mean with it.
    expectChannels(CWbCalculatorJF::NormaliseToGreen({1 << 30, 8192, 8192, 1}, 4096),
                   {536870912, 4096, 4096, 0});
    // Gains into values: 1024 (G1 + G2) / (2 x) to the nearest; gains below
    // 1 count as 1.
    expectChannels(CWbCalculatorJF::ValuesFromGains({2048, 1024, 1024, 512}, 1024),
                   {512, 1024, 1024, 2048});
    expectChannels(CWbCalculatorJF::ValuesFromGains({0, 1024, 1024, -5}, 1024),
                   {1048576, 1024, 1024, 1048576});
    // x = (R + G1 - G2 - B) 1024 / f to the nearest, f = (sum + 1) / 2;
    // undivided when f is not above 0.
    EXPECT_EQ(CWbCalculatorJF::ChromaX({1024, 1024, 1024, 1024}), 0);
    EXPECT_EQ(CWbCalculatorJF::ChromaX({2048, 1024, 1024, 512}), 683); // 1572864 / 2304
    EXPECT_EQ(CWbCalculatorJF::ChromaX({-10, 5, 0, -1}), -4096);       // f = -2
}

TEST(Jf1WhiteBalance, LimitedGainsSquareOnSixtyFourBitsAndHoldTheLimits) {
    const auto identity = fixtures::jf1CameraRecord(fixtures::identityJf1Calibration());
    const auto linear = fixtures::jf1CameraRecord(fixtures::linearJf1Calibration());
    const CWbCalculatorJF wide(identity.data()), limited(linear.data());
    const struct {
        const char *name;
        const CWbCalculatorJF &wb;
        Channels values, want;
    } cases[] = {
        // q = S^2 / (4 x), gain = 2 u q / S: values back into gains.
        {"values to gains", wide, {512, 1024, 1024, 2048}, {2048, 1024, 1024, 512}},
        // Red q 10486 gives 10486, held at the maximum 4000.
        {"red above its maximum", limited, {100, 1024, 1024, 2048}, {4000, 1024, 1024, 512}},
        {"a value of 0 takes q = u", wide, {0, 1024, 1024, 2048}, {1024, 1024, 1024, 512}},
        // Greens 0: the gains 2 u q undivided; red and blue q = 0, held at 1.
        {"greens adding up to 0", wide, {1000, 0, 0, 1000}, {1, 2097152, 2097152, 1}},
        // S^2 = 6.4e9: a 32-bit square would make the greens 336; red and
        // blue 2 u q / S = 40960000, held at the maximum.
        {"a square beyond 32 bits", wide, {1, 40000, 40000, 1}, {32767, 1024, 1024, 32767}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectChannels(c.wb.LimitedGains(c.values, 1024), c.want);
    }
}

TEST(Jf1WhiteBalance, LimitedGainsOfADarkRedOrBlueReachTheMaximum) {
    // A red or blue of a few units beside bright greens (a click on a dark,
    // strongly coloured patch): 2 u q is beyond 32 bits (greens of 2000:
    // values 1 to 3; of 2300: 1, 3, 4 and 5) and the gain is the camera's
    // maximum, never its minimum.
    const auto record = fixtures::jf1CameraRecord(fixtures::linearJf1Calibration());
    const CWbCalculatorJF wb(record.data());
    const struct {
        int32_t green, value;
    } cases[] = {{2000, 1}, {2000, 2}, {2000, 3}, {2300, 1}, {2300, 3}, {2300, 4}, {2300, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "greens " << c.green << ", value " << c.value);
        expectChannels(wb.LimitedGains({c.value, c.green, c.green, c.value}, 1024),
                       {4000, 1024, 1024, 4000});
    }
}

TEST(Jf1WhiteBalance, CalibrationLookups) {
    const auto record = fixtures::jf1CameraRecord(fixtures::linearJf1Calibration());
    const CWbCalculatorJF wb(record.data());
    // Inside the tables, both ends extrapolated along the end segments.
    EXPECT_EQ(wb.RedFromTemperature(10000), 512);
    EXPECT_EQ(wb.RedFromTemperature(10500), 448);
    EXPECT_EQ(wb.RedFromTemperature(7250), 864);
    EXPECT_EQ(wb.RedFromTemperature(2500), 1472);
    EXPECT_EQ(wb.BlueFromTemperature(7250), 1184);
    EXPECT_EQ(wb.TemperatureFromRed(864), 7250);
    EXPECT_EQ(wb.TemperatureFromRed(448), 10500);
    EXPECT_EQ(wb.TemperatureFromBlue(1184), 7250);
    EXPECT_EQ(wb.TemperatureFromBlue(1600), 10500);
    // x = 683 between coordinates 600 and 700: (3500 696 + 3000 3400) / 4096.
    EXPECT_EQ(wb.TemperatureFromCoord({2048, 1024, 1024, 512}), 3084);
    // x = -683 between -700 and -600: (10000 3399 + 9500 697) / 4096.
    EXPECT_EQ(wb.TemperatureFromCoord({512, 1024, 1024, 2048}), 9914);
}

TEST(Jf1WhiteBalance, ScalingByTemperature) {
    // Factors 1100, 1024, 980 at 3000, 6000 and 8000 K.
    const auto record = fixtures::jf1CameraRecord(fixtures::linearJf1Calibration());
    const CWbCalculatorJF wb(record.data());
    const struct {
        const char *name;
        Channels values;
        int32_t factor;
        Channels want;
    } cases[] = {
        {"7139 K, between the middle and the high: unscaled",
         {896, 1024, 1024, 1152},
         1024,
         {896, 1024, 1024, 1152}},
        {"9059 K, above the high", {512, 1024, 1024, 1536}, 980, {490, 980, 980, 1470}},
        // 5539 K: lerp(1024, 1100, 2539, 461) = 1035.
        {"between the low and the middle", {1216, 1024, 1024, 832}, 1035, {1229, 1035, 1035, 841}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Channels v = c.values;
        EXPECT_EQ(wb.ScaleGainsByTemperature(v), c.factor);
        expectChannels(v, c.want);
    }
}

TEST(Jf1WhiteBalance, PresetEntriesByMode) {
    // Entry e of the linear calibration has red 1800 + 20 e.
    const auto record = fixtures::jf1CameraRecord(fixtures::linearJf1Calibration());
    const CWbCalculatorJF wb(record.data());
    const struct {
        int32_t mode, entry;
    } cases[] = {{0, 1}, {1, 3}, {2, 5},   {3, 6},   {4, 7},   {5, 9},  {6, 13}, {7, 4},
                 {8, 4}, {9, 8}, {10, 10}, {11, 11}, {12, 12}, {13, 4}, {-5, 4}, {-10, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        expectChannels(wb.PresetGains(c.mode),
                       {1800 + 20 * c.entry, 1024, 1024, 1400 - 20 * c.entry});
    }
    // Gains below 1 become 1.
    auto calibration = fixtures::linearJf1Calibration();
    calibration.entries[4] = {-3, 0, 1024, 700, 0};
    const auto low = fixtures::jf1CameraRecord(calibration);
    expectChannels(CWbCalculatorJF(low.data()).PresetGains(13), {1, 1, 1024, 700});
}

TEST(Jf1WhiteBalance, ShiftsOnBothAxes) {
    // Shift step 5, cross factors 2304 and 1820, gains held to 300..4000.
    const auto record = fixtures::jf1CameraRecord(fixtures::linearJf1Calibration());
    const CWbCalculatorJF wb(record.data());
    const Channels gains{2048, 1024, 1024, 512}; // values 512, 1024, 1024, 2048
    const struct {
        const char *name;
        int32_t cross, temperature;
        Channels want;
    } cases[] = {
        {"no shift: through the limits only", 0, 0, {2048, 1024, 1024, 512}},
        // Red value (2304 512 + 1024) / 2048 = 576, blue 1820.
        {"one step across", 1, 0, {1820, 1024, 1024, 576}},
        // Red value (512 2048 + 1152) / 2304 = 455, blue 2305.
        {"one step back across", -1, 0, {2305, 1024, 1024, 455}},
        // Red at 10000 K moves to 1e8 / (10000 - 5) = 10005 K: value 511;
        // blue at 14000 K to 14011 K: value 2049.
        {"one step along the temperature", 0, 1, {2052, 1024, 1024, 512}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectChannels(wb.ShiftGains(c.cross, c.temperature, gains), c.want);
    }
    // Levels beyond 9 act as 9.
    for (int32_t level : {12, -12}) {
        SCOPED_TRACE(level);
        const int32_t nine = level > 0 ? 9 : -9;
        expectChannels(wb.ShiftGains(level, 0, gains), wb.ShiftGains(nine, 0, gains));
        expectChannels(wb.ShiftGains(0, level, gains), wb.ShiftGains(0, nine, gains));
        expectChannels(wb.ShiftGains(level, level, gains), wb.ShiftGains(nine, nine, gains));
    }
    // A cross factor of 0 leaves the value times 2048 on the way back.
    auto calibration = fixtures::identityJf1Calibration();
    calibration.crossFactors = {0, 2048};
    const auto zero = fixtures::jf1CameraRecord(calibration);
    // Red value 512 2048 = 1048576: q = 1, gain 1.
    expectChannels(CWbCalculatorJF(zero.data()).ShiftGains(-1, 0, gains), {1, 1024, 1024, 512});
}

TEST(Jf1WhiteBalance, CoefficientConversions) {
    const auto identity = fixtures::jf1CameraRecord(fixtures::identityJf1Calibration());
    const CWbCalculatorJF same(identity.data());
    // The identity gives back what it takes: values into gains and back.
    expectChannels(same.ValuesToGains({2048, 1024, 1024, 512}), {512, 1024, 1024, 2048});
    expectChannels(same.GainsToValues({512, 1024, 1024, 2048}), {2048, 1024, 1024, 512});

    // The linear calibration's reference points {2000, 1000, 1040, 900} and
    // {2100, 1024, 1024, 800}, in either mode.
    for (int16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        auto calibration = fixtures::linearJf1Calibration();
        calibration.conversionMode = mode;
        const auto record = fixtures::jf1CameraRecord(calibration);
        const CWbCalculatorJF wb(record.data());
        expectChannels(wb.ValuesToGains({1536, 1024, 1024, 800}),
                       mode == 0 ? Channels{649, 1024, 1024, 1382}
                                 : Channels{641, 1024, 1024, 1507});
        expectChannels(wb.GainsToValues({1600, 1024, 1024, 700}),
                       mode == 0 ? Channels{638, 1024, 1024, 1538}
                                 : Channels{509, 1024, 1024, 1602});
    }
    // A mode the camera does not define gives the values back.
    auto calibration = fixtures::linearJf1Calibration();
    calibration.conversionMode = 2;
    const auto record = fixtures::jf1CameraRecord(calibration);
    const CWbCalculatorJF unknown(record.data());
    expectChannels(unknown.ValuesToGains({1536, 1000, 1000, 800}), {1536, 1000, 1000, 800});
    expectChannels(unknown.GainsToValues({1536, 1000, 1000, 800}), {1536, 1000, 1000, 800});
}

} // namespace
