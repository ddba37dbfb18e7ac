// The JF1 engine's white balance and colour of a develop, over a holder of
// the engine's sizes with invented records: the camera records of the
// fixtures' calibrations and colour tables written here, zeros elsewhere.
// The tables have temperature points 4000, 6000 and 8000 K; a style's
// matrix point 1 holds 40 (i + 1) + its mark and point 2 400 more, so at
// 6500 K (the identity calibration's unit gains) each value is point 1's
// + 100; its tone entry (level 1) {10, 20, 30, 40} + mark likewise, and its
// style entry (level 0) {1000, 2, ..., 7} + mark. Marks: preset 129 0,
// preset 134 500, user style 65 3000, user style 66 1000, the external
// record 2000. The style divisor is 600 with numerator 300, the style flag
// 5 and the tone offsets 3 and -2.
#include "JF1/jf1ColorCalc.h"

#include "JF1/jf1PackedLayout.h"
#include "JF1/jf1Records.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace jf1 = kv::img::jf1;
namespace core = kv::img::core;
using Bytes = std::vector<uint8_t>;

namespace {

void put(uint8_t *at, int32_t v) {
    const auto u = uint16_t(v);
    std::memcpy(at, &u, 2);
}

// One style's tables for colour space 1: matrix, tone (level 1) and style
// entry (level 0), then its alternative entries.
void putStyle(uint8_t *base, uint32_t matrix, uint32_t style, uint32_t tone, int32_t mark) {
    for (uint32_t i = 0; i < 8; ++i) {
        put(base + matrix + 16 + 2 * i, int32_t(40 * (i + 1)) + mark);
        put(base + matrix + 32 + 2 * i, int32_t(40 * (i + 1)) + 400 + mark);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        put(base + tone + 24 * 5 + 8 + 2 * i, int32_t(10 * (i + 1)) + mark);
        put(base + tone + 24 * 5 + 16 + 2 * i, int32_t(10 * (i + 1)) + 400 + mark);
    }
    put(base + style + 14 * 4, 1000 + mark);
    for (uint32_t i = 1; i < 7; ++i) put(base + style + 14 * 4 + 2 * i, int32_t(i + 1) + mark);
}
// A LookSet record's tables, with its alternative entries {171..177} and
// {181..184} raised by the mark.
void putRecord(uint8_t *record, int32_t mark) {
    putStyle(record, 6, 110, 376, mark);
    for (uint32_t i = 0; i < 7; ++i) put(record + 362 + 2 * i, int32_t(171 + i) + mark);
    for (uint32_t i = 0; i < 4; ++i) put(record + 808 + 2 * i, int32_t(181 + i) + mark);
}

Bytes externalRecord() {
    Bytes b(jf1::kLookSetRecordSize, 0);
    putStyle(b.data(), 6, 110, 376, 2000);
    // Its alternative entries {271..277} and {281..284}.
    for (uint32_t i = 0; i < 7; ++i) put(b.data() + 362 + 2 * i, int32_t(271 + i));
    for (uint32_t i = 0; i < 4; ++i) put(b.data() + 808 + 2 * i, int32_t(281 + i));
    return b;
}

fixtures::Jf1WbCalibration identityWithStyle() {
    auto c = fixtures::identityJf1Calibration();
    c.toneOffsets = {3, -2};
    c.styleNumerator = 300;
    return c;
}

struct Develop {
    core::RawInfoBlock info;
    std::unique_ptr<core::CCamParamHolder> holder =
        core::CCamParamHolder::Create(&info, jf1::kRecordSizes, jf1::kPackedLayout);
    std::unique_ptr<EngineDevParamBlock> caller = std::make_unique<EngineDevParamBlock>();
    std::unique_ptr<EngineDevParamBlock> resolved = std::make_unique<EngineDevParamBlock>();
    core::PlaneGeometry geometry{};

