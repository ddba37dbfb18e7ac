// The white balance and colour of a JD2 develop: every way of choosing the
// white balance as one table over the identity, the skewed and a zero
// calibration (fixtures::identityJdCalibration, skewedJdCalibration), the
// caller's copies, a failed click, the colour results at the JD2 places of
// the unpacked values, and the same request giving the same develop. The
// expected gains are worked from the calibrations' linear tables: at
// 5000 K the red and blue values are 1152 and 896, so the gains are
// 2097152 / 2304 = 910 and 2097152 / 1792 = 1170, and the skewed
// calibration scales them by 1188 / 1024.
#include "JD2/jd2Records.h"
#include "hostStream.h"
#include "jd/calcWhiteBalance.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace jd2_white_balance_tests {

using namespace kv::img;
using fixtures::Bytes;

namespace {

// Both halves hold 10, so the point is the same whichever half is the line. It lies well inside
// the 64 x 48 plane and both its coordinates are even.
constexpr int32_t kClickAt = 10 << 16 | 10;

// The decoded plane of a 64 x 48 sensor: red 200 at even lines and columns,
// blue 200 at odd ones, green 1024 elsewhere (the colour map {1, 0, 3, 2}).
Bytes clickPlane() {
    // Two bytes a sample, 6144 in all, written low byte first below: 1024 goes in as 00 04 and 200
    // as C8 00.
    Bytes plane(64 * 48 * 2);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // Equal parity covers both the even/even and the odd/odd places, so red and blue share
            // one test. A click should then get equal red and blue gains.
            const uint16_t v = (x & 1) == (y & 1) ? 200 : 1024;
            plane[2 * (y * 64 + x)] = uint8_t(v);
            plane[2 * (y * 64 + x) + 1] = uint8_t(v >> 8);
        }
    return plane;
}

// Everything one develop reads and writes. The order of the members matters: calc views the bytes
// of record, so record must be declared, and thereby built, before it.
struct Develop {
    explicit Develop(const fixtures::JdWbCalibration &c) : record(fixtures::jdCameraRecord(c)) {
        // The view is taken once, here. A test that changes packed afterwards must write into it
        // in place, since a resize would leave this view on the old buffer.
        sources.packed = kv::ByteView(packed.data(), uint32_t(packed.size()));
        sources.isoCode = 272; // category 2
        sources.plane = plane.stream();
        sources.geometry.sensorWidth = 64;
        sources.geometry.sensorHeight = 48;
    }

    // Gives resolved as the working block and the caller's block as the place for the copy. The
    // calculator, the caller's block and the unpacked values stay as they are between calls, so a
    // second run on the same object starts from what the first one left.
    jd::WbOutcome run(EngineDevParamBlock &resolved, int32_t developMode = 0) {
        return jd::calcWhiteBalanceJD(calc, jd2::kColorPlaces, sources, developMode, caller->block,
                                      resolved, unpacked.data(), unpacked.size());
    }

    Bytes record;
    jd::CWbCalculatorJD calc{kv::ByteView(record.data(), uint32_t(record.size()))};
    Bytes packed = fixtures::jd2ColorData(std::nullopt);
    testing_support::HostStream plane{clickPlane()};
    jd::WbSources sources;
    // The fill of -1 marks the places a develop has not written. The parentheses are needed: with
    // braces the count and the -1 would become a list of two values.
    std::vector<int16_t> unpacked = std::vector<int16_t>(jd2::kUnpackedParams, -1);
    std::unique_ptr<EngineDevParams> caller = std::make_unique<EngineDevParams>();
};

// The cases fill this by position, so the order of the members is part of every table below: {9,
// {}, 0, 1, 5000} is mode 9, no gains handed in, no cross shift, a temperature shift of 1 and 5000
// K.
struct Request {
    int32_t wbMode = 0;
    ClickWbBlock handedIn{};
    int32_t cross = 0, temperatureLevel = 0;
    int32_t kelvin = 0;
};

// The click point is set for every request, so a request of mode -1 needs nothing more. The colour
// space is set to 1 because the colour entries are chosen by it, counted from 1.
std::unique_ptr<EngineDevParams> resolvedBlock(const Request &r) {
    auto p = std::make_unique<EngineDevParams>();
    EngineDevParamBlock &b = p->block;
    b.wbMode = r.wbMode;
    b.clickWb = r.handedIn;
    b.clickPoint = kClickAt;
    b.colorTemperature = r.kelvin;
    b.wbShiftCross = r.cross;
    b.wbShiftTemp = r.temperatureLevel;
    b.colorSpace = 1;
    return p;
}

struct Gains {
    int32_t r, g1, g2, b, kelvin;
};

