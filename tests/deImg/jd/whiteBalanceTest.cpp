// The JD white-balance calculator over camera records the fixture writer
// builds (fixtures::identityJdCalibration and skewedJdCalibration: points i
// at red 512 + 64 i, blue 1536 - 64 i, coordinate -512 + 64 i and
// 10000 - 500 i K, so N(i) = 100000000 / K runs 10000, 10526, 11111, ...,
// 20000 at point 10, ..., 33333). The lookups in reciprocal temperature,
// the values and gains, every divisor a damaged record can empty, and the
// click coefficients in and out. Expected values are worked by hand from
// the calibration.
#include "jd/whiteBalance.h"

#include "jd/calcWhiteBalance.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kv::img;
using fixtures::Bytes;
using jd::Channels;

namespace {

struct Camera {
    explicit Camera(const fixtures::JdWbCalibration &c) : record(fixtures::jdCameraRecord(c)) {}
    Bytes record;
    jd::CWbCalculatorJD calc{kv::ByteView(record.data(), uint32_t(record.size()))};
};

void expectChannels(const Channels &got, const Channels &want) {
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g1, want.g1);
    EXPECT_EQ(got.g2, want.g2);
    EXPECT_EQ(got.b, want.b);
}
Channels of(const ClickWbBlock &b) {
    return {b.coefficients[0], b.coefficients[1], b.coefficients[2], b.coefficients[3]};
}

TEST(JdWbCalculator, LookupsInReciprocalTemperature) {
    Camera c(fixtures::skewedJdCalibration());
    const jd::CWbCalculatorJD &w = c.calc;
    ASSERT_TRUE(w.Calibrated());
    EXPECT_EQ(w.InvTemp(0), 10000);
    EXPECT_EQ(w.InvTemp(14), 33333);
    // On a point, between points 9 and 10, and extrapolated from the end
    // segments: (-500 * 1088 - 1319 * 1152) / -1819 = 1134.4.
    EXPECT_EQ(w.RedFromInvTemp(20000), 1152);
    EXPECT_EQ(w.RedFromInvTemp(19500), 1134);
    EXPECT_EQ(w.BlueFromInvTemp(19500), 913);
    EXPECT_EQ(w.RedFromInvTemp(9000), 390);   // (-1526 * 512 + 1000 * 576) / -526
    EXPECT_EQ(w.RedFromInvTemp(40000), 1497); // (6667 * 1344 - 11429 * 1408) / -4762
    // The inverses: slope 2222 * 4096 / 64 = 142208 on segment 10.
    EXPECT_EQ(w.InvTempFromRed(1152), 20000);
    EXPECT_EQ(w.InvTempFromBlue(896), 20000);
    EXPECT_EQ(w.InvTempFromRed(400), 9080); // segment 0: 10526 + 3288 - 4734
    // Shift factors 2048 + 16 i: the ends outside, interpolated between.
    EXPECT_EQ(w.ShiftFactorRed(5000), 2048);
    EXPECT_EQ(w.ShiftFactorRed(50000), 2272);
    EXPECT_EQ(w.ShiftFactorRed(19500), 2203); // (2192 * -500 - 1319 * 2208) / -1819
    EXPECT_EQ(w.ShiftFactorBlue(19500), 1892);
    // Coordinates: (256 * 1024 + 1024) / 2048; the large form divides first.
    const jd::Chroma small = jd::CWbCalculatorJD::ChromaCoords(1152, 1024, 1024, 896);
    EXPECT_EQ(small.x, 128);
    EXPECT_EQ(small.y, 0);
    EXPECT_EQ(jd::CWbCalculatorJD::ChromaCoords(2200000, 0, 0, 200000).x, 2048);
    EXPECT_EQ(jd::CWbCalculatorJD::ChromaCoords(0, 0, 0, 0).x, 0);
    EXPECT_EQ(w.TemperatureFromCoord(128), 5000);
    EXPECT_EQ(w.TemperatureFromCoord(-511), 9992);
}

