// The JD1 white balance: the truncating normalisation, both conversions of
// click coefficients channel by channel (segments, anchors, a round trip,
// equal presets, the coefficients modulo 2^24, slopes that overflow 32
// bits), the shift's normalisation, a temperature of 0, and the family's
// driver over the JD1 bodies: an uncalibrated record, zero as-shot gains,
// a click, and the colour results at the JD1 places of the unpacked values.
//
// Most conversions use a calibration whose sets have greens of 1024, so
// that a set's ratios are 4 R and 4 B: references {2048, 512}, {1024,
// 1024}, {512, 2048} (ratios P = 8192, 4096, 2048 and Q = 2048, 4096,
// 8192) and camera sets {2560, 480}, {1280, 1100}, {800, 1600} (C = 10240,
// 5120, 3200 and D = 1920, 4400, 6400); its gain factors are 1024, so no
// temperature scales the gains. Gains to values: red slopes a = 4096 x
// 4096 / 5120 = 3276 and b = 2048 x 4096 / 1920 = 4369, blue slopes c =
// -2048 x 4096 / -2480 = 3382 and d = -4096 x 4096 / -2000 = 8388. Values
// to gains: a = 5120, b = 3840, c = 4960, d = 2000.
#include "JD1/jd1WhiteBalance.h"

#include "JD1/jd1Records.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace kv::img;
using core::Channels;
using fixtures::Bytes;

namespace {

fixtures::JdWbCalibration perSetCalibration() {
    fixtures::JdWbCalibration c = fixtures::identityJdCalibration();
    c.sets[3] = {2560, 1024, 1024, 480};
    c.sets[4] = {1280, 1024, 1024, 1100};
    c.sets[5] = {800, 1024, 1024, 1600};
    return c;
}

struct Calculator {
    explicit Calculator(const fixtures::JdWbCalibration &c) : record(fixtures::jdCameraRecord(c)) {}
    Bytes record;
    jd1::CWbCalculatorJD1 calc{kv::ByteView(record.data(), uint32_t(record.size()))};
};

void expectChannels(const Channels &got, const Channels &want) {
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g1, want.g1);
    EXPECT_EQ(got.g2, want.g2);
    EXPECT_EQ(got.b, want.b);
}

TEST(Jd1WhiteBalance, NormalisationTruncates) {
    const struct {
        Channels in, out;
    } cases[] = {
        // 2097152 / 872 = 2404.99: truncated, no half divisor added.
        {{436, 1024, 1024, 436}, {2404, 1024, 1024, 2404}},
        {{1024, 1024, 1024, 1024}, {1024, 1024, 1024, 1024}},
        {{200, 1024, 1024, 200}, {4800, 1024, 1024, 4800}}, // 5242 capped
        {{0, 1024, 1024, -5}, {4800, 1024, 1024, 4800}},    // taken as 1
        {{2048, 0, -3, 1024}, {0, 1024, 1024, 1}},          // greens taken as 1: 2048 / 4096
    };
    const Calculator k(fixtures::identityJdCalibration());
    for (const auto &c : cases) expectChannels(k.calc.NormaliseGains(c.in), c.out);
}

