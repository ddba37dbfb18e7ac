// White-balance develops through DEImg_DevelopJE2 with the engine's own
// stages: modes 7 and 8 hand the white balance back to the caller as
// camera-independent coefficients, a caller's valid block comes back as it
// was, a file without its calibration develops with the fallback gains, and
// the click white balance reads a plane served in place of the decoder and
// the plane the engine decodes from the file's strip.
#include "JE2/je2Engine.h"
#include "core/paramRecord.h"
#include "je2TestSupport.h"
#include "losslessJpegWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kv::img::core;
using je2test::Bytes;
using je2test::Engine;

namespace {

Bytes calibratedFile(bool withCalibration = true) {
    fixtures::RawFileOptions o = je2test::je2Options();
    if (withCalibration)
        o.recordBytes[67] = fixtures::wbCameraRecord(fixtures::linearWbCalibration());
    else
        o.recordBytes.erase(67);
    return je2test::je2File(o);
}

ClickWbBlock coefficients(int32_t r, int32_t g1, int32_t g2, int32_t b, int32_t valid = 1) {
    return {valid, {r, g1, g2, b}};
}

void expectBlock(const ClickWbBlock &got, const ClickWbBlock &want) {
    EXPECT_EQ(+got.valid, +want.valid);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(+got.coefficients[k], +want.coefficients[k]) << k;
}

TEST(Je2WhiteBalance, ModesSevenAndEightReturnCoefficients) {
    struct Case {
        const char *name;
        bool calibrated;
        int32_t mode, wbMode, cross;
        ClickWbBlock given, returned;
    } cases[] = {
        {"mode 7, preset 0", true, 7, 0, 0, {}, coefficients(583, 1024, 1024, 749)},
        {"mode 7 with a shift: before it", true, 7, 0, 2, {}, coefficients(583, 1024, 1024, 749)},
        {"mode 8 with a shift: after it", true, 8, 0, 2, {}, coefficients(737, 1024, 1024, 592)},
        {"mode 8 with coefficients given: back unchanged", true, 8, 0, 2,
         coefficients(1536, 1024, 1024, 800), coefficients(1536, 1024, 1024, 800)},
        {"mode 7 without a calibration: the fallback",
         false,
         7,
         3,
         0,
         {},
         coefficients(1024, 1023, 1023, 1024)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(calibratedFile(c.calibrated));
        ASSERT_EQ(engine.createStatus(), 0);
        auto params = je2test::params(c.given);
        params->block.wbMode = c.wbMode;
        params->block.wbShiftCross = c.cross;
        params->block.colorSpace = 1;
        EXPECT_EQ(DEImg_DevelopJE2(engine.handle(), c.mode, je2test::region(0, 0, 0, 0), 4,
                                   params.get(), nullptr),
                  0);
        expectBlock(params->block.clickWb, c.returned);
    }
}

TEST(Je2WhiteBalance, ColourResultsReachThePipelineBlock) {
    // The fixture's colour data: unit matrices (1024 at values 0, 5 and 10),
    // tone values 100, 200, 300, 400 with the targets 300 and 400, style
    // value 128 over a reference of 128 and a numerator of 128.
    Engine engine(calibratedFile());
    core_engine_test::ObservedStages observed(engine.object());
    auto params = je2test::params();
    params->block.colorSpace = 1;
    ASSERT_EQ(
        DEImg_DevelopJE2(engine.handle(), 7, je2test::region(0, 0, 0, 0), 4, params.get(), nullptr),
        0);
    const PipelineParamBlock &p = observed.pipelineParams;
    const int16_t preApc[11] = {5, 7, 10, 9, 9, 30, 8, 31, 0, 0, 0};
    for (int k = 0; k < 11; ++k) EXPECT_EQ(p[pp::preApcCurve + k], preApc[k]) << k;
    for (int k = 0; k < 12; ++k) EXPECT_EQ(p[pp::matrix4x3 + k], k % 5 == 0 ? 1024 : 0) << k;
    const int16_t tone[4] = {300, 400, 100, 200};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[pp::toneValues + k], tone[k]) << k;
    const int16_t style[8] = {128, 3, 4, 2, 1, 5, 6, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p[pp::styleEntry + k], style[k]) << k;
    // Fields of the fixture's packed data, unpacked and copied.
    EXPECT_EQ(p[pp::hokanLpfCode], 24); // the interpolation kernel code
    EXPECT_EQ(p[pp::rApcBlend], 4);
}

// The engine's stages with the decoded raw plane served from a host stream.
class PlaneStages final : public core_engine_test::ForwardingStages {
public:
    explicit PlaneStages(kvlStream *plane)
        : ForwardingStages(kv::img::je2::engineStages()), plane_(plane) {}
    Status LoadRawPlane(CEngineRawObject &, kvlStream **plane) override {
        *plane = plane_;
        ++loads;
        return {};
    }
    int loads = 0;

private:
    kvlStream *plane_;
};

// The fixture's 64 x 48 sensor plane (and its 20 slack lines): red 1000,
// greens 2000, blue 500.
Bytes sensorPlane() {
    Bytes b(64 * 68 * 2, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint16_t v = y % 2 == 0 && x % 2 == 0   ? 1000
                               : y % 2 == 1 && x % 2 == 1 ? 500
                                                          : 2000;
            std::memcpy(&b[2 * (size_t(y) * 64 + size_t(x))], &v, 2);
        }
    return b;
}

// A mode-7 develop with a click white balance at (7, 10); the coefficients
// it returns go to *returned.
int32_t clickDevelop(Engine &engine, ClickWbBlock *returned) {
    auto params = je2test::params();
    params->block.wbMode = -1;
    params->block.clickPoint = 10 << 16 | 7;
    params->block.colorSpace = 1;
    const int32_t status =
        DEImg_DevelopJE2(engine.handle(), 7, je2test::region(0, 0, 0, 0), 4, params.get(), nullptr);
    *returned = params->block.clickWb;
    return status;
}

TEST(Je2WhiteBalance, ClickDevelopReadsTheServedPlane) {
    Engine engine(calibratedFile());
    testing_support::HostStream plane(sensorPlane());
    PlaneStages stages(plane.stream());
    engine.object().stages = &stages;
    ClickWbBlock returned{};
    ASSERT_EQ(clickDevelop(engine, &returned), 0);
    EXPECT_EQ(stages.loads, 1);
    // Averages 1000, 2000, 2000, 500: gains 2048, 1023, 1023, 4096.
    expectBlock(returned, coefficients(512, 1024, 1024, 256));

    // Coefficients handed in need no plane.
    auto given = je2test::params(coefficients(1536, 1024, 1024, 800));
    given->block.wbMode = -1;
    given->block.colorSpace = 1;
    ASSERT_EQ(
        DEImg_DevelopJE2(engine.handle(), 8, je2test::region(0, 0, 0, 0), 4, given.get(), nullptr),
        0);
    EXPECT_EQ(stages.loads, 1);

    // A click that cannot be read fails the develop.
    PlaneStages none(nullptr);
    engine.object().stages = &none;
    auto failing = je2test::params();
    failing->block.wbMode = -1;
    failing->block.colorSpace = 1;
    EXPECT_EQ(DEImg_DevelopJE2(engine.handle(), 7, je2test::region(0, 0, 0, 0), 4, failing.get(),
                               nullptr),
              96);
}

// The same click over the engine's own stages: the strip (written by the
// test-side lossless writer) holds the plane above plus the fixture's black
// levels, which the decoder subtracts by CFA site (code 3: 511 and 513 on
// even lines, 510 and 512 on odd ones).
TEST(Je2WhiteBalance, ClickDevelopReadsTheDecodedStrip) {
    const Bytes plane = sensorPlane();
    const uint16_t black[4] = {511, 513, 510, 512};
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint16_t v;
            std::memcpy(&v, &plane[2 * (size_t(y) * 64 + x)], 2);
            samples.push_back(uint16_t(v + black[2 * (y % 2) + x % 2]));
        }
    fixtures::RawFileOptions o = je2test::je2Options();
    o.recordBytes[67] =
        fixtures::wbCameraRecord(fixtures::linearWbCalibration(), {510, 511, 512, 513});
    Engine engine(je2test::je2FileWithStrip(samples, o));
    ASSERT_EQ(engine.createStatus(), 0);
    ClickWbBlock returned{};
    ASSERT_EQ(clickDevelop(engine, &returned), 0);
    expectBlock(returned, coefficients(512, 1024, 1024, 256));
}

} // namespace