TEST(JdWbCalculator, ValuesGainsAndTheirScaling) {
    Camera c(fixtures::skewedJdCalibration());
    using W = jd::CWbCalculatorJD;
    // Values without a rounding term: 2097152 / 1820 = 1152.3.
    expectChannels(W::ValuesOf(ClickWbBlock{1, {910, 1024, 1024, 1170}}), {1152, 1024, 1024, 896});
    expectChannels(W::ValuesOf(ClickWbBlock{1, {0, 1024, 1024, -5}}),
                   {1048576, 1024, 1024, 1048576});
    // Gains with one: (2097152 + 436) / 872 = 2405.5; capped at 4800 with no
    // lower bound; values below 1 taken as 1.
    expectChannels(c.calc.NormaliseGains({436, 1024, 1024, 436}), {2405, 1024, 1024, 2405});
    expectChannels(c.calc.NormaliseGains({200, 1024, 1024, 200}), {4800, 1024, 1024, 4800});
    expectChannels(c.calc.NormaliseGains({0, 1024, 1024, 1048576}), {4800, 1024, 1024, 1});
    // The factor: 1280 below 3000 K, between 3000 and 9000 K from 1280 toward
    // 960 at 10000 K, 1024 above the 9000 K limit.
    const struct {
        int32_t kelvin;
        int32_t factor;
    } scales[] = {{2999, 1280}, {3000, 1280}, {5000, 1188}, {9000, 1005}, {9001, 1024}};
    for (const auto &s : scales) {
        Channels g{1024, 1024, 2048, 4096};
        c.calc.ScaleGainsByTemperature(s.kelvin, g);
        expectChannels(g, {s.factor, s.factor, 2 * s.factor, 4 * s.factor});
    }
    EXPECT_EQ(c.calc.TemperatureFromGains(ClickWbBlock{1, {1024, 1024, 1024, 1024}}), 6000);
}