TEST(Jd1WhiteBalance, GainsToValuesTakeEachChannelAlongItsSegment) {
    Calculator k(perSetCalibration());
    const struct {
        const char *what;
        Channels gains, values;
    } cases[] = {
        // u = 4096 < C4: red along b, r' = 4096 + 4369 - 5461 = 3004; v =
        // 4096 not above D4: blue along c, b' = 2048 + 3382 - 1585 = 3845.
        {"red below, blue below the second camera set",
         {1024, 1024, 1024, 1024},
         {751, 1024, 1024, 961}},
        // u = 8192: along a, r' = 8192 + 6552 - 8190 = 6554; v = 2048: along
        // c, b' = 2048 + 1691 - 1585 = 2154.
        {"red above", {512, 1024, 1024, 2048}, {1638, 1024, 1024, 538}},
        // u = 2048: along b, r' = 4096 + 2185 - 5461 = 820; v = 8192 > D4:
        // along d, b' = 4096 + 16776 - 9011 = 11861.
        {"blue above", {2048, 1024, 1024, 512}, {205, 1024, 1024, 2965}},
        // The camera's entry-4 response normalised: u = 5120 = C4 and v =
        // 4400 = D4 take the first segments, which end on the references.
        {"the entry-4 anchor", {819, 1024, 1024, 953}, {1024, 1024, 1024, 1024}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expectChannels(k.calc.ValuesOfGains(c.gains), c.values);
    }
}

TEST(Jd1WhiteBalance, ValuesToGainsCarryTheReferencesOntoTheCameraSets) {
    Calculator k(perSetCalibration());
    const struct {
        const char *what;
        Channels values, gains;
    } cases[] = {
        // Each reference lands on its camera set, whose normalisation the
        // gains are: set 4 {1280, 1100}, set 3 {2560, 480}, set 5 {800, 1600}.
        {"reference 1", {1024, 1024, 1024, 1024}, {819, 1024, 1024, 953}},
        {"reference 0", {2048, 1024, 1024, 512}, {409, 1024, 1024, 2184}},
        {"reference 2", {512, 1024, 1024, 2048}, {1310, 1024, 1024, 655}},
        // Red and blue are taken modulo 2^24.
        {"modulo 2^24", {(1 << 24) + 1024, 1024, 1024, -(1 << 24) + 1024}, {819, 1024, 1024, 953}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t kelvin = 0;
        expectChannels(k.calc.GainsOfValues(c.values, &kelvin), c.gains);
        EXPECT_GE(kelvin, 2500);
        EXPECT_LE(kelvin, 10000);
    }
    // The entry-4 round trip: its normalised response, to values and back.
    const Channels entry4 = k.calc.NormaliseGains({1280, 1024, 1024, 1100});
    int32_t kelvin = 0;
    expectChannels(k.calc.GainsOfValues(k.calc.ValuesOfGains(entry4), &kelvin), entry4);
}

TEST(Jd1WhiteBalance, EqualPresetsDivideByOne) {
    // Camera sets all {1024 x 4}: C3 - C4 = C4 - C5 = 0 and D likewise.
    // Gains to values with a = 4096 x 4096 and c = -2048 x 4096: the
    // products a u, C3 a, c v and D3 c wrap to 0 on 32 bits, so r' = P0 and
    // b' = Q0.
    fixtures::JdWbCalibration equalCamera = perSetCalibration();
    equalCamera.sets[3] = equalCamera.sets[4] = equalCamera.sets[5] = {1024, 1024, 1024, 1024};
    Calculator camera(equalCamera);
    expectChannels(camera.calc.ValuesOfGains({1024, 1024, 1024, 1024}), {2048, 1024, 1024, 512});
    // References all {1024 x 4}: values to gains along a and c, whose
    // products with u = P0 and v = Q0 cancel: r' = C3, b' = D3.
    fixtures::JdWbCalibration equalReference = perSetCalibration();
    equalReference.sets[0] = equalReference.sets[1] =
        equalReference.sets[2] = {1024, 1024, 1024, 1024};
    Calculator reference(equalReference);
    int32_t kelvin = 0;
    expectChannels(reference.calc.GainsOfValues({1024, 1024, 1024, 1024}, &kelvin),
                   {409, 1024, 1024, 2184});
}

TEST(Jd1WhiteBalance, SlopesBeyond32BitsWrapWithoutUndefinedArithmetic) {
    // Greens of 1 make ratios near +-2^27; slopes of 2^39 and more wrap.
    fixtures::JdWbCalibration wild = fixtures::identityJdCalibration();
    wild.sets = {{{32767, 1, 1, -32768},
                  {-32768, 1, 1, 32767},
                  {0, 1, 1, 0},
                  {1, 1024, 1024, 1},
                  {2, 1024, 1024, 2},
                  {3, 1024, 1024, 3}}};
    Calculator k(wild);
    for (const Channels &c : {Channels{1, 1, 1, 1}, Channels{4800, 1024, 1024, 1},
                              Channels{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN}}) {
        const Channels v = k.calc.ValuesOfGains(c);
        expectChannels(k.calc.ValuesOfGains(c), v); // the same on every call
        int32_t kelvin = 0;
        const Channels g = k.calc.GainsOfValues(c, &kelvin);
        EXPECT_LE(g.r, 4800 * 2); // capped, then scaled by a factor of 1024 at most twice
        EXPECT_LE(g.b, 4800 * 2);
        ClickWbBlock block{1, {c.r, c.g1, c.g2, c.b}};
        EXPECT_TRUE(jd::convertClickWbCoefs(k.calc, core::ClickWbDirection::ToCamera, block).ok());
        EXPECT_TRUE(jd::convertClickWbCoefs(k.calc, core::ClickWbDirection::ToCaller, block).ok());
    }
}

TEST(Jd1WhiteBalance, TheShiftNormalisesByTruncation) {
    // Unshifted gains {1000, 1024, 1024, 1000}: the values are 2097152 /
    // 2000 = 1048, and 2097152 / 2096 = 1000.5 truncates back to 1000 (a
    // rounding normalisation gives 1001); the rescale keeps them.
    Calculator k(fixtures::identityJdCalibration());
    ClickWbBlock gains{1, {1000, 1024, 1024, 1000}};
    k.calc.ShiftGains(0, 0, &gains);
    EXPECT_EQ(+gains.coefficients[0], 1000);
    EXPECT_EQ(+gains.coefficients[1], 1024);
    EXPECT_EQ(+gains.coefficients[3], 1000);
}

TEST(Jd1WhiteBalance, ATemperatureOfZeroIsFlooredAtOne) {
    Calculator k(fixtures::identityJdCalibration());
    int32_t t0 = 0, t1 = 0;
    expectChannels(k.calc.GainsOfTemperature(0, &t0), k.calc.GainsOfTemperature(1, &t1));
    EXPECT_EQ(t0, t1);
    EXPECT_GE(t0, 2500);
    EXPECT_LE(t0, 10000);
}

// ---- The driver ----

// The decoded plane of a 64 x 48 sensor: red and blue 436 (at even and at
// odd lines and columns), green 1024 elsewhere (the colour map {1, 0, 3, 2}).
Bytes clickPlane() {
    Bytes plane(64 * 48 * 2);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint16_t v = (x & 1) == (y & 1) ? 436 : 1024;
            plane[2 * (y * 64 + x)] = uint8_t(v);
            plane[2 * (y * 64 + x) + 1] = uint8_t(v >> 8);
        }
    return plane;
}

// A JD1 packed record of zeros but its size word, with the colour tables
// given written at their JD1 place (the JD2 record's tables moved 24 bytes
// down).
Bytes jd1ColorData(const fixtures::JdColorTableValues *tables) {
    Bytes record(jd1::kPackedColorDataSize, 0);
    record[0] = 0x08;
    record[1] = 0x13;
    if (tables != nullptr) {
        Bytes jd2(fixtures::kJd2ColorDataSize, 0);
        fixtures::putJd2ColorTables(jd2, *tables);
        std::memcpy(record.data() + 2686, jd2.data() + 2710, 1664 + 10);
    }
    return record;
}

struct Develop {
    explicit Develop(const fixtures::JdWbCalibration &c,
                     const fixtures::JdColorTableValues *tables = nullptr)
        : record(fixtures::jdCameraRecord(c)), packed(jd1ColorData(tables)) {
        sources.packed = kv::ByteView(packed.data(), uint32_t(packed.size()));
        sources.plane = plane.stream();
        sources.geometry.sensorWidth = 64;
        sources.geometry.sensorHeight = 48;
    }

    jd::WbOutcome run(EngineDevParamBlock &resolved, int32_t developMode = 0) {
        return jd1::calcWhiteBalanceJD1(calc, sources, developMode, caller->block, resolved,
                                        unpacked.data(), unpacked.size());
    }

    Bytes record;
    jd1::CWbCalculatorJD1 calc{kv::ByteView(record.data(), uint32_t(record.size()))};
    Bytes packed;
    testing_support::HostStream plane{clickPlane()};
    jd::WbSources sources;
    std::vector<int16_t> unpacked = std::vector<int16_t>(jd1::kUnpackedParams, -1);
    std::unique_ptr<EngineDevParams> caller = std::make_unique<EngineDevParams>();
};

std::unique_ptr<EngineDevParams> resolvedBlock(int32_t wbMode, int32_t kelvin = 0) {
    auto p = std::make_unique<EngineDevParams>();
    p->block.wbMode = wbMode;
    p->block.clickPoint = 10 << 16 | 10;
    p->block.colorTemperature = kelvin;
    p->block.colorSpace = 1;
    return p;
}

TEST(Jd1WhiteBalance, DriverAnswers) {
    const struct {
        const char *what;
        fixtures::JdWbCalibration calibration;
        int32_t wbMode, kelvin;
        ClickWbBlock gains;
        int32_t temperature;
    } cases[] = {
        // Means (436, 1024, 1024, 436): truncated 2404, chroma coordinate 0
        // at the 6000 K point.
        {"a click", fixtures::identityJdCalibration(), -1, 0, {1, {2404, 1024, 1024, 2404}}, 6000},
        // A record without its calibration: neutral gains at 5200 K in
        // every mode.
        {"uncalibrated, preset",
         fixtures::JdWbCalibration{},
         2,
         0,
         {1, {1024, 1023, 1023, 1024}},
         5200},
        {"uncalibrated, temperature",
         fixtures::JdWbCalibration{},
         9,
         0,
         {1, {1024, 1023, 1023, 1024}},
         5200},
        {"uncalibrated, as shot",
         fixtures::JdWbCalibration{},
         -10,
         0,
         {1, {1024, 1023, 1023, 1024}},
         5200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Develop d(c.calibration);
        auto resolved = resolvedBlock(c.wbMode, c.kelvin);
        const jd::WbOutcome out = d.run(resolved->block);
        EXPECT_TRUE(out.status.ok());
        EXPECT_TRUE(out.click.ok());
        EXPECT_EQ(out.temperature, c.temperature);
        EXPECT_EQ(+resolved->block.clickWb.valid, +c.gains.valid);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(+resolved->block.clickWb.coefficients[k], +c.gains.coefficients[k]) << k;
    }
}

TEST(Jd1WhiteBalance, TemperatureModeAtZeroAnswersLikeTheLowestTemperature) {
    Develop d(fixtures::identityJdCalibration());
    auto atZero = resolvedBlock(9, 0), atLowest = resolvedBlock(9, 2800);
    const jd::WbOutcome zero = d.run(atZero->block), lowest = d.run(atLowest->block);
    EXPECT_EQ(zero.temperature, lowest.temperature);
    EXPECT_EQ(std::memcmp(&atZero->block.clickWb, &atLowest->block.clickWb, sizeof(ClickWbBlock)),
              0);
}

TEST(Jd1WhiteBalance, ZeroAsShotGainsAreRefusedByTheConversion) {
    fixtures::JdWbCalibration c = fixtures::identityJdCalibration();
    c.asShot = {0, 0, 0, 0, 5000};
    Develop d(c);
    auto resolved = resolvedBlock(-10);
    const jd::WbOutcome out = d.run(resolved->block);
    EXPECT_TRUE(out.status.ok());
    EXPECT_EQ(out.temperature, 5000);
    ClickWbBlock gains = resolved->block.clickWb;
    EXPECT_EQ(+gains.valid, 1);
    EXPECT_EQ(jd::convertClickWbCoefs(d.calc, core::ClickWbDirection::ToCaller, gains).number(),
              98);
}

TEST(Jd1WhiteBalance, ColourResultsAtTheJd1Places) {
    // Rows alike at all three points, so every temperature looks up the
    // row's own values.
    fixtures::JdColorTableValues t;
    for (int row = 0; row < 30; ++row) {
        t.matrix[row][0] = t.tone[row][0] = int16_t(3000 + 2000 * (row % 3));
        for (int j = 0; j < 12; ++j) t.matrix[row][1 + j] = int16_t(100 * (row / 3) + j);
        for (int j = 0; j < 4; ++j) t.tone[row][1 + j] = int16_t(10 * (row / 3) + j);
    }
    // Entry e: words {128, e, 2, 3, 4, 5, 6}.
    for (int e = 0; e < 40; ++e) t.style[e] = {128, int16_t(e), 2, 3, 4, 5, 6};
    t.tempValues = {{{4000, 70, 140, 30}, {5000, 80, 150, 26}, {6000, 90, 160, 22}}};
    t.scalars = {300, 400, 128, 0, 0};

    Develop d(fixtures::identityJdCalibration(), &t);
    // ISO code 260: k = 65, category 2; colour space 1, matrix level 0:
    // entry (0 x 5 + 2) x 4 + 2 = 10; tone level 0: row 2.
    d.sources.isoCode = 260;
    auto resolved = resolvedBlock(9, 5000); // at 5000 K, point 1
    ASSERT_TRUE(d.run(resolved->block).status.ok());
    const std::vector<int16_t> &u = d.unpacked;
    // The style entry in its stored order, then 0.
    EXPECT_EQ(std::vector<int16_t>(u.begin() + 4507, u.begin() + 4515),
              (std::vector<int16_t>{128, 10, 2, 3, 4, 5, 6, 0}));
    // Tone t2, t3 (moved onto the scalars against row 2), t0, t1.
    EXPECT_EQ(
        std::vector<int16_t>(u.begin() + 4518, u.begin() + 4522),
        (std::vector<int16_t>{int16_t(20 + 2 + 300 - 22), int16_t(20 + 3 + 400 - 23), 20, 21}));
    // The matrix of row 2 (matrix level 0, colour space 1) in its order.
    for (int j = 0; j < 12; ++j) EXPECT_EQ(u[size_t(4542 + j)], 200 + j) << j;
    EXPECT_EQ(std::vector<int16_t>(u.begin() + 4573, u.begin() + 4576),
              (std::vector<int16_t>{80, 150, 26}));
    // Nothing else is written.
    for (const size_t i : {4506u, 4515u, 4517u, 4522u, 4541u, 4554u, 4572u, 4576u})
        EXPECT_EQ(u[i], -1) << i;
    EXPECT_EQ(+resolved->block.colorTemperature, 5000);
}

} // namespace
