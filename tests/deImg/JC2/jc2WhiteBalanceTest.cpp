// The JC2 white balance: the shared ratio and channel arithmetic, the
// chroma and temperature conversions on a camera's temperature table, the
// gains of the colour-temperature mode and their correction, the preset
// set of every WB mode (the camera's mode read as the unsigned number the
// file holds), the click window on a JC2 plane, and the gain scale.
// Expected values are worked by hand from the arithmetic's definition.
// Fields of the packed develop records are compared by value (+field), as
// a reference to one may be misaligned.
#include "JC2/jc2WhiteBalance.h"

#include "jc2TestSupport.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

namespace jc2_tests {
namespace {

using kv::img::older::ChromaPoint;

// A temperature table of ten points (temperature, x, y).
using TablePoints = std::array<std::array<int32_t, 3>, 10>;

// The table the cases use: 12000 K falling by 1000 K, x from 270 rising by
// 18, y from 280 rising by 12.
TablePoints fallingTable() {
    TablePoints p{};
    for (int32_t i = 0; i < 10; ++i) p[i] = {12000 - 1000 * i, 270 + 18 * i, 280 + 12 * i};
    return p;
}

void putTable(RawPropertyBlock &block, const TablePoints &points) {
    for (uint32_t i = 0; i < 10; ++i)
        for (uint32_t k = 0; k < 3; ++k)
            putWord(block, tag::TemperatureTable, 2 * (1 + 10 * k + i), points[i][k]);
}

void putReference(RawPropertyBlock &block, const WbReference &c) {
    for (uint32_t i = 0; i < 12; ++i) putWord(block, tag::WbReference, 2 * (1 + i), c[i]);
}

// The camera's eight preset sets: set s is (1500 + 40 s, 1024 + s, 1024 -
// s, 1900 - 50 s).
Gains presetOf(int32_t set) { return {1500 + 40 * set, 1024 + set, 1024 - set, 1900 - 50 * set}; }

RawPropertyBlock cameraBlock() {
    RawPropertyBlock block;
    putTable(block, fallingTable());
    for (int32_t s = 0; s < 8; ++s)
        for (uint32_t i = 0; i < 4; ++i)
            putWord(block, tag::ColourBalance, 2 + 8 * uint32_t(s) + 2 * i, presetOf(s)[i]);
    putWord(block, tag::GainScale, 0, 1024);
    return block;
}

Gains gainsOf(const EngineWbResult &wb) {
    return {wb.gains[0], wb.gains[1], wb.gains[2], wb.gains[3]};
}

// A plane source for modes that must not ask for one.
Status noPlane(kvlStream **) {
    ADD_FAILURE() << "the plane was asked for";
    return kv::img::older::status::MissingCallback;
}

TEST(WbArithmetic, FixedRatio) {
    struct Case {
        int32_t value, divisor, expected;
    } cases[] = {
        {1000, 500, 2048},
        {-3000, 1000, -3072},
        {(1 << 21) - 1, 1024, (1 << 21) - 1}, // the largest value taken as it is
        {1 << 21, 2048, 1048576},             // 2^21: both divided by 1024 first
        {1 << 21, 1000, 2048},                // a divisor made 0 by that division
        {500, 0, 500},                        // divisor 0: the value
        {-(1 << 30), 3, 0},                   // the product wraps to 32 bits, then divides
    };
    for (const Case &c : cases)
        EXPECT_EQ(FixedRatio(c.value, c.divisor), c.expected) << c.value << " / " << c.divisor;
}

TEST(WbArithmetic, ChannelsFromCoords) {
    struct Case {
        ChromaPoint p;
        int32_t g1, g2;
        std::array<int32_t, 4> expected;
    } cases[] = {
        {{100, 300}, 1000, 1100, {1580, 1000, 1100, 1240}},
        {{0, 2048}, 1024, 1024, {4194304, 1024, 1024, 4194304}},     // D 0 taken as 1
        {{100, 2049}, 1000, 1000, {-4297000, 1000, 1000, -3897000}}, // D -1
        {{1 << 20, 0}, 4096, 4096, {4096, 4096, 4096, 4096}},        // sums wrap at 32 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y);
        EXPECT_EQ(WbChannelsFromCoords(c.p, c.g1, c.g2), c.expected);
    }
}

TEST(Jc2WhiteBalance, ChromaOfFourValues) {
    struct Case {
        std::array<int32_t, 4> w;
        int32_t x, y;
    } cases[] = {
        {{1000, 1000, 1000, 1000}, 0, 0}, {{2000, 1000, 1000, 1000}, 409, 409},
        {{0, 0, 100, 0}, -2048, -2048},   {{0, 0, 0, 0}, 0, 0}, // a sum of 0 divides by 1
        {{3000000, 0, 0, 0}, 2048, 2048},                       // beyond 2^21: divided first
        {{1231, 0, 0, 817}, 414, 2048},
    };
    for (const Case &c : cases) {
        const ChromaPoint p = ChromaOf4(c.w[0], c.w[1], c.w[2], c.w[3]);
        EXPECT_EQ(p.x, c.x) << c.w[0];
        EXPECT_EQ(p.y, c.y) << c.w[0];
    }
}

TEST(Jc2WhiteBalance, TemperatureAndChromaOnTheTable) {
    RawPropertyBlock block;
    putTable(block, fallingTable());
    const TemperatureTable table = temperatureTableOf(block);
    struct ToChroma {
        int32_t temperature, x, y;
    } toChroma[] = {
        {15000, 270, 280}, {12000, 270, 280}, // at or above point 0
        {11500, 279, 286}, {11250, 283, 289}, {11000, 288, 292},
        {3001, 431, 387},  {3000, 432, 388},  {2000, 432, 388}, // at or below point 9
    };
    for (const ToChroma &c : toChroma) {
        const ChromaPoint p = TempToChroma(table, c.temperature);
        EXPECT_EQ(p.x, c.x) << c.temperature;
        EXPECT_EQ(p.y, c.y) << c.temperature;
    }
    struct ToTemperature {
        int32_t x, temperature;
    } toTemperature[] = {
        {200, 12000}, {270, 12000}, {275, 11722}, {279, 11500},
        {288, 11000}, {431, 3055},  {432, 3000},  {500, 3000},
    };
    for (const ToTemperature &c : toTemperature)
        EXPECT_EQ(ChromaToTemp(c.x, table), c.temperature) << c.x;
}

TEST(Jc2WhiteBalance, GainsFromColourTemperature) {
    // The same table, and one whose x runs from -1500 to 1200 (chroma read
    // signed), which drives R and then B to their caps.
    TablePoints wide{};
    for (int32_t i = 0; i < 10; ++i) wide[i] = {12000 - 1000 * i, -1500 + 300 * i, 0};
    struct Case {
        const char *what;
        bool wideTable;
        int32_t temperature;
        WbReference c;
        Gains expected;
    } cases[] = {
        {"between points", false, 6500, {0, 0, 0, 0, 1000, 1100, 900, 1200}, {478, 756, 924, 775}},
        {"at point 0", false, 12000, {0, 0, 0, 0, 1000, 1100, 900, 1200}, {546, 756, 924, 748}},
        {"above point 0", false, 15000, {0, 0, 0, 0, 1000, 1100, 900, 1200}, {546, 756, 924, 748}},
        {"at point 9", false, 3000, {0, 0, 0, 0, 1000, 1100, 900, 1200}, {440, 756, 924, 795}},
        {"below point 9", false, 2000, {0, 0, 0, 0, 1000, 1100, 900, 1200}, {440, 756, 924, 795}},
        {"c5 0: G1 832, B capped",
         false,
         6500,
         {0, 0, 0, 0, 1000, 0, 900, 1200},
         {293, 832, 416, 2300}},
        {"c6 0: G2 832", false, 6500, {0, 0, 0, 0, 1000, 900, 0, 1200}, {991, 416, 832, 421}},
        {"no greens: unit gains", false, 6500, {}, {832, 832, 832, 832}},
        {"R capped", true, 12000, {0, 0, 0, 0, 0, 1000, 1000, 0}, {2800, 832, 832, 337}},
        {"B capped", true, 2000, {0, 0, 0, 0, 0, 1000, 1000, 0}, {383, 832, 832, 2300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawPropertyBlock block = cameraBlock();
        if (c.wideTable) putTable(block, wide);
        putReference(block, c.c);
        Gains gains{};
        EXPECT_EQ(WbGainsFromColorTemp(c.temperature, temperatureTableOf(block), c.c[4], c.c[5],
                                       c.c[6], c.c[7], &gains),
                  0);
        EXPECT_EQ(gains, c.expected);
        // The set-up of mode 9 gives the same from the block.
        EngineWbResult wb{};
        wb.colorTemperature = uint32_t(c.temperature);
        EXPECT_EQ(SetUpWhiteBalance(block, 9, 0, 0, wb, noPlane), 0);
        EXPECT_EQ(gainsOf(wb), c.expected);
        EXPECT_EQ(+wb.valid, 1);
    }
}

// Set A's x lies on point 8 (4000 K), set B's on point 1 (11000 K), set C's
// on point 0 (12000 K); B's greens are 2112 against A's 2048: ratio 1056.
constexpr WbReference kReference = {1231, 1231, 817,  817,  1136, 1200,
                                    912,  848,  1159, 1159, 889,  889};

TEST(Jc2WhiteBalance, TemperatureCorrection) {
    WbReference noGreensA = kReference;
    noGreensA[1] = noGreensA[2] = 0; // x stays 414
    struct Case {
        const char *what;
        int32_t temperature;
        WbReference c;
        Gains expected;
    } cases[] = {
        {"below set A: the whole ratio", 3500, kReference, {1031, 858, 858, 1546}},
        {"at set A", 4000, kReference, {1031, 858, 858, 1546}},
        {"half way to set B", 7500, kReference, {1015, 845, 845, 1523}},
        {"at set B: 1024", 11000, kReference, {1000, 832, 832, 1500}},
        {"above set B", 11500, kReference, {1000, 832, 832, 1500}},
        {"set A's greens 0: ratio 1024", 3500, noGreensA, {1000, 832, 832, 1500}},
    };
    RawPropertyBlock block;
    putTable(block, fallingTable());
    const TemperatureTable table = temperatureTableOf(block);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Gains gains = {1000, 832, 832, 1500};
        EXPECT_EQ(WbTempCorrection(c.temperature, table, c.c, &gains), 0);
        EXPECT_EQ(gains, c.expected);
    }
}

TEST(Jc2WhiteBalance, PresetSetOfEveryMode) {
    struct Case {
        int32_t requested; // -10: the camera's
        uint16_t atCapture;
        int32_t set;
        int16_t resolved;
    } cases[] = {
        {0, 0, 0, 0},
        {1, 0, 1, 1},
        {8, 0, 2, 8},
        {2, 0, 3, 2},
        {3, 0, 4, 3},
        {4, 0, 5, 4},
        {5, 0, 6, 5},
        {6, 0, 7, 6},
        {7, 0, 0, 7},
        {10, 0, 0, 10},
        {14, 0, 0, 14},
        {15, 0, 0, 15},
        {-2, 0, 0, -2},
        {32767, 0, 0, 32767},
        {-32768, 0, 0, -32768},
        {-10, 8, 2, 8},
        {-10, 6, 7, 6},
        {-10, 7, 0, 7},
        {-10, 0x7FFF, 0, 0x7FFF},
        // Read unsigned: above 0x7FFF is a mode above 9, never the click (-1) or -10.
        {-10, 0x8000, 0, 7},
        {-10, 0xFFFF, 0, 7},
        {-10, 0xFFF6, 0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " at capture " << c.atCapture);
        RawPropertyBlock block = cameraBlock();
        putWord(block, tag::ShotInfo, 14, c.atCapture);
        EngineDevParamsJC2 record{};
        record.wbMode = int16_t(c.requested);
        record.wb.colorTemperature = 5000;
        resolveWbMode(block, record);
        EXPECT_EQ(+record.wbMode, c.resolved);
        EXPECT_EQ(+record.wb.colorTemperature, 5000u);
        EXPECT_EQ(presetSetOf(record.wbMode), c.set);
        EXPECT_EQ(SetUpWhiteBalance(block, record.wbMode, 0, 0, record.wb, noPlane), 0);
        EXPECT_EQ(gainsOf(record.wb), presetOf(c.set));
        EXPECT_EQ(+record.wb.valid, 1);
        // No correction reaches a preset's gains.
        WbPipelineCorrection(block, record.wbMode, 5000, record.wb);
        EXPECT_EQ(gainsOf(record.wb), presetOf(c.set));
    }
}

TEST(Jc2WhiteBalance, CameraModeNineTakesTheTemperatureAtCapture) {
    RawPropertyBlock block = cameraBlock();
    putReference(block, kReference);
    putWord(block, tag::ShotInfo, 14, 9);
    putWord(block, tag::ColourTemperatures, 18, 6500);
    EngineDevParamsJC2 record{};
    record.wbMode = -10;
    record.wb.colorTemperature = 9999;
    resolveWbMode(block, record);
    EXPECT_EQ(+record.wbMode, 9);
    EXPECT_EQ(+record.wb.colorTemperature, 6500u);
    // A mode given by the caller keeps the caller's temperature.
    EngineDevParamsJC2 given{};
    given.wbMode = 9;
    given.wb.colorTemperature = 9999;
    resolveWbMode(block, given);
    EXPECT_EQ(+given.wb.colorTemperature, 9999u);
}

TEST(Jc2WhiteBalance, ValidGainsAreKept) {
    RawPropertyBlock block = cameraBlock();
    for (int32_t mode : {-1, 6, 9, 15}) {
        EngineWbResult wb{};
        wb.valid = 1;
        wb.gains[0] = 1111;
        EXPECT_EQ(SetUpWhiteBalance(block, mode, 0, 0, wb, noPlane), 0) << mode;
        EXPECT_EQ(+wb.gains[0], 1111) << mode;
    }
}

// The click window on the plane of a JC2 file whose sites hold their black
// level plus `level`, one site (0 R, 1 G1, 2 G2, 3 B, -1 none) holding its
// black level alone.
class Jc2Click : public testing::Test {
protected:
    struct Result {
        Status status;
        EngineWbResult wb;
        int planeAsked;
    };
    Result click(int32_t zeroSite, int32_t x, int32_t y) {
        const fixtures::OlderTrwSpec spec = fixtures::jc2TrwSpec();
        const auto samples = samplesOf(spec, [&](uint32_t sx, uint32_t sy) {
            const int32_t site = int32_t(sx % 2 + 2 * (sy % 2));
            return uint16_t(spec.black[site] + (site == zeroSite ? 0 : 500));
        });
        const Bytes file = jc2File(spec, samples);
        RawPropertyBlock block;
        EXPECT_EQ(readBlock(file, &block), 0);
        HostStream host(file);
        Result r{};
        kvlStream *plane = nullptr;
        r.status = SetUpWhiteBalance(block, -1, x, y, r.wb, [&](kvlStream **out) {
            ++r.planeAsked;
            const Status err = DecodeRawPlane(out, host.stream(), block);
            plane = *out;
            return err;
        });
        if (plane != nullptr) kvlDisposeMemStream(plane, 1);
        return r;
    }
};

TEST_F(Jc2Click, MeansGiveTheGains) {
    struct Case {
        const char *what;
        int32_t zeroSite;
        Gains expected;
    } cases[] = {
        {"equal means: unit gains", -1, {832, 832, 832, 832}},
        {"R mean 0 counts as 1, R capped", 0, {16384, 832, 832, 832}},
        {"B mean 0, B capped", 3, {832, 832, 832, 16384}},
        {"G1 mean 0: greens uncapped", 1, {416, 208416, 416, 416}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = click(c.zeroSite, 20, 8);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.planeAsked, 1);
        EXPECT_EQ(gainsOf(r.wb), c.expected);
        EXPECT_EQ(+r.wb.valid, 1);
    }
}

TEST_F(Jc2Click, PointOutsideTheCropIsRefused) {
    for (auto [x, y] : {std::pair{-1, 8}, std::pair{20, -1}, std::pair{64, 8}, std::pair{20, 36}}) {
        const Result r = click(-1, x, y);
        EXPECT_EQ(r.status, 96) << x << ", " << y;
        EXPECT_EQ(+r.wb.valid, 0);
    }
}

TEST(Jc2WhiteBalance, PipelineCorrectionAndGainScale) {
    const Gains given = {1000, 832, 832, 1500};
    struct Case {
        const char *what;
        int32_t mode;
        int32_t scale;
        Gains expected;
    } cases[] = {
        {"click, scale 1024", -1, 1024, given},
        {"click, scale 2048", -1, 2048, {2000, 1664, 1664, 3000}},
        {"click, scale 0 counts as 1024", -1, 0, given},
        {"temperature, scale 512", 9, 512, {515, 429, 429, 773}},
        {"temperature, scale 0", 9, 0, {1031, 858, 858, 1546}},
        {"preset mode 6, scale 2048: untouched", 6, 2048, given},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawPropertyBlock block = cameraBlock();
        putReference(block, kReference);
        putWord(block, tag::GainScale, 0, c.scale);
        EngineWbResult wb{};
        for (uint32_t i = 0; i < 4; ++i) wb.gains[i] = given[i];
        WbPipelineCorrection(block, c.mode, 3500, wb);
        EXPECT_EQ(gainsOf(wb), c.expected);
    }
}

TEST(Jc2WhiteBalance, FileWithoutGainScaleKeepsTheGains) {
    fixtures::OlderTrwSpec spec = fixtures::jc2TrwSpec();
    spec.leaveOut = {0x10AF};
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(jc2File(spec, samplesOf(spec, textured)), &block), 0);
    EXPECT_EQ(recordU16(block, tag::GainScale, 0), 0);
    EXPECT_EQ(gainScaleOf(block), 1024);
    EngineWbResult wb{};
    wb.gains[0] = 1200;
    wb.gains[3] = 900;
    WbPipelineCorrection(block, -1, 5000, wb);
    EXPECT_EQ(gainsOf(wb), (Gains{1200, 0, 0, 900}));
}

} // namespace
} // namespace jc2_tests