TEST(JdWbCalculator, ShiftsOnBothAxes) {
    const struct {
        const char *name;
        fixtures::JdWbCalibration calibration;
        int32_t cross, temperature;
        Channels in, out;
    } cases[] = {
        {"unit gains unshifted",
         fixtures::skewedJdCalibration(),
         0,
         0,
         {1024, 1024, 1024, 1024},
         {1024, 1024, 1024, 1024}},
        {"along the temperature",
         fixtures::identityJdCalibration(),
         0,
         1,
         {910, 1024, 1024, 1170},
         {923, 1022, 1022, 1146}},
        {"cross factors",
         fixtures::skewedJdCalibration(),
         2,
         0,
         {910, 1024, 1024, 1170},
         {796, 1042, 1042, 1402}},
        {"both backward",
         fixtures::skewedJdCalibration(),
         -3,
         -2,
         {1002, 1024, 1026, 902},
         {1147, 994, 994, 784}},
        {"levels held to 9",
         fixtures::skewedJdCalibration(),
         12,
         -12,
         {1024, 1024, 1024, 1024},
         {439, 1034, 1034, 2659}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Camera c(t.calibration);
        ClickWbBlock g{7, {t.in.r, t.in.g1, t.in.g2, t.in.b}};
        c.calc.ShiftGains(t.cross, t.temperature, &g);
        EXPECT_EQ(+g.valid, 7);
        expectChannels(of(g), t.out);
    }
}

TEST(JdWbCalculator, CoefficientsRoundTrip) {
    // The skewed camera sets with the gain factors at 1024, so that the way
    // back is not scaled.
    fixtures::JdWbCalibration skewed = fixtures::skewedJdCalibration();
    skewed.lowFactor = skewed.upperFactor = 1024;
    for (const auto &calibration : {fixtures::identityJdCalibration(), skewed}) {
        Camera c(calibration);
        for (const Channels g : {Channels{910, 1024, 1024, 1170}, Channels{2048, 1024, 1024, 683},
                                 Channels{1500, 1024, 1024, 1300}}) {
            const ClickWbBlock values = c.calc.GainsToValues({0, {g.r, g.g1, g.g2, g.b}});
            EXPECT_EQ(+values.valid, 1);
            EXPECT_EQ(+values.coefficients[1], 1024);
            int32_t k = 0;
            const ClickWbBlock back = c.calc.ValuesToGains(values, &k);
            EXPECT_NEAR(+back.coefficients[0], g.r, 2) << g.r;
            EXPECT_NEAR(+back.coefficients[3], g.b, 2) << g.b;
        }
    }
    // The identity carries values straight: 1152 * 4096 / 1024 / 4.
    Camera identity(fixtures::identityJdCalibration());
    expectChannels(of(identity.calc.GainsToValues({1, {910, 1024, 1024, 1170}})),
                   {1152, 1024, 1024, 896});
    // The skewed sets carry the values elsewhere, and back.
    Camera s(fixtures::skewedJdCalibration());
    expectChannels(of(s.calc.GainsToValues({1, {910, 1024, 1024, 1170}})), {914, 1024, 1024, 642});
    int32_t k = 0;
    expectChannels(of(s.calc.ValuesToGains({1, {914, 1024, 1024, 642}}, &k)),
                   {1055, 1188, 1188, 1357});
    EXPECT_EQ(k, 5000);
}

TEST(JdWbCalculator, ClickCoefficientConversion) {
    Camera c(fixtures::identityJdCalibration());
    ClickWbBlock b{2, {1152, 1024, 1024, 896}};
    ASSERT_TRUE(jd::convertClickWbCoefs(c.calc, core::ClickWbDirection::ToCamera, b).ok());
    EXPECT_EQ(+b.valid, 2);
    expectChannels(of(b), {910, 1024, 1024, 1170});
    ASSERT_TRUE(jd::convertClickWbCoefs(c.calc, core::ClickWbDirection::ToCaller, b).ok());
    expectChannels(of(b), {1152, 1024, 1024, 896});
    // A zero coefficient refuses; an uncalibrated record passes the values.
    ClickWbBlock zero{1, {1152, 0, 1024, 896}};
    EXPECT_EQ(jd::convertClickWbCoefs(c.calc, core::ClickWbDirection::ToCamera, zero).number(), 98);
    expectChannels(of(zero), {1152, 0, 1024, 896});
    Camera none(fixtures::JdWbCalibration{});
    EXPECT_FALSE(none.calc.Calibrated());
    ClickWbBlock kept{1, {1152, 1024, 1024, 896}};
    ASSERT_TRUE(jd::convertClickWbCoefs(none.calc, core::ClickWbDirection::ToCamera, kept).ok());
    expectChannels(of(kept), {1152, 1024, 1024, 896});
}

// Each divisor a damaged record can bring to 0, emptied on its own: the
// lookups give their table's end value, the rest divide by 1. Under UBSan
// none of it is undefined.
TEST(JdWbCalculator, GuardedDivisors) {
    using Patch = std::function<void(fixtures::JdWbCalibration &)>;
    using Probe = std::function<int32_t(const jd::CWbCalculatorJD &)>;
    const struct {
        const char *name;
        Patch patch;
        Probe probe;
        int32_t want;
    } cases[] = {
        {"a calibration temperature of 0: n = 100000000", [](auto &c) { c.points[14][3] = 0; },
         [](auto &w) { return w.InvTemp(14); }, 100000000},
        {"points 0 and 1 at one temperature: red 0 below them",
         [](auto &c) { c.points[1][3] = 10000; }, [](auto &w) { return w.RedFromInvTemp(5000); },
         512},
        {"points 13 and 14 at one temperature: blue 14 above them",
         [](auto &c) { c.points[13][3] = 3000; }, [](auto &w) { return w.BlueFromInvTemp(90000); },
         640},
        {"the last two red values equal: the slope over 1 ends at N(14)",
         [](auto &c) { c.points[13][0] = c.points[14][0]; },
         [](auto &w) { return w.InvTempFromRed(1408); }, 33333},
        {"camera sets on one line: the determinant is 1",
         [](auto &c) {
             c.sets[5] = {0, 1024, 1024, 1536};
         },
         [](auto &w) {
             return w.GainsToValues({1, {910, 1024, 1024, 1170}}).coefficients[0];
         },
         1024},
        {"greens of 0 in a set: its ratios are 0",
         [](auto &c) {
             c.sets[4] = {1024, 0, 0, 1024};
         },
         [](auto &w) {
             return w.GainsToValues({1, {910, 1024, 1024, 1170}}).coefficients[3];
         },
         1100},
        {"host greens that add up to 0: green 1", [](auto &) {},
         [](auto &w) {
             int32_t k;
             return w.ValuesToGains({1, {1152, 1, -2, 896}}, &k).coefficients[0];
         },
         8},
        {"shifted gains over incoming greens of 0", [](auto &) {},
         [](auto &w) {
             ClickWbBlock g{1, {0, 0, 0, 0}};
             w.ShiftGains(1, 0, &g);
             return g.coefficients[0];
         },
         0},
        {"a temperature of 0 is held to 2800 K: the red gain of n = 35714", [](auto &) {},
         [](auto &w) {
             int32_t k;
             return w.GainsFromTemperature(0, &k).coefficients[0];
         },
         728},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        fixtures::JdWbCalibration c = fixtures::identityJdCalibration();
        t.patch(c);
        Camera camera(c);
        EXPECT_EQ(t.probe(camera.calc), t.want);
    }
}

} // namespace
