// Parameter resolution against the camera's settings at capture, read from a
// JE2 file (maker-note tag 4 in full, records 32, 34, 57 and 70): a record
// without parameters, settings that ask for the value at capture, and the
// range checks as one table.
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace kv::img::core;
using je2test::Bytes;
using je2test::Engine;

namespace {

constexpr int32_t kAtCapture = -10;

// A file whose camera settings at capture differ from every default.
Bytes settingsFile() {
    fixtures::RawFileOptions o = je2test::je2Options();
    o.shotSettings = {{2, 256}, {7, 3}, {46, uint16_t(-1)}, {47, 2}, {48, uint16_t(-2)},
                      {73, 5},  {75, 1}};
    o.values = {
        {34, 18, 6500}, {34, 24, uint16_t(-2)}, // temperature, shift
        {32, 18, 2},    {32, 20, 5},
        {32, 22, 3},                 // shift kind and its two levels
        {32, 28, 4},    {32, 30, 1}, // the two options
        {57, 0, 2},                  // colour space
    };
    Bytes curves(608, 0);
    const auto put = [&](uint32_t word, uint16_t v) {
        curves[2 * word] = uint8_t(v);
        curves[2 * word + 1] = uint8_t(v >> 8);
    };
    put(4, 3); // curve 0: three points
    for (uint32_t k = 0; k < 12; ++k) put(5 + 2 * k, uint16_t(10 * k)), put(6 + 2 * k, uint16_t(k));
    put(4 + 25, 20); // curve 1 claims 20 points
    put(4 + 50, 12);
    put(6 + 50 + 22, 4095); // curve 2's last y
    o.recordBytes[70] = curves;
    return je2test::je2File(o);
}

EngineDevParams atCapture(int16_t valid) {
    EngineDevParams p{};
    p.valid = valid;
    EngineDevParamBlock &b = p.block;
    b.wbMode = b.colorTemperature = b.wbShiftCross = b.wbShiftTemp = kAtCapture;
    b.styleMode = b.levelA = b.colorSpace = b.toneLevel = b.matrixLevel = b.levelB = kAtCapture;
    b.altOption1 = b.altOption2 = kAtCapture;
    b.toneCurves[2].count = kAtCapture;
    return p;
}

void expectCameraValues(const EngineDevParamBlock &b) {
    EXPECT_EQ(+b.wbMode, 3);
    EXPECT_EQ(+b.colorTemperature, 6500);
    EXPECT_EQ(+b.wbShiftCross, -2 + 3); // the same word for both axes, plus its kind's level
    EXPECT_EQ(+b.wbShiftTemp, -2);
    EXPECT_EQ(+b.styleMode, 5);
    EXPECT_EQ(+b.levelA, -1);
    EXPECT_EQ(+b.matrixLevel, 2);
    EXPECT_EQ(+b.levelB, -2);
    EXPECT_EQ(+b.toneLevel, 1);
    EXPECT_EQ(+b.colorSpace, 2);
    EXPECT_EQ(+b.altOption1, 4);
    EXPECT_EQ(+b.altOption2, 1);
    EXPECT_EQ(+b.toneCurves[0].count, 3);
    EXPECT_EQ(+b.toneCurves[0].points[11].x, 110);
    EXPECT_EQ(+b.toneCurves[0].points[11].y, 11);
    EXPECT_EQ(+b.toneCurves[1].count, 12); // a curve holds at most twelve points
    EXPECT_EQ(+b.toneCurves[2].count, 12);
    EXPECT_EQ(+b.toneCurves[2].points[11].y, 4095);
}

TEST(Je2Params, RecordWithoutParametersTakesTheCameraValues) {
    Engine engine(settingsFile());
    ASSERT_EQ(engine.createStatus(), 0);
    EngineDevParams p{};
    p.valid = 0;
    p.block.neutral = 1;
    p.block.exposure = 7;
    p.block.clickPoint = 1234;
    p.block.clickWb = {1, {1, 2, 3, 4}};
    p.block.preset = 9;
    p.block.internalWord = p.block.reservedWord = p.block.reserved76 = p.block.developRecord = 5;
    ASSERT_EQ(engine.object().camParams().ResolveParams(p).number(), 0);
    const EngineDevParamBlock &b = p.block;
    expectCameraValues(b);
    EXPECT_EQ(+b.neutral, 0);
    EXPECT_EQ(+b.exposure, 0);
    EXPECT_EQ(+b.clickPoint, 0);
    EXPECT_EQ(+b.clickWb.valid, 0);
    EXPECT_EQ(+b.clickWb.coefficients[0], 0); // the click block cleared whole
    EXPECT_EQ(+b.preset, 1);
    EXPECT_EQ(+b.internalWord, 0);
    EXPECT_EQ(+b.reservedWord, 0);
    EXPECT_EQ(+b.reserved76, 0);
    EXPECT_EQ(+b.developRecord, 0);
}

TEST(Je2Params, SettingsAtCaptureAndOwnValues) {
    Engine engine(settingsFile());
    EngineDevParams p = atCapture(1);
    p.block.exposure = -20;
    p.block.clickWb = {1, {5, 6, 7, 8}};
    ASSERT_EQ(engine.object().camParams().ResolveParams(p).number(), 0);
    expectCameraValues(p.block);
    EXPECT_EQ(+p.block.exposure, -20);
    EXPECT_EQ(+p.block.clickWb.coefficients[3], 8); // a valid click block stays

    // A file whose shift kind is 1 adds its other level to the second axis.
    fixtures::RawFileOptions o = je2test::je2Options();
    o.values = {{34, 24, 4}, {32, 18, 1}, {32, 20, uint16_t(-3)}, {32, 22, 7}};
    Engine other(je2test::je2File(o));
    EngineDevParams q = atCapture(1);
    ASSERT_EQ(other.object().camParams().ResolveParams(q).number(), 0);
    EXPECT_EQ(+q.block.wbShiftCross, 4);
    EXPECT_EQ(+q.block.wbShiftTemp, 4 - 3);
    // Tag 4 entries the file does not hold count as 0.
    EXPECT_EQ(+q.block.levelB, 0);
}

TEST(Je2Params, RangeChecksAsOneTable) {
    struct Case {
        const char *name;
        size_t offset; // of an i32 field in the block
        int32_t given, resolved;
    } cases[] = {
        {"temperature below", offsetof(EngineDevParamBlock, colorTemperature), 2000, 2800},
        {"temperature above", offsetof(EngineDevParamBlock, colorTemperature), 12000, 10000},
        {"temperature inside", offsetof(EngineDevParamBlock, colorTemperature), 2800, 2800},
        {"first shift", offsetof(EngineDevParamBlock, wbShiftCross), 10, 0},
        {"first shift edge", offsetof(EngineDevParamBlock, wbShiftCross), -9, -9},
        {"second shift", offsetof(EngineDevParamBlock, wbShiftTemp), -12, 0},
        {"style mode 5", offsetof(EngineDevParamBlock, styleMode), 5, 5},
        {"style mode 3", offsetof(EngineDevParamBlock, styleMode), 3, 0},
        {"first level", offsetof(EngineDevParamBlock, levelA), 3, 0},
        {"colour space 0", offsetof(EngineDevParamBlock, colorSpace), 0, 1},
        {"colour space 3", offsetof(EngineDevParamBlock, colorSpace), 3, 1},
        {"tone level", offsetof(EngineDevParamBlock, toneLevel), -3, 0},
        {"matrix level", offsetof(EngineDevParamBlock, matrixLevel), 2, 2},
        {"second level 3", offsetof(EngineDevParamBlock, levelB), 3, 3},
        {"second level 4", offsetof(EngineDevParamBlock, levelB), 4, 0},
        {"exposure", offsetof(EngineDevParamBlock, exposure), 21, 0},
        {"first option", offsetof(EngineDevParamBlock, altOption1), 5, 0},
        {"second option", offsetof(EngineDevParamBlock, altOption2), -1, 0},
        {"white-balance mode unchecked", offsetof(EngineDevParamBlock, wbMode), 99, 99},
        {"preset unchecked", offsetof(EngineDevParamBlock, preset), -7, -7},
        {"curve count", offsetof(EngineDevParamBlock, toneCurves[1].count), 13, 12},
        {"negative curve count", offsetof(EngineDevParamBlock, toneCurves[0].count), -1, 0},
    };
    Engine engine(settingsFile());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineDevParams p{};
        p.valid = 1;
        p.block.colorSpace = 1;
        auto *bytes = reinterpret_cast<uint8_t *>(&p.block);
        std::memcpy(bytes + c.offset, &c.given, 4);
        ASSERT_EQ(engine.object().camParams().ResolveParams(p).number(), 0);
        int32_t v;
        std::memcpy(&v, bytes + c.offset, 4);
        EXPECT_EQ(v, c.resolved);
    }
}

} // namespace
