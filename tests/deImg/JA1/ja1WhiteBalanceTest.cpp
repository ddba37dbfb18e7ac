// The JA1 white balance as case tables over the camera's model (which maps
// the nominal plane by x -> 20 + 2x, y -> -12 + 2y): class weights at the
// threshold, normalising, gains with the R cap and the temperature
// adjustment, the fallback of a saturated grey plane, clipping to the
// limits, click blocks at and across the plane's edges, and modes that have
// no rule.
#include "JA1/ja1WhiteBalance.h"

#include "ja1PlaneSupport.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <climits>

namespace ja1_tests {
namespace {

using Gains = std::array<int32_t, 4>;

TEST(Ja1WhiteBalance, ClassWeights) {
    struct Case {
        int32_t t, lower, upper, expected;
    };
    const Case cases[] = {
        {2880, 2880, 2880, 0},   // classes 0 to 3 at the threshold 2880
        {2879, 2880, 2880, 256}, // below their bound
        {2881, 2880, 2880, 0},   {1999, 2000, 3000, 256}, {2000, 2000, 3000, 256},
        {2500, 2000, 3000, 128}, {2999, 2000, 3000, 0}, // 256 / 1000 truncated
        {3000, 2000, 3000, 0},   {3001, 2000, 3000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassWeight(c.t, c.lower, c.upper), c.expected) << c.t << " " << c.lower;
}

TEST(Ja1WhiteBalance, Normalise) {
    // Mean green 55000: each channel x 1024 / 55000; a mean green of 0
    // leaves the channels as they are.
    EXPECT_EQ(Normalise({40000, 50000, 60000, 70000}), (Channels{744, 930, 1117, 1303}));
    EXPECT_EQ(Normalise({5, 1, 0, 7}), (Channels{5, 1, 0, 7}));
}

TEST(Ja1WhiteBalance, GainsWithCapAndTemperature) {
    // S = (G1 + G2) x 832 = 1703936 for greens of 1024. Fixed greens: G1
    // 4048 x 832 / 4080 = 825, G2 4048 x 832 / 4016 = 838. The green ratio
    // k = 2000 x 1024 / 2048 = 1000; field 633 is 1100.
    const WbModel model = modelOf(fixtures::ja1CameraWbRecord());
    const int32_t t1 = model.adjustment.t1;
    struct Case {
        const char *name;
        Channels channels;
        int32_t temperature;
        Gains expected;
    };
    const Case cases[] = {
        {"below t1", {512, 1024, 1024, 1024}, 2000, {1664, 825, 838, 832}},
        {"R capped", {300, 1024, 1024, 1024}, 2000, {2246, 825, 838, 832}},
        {"channels of 0 or less count as 1", {0, 1024, 1024, -5}, 2000, {2246, 825, 838, 2246}},
        {"above t2: x k / 1024", {512, 1024, 1024, 1024}, 9000, {1625, 805, 818, 812}},
        {"capped, then adjusted", {300, 1024, 1024, 1024}, 9000, {2193, 805, 818, 812}},
        {"at t1: x 1100 / 1024", {512, 1024, 1024, 1024}, t1, {1787, 886, 900, 893}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GainsOf(model, c.channels, c.temperature), c.expected) << c.name;
}

TEST(Ja1WhiteBalance, SaturatedGreyFallsBackToThePresetOfMode1) {
    // Nothing in cells or classes: the band estimate falls back to preset 1,
    // the class estimate (no blocks) blends fully toward it, the low-class
    // estimate fully toward preset 5; weights 1 and 0 take the first.
    // Preset 1 is the grey reference (nominal (0, 0), mapped (20, -12)) in
    // channels with the greens of camera reference 1 over their mean, 1034
    // and 1013: R = (8 x 1034 + 2068 x 1013) / 2060 = 1020, B = (-32 x 1013
    // + 2028 x 1034) / 2060 = 1002. Its chroma (19, -12) lies inside the
    // limits at threshold 100 (least y -32 + 20).
    const WbModel model = modelOf(fixtures::ja1CameraWbRecord());
    PlaneMeasurement measured;
    measured.black.sum = {1000, 1000, 1000, 1000};
    measured.black.count = {4, 4, 4, 4};
    measured.statistics.threshold = 100;
    measured.statistics.weight1 = 1;
    measured.statistics.weight2 = 0;
    const WbEstimate e = AutomaticEstimate(model, measured);
    EXPECT_EQ(e.channels, (Channels{1020, 1034, 1013, 1002}));
    EXPECT_EQ(e.temperature, TemperatureOfX(model.temperatureScale, 19));
}

TEST(Ja1WhiteBalance, ClippingToTheLimits) {
    // A locus wide enough for the limits: first part (-780, 8), (20, 68),
    // (820, 8), second part flat at -32. At threshold 400 the lower x limit
    // is field 154 mapped (-180), the upper one field 156 mapped (220), the
    // least distance field 162 scaled (20), the largest field 160 (60).
    Ja1WbRecord record = fixtures::ja1CameraWbRecord();
    record.locus.fill({9000, 0});
    record.locus[0] = {-400, 10};
    record.locus[1] = {0, 40};
    record.locus[2] = {400, 10};
    record.locus[3] = {8000, 0};
    record.locus[4] = {-400, -10};
    record.locus[5] = {400, -10};
    const WbModel model = modelOf(record);
    auto y1 = [&](int32_t x) { return model.locus.y1(x); };
    struct Case {
        const char *name;
        ChromaPoint in, out;
        bool moved;
    };
    const Case cases[] = {
        {"left of the lower limit", {-300, y1(-300) + 10}, {-180, y1(-180) + 10}, true},
        {"right of the upper limit", {400, y1(400) - 5}, {220, y1(220) - 5}, true},
        {"too far below", {0, -40}, {0, -12}, true},
        {"too far above", {0, 200}, {0, y1(0) + 60}, true},
        {"inside", {0, 30}, {0, 30}, false},
    };
    for (const Case &c : cases) {
        ChromaPoint p = c.in;
        EXPECT_EQ(ClipToLimits(model, 400, &p), c.moved) << c.name;
        EXPECT_EQ(p.x, c.out.x) << c.name;
        EXPECT_EQ(p.y, c.out.y) << c.name;
    }
}

// A 64 x 32 full plane, crop (4, 2) to (59, 29), colours R 400, G1 500,
// G2 600, B 700.
uint16_t colours(uint32_t x, uint32_t y) {
    const uint16_t level[4] = {500, 400, 700, 600}; // G1, R, B, G2
    return level[colourAt(x, y)];
}

TEST(Ja1WhiteBalance, ClickBlocks) {
    // Any 20 x 20 block holds 100 samples of each colour: sums 40000,
    // 50000, 60000, 70000, normalised 744, 930, 1117, 1303; S = 2047 x 832,
    // R = S / 1488 = 1144, B = S / 2606 = 653. Chroma x = -746 x 1024 / 2047
    // = -373 lies left of the scale: 7000 K, above t2, so every gain is
    // multiplied by 1000 / 1024.
    const WbModel model = modelOf(fixtures::ja1CameraWbRecord());
    const TRWDevelopInfo info = infoWithSensor({34, 64, 32, 0, 0, 4, 2, 59, 29, 0, 0, 2, 31});
    PlaneGeometry full;
    ASSERT_EQ(MakePlaneGeometry(info, 4096, &full), 0);
    struct Case {
        int32_t x, y;
        Status expected;
    };
    const Case cases[] = {
        {0, 0, status::Ok},
        {40, 10, status::Ok},
        {-4, -2, status::Ok},          // the block's far edge on the plane's
        {41, 10, status::BadArgument}, // one column beyond
        {0, 11, status::BadArgument},  // one row beyond
        {-5, 0, status::BadArgument},  // left of the plane
        {0, -3, status::BadArgument},
        {INT32_MAX, 0, status::BadArgument},
        {0, INT32_MIN, status::BadArgument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Plane plane(memoryPlane(64, 32, colours));
        PlaneMeasurement measured;
        EngineWbResult wb{};
        wb.colorTemperature = 1234;
        EXPECT_EQ(SetWhiteBalance(plane.stream, full, model, measured, kModeClick, c.x, c.y, &wb),
                  c.expected);
        if (c.expected == 0) {
            EXPECT_EQ((Gains{wb.gains[0], wb.gains[1], wb.gains[2], wb.gains[3]}),
                      (Gains{1117, 805, 818, 637}));
            EXPECT_EQ(uint32_t{wb.colorTemperature}, 7000u);
        } else {
            EXPECT_EQ(int32_t{wb.gains[0]}, 0);
            EXPECT_EQ(uint32_t{wb.colorTemperature}, 1234u);
        }
    }
}

TEST(Ja1WhiteBalance, ModesWithoutARule) {
    const WbModel model = modelOf(fixtures::ja1CameraWbRecord());
    TRWDevelopInfo info = infoWithSensor({34, 64, 32, 0, 0, 4, 2, 59, 29, 0, 0, 2, 31});
    PlaneGeometry full;
    ASSERT_EQ(MakePlaneGeometry(info, 4096, &full), 0);
    // The camera's mode is read as the unsigned number record 0x102A holds.
    info.shotInfo[7] = 0xFFFF;
    EXPECT_EQ(WbModeOf(kModeAtCapture, info), 65535);
    info.shotInfo[7] = 3;
    EXPECT_EQ(WbModeOf(kModeAtCapture, info), 3);
    EXPECT_EQ(WbModeOf(-1, info), -1);

    struct Case {
        int32_t mode;
        int16_t valid;
        Status expected;
    };
    const Case cases[] = {
        {7, 0, status::BadArgument},
        {-2, 0, status::BadArgument},
        {65535, 0, status::BadArgument},
        {-10, 0, status::BadArgument},
        {7, 1, status::Ok},
        {65535, 1, status::Ok}, // valid gains are used as they are
        {6, 0, status::Ok},
        {1, 0, status::Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Plane plane(memoryPlane(64, 32, colours));
        PlaneMeasurement measured;
        EngineWbResult wb{};
        wb.valid = c.valid;
        wb.gains[0] = 777;
        EXPECT_EQ(CheckWbMode(c.mode, wb), c.expected);
        EXPECT_EQ(SetWhiteBalance(plane.stream, full, model, measured, c.mode, 0, 0, &wb),
                  c.expected);
        const bool computed = c.expected == 0 && c.valid == 0;
        EXPECT_EQ(wb.gains[0] == 777, !computed);
    }
}

} // namespace
} // namespace ja1_tests