// The unary plus makes a plain value of each field. EXPECT_EQ takes its arguments by reference,
// and a field of a packed record cannot be bound to one.
void expectGains(const ClickWbBlock &got, int32_t kelvin, const Gains &want) {
    EXPECT_EQ(+got.valid, 1);
    EXPECT_EQ(+got.coefficients[0], want.r);
    EXPECT_EQ(+got.coefficients[1], want.g1);
    EXPECT_EQ(+got.coefficients[2], want.g2);
    EXPECT_EQ(+got.coefficients[3], want.b);
    EXPECT_EQ(kelvin, want.kelvin);
}

TEST(Jd2WhiteBalance, EveryWayOfChoosingIt) {
    const ClickWbBlock unit{1, {1024, 1024, 1024, 1024}};
    // Skewed gains are cut, not rounded: 910 x 1188 / 1024 = 1055.7 gives 1055. The shifted
    // temperature case tells the order of the steps apart: scaling the shifted green 1022 would
    // give 1185, while shifting the scaled 1188 gives the expected 1186. For the click, 1024 x
    // 1024 / 200 = 5242 exceeds the cap, so 4800 is what gets scaled.
    const struct {
        const char *name;
        Request request;
        Gains identity, skewed;
    } cases[] = {
        {"unit gains handed in, unshifted",
         {0, unit},
         {1024, 1024, 1024, 1024, 6000},
         {1024, 1024, 1024, 1024, 6000}},
        {"handed-in gains take the temperature of their shifted values",
         {0, {1, {910, 1024, 1024, 1170}}, 2},
         {910, 1024, 1024, 1170, 5000},
         {796, 1042, 1042, 1402, 3765}},
        {"a temperature inside the scaling",
         {9, {}, 0, 0, 5000},
         {910, 1024, 1024, 1170, 5000},
         {1055, 1188, 1188, 1357, 5000}},
        {"above the upper limit the gains are not scaled",
         {9, {}, 0, 0, 10000},
         {2048, 1024, 1024, 683, 9992},
         {2048, 1024, 1024, 683, 9992}},
        {"a temperature shifted after the scaling",
         {9, {}, 0, 1, 5000},
         {923, 1022, 1022, 1146, 5000},
         {1070, 1186, 1186, 1329, 5000}},
        {"mode 10 takes its entry unscaled",
         {10},
         {1010, 1024, 1034, 910, 4000},
         {1010, 1024, 1034, 910, 4000}},
        {"mode 11", {11}, {1011, 1024, 1035, 911, 4100}, {1011, 1024, 1035, 911, 4100}},
        {"mode 12", {12}, {1012, 1024, 1036, 912, 4200}, {1012, 1024, 1036, 912, 4200}},
        {"mode 7 takes the default entry",
         {7},
         {1800, 1024, 1024, 1400, 5200},
         {1800, 1024, 1024, 1400, 5200}},
        {"a preset shifted back on both axes",
         {2, {}, -3, -2},
         {968, 1030, 1030, 956, 3200},
         {1147, 994, 994, 784, 3200}},
        {"as shot, as stored", {-10}, {2100, 1030, 1030, -3, 6000}, {2100, 1030, 1030, -3, 6000}},
        {"a click capped at 4800 before its scaling",
         {-1},
         {4800, 1024, 1024, 4800, 6000},
         {5353, 1142, 1142, 5353, 6000}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // The zero calibration has one expectation for the whole table: whatever the request, it
        // ends in the same near-unit gains at 5200 K.
        const struct {
            fixtures::JdWbCalibration calibration;
            Gains want;
        } runs[] = {{fixtures::identityJdCalibration(), t.identity},
                    {fixtures::skewedJdCalibration(), t.skewed},
                    {fixtures::JdWbCalibration{}, {1024, 1023, 1023, 1024, 5200}}};
        for (const auto &run : runs) {
            // A new object for each run, so no gains or unpacked values of an earlier case can
            // satisfy this one.
            Develop d(run.calibration);
            auto resolved = resolvedBlock(t.request);
            const jd::WbOutcome out = d.run(resolved->block);
            EXPECT_TRUE(out.status.ok());
            EXPECT_TRUE(out.click.ok());
            expectGains(resolved->block.clickWb, out.temperature, run.want);
            EXPECT_EQ(+resolved->block.colorTemperature, out.temperature);
        }
    }
}

TEST(Jd2WhiteBalance, TheCallerReceivesTheGainsBeforeTheirShift) {
    Develop d(fixtures::identityJdCalibration());
    // The same request in both modes: mode 0 hands the caller the gains before the shift, the
    // coefficients mode the shifted ones. The working block ends with the shifted gains either
    // way.
    for (const int32_t mode : {0, DEIMG_MODE_WB_COEFS}) {
        auto resolved = resolvedBlock({9, {}, 0, 1, 5000});
        ASSERT_TRUE(d.run(resolved->block, mode).status.ok());
        const Gains before{910, 1024, 1024, 1170, 5000}, after{923, 1022, 1022, 1146, 5000};
        expectGains(d.caller->block.clickWb, 5000, mode == 0 ? before : after);
        expectGains(resolved->block.clickWb, 5000, after);
        // The rest of the working block goes along; what lies beyond does not.
        EXPECT_EQ(+d.caller->block.wbShiftTemp, 1);
        EXPECT_EQ(+d.caller->block.lookSet, 0);
    }
    // As shot leaves the caller's block alone.
    auto asShot = resolvedBlock({-10});
    // The runs above left valid gains here. They are cleared so that a valid flag of 0 afterwards
    // shows that the as-shot develop wrote none.
    d.caller->block.clickWb = {};
    ASSERT_TRUE(d.run(asShot->block).status.ok());
    EXPECT_EQ(+d.caller->block.clickWb.valid, 0);
}

TEST(Jd2WhiteBalance, AFailedClickIsReportedAndNotShifted) {
    Develop d(fixtures::identityJdCalibration());
    d.sources.plane = nullptr;
    // Both shifts are set, so the zero gains expected below also show that no shift was applied
    // after the failure.
    auto resolved = resolvedBlock({-1, {}, 3, 2});
    const jd::WbOutcome out = d.run(resolved->block);
    EXPECT_TRUE(out.status.ok());
    // The failure is reported in click alone. The status stays good because the develop goes on to
    // the colour, at 5200 K.
    EXPECT_EQ(out.click.number(), 96);
    EXPECT_EQ(out.temperature, 5200);
    const ClickWbBlock g = resolved->block.clickWb;
    EXPECT_EQ(+g.valid, 0);
    // The OR of the four coefficients is 0 only if each of them is 0.
    EXPECT_EQ(+g.coefficients[0] | g.coefficients[1] | g.coefficients[2] | g.coefficients[3], 0);
    EXPECT_EQ(+d.caller->block.wbMode, -1);
    // The colour still follows.
    EXPECT_EQ(d.unpacked[4846], 77);
}

TEST(Jd2WhiteBalance, ColourResultsAtTheEnginePlaces) {
    fixtures::JdColorTableValues t;
    // Three rows make a group, one for each of the points 3000, 5000 and 7000 K, and the ten
    // groups are two colour spaces of five levels. Values depend on the group alone: row 7 is
    // group 2 at 5000 K, with matrix values from 200 and tone values from 20. A result therefore
    // names the group it came from.
    for (int row = 0; row < 30; ++row) {
        t.matrix[row][0] = t.tone[row][0] = int16_t(3000 + 2000 * (row % 3));
        for (int j = 0; j < 12; ++j) t.matrix[row][1 + j] = int16_t(100 * (row / 3) + j);
        for (int j = 0; j < 4; ++j) t.tone[row][1 + j] = int16_t(10 * (row / 3) + j);
    }
    // Entry e: words {128, e, 2, 3, 4, 5, 6}, so the second unpacked value
    // names the entry the develop took.
    for (int e = 0; e < 40; ++e) t.style[e] = {128, int16_t(e), 2, 3, 4, 5, 6};
    t.tempValues = {{{4000, 70, 140, 30}, {5000, 80, 150, 26}, {6000, 90, 160, 22}}};
    t.scalars = {300, 400, 128, 0, 0};

    const struct {
        // The colour space counts from 0 in the entry: space 2, matrix level 2 and category 2 give
        // (1 x 5 + 2 + 2) x 4 + 2 = 38. The group is the same sum without the category, 9 here,
        // and the tone group uses the tone level instead. The ISO codes sit on both sides of each
        // category limit, with v = code / 4 + 32.
        int32_t isoCode, matrixLevel, toneLevel, colorSpace;
        int16_t entry; // (colour space x 5 + matrix level + 2) x 4 + category
        int16_t matrixRow, toneRow;
    } cases[] = {
        {227, 0, 0, 1, 8, 2, 2},    // v = 88: category 0
        {228, 0, 0, 1, 9, 2, 2},    // v = 89: 1
        {259, 0, 0, 1, 9, 2, 2},    // v = 96: 1
        {260, -2, 1, 1, 2, 0, 3},   // v = 97: 2, the matrix level's entry
        {291, 2, -1, 2, 38, 9, 6},  // v = 104: 2, colour space 2
        {292, 2, -2, 2, 39, 9, 5},  // v = 105: 3
        {-4000, -2, 2, 1, 0, 0, 4}, // v = -968: 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.isoCode);
        Develop d(fixtures::identityJdCalibration());
        // Overwrites the tables in the buffer that sources.packed already views, so it has to come
        // before the run.
        fixtures::putJd2ColorTables(d.packed, t);
        d.sources.isoCode = c.isoCode;
        auto resolved = resolvedBlock({9, {}, 0, 0, 5000}); // at 5000 K, point 1
        resolved->block.matrixLevel = c.matrixLevel;
        resolved->block.toneLevel = c.toneLevel;
        resolved->block.colorSpace = c.colorSpace;
        ASSERT_TRUE(d.run(resolved->block).status.ok());
        const std::vector<int16_t> &u = d.unpacked;
        // The style entry in its source order, then 0.
        EXPECT_EQ(std::vector<int16_t>(u.begin() + 4780, u.begin() + 4788),
                  (std::vector<int16_t>{128, c.entry, 2, 3, 4, 5, 6, 0}));
        // Tone t2, t3 (moved onto the scalars against row 2), t0, t1.
        const int16_t tone = int16_t(10 * c.toneRow);
        // The third tone value of group 3 is 32; less the 22 of group 2 and plus the scalar 300 it
        // becomes 310. The offsets within the group cancel, which leaves the 20 subtracted here.
        EXPECT_EQ(std::vector<int16_t>(u.begin() + 4791, u.begin() + 4795),
                  (std::vector<int16_t>{int16_t(tone + 300 - 20), int16_t(tone + 400 - 20), tone,
                                        int16_t(tone + 1)}));
        // The first and last of the twelve matrix values, at 4815 to 4826.
        EXPECT_EQ(u[4815], 100 * c.matrixRow);
        EXPECT_EQ(u[4826], 100 * c.matrixRow + 11);
        EXPECT_EQ(std::vector<int16_t>(u.begin() + 4846, u.begin() + 4849),
                  (std::vector<int16_t>{80, 150, 26}));
        // Nothing else is written.
        for (const size_t i : {4779u, 4788u, 4790u, 4795u, 4814u, 4827u, 4845u, 4849u})
            EXPECT_EQ(u[i], -1) << i;
    }
}

TEST(Jd2WhiteBalance, TheSameRequestGivesTheSameDevelop) {
    Develop d(fixtures::skewedJdCalibration());
    const Request handedIn{0, {1, {1500, 1030, 1020, 1300}}, 1, -2};
    // Each call gets a new working block but shares the calculator, the caller's block and the
    // unpacked values, which is where a develop could leave something behind for the next.
    const auto develop = [&](const Request &r) {
        auto resolved = resolvedBlock(r);
        const jd::WbOutcome out = d.run(resolved->block);
        EXPECT_TRUE(out.status.ok());
        // The whole block is compared as bytes, so a change in a field that no other test looks at
        // shows up too.
        std::vector<uint8_t> state(reinterpret_cast<const uint8_t *>(&resolved->block),
                                   reinterpret_cast<const uint8_t *>(&resolved->block + 1));
        state.insert(state.end(), reinterpret_cast<const uint8_t *>(d.unpacked.data()),
                     reinterpret_cast<const uint8_t *>(d.unpacked.data() + d.unpacked.size()));
        state.push_back(uint8_t(out.temperature));
        state.push_back(uint8_t(out.temperature >> 8));
        return state;
    };
    // The two develops run between the repeats take other paths, a temperature and then a click,
    // so that anything they left behind would show in the next comparison.
    const std::vector<uint8_t> first = develop(handedIn);
    (void)develop({9, {}, 0, 0, 3100});
    EXPECT_EQ(develop(handedIn), first);
    (void)develop({-1});
    EXPECT_EQ(develop(handedIn), first);
}

TEST(Jd2WhiteBalance, TooFewUnpackedValuesAreRefused) {
    Develop d(fixtures::identityJdCalibration());
    auto resolved = resolvedBlock({9, {}, 0, 0, 5000});
    const jd::WbOutcome out =
        jd::calcWhiteBalanceJD(d.calc, jd2::kColorPlaces, d.sources, 0, d.caller->block,
                               resolved->block, d.unpacked.data(), 4848);
    // The last place written is 4848, so 4849 values are needed and the 4848 passed are one too
    // few. The refusal comes before any result: neither the gains nor the unpacked values have
    // been touched.
    EXPECT_EQ(out.status.number(), 2);
    EXPECT_EQ(+resolved->block.clickWb.valid, 0);
    EXPECT_EQ(d.unpacked[4846], -1);
}

} // namespace

} // namespace jd2_white_balance_tests
