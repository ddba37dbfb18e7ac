// The white-balance calculator over camera records the fixture writer builds:
// a linear calibration (15 points from 10000 K down to 3000 K) with identity
// and non-trivial reference sets, and a zero record. The lookups, the
// conversions between values and gains, every white-balance mode of a
// develop as one table, the shifts, the click over a plane served by a host
// stream, and the coefficients in and out with their round-trip drift. The
// linear calibration: points i at red 512 + 64 i, blue 1536 - 64 i,
// coordinate -700 + 100 i, 10000 - 500 i K; shift factors 2304 and 1820;
// green scale 1024; gains doubled below 3000 K and kept above 8000 K.
#include "core/whiteBalance.h"

#include "core/camParamHolder.h"
#include "fixtureRecordSizes.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace kv::img::core;
using fixtures::Bytes;

namespace {

// This camera's sets differ from the references in red.
fixtures::WbCalibration redderCalibration() {
    fixtures::WbCalibration c = fixtures::linearWbCalibration();
    // Column 0 of a reference set is red, columns 1 and 2 its greens. Raising red in sets 3 to 5
    // makes this camera's red conversion differ from the identity, while green and blue stay as in
    // the linear calibration.
    c.referenceSets[3][0] = 2560;
    c.referenceSets[4][0] = 1280;
    c.referenceSets[5][0] = 640;
    return c;
}

// The coefficients run R, G1, G2, B. In a develop the flag decides the path: a block with valid 1
// is taken as gains handed in, and an all-zero block leaves the choice to the white-balance mode.
ClickWbBlock gains(int32_t r, int32_t g1, int32_t g2, int32_t b, int32_t valid = 1) {
    return {valid, {r, g1, g2, b}};
}

// The unary plus passes the macros a temporary value instead of the block's own member, so their
// reference parameters do not bind to the field itself, which a packed field would not allow.
void expectGains(const ClickWbBlock &got, const ClickWbBlock &want) {
    EXPECT_EQ(+got.valid, +want.valid);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(+got.coefficients[k], +want.coefficients[k]) << k;
}

// The order of the members matters: record must be declared before calc, because members are
// initialised in that order and calc is built from record.data().
struct Calculator {
    explicit Calculator(const fixtures::WbCalibration &c) : record(fixtures::wbCameraRecord(c)) {}
    Bytes record;
    CWbCalculator calc{record.data()};
};

// The points are evenly spaced, so each expected value can be worked by hand. Red 800 lies (800 -
// 512) / 64 = 4.5 steps along the table, so its temperature is 10000 - 4.5 x 500 = 7750. A value
// outside the table takes the nearest end point, with no extrapolation.
TEST(WbCalculator, LookupsOverTheCalibrationPoints) {
    Calculator c(fixtures::linearWbCalibration());
    const CWbCalculator &w = c.calc;
    ASSERT_TRUE(w.Calibrated());
    EXPECT_EQ(w.TemperatureFromCoord(-800), 10000); // below the first point
    EXPECT_EQ(w.TemperatureFromCoord(-650), 9750);
    EXPECT_EQ(w.TemperatureFromCoord(650), 3250);
    EXPECT_EQ(w.TemperatureFromCoord(700), 3000); // on and past the last point
    EXPECT_EQ(w.TemperatureFromCoord(5000), 3000);
    EXPECT_EQ(w.TemperatureFromRed(800), 7750);
    EXPECT_EQ(w.TemperatureFromBlue(1024), 6000);
    EXPECT_EQ(w.TemperatureFromBlue(2000), 10000);
    EXPECT_EQ(w.RedFromTemperature(10000), 512);
    EXPECT_EQ(w.RedFromTemperature(9750), 544);
    EXPECT_EQ(w.RedFromTemperature(2000), 1408);
    EXPECT_EQ(w.BlueFromTemperature(9750), 1504);
    EXPECT_EQ(w.ShiftFactorRed(6000), 2304);
    // 409 is the whole part of 1024 x 2048 / 5120 = 409.6, where 5120 is the sum of the four
    // numbers. With all four 0 that sum is 0, and the answer is 0.
    EXPECT_EQ(CWbCalculator::ChromaX({2048, 1024, 1024, 1024}), 409);
    EXPECT_EQ(CWbCalculator::ChromaX({0, 0, 0, 0}), 0);
}

// A gain is the reciprocal of a value in 1024ths. At 9750 K the table gives red 544 and blue 1504,
// and 1048576 / 544 and 1048576 / 1504 round to 1928 and 697. The temperature handed back, 8899,
// is not the one asked for, so a caller must not expect a round trip.
TEST(WbCalculator, TemperatureAndGainsBothWays) {
    Calculator c(fixtures::linearWbCalibration());
    int32_t k = 0;
    expectGains(c.calc.GainsFromTemperature(9750, &k), gains(1928, 1023, 1023, 697));
    EXPECT_EQ(k, 8899);
    EXPECT_EQ(c.calc.TemperatureFromGains(gains(2048, 1024, 1024, 1024)), 7959);
    // Reported temperatures lie in 2500..10000.
    fixtures::WbCalibration wide = fixtures::linearWbCalibration();
    // Element 3 of a point is its temperature. The end points are moved to 12000 and 2000 because
    // the linear table ends at 10000 itself and at 3000, so it could not show the reporting limits
    // apart from its own ends.
    wide.points[0][3] = 12000;
    wide.points[14][3] = 2000;
    Calculator w(wide);
    EXPECT_EQ(w.calc.TemperatureFromGains(gains(4870, 1024, 1024, 512)), 10000);
    EXPECT_EQ(w.calc.TemperatureFromGains(gains(512, 1024, 1024, 4870)), 2500);
    // Gains from values are capped at 4870 and raised to 512; greens 1023.
    expectGains(c.calc.NormaliseGains({100, 1024, 1024, 5000}), gains(4870, 1023, 1023, 512));
}

// A shift works on values, not on gains, and rounds after each level. Two levels take the red
// value 512 by 2304 / 2048 to 576 and then 648, which is gain 1618. Blue goes from 1024 by 1820 /
// 2048 to 910 and then 809, which is gain 1296. Applying both levels in one multiplication could
// give another last digit.
TEST(WbCalculator, ShiftsOnBothAxes) {
    Calculator c(fixtures::linearWbCalibration());
    struct Case {
        const char *name;
        ClickWbBlock in;
        int32_t cross, temperature, mode;
        ClickWbBlock out;
        int32_t kelvin;
    } cases[] = {
        {"none", gains(2048, 1024, 1024, 1024), 0, 0, 5, gains(2048, 1024, 1024, 1024), 1},
        {"first axis twice, rounding at each step", gains(2048, 1024, 1024, 1024), 2, 0, 5,
         gains(1618, 1023, 1023, 1296), 6969},
        {"mode 0 takes its preset's temperature", gains(2048, 1024, 1024, 1024), 2, 0, 0,
         gains(1618, 1023, 1023, 1296), 8500},
        {"first axis backwards", gains(2048, 1024, 1024, 1024), -1, 0, 5,
         gains(2305, 1023, 1023, 910), 0},
        {"along the temperature", gains(1311, 1024, 1024, 1024), 0, 1, 5,
         gains(1380, 1023, 1023, 1002), 7259},
        {"the valid flag stays", gains(2048, 1024, 1024, 1024, 0), 2, 0, 5,
         gains(1618, 1023, 1023, 1296, 0), 6969},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        ClickWbBlock g = t.in;
        // The temperature starts at 1, a value that no shift would report, so the first case shows
        // that two zero levels leave it unwritten as well as the gains.
        int32_t k = 1;
        c.calc.ShiftGains(t.cross, t.temperature, t.mode, &g, &k);
        expectGains(g, t.out);
        // A kelvin of 0 in the table means that the case makes no claim about the temperature.
        if (t.kelvin != 0) {
            EXPECT_EQ(k, t.kelvin);
        }
    }
    // Levels beyond 9 act as 9.
    for (int32_t level : {12, -12}) {
        ClickWbBlock a = gains(1500, 1024, 1024, 1300), b = a;
        int32_t ka = 0, kb = 0;
        c.calc.ShiftGains(level, level, 5, &a, &ka);
        c.calc.ShiftGains(level > 0 ? 9 : -9, level > 0 ? 9 : -9, 5, &b, &kb);
        expectGains(a, b);
        EXPECT_EQ(ka, kb);
    }
}

// The factor falls in a straight line from 2048 at 3000 K to 1024 at 8000 K. At 5200 K it is 1024
// + 1024 x 2800 / 5000 = 1597 after truncation. The green offset comes off before the scaling:
// (1024 - 4) x 1597 / 1024 gives 1590, and at 2800 K the doubled green is 2040, not 2044.
TEST(WbCalculator, ScalingByTemperature) {
    Calculator c(fixtures::linearWbCalibration());
    const struct {
        int32_t kelvin;
        ClickWbBlock out;
    } cases[] = {
        {8500, gains(1800, 1020, 1020, 1400)}, // above the high temperature: x 1
        {2800, gains(3600, 2040, 2040, 2800)}, // below the low one: x 2
        {5200, gains(2807, 1590, 1590, 2183)}, // between: 1597 / 1024
    };
    for (const auto &t : cases) {
        ClickWbBlock g = gains(1800, 1024, 1024, 1400);
        c.calc.ScaleGains(t.kelvin, 4, &g);
        expectGains(g, t.out);
    }
    // Products wrap to 32 bits before the division: INT32_MAX x 1024 is -1024
    // on 32 bits, / 1024 = -1; (-2^31 - 4) wraps to 2^31 - 4, x 1024 to -4096.
    ClickWbBlock hostile = gains(INT32_MAX, INT32_MIN, 1024, 1400);
    c.calc.ScaleGains(8500, 4, &hostile);
    expectGains(hostile, gains(-1, -4, 1020, 1400));
    // The green offset is the engine's: 4 in JE2, 8 in JE1.
    for (const auto &[offset, green] : {std::pair{4, 1019}, std::pair{8, 1015}}) {
        ClickWbBlock g = gains(2000, 1023, 1023, 1500);
        c.calc.ScaleGains(8500, offset, &g);
        expectGains(g, gains(2000, green, green, 1500));
    }
}

// The way back does not restore the coefficients exactly, because the gains are whole numbers and
// their green is 1023. Red 1536 becomes gain 683, and 1023 x 1024 / 683 = 1533.8 rounds to 1534.
// For the redder camera, gain 546 corresponds to a red value of 1920, five quarters of 1536.
TEST(WbCalculator, CoefficientsInAndOutWithTheirDrift) {
    const struct {
        const char *name;
        fixtures::WbCalibration calibration;
        ClickWbBlock coefficients, cameraGains, back;
        int32_t kelvin;
    } cases[] = {
        {"identity calibration", fixtures::linearWbCalibration(), gains(1536, 1024, 1024, 800),
         gains(683, 1023, 1023, 1311), gains(1534, 1024, 1024, 799), 4784},
        {"redder camera", redderCalibration(), gains(1536, 1024, 1024, 800),
         gains(546, 1023, 1023, 1311), gains(1535, 1024, 1024, 799), 0},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Calculator c(t.calibration);
        int32_t k = 0;
        const ClickWbBlock camera = c.calc.ValuesToGains(t.coefficients, &k);
        expectGains(camera, t.cameraGains);
        if (t.kelvin != 0) {
            EXPECT_EQ(k, t.kelvin);
        }
        // The way back starts from the gains just computed, not from the table's cameraGains, so
        // the result holds the rounding of both directions.
        expectGains(c.calc.GainsToValues(camera), t.back);
    }
}

// The white balance of a develop through the camera-parameter holder.
struct Develop {
    // By the time this body runs, the holder has already been created with the address of info.
    // The records are therefore filled in behind it and have to be in place before the first call
    // of run. The camera record must hold at least kCameraRecordSize bytes, since that many are
    // copied.
    explicit Develop(const Bytes &cameraRecord) {
        std::memcpy(info.cameraRecord, cameraRecord.data(), kCameraRecordSize);
        Bytes packed = fixtures::packedColorData(std::nullopt);
        fixtures::ColorTableValues t;
        for (size_t r = 0; r < 30; ++r) {
            // Each group of three rows is keyed at 3000, 5000 and 7000 K, and its matrix entries
            // are offset by 0, 100 and 200. An entry read back from the unpacked parameters thus
            // tells which temperature it was taken for.
            t.matrix[r][0] = int16_t(3000 + 2000 * (r % 3));
            for (int j = 0; j < 12; ++j) t.matrix[r][1 + j] = int16_t(j + 1 + 100 * (r % 3));
            t.tone[r] = {int16_t(3000 + 2000 * (r % 3)), 10, 20, 30, 40};
        }
        for (auto &e : t.style) e = {128, 1, 2, 3, 4, 5, 6};
        t.scalars = {300, 400, 128, 0, 0};
        fixtures::putColorTables(packed, t);
        std::memcpy(info.packedColorData, packed.data(), kPackedColorDataSize);
        resolved.colorSpace = 1;
    }
    // Both blocks are written by the call: caller receives the gains to report, resolved the gains
    // and the temperature the develop uses. A second run on the same object starts from these
    // results unless the test resets them. The last argument, 4, is the green offset, hence 1020
    // from 1024 in the tables.
    Status run(int32_t developMode, kvlStream *plane = nullptr) {
        PlaneGeometry geometry{};
        geometry.sensorWidth = 40;
        geometry.sensorHeight = 30;
        geometry.cropLeft = 4;
        geometry.cropTop = 2;
        return holder->CalcWhiteBalance(plane, geometry, {1, 0, 3, 2}, developMode, caller,
                                        resolved, 4);
    }
    RawInfoBlock info;
    // The holder keeps working on info, so info is declared first and destroyed last.
    std::unique_ptr<CCamParamHolder> holder =
        CCamParamHolder::Create(&info, fixtureRecords::kSizes);
    EngineDevParamBlock caller{}, resolved{};
};

// The two gain columns differ because scaling reaches the develop's gains but not the caller's.
// For handed-in gains at 7959 K the factor is 1024 + 1024 x 41 / 5000 = 1032, so red 2048 becomes
// 2064 and green (1024 - 4) x 1032 / 1024 becomes 1027.
TEST(WhiteBalance, EveryModeAsOneTable) {
    const ClickWbBlock none{};
    struct Case {
        const char *name;
        int32_t wbMode;
        ClickWbBlock given; // the resolved block's click gains
        int32_t developMode;
        int32_t cross;
        ClickWbBlock toCaller, used;
        int32_t kelvin;
    } cases[] = {
        {"preset 0", 0, none, 0, 0, gains(1800, 1024, 1024, 1400), gains(1800, 1020, 1020, 1400),
         8500},
        {"preset 3, scaled below the low temperature", 3, none, 0, 0, gains(2000, 1000, 1000, 1000),
         gains(4000, 1992, 1992, 2000), 2800},
        {"mode 8's own preset", 8, none, 0, 0, gains(1700, 1024, 1024, 1500),
         gains(1700, 1020, 1020, 1500), 8700},
        {"a gain of 0 or below becomes 1", 4, none, 0, 0, gains(1, 1024, 1024, 1700),
         gains(1, 1020, 1020, 1700), 8900},
        {"mode 7 has no entry of its own", 7, none, 0, 0, gains(1800, 1024, 1024, 1400),
         gains(1800, 1020, 1020, 1400), 8500},
        {"unknown mode", 42, none, 0, 0, gains(1800, 1024, 1024, 1400),
         gains(1800, 1020, 1020, 1400), 8500},
        {"colour temperature", 9, none, 0, 0, gains(1928, 1023, 1023, 697),
         gains(1928, 1019, 1019, 697), 8899},
        {"as shot: neither copied, shifted nor scaled", -10, none, 0, 2, none,
         gains(2100, 1030, 1030, -3), 6000},
        {"gains handed in: their own temperature", 3, gains(2048, 1024, 1024, 1024), 0, 0,
         gains(2048, 1024, 1024, 1024), gains(2064, 1027, 1027, 1032), 7959},
        {"shift: the caller gets the gains before it", 0, none, 0, 2, gains(1800, 1024, 1024, 1400),
         gains(1421, 1019, 1019, 1771), 8500},
        {"shift in develop mode 8: after it", 0, none, 8, 2, gains(1421, 1023, 1023, 1771),
         gains(1421, 1019, 1019, 1771), 8500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case keeps the caller's block at zero, which is what the as-shot
        // case relies on to show that nothing was copied there.
        Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
        d.resolved.wbMode = c.wbMode;
        // This request counts in mode 9. The other cases end with a temperature of their own in
        // the same field, so a leftover 9750 would show up as a failure.
        d.resolved.colorTemperature = 9750;
        d.resolved.wbShiftCross = c.cross;
        d.resolved.clickWb = c.given;
        ASSERT_EQ(d.run(c.developMode).number(), 0);
        expectGains(d.caller.clickWb, c.toCaller);
        expectGains(d.resolved.clickWb, c.used);
        EXPECT_EQ(+d.resolved.colorTemperature, c.kelvin);
        // The colour results at that temperature, in the unpacked parameters.
        const int16_t *u = d.holder->unpacked();
        // The style row was stored as 128, 1, 2, 3, 4, 5, 6, so the order here also pins how the
        // entries are rearranged when they are unpacked.
        const int16_t style[8] = {128, 3, 4, 2, 1, 5, 6, 0};
        for (int j = 0; j < 8; ++j) EXPECT_EQ(u[336 + j], style[j]) << j;
        const int16_t tone[4] = {300, 400, 10, 20};
        for (int j = 0; j < 4; ++j) EXPECT_EQ(u[347 + j], tone[j]) << j;
        // At 7000 K and above the first matrix entry is that of the 7000 K row, 1 + 200, and at
        // 3000 K and below that of the 3000 K row. Between the rows, as for the as-shot case at
        // 6000 K, the entry is compared with itself, so nothing is checked.
        EXPECT_EQ(u[371], c.kelvin >= 7000 ? 201 : c.kelvin <= 3000 ? 1 : u[371]);
    }
}

TEST(WhiteBalance, HandedInGainsGiveTheSameDevelopEveryTime) {
    Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
    d.resolved.clickWb = gains(1700, 1024, 1024, 1200);
    // The request is saved because run replaces the gains in resolved by scaled ones. Repeating
    // the call on its own output would scale them a second time.
    const EngineDevParamBlock start = d.resolved;
    ASSERT_EQ(d.run(0).number(), 0);
    const EngineDevParamBlock first = d.resolved;
    // The entry is copied by value, since the holder's unpacked parameters are filled again by the
    // next develop.
    const int16_t matrix = d.holder->unpacked()[371];
    // A preset develop in between, then the same request again.
    d.resolved = start;
    d.resolved.clickWb = {};
    // Preset 3 ends at 2800 K, so its gains are doubled and its colour rows come from the low end.
    // Any state it left in the holder would disturb the repeated request.
    d.resolved.wbMode = 3;
    ASSERT_EQ(d.run(0).number(), 0);
    d.resolved = start;
    ASSERT_EQ(d.run(0).number(), 0);
    expectGains(d.resolved.clickWb, first.clickWb);
    EXPECT_EQ(+d.resolved.colorTemperature, +first.colorTemperature);
    EXPECT_EQ(d.holder->unpacked()[371], matrix);
}

// With no calibration the mode, both shift levels and the scaling have no effect: caller and
// develop get the same fallback gains, at 5200 K. The nonzero shifts and develop mode 8 are there
// to show that nothing is applied on top of them.
TEST(WhiteBalance, UncalibratedRecordFallsBack) {
    for (int32_t mode : {0, 9, -10, 3}) {
        SCOPED_TRACE(mode);
        Develop d(Bytes(kCameraRecordSize, 0));
        d.resolved.wbMode = mode;
        d.resolved.wbShiftCross = 3;
        d.resolved.wbShiftTemp = -4;
        ASSERT_EQ(d.run(8).number(), 0);
        expectGains(d.resolved.clickWb, kFallbackGains);
        expectGains(d.caller.clickWb, kFallbackGains);
        EXPECT_EQ(+d.resolved.colorTemperature, 5200);
    }
    // Handed-in gains as well; coefficients pass the conversions unchanged.
    Develop d(Bytes(kCameraRecordSize, 0));
    ClickWbBlock c = gains(1536, 1024, 1024, 800);
    for (auto direction : {ClickWbDirection::ToCamera, ClickWbDirection::ToCaller}) {
        ASSERT_EQ(d.holder->ConvertClickWbCoefs(direction, c).number(), 0);
        expectGains(c, gains(1536, 1024, 1024, 800));
    }
    // These gains are valid and would be used with a calibrated record, yet here the fallback
    // replaces them.
    d.resolved.clickWb = c;
    ASSERT_EQ(d.run(0).number(), 0);
    expectGains(d.resolved.clickWb, kFallbackGains);
    // A record whose reference greens add up to 0 is not calibrated either.
    fixtures::WbCalibration greenless = fixtures::linearWbCalibration();
    greenless.referenceSets[1][1] = 0;
    greenless.referenceSets[1][2] = 0;
    Calculator g(greenless);
    EXPECT_FALSE(g.calc.Calibrated());
}

TEST(WhiteBalance, ConvertRefusesZeroCoefficients) {
    Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
    for (int k = 0; k < 4; ++k) {
        // The flag is 2 so that a conversion that set it to 0 or 1 would be noticed. The refusal
        // must also come before any coefficient is written, because the block is converted in
        // place.
        ClickWbBlock c = gains(1536, 1024, 1024, 800, 2);
        c.coefficients[k] = 0;
        const ClickWbBlock before = c;
        EXPECT_EQ(d.holder->ConvertClickWbCoefs(ClickWbDirection::ToCamera, c).number(), 98);
        expectGains(c, before);
    }
    ClickWbBlock c = gains(1536, 1024, 1024, 800, 2);
    ASSERT_EQ(d.holder->ConvertClickWbCoefs(ClickWbDirection::ToCamera, c).number(), 0);
    expectGains(c, gains(683, 1023, 1023, 1311, 2)); // the valid flag untouched
    ASSERT_EQ(d.holder->ConvertClickWbCoefs(ClickWbDirection::ToCaller, c).number(), 0);
    expectGains(c, gains(1534, 1024, 1024, 799, 2));
}

using fixtures::clickPlane;
int32_t point(int32_t x, int32_t y) { return fixtures::clickPoint(x, y); }

// The block is 20 columns wide, so in a plane of 40 its start is held to 0..20. The point counts
// from the crop origin: x 6 starts the block at column 4 + 6 = 10. Red averages 1009 plus the
// start column, here 1019, and (4096000 + 1019) / 2038 gives 2010.
TEST(WhiteBalance, ClickAveragesABlockInsideThePlane) {
    const struct {
        const char *name;
        int32_t point;
        int32_t red; // the caller's red gain: (4096000 + average) / (2 average)
    } cases[] = {
        {"at the crop origin (column 4)", point(0, 0), 2022},   // red average 1013
        {"before the plane's corner", point(-100, -100), 2030}, // block at 0: 1009
        {"past the plane's corner", point(30000, 30000), 1990}, // block at 20: 1029
        {"inside", point(6, 3), 2010},                          // block at 10: 1019
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
        testing_support::HostStream plane(clickPlane());
        d.resolved.wbMode = -1;
        d.resolved.clickPoint = c.point;
        ASSERT_EQ(d.run(0, plane.stream()).number(), 0);
        // The caller's block is checked rather than the resolved one, whose gains have already
        // been scaled by temperature.
        EXPECT_EQ(+d.caller.clickWb.coefficients[0], c.red);
        // Greens 2000 and blue 500 on every sample of their colours.
        EXPECT_EQ(+d.caller.clickWb.coefficients[1], 1023);
        EXPECT_EQ(+d.caller.clickWb.coefficients[3], 4096);
        EXPECT_EQ(plane.calls(testing_support::Call::Close), 1);
    }
    // The whole chain once: averages 1013, 2000, 2000, 500.
    Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
    // The click point stays 0 from the zeroed block, which is the crop origin as in the first
    // case.
    testing_support::HostStream plane(clickPlane());
    d.resolved.wbMode = -1;
    ASSERT_EQ(d.run(0, plane.stream()).number(), 0);
    EXPECT_EQ(+d.resolved.colorTemperature, 5549);
}

TEST(WhiteBalance, FailedClickIsReported) {
    testing_support::HostStream plane(clickPlane());
    const struct {
        const char *name;
        kvlStream *plane;
        int32_t point;
        uint16_t width;
        int32_t status;
    } cases[] = {
        {"no plane", nullptr, 0, 40, 96},
        {"no click point", plane.stream(), 0x7FFFFFFF, 40, 96},
        {"a plane narrower than the block", plane.stream(), 0, 19, 96},
    };
    for (const auto &c : cases) {
        // Called directly instead of through run, because the plane's width varies here. 19 is one
        // column less than the block needs.
        SCOPED_TRACE(c.name);
        Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
        d.resolved.wbMode = -1;
        d.resolved.clickPoint = c.point;
        PlaneGeometry geometry{};
        geometry.sensorWidth = c.width;
        geometry.sensorHeight = 30;
        EXPECT_EQ(
            d.holder->CalcWhiteBalance(c.plane, geometry, {1, 0, 3, 2}, 0, d.caller, d.resolved, 4)
                .number(),
            c.status);
    }
    // Stream failures: the error as the stream gave it; a short plane 96.
    for (auto call : {testing_support::Call::Open, testing_support::Call::Seek,
                      testing_support::Call::Read, testing_support::Call::Close}) {
        Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
        testing_support::HostStream failing(clickPlane());
        // An error of Close counts as well: the samples have been read by then, but the develop
        // still reports 1234 and does not hide it behind a result.
        failing.failCall(call, 1, 1234);
        d.resolved.wbMode = -1;
        EXPECT_EQ(d.run(0, failing.stream()).number(), 1234);
    }
    Develop d(fixtures::wbCameraRecord(fixtures::linearWbCalibration()));
    // The stream holds 800 bytes, ten rows of 40 two-byte samples, while the geometry announces 30
    // rows. The data ends inside the block, which is answered as a bad argument and not as a
    // stream error.
    testing_support::HostStream shortPlane(Bytes(40 * 2 * 10, 0));
    d.resolved.wbMode = -1;
    EXPECT_EQ(d.run(0, shortPlane.stream()).number(), 96);
}

} // namespace

namespace {

// Records and coefficients at the ends of their ranges: every mode, shift
// and conversion answers without undefined arithmetic (the sanitizer build
// checks) and keeps its gains inside their bounds.
TEST(WhiteBalance, ExtremeRecordsAndCoefficientsStayDefined) {
    std::vector<Bytes> records;
    records.push_back(fixtures::cameraRecord({0, 0, 0, 0})); // a counting pattern
    for (uint16_t fill : {0x7FFF, 0x8000, 0x0001}) {
        Bytes r(kCameraRecordSize);
        // The bound i + 1 keeps the last two-byte copy inside the record even if its size were
        // odd.
        for (size_t i = 0; i + 1 < r.size(); i += 2) std::memcpy(&r[i], &fill, 2);
        records.push_back(r);
    }
    fixtures::WbCalibration steep = fixtures::linearWbCalibration();
    // All points now share one red and one blue, so neighbouring points differ by 0 and a lookup
    // by colour has no interval to divide by. Coordinate and temperature keep their steps.
    for (auto &p : steep.points) p = {32767, -32768, int16_t(p[2]), int16_t(p[3])};
    steep.shiftFactors.fill({-32768, 32767});
    records.push_back(fixtures::wbCameraRecord(steep));
    const ClickWbBlock extremes[] = {gains(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX),
                                     gains(INT32_MIN, INT32_MIN, 1, INT32_MIN), gains(1, -1, -2, 1),
                                     gains(-7, 3, 3, INT32_MAX)};
    for (const Bytes &record : records) {
        for (int32_t mode : {0, 3, 9, -10}) {
            // The two axes are shifted in opposite directions at the largest level, so that their
            // effects pile up in both senses.
            for (int32_t level : {-9, 9}) {
                Develop d(record);
                d.resolved.wbMode = mode;
                d.resolved.colorTemperature = 2800;
                d.resolved.wbShiftCross = level;
                d.resolved.wbShiftTemp = -level;
                EXPECT_TRUE(d.run(8).ok());
            }
        }
        for (const ClickWbBlock &c : extremes) {
            // The status of the two conversions is not checked, since a refusal is a legitimate
            // answer for such input. The second takes whatever the first left in the block, which
            // carries the extremes through both directions.
            Develop d(record);
            ClickWbBlock block = c;
            (void)d.holder->ConvertClickWbCoefs(ClickWbDirection::ToCamera, block);
            (void)d.holder->ConvertClickWbCoefs(ClickWbDirection::ToCaller, block);
            // The original extremes are handed in, not the converted block. Their flag is 1, so
            // the develop takes them as its gains, derives a temperature from them and then shifts
            // and scales them.
            d.resolved.clickWb = c;
            d.resolved.wbShiftCross = 9;
            d.resolved.wbShiftTemp = 9;
            EXPECT_TRUE(d.run(0).ok());
        }
    }
}

} // namespace