    explicit Develop(const Bytes &camera = fixtures::jf1CameraRecord(identityWithStyle())) {
        std::memcpy(info.cameraRecord, camera.data(), camera.size());
        uint8_t *p = info.packedColorData;
        put(p + 4954, 4000);
        put(p + 4956, 6000);
        put(p + 4958, 8000);
        put(p + 6418, 600); // the style divisor
        p[4436] = 0xFD;     // style flag 5
        putStyle(p, 5626, 6376, 7650, 0);
        putStyle(p, 5626 + 480, 6376 + 1260, 7650 + 2160, 500);
        for (uint32_t i = 0; i < 7; ++i) put(p + 7636 + 2 * i, int32_t(71 + i));
        for (uint32_t i = 0; i < 4; ++i) put(p + 9810 + 2 * i, int32_t(81 + i));
        putRecord(p + 4, 3000);
        putRecord(p + 4 + 1460, 1000);
        EngineDevParamBlock &b = *resolved;
        b.colorSpace = 1;
        b.lookSet = 129;
        b.toneLevel = 1;
        b.clickPoint = 0x7FFFFFFF;
        geometry.sensorWidth = 40;
        geometry.sensorHeight = 30;
    }

    core::Status run(int32_t mode = 0, kvlStream *plane = nullptr, kv::ByteView external = {}) {
        return jf1::calcWhiteBalance(*holder, plane, geometry, {1, 0, 3, 2}, mode, *caller,
                                     *resolved, external);
    }
    std::vector<int16_t> values(uint32_t at, uint32_t n) const {
        return std::vector<int16_t>(holder->unpacked() + at, holder->unpacked() + at + n);
    }
    std::vector<int16_t> matrix() const { return values(jf1::kMatrixValuesAt, 12); }
    std::vector<int16_t> tone() const { return values(jf1::kToneValuesAt, 4); }
    std::vector<int16_t> style() const { return values(jf1::kStyleEntryAt, 8); }
};

std::vector<int32_t> gains(const EngineDevParamBlock &b) {
    return {b.clickWb.valid, b.clickWb.coefficients[0], b.clickWb.coefficients[1],
            b.clickWb.coefficients[2], b.clickWb.coefficients[3]};
}

std::vector<int16_t> matrixOf(int16_t m0) {
    // M0..M7 = m0 + 40 i: M0, -M0, -M1, M1, M2, ..., M6, -M6, -M7, M7.
    std::vector<int16_t> m;
    for (int i = 0; i < 8; ++i) m.push_back(int16_t(m0 + 40 * i));
    return {m[0], int16_t(-m[0]), int16_t(-m[1]), m[1],           m[2],           m[3],
            m[4], m[5],           m[6],           int16_t(-m[6]), int16_t(-m[7]), m[7]};
}

TEST(Jf1ColorCalc, TemperatureBands) {
    const struct {
        int32_t k, k0, k1, k2, band;
    } cases[] = {
        {3999, 4000, 6000, 8000, -1},
        {4000, 4000, 6000, 8000, 0},
        {6000, 4000, 6000, 8000, 0},
        {6001, 4000, 6000, 8000, 1},
        {8000, 4000, 6000, 8000, 1},
        {8001, 4000, 6000, 8000, 2},
        // Points out of order: the first test that holds decides.
        {4500, 5000, 4000, 6000, -1},
        {5500, 5000, 4000, 6000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(jf1::temperatureBand(c.k, c.k0, c.k1, c.k2), c.band);
    }
}

TEST(Jf1ColorCalc, StyleValuesOfEachSource) {
    const Bytes external = externalRecord();
    const kv::ByteView lent(external.data(), uint32_t(external.size()));
    const struct {
        const char *name;
        int32_t lookSet, selectedItem;
        bool lend;
        int16_t m0;
        std::vector<int16_t> tone, style;
    } cases[] = {
        // Tone {e2 + 3, e3 - 2, e0, e1}; the first style value 300 v / 600.
        {"preset style 129", 129, 0, false, 140, {133, 138, 110, 120}, {500, 2, 3, 4, 5, 6, 7, 5}},
        {"user style 66",
         66,
         0,
         false,
         1140,
         {1133, 1138, 1110, 1120},
         {1000, 1002, 1003, 1004, 1005, 1006, 1007, 5}},
        {"the external record",
         -2,
         0,
         true,
         2140,
         {2133, 2138, 2110, 2120},
         {1500, 2002, 2003, 2004, 2005, 2006, 2007, 5}},
        {"-2 without a record: preset 129",
         -2,
         0,
         false,
         140,
         {133, 138, 110, 120},
         {500, 2, 3, 4, 5, 6, 7, 5}},
        // The alternative style's entries as they are, the tone reordered.
        {"preset style 134", 134, 0, false, 640, {83, 84, 81, 82}, {71, 72, 73, 74, 75, 76, 77, 5}},
        {"user style 66, alternative item",
         66,
         134,
         false,
         1140,
         {1183, 1184, 1181, 1182},
         {1171, 1172, 1173, 1174, 1175, 1176, 1177, 5}},
        {"the external record, alternative item",
         -2,
         134,
         true,
         2140,
         {283, 284, 281, 282},
         {271, 272, 273, 274, 275, 276, 277, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        d.resolved->lookSet = c.lookSet;
        d.resolved->selectedLookSet = c.selectedItem;
        ASSERT_EQ(d.run(0, nullptr, c.lend ? lent : kv::ByteView()).number(), 0);
        EXPECT_EQ(gains(*d.resolved), (std::vector<int32_t>{1, 1024, 1024, 1024, 1024}));
        EXPECT_EQ(d.matrix(), matrixOf(c.m0));
        EXPECT_EQ(d.tone(), c.tone);
        EXPECT_EQ(d.style(), c.style);
    }
    // The external record stands for style 65 in its own develop only.
    Develop d;
    d.resolved->lookSet = -2;
    ASSERT_EQ(d.run(0, nullptr, lent).number(), 0);
    d.resolved->lookSet = 65;
    ASSERT_EQ(d.run(0, nullptr, lent).number(), 0);
    EXPECT_EQ(d.matrix(), matrixOf(3140));
}

TEST(Jf1ColorCalc, StyleDivisorOfZeroKeepsTheValue) {
    Develop d;
    put(d.info.packedColorData + 6418, 0);
    ASSERT_EQ(d.run().number(), 0);
    EXPECT_EQ(d.style(), (std::vector<int16_t>{1000, 2, 3, 4, 5, 6, 7, 5}));
}

TEST(Jf1ColorCalc, Calibrations) {
    const struct {
        const char *name;
        fixtures::Jf1WbCalibration calibration;
        int32_t wbMode, cross, temperature, developMode;
        std::vector<int32_t> caller, final;
        int16_t m0; // 40 at point 1 interpolated at the gains' temperature
    } cases[] = {
        {"identity: unit gains at 6500 K",
         identityWithStyle(),
         3,
         0,
         0,
         0,
         {1, 1024, 1024, 1024, 1024},
         {1, 1024, 1024, 1024, 1024},
         140},
        // Entry 6 {1920, 1024, 1024, 1280}: 7319 K, scale 1024 less the
        // green offset 4.
        {"linear, preset 3",
         fixtures::linearJf1Calibration(),
         3,
         0,
         0,
         0,
         {1, 1920, 1024, 1024, 1280},
         {1, 1920, 1020, 1020, 1280},
         303},
        // The caller has the gains before the shift, 6359 K after it.
        {"linear, preset 3 shifted",
         fixtures::linearJf1Calibration(),
         3,
         2,
         -3,
         0,
         {1, 1920, 1024, 1024, 1280},
         {1, 1515, 1020, 1020, 1623},
         111},
        // Develop mode 8: the caller has the shifted gains.
        {"linear, preset 3 shifted, mode 8",
         fixtures::linearJf1Calibration(),
         3,
         2,
         -3,
         8,
         {1, 1515, 1024, 1024, 1623},
         {1, 1515, 1020, 1020, 1623},
         111},
        // 5000 K: values 1152 and 896; 5859 K from the coordinate.
        {"linear, 5000 K",
         fixtures::linearJf1Calibration(),
         9,
         0,
         0,
         0,
         {1, 910, 1024, 1024, 1170},
         {1, 913, 1023, 1023, 1173},
         37},
        // Without a calibration: unit gains at 5200 K.
        {"zero",
         fixtures::Jf1WbCalibration{},
         3,
         2,
         -3,
         0,
         {1, 1024, 1024, 1024, 1024},
         {1, 1024, 1024, 1024, 1024},
         24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d(fixtures::jf1CameraRecord(c.calibration));
        d.resolved->wbMode = c.wbMode;
        d.resolved->colorTemperature = 5000;
        d.resolved->wbShiftCross = c.cross;
        d.resolved->wbShiftTemp = c.temperature;
        ASSERT_EQ(d.run(c.developMode).number(), 0);
        EXPECT_EQ(gains(*d.caller), c.caller);
        EXPECT_EQ(gains(*d.resolved), c.final);
        EXPECT_EQ(d.matrix()[0], c.m0);
    }
    // Gains handed in take the place of the mode's.
    Develop d(fixtures::jf1CameraRecord(fixtures::linearJf1Calibration()));
    d.resolved->wbMode = 9;
    d.resolved->clickWb = {1, {1920, 1024, 1024, 1280}};
    ASSERT_EQ(d.run().number(), 0);
    EXPECT_EQ(gains(*d.resolved), (std::vector<int32_t>{1, 1920, 1020, 1020, 1280}));
    // The zero record's tone and style at 5200 K: 2458/4096 of point 1, no
    // offsets, numerator 0.
    Develop zero(fixtures::jf1CameraRecord({}));
    ASSERT_EQ(zero.run().number(), 0);
    EXPECT_EQ(zero.tone(), (std::vector<int16_t>{18, 24, 6, 12}));
    EXPECT_EQ(zero.style(), (std::vector<int16_t>{0, 2, 3, 4, 5, 6, 7, 5}));
}

TEST(Jf1ColorCalc, NeutralMatrixOnlyForSwitchOne) {
    for (int32_t neutral : {0, 1, 2}) {
        SCOPED_TRACE(neutral);
        Develop d;
        d.info.neutralMatrixFlag = 7;
        std::memset(d.info.neutralMatrix, 0x11, sizeof d.info.neutralMatrix);
        d.resolved->neutral = neutral;
        ASSERT_EQ(d.run().number(), 0);
        EXPECT_EQ(d.info.neutralMatrixFlag, neutral == 1 ? 1 : 0);
        const std::vector<int16_t> kept(d.info.neutralMatrix, d.info.neutralMatrix + 12);
        EXPECT_EQ(kept, neutral == 1 ? matrixOf(140) : std::vector<int16_t>(12, 0x1111));
    }
}

using fixtures::clickPlane;
int32_t point(int32_t x, int32_t y) { return fixtures::clickPoint(x, y); }

TEST(Jf1ColorCalc, ClickGainsThroughThePlane) {
    const struct {
        const char *name;
        int32_t point;
        int32_t red; // the averages {red, 2000, 2000, 500} through the limits
    } cases[] = {
        {"at the origin: red average 1009", point(0, 0), 2030},
        {"past the plane's corner: the block at 20, 1029", point(30000, 30000), 1990},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        testing_support::HostStream plane(clickPlane());
        d.resolved->wbMode = -1;
        d.resolved->clickPoint = c.point;
        ASSERT_EQ(d.run(0, plane.stream()).number(), 0);
        EXPECT_EQ(gains(*d.caller), (std::vector<int32_t>{1, c.red, 1024, 1024, 4096}));
    }
    // A click that cannot be read: its status, and the colour still
    // computed (from the block's gains, left as they were).
    testing_support::HostStream plane(clickPlane());
    const struct {
        const char *name;
        kvlStream *plane;
        uint16_t width;
    } failures[] = {{"no plane", nullptr, 40}, {"a plane too small", plane.stream(), 19}};
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        Develop d;
        d.geometry.sensorWidth = c.width;
        d.resolved->wbMode = -1;
        d.resolved->clickPoint = point(0, 0);
        d.resolved->neutral = 1;
        EXPECT_EQ(d.run(0, c.plane).number(), 96);
        EXPECT_EQ(d.caller->clickWb.valid, 0);
        EXPECT_EQ(d.matrix(), matrixOf(140));
        EXPECT_EQ(d.info.neutralMatrixFlag, 1);
    }
}

TEST(Jf1ColorCalc, IdenticalRequestsGiveIdenticalResults) {
    const Bytes external = externalRecord();
    const auto request = [](EngineDevParamBlock &b) {
        b.wbMode = 3;
        b.wbShiftCross = 1;
        b.lookSet = 66;
    };
    const auto other = [](EngineDevParamBlock &b) {
        b.wbMode = -1;
        b.clickPoint = 0;
        b.wbShiftTemp = 4;
        b.lookSet = -2;
        b.neutral = 1;
    };
    Develop d(fixtures::jf1CameraRecord(fixtures::linearJf1Calibration()));
    const auto fresh = std::make_unique<EngineDevParamBlock>(*d.resolved);
    testing_support::HostStream plane(clickPlane());
    const kv::ByteView lent(external.data(), uint32_t(external.size()));
    const auto runWith = [&](void (*set)(EngineDevParamBlock &)) {
        *d.resolved = *fresh;
        set(*d.resolved);
        EXPECT_EQ(d.run(0, plane.stream(), lent).number(), 0);
        return std::make_tuple(gains(*d.caller), gains(*d.resolved), d.values(336, 47),
                               d.info.neutralMatrixFlag);
    };
    const auto first = runWith(request);
    (void)runWith(other);
    EXPECT_EQ(runWith(request), first);
    EXPECT_EQ(runWith(request), first);
}

TEST(Jf1ColorCalc, ClickCoefficientConversion) {
    const auto block = [](int32_t r, int32_t g1, int32_t g2, int32_t b) {
        return ClickWbBlock{5, {r, g1, g2, b}};
    };
    const auto coefficients = [](const ClickWbBlock &b) {
        return std::vector<int32_t>{b.valid, b.coefficients[0], b.coefficients[1],
                                    b.coefficients[2], b.coefficients[3]};
    };
    Develop d(fixtures::jf1CameraRecord(fixtures::linearJf1Calibration()));
    // A zero coefficient: 98 and nothing changed.
    for (int k = 0; k < 4; ++k) {
        ClickWbBlock c = block(1536, 1024, 1024, 800);
        c.coefficients[k] = 0;
        const ClickWbBlock before = c;
        EXPECT_EQ(jf1::convertClickWbCoefs(*d.holder, core::ClickWbDirection::ToCamera, c).number(),
                  98);
        EXPECT_EQ(coefficients(c), coefficients(before));
    }
    // Both directions (the valid flag untouched), and no other.
    ClickWbBlock c = block(1536, 1024, 1024, 800);
    ASSERT_EQ(jf1::convertClickWbCoefs(*d.holder, core::ClickWbDirection::ToCamera, c).number(), 0);
    EXPECT_EQ(coefficients(c), (std::vector<int32_t>{5, 649, 1024, 1024, 1382}));
    c = block(1600, 1024, 1024, 700);
    ASSERT_EQ(jf1::convertClickWbCoefs(*d.holder, core::ClickWbDirection::ToCaller, c).number(), 0);
    EXPECT_EQ(coefficients(c), (std::vector<int32_t>{5, 638, 1024, 1024, 1538}));
    ASSERT_EQ(jf1::convertClickWbCoefs(*d.holder, core::ClickWbDirection(3), c).number(), 0);
    EXPECT_EQ(coefficients(c), (std::vector<int32_t>{5, 638, 1024, 1024, 1538}));
    // Without a calibration the values pass as they are.
    Develop zero(fixtures::jf1CameraRecord({}));
    c = block(1536, 1024, 1024, 800);
    ASSERT_EQ(jf1::convertClickWbCoefs(*zero.holder, core::ClickWbDirection::ToCamera, c).number(),
              0);
    EXPECT_EQ(coefficients(c), (std::vector<int32_t>{5, 1536, 1024, 1024, 800}));
}

} // namespace
