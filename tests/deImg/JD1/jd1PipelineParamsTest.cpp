// The JD1 pipeline parameter block: which row of the unpacked values each
// field takes for the host's levels and the shot values (the selector maps
// at their boundaries, a third tag-4 value of -3, a file without packed
// colour data), the fixed fields and the values the block always holds, and
// the translation into the core's block checked against the stages that
// read each field. The unpacked values hold their own index, so a block
// value names the value it was taken from. Positions in the block are
// counted here from the fields' sizes in the block's order.
#include "JD1/jd1PipelineParams.h"

#include "JD1/jd1Records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace kv::img;
namespace cpp = core::pp;

namespace {

// The 30 fields' sizes in their order; the block is 379 values.
constexpr int kFieldSizes[30] = {33, 1,  4,  4,  1,  40, 11, 2, 11, 2,  3, 9,  4, 2,  3,
                                 8,  40, 59, 31, 12, 8,  3,  4, 7,  12, 1, 12, 3, 44, 5};

// The block position of value `value` (from 1) of field `field` (from 1).
int at(int field, int value = 1) {
    int start = 0;
    for (int f = 1; f < field; ++f) start += kFieldSizes[f - 1];
    return start + value - 1;
}

struct Shot {
    int16_t exposure, iso; // tag 4 entries 5 and 2
};

struct Builder {
    Builder() {
        for (size_t i = 0; i < unpacked.size(); ++i) unpacked[i] = int16_t(i);
        unpacked[4514] = 0; // as the white balance leaves it
        // Thresholds: exposure {17, 20, 161}, ISO pair {31, 40}, ISO {31, 40, 50}.
        const int16_t thresholds[8] = {17, 20, 161, 31, 40, 31, 40, 50};
        std::memcpy(packed.data() + 2670, thresholds, sizeof thresholds);
        std::memset(block.get(), 0xAB, sizeof *block);
    }

    core::Status build(int32_t levelA, int32_t levelB, Shot shot, bool withPacked = true) {
        auto resolved = std::make_unique<EngineDevParams>();
        resolved->block.levelA = levelA;
        resolved->block.levelB = levelB;
        info->shot[5] = uint16_t(shot.exposure);
        info->shot[2] = uint16_t(shot.iso);
        const kv::ByteView record =
            withPacked ? kv::ByteView(packed.data(), uint32_t(packed.size())) : kv::ByteView();
        return jd1::buildPipelineParams(resolved->block, *info, record, unpacked.data(),
                                        unpacked.size(), *block);
    }
    int16_t operator[](int position) const { return block->v[position]; }

    std::vector<int16_t> unpacked = std::vector<int16_t>(jd1::kUnpackedParams);
    std::vector<uint8_t> packed = std::vector<uint8_t>(jd1::kPackedColorDataSize, 0);
    std::unique_ptr<core::RawInfoBlock> info = std::make_unique<core::RawInfoBlock>();
    std::unique_ptr<jd1::PipelineParamBlock> block = std::make_unique<jd1::PipelineParamBlock>();
};

TEST(Jd1PipelineParams, RowsFollowTheLevelsAndTheShot) {
    const struct {
        const char *what;
        int32_t levelA, levelB;
        Shot shot;
        bool withPacked;
        int a, b, d, e, f, g;
    } cases[] = {
        // s = -153 is row 1's high: r = 16 < 17. v = -3 / 4 + 32 = 32 (the
        // division truncates toward zero): above 31, not above 40.
        {"level A -2, level B 0", -2, 0, {-153, -3}, true, 0, 0, 1, 1, 1, 0},
        // s = -152 reaches row 2: r = 19. v = -4 / 4 + 32 = 31.
        {"level A 2, level B 1", 2, 1, {-152, -4}, true, 4, 1, 0, 0, 0, 1},
        // s = 443: r = 160 < 161. v = 57, above every threshold.
        {"level A 3, level B 7", 3, 7, {443, 100}, true, 2, 2, 2, 1, 0, 0},
        // s = 1000, the last row's high: r = 160. v = 47.
        {"level A -3, level B 5", -3, 5, {1000, 60}, true, 2, 2, 2, 1, 0, 5},
        // s = 1001 is beyond every row: r = -1 < 17. v = 41.
        {"level A 0, level B -1", 0, -1, {1001, 36}, true, 2, 0, 2, 1, 0, 0},
        // No packed colour data: the largest classes.
        {"no packed record", 1, 2, {-153, -3}, false, 3, 2, 2, 1, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Builder k;
        ASSERT_TRUE(k.build(c.levelA, c.levelB, c.shot, c.withPacked).ok());
        EXPECT_EQ(k[at(17)], 1871 + 40 * (10 * c.b + 5 * c.e + c.a));
        EXPECT_EQ(k[at(17, 40)], 1871 + 40 * (10 * c.b + 5 * c.e + c.a) + 39);
        EXPECT_EQ(k[at(18)], 3071 + 59 * (2 * c.b + c.e));
        EXPECT_EQ(k[at(18, 59)], 3071 + 59 * (2 * c.b + c.e) + 58);
        EXPECT_EQ(k[at(3)], 1588 + 7 * c.d);
        EXPECT_EQ(k[at(3, 4)], 1591 + 7 * c.d);
        EXPECT_EQ(k[at(4)], 1609 + 73 * c.f);
        EXPECT_EQ(k[at(5)], 1592 + 7 * c.f); // the single value by f
        EXPECT_EQ(k[at(6)], 1613 + 73 * c.f);
        EXPECT_EQ(k[at(6, 40)], 1652 + 73 * c.f);
        EXPECT_EQ(k[at(7)], 1653 + 73 * c.f);
        EXPECT_EQ(k[at(7, 11)], 1663 + 73 * c.f);
        EXPECT_EQ(k[at(9)], 1666 + 73 * c.f);
        EXPECT_EQ(k[at(9, 11)], 1676 + 73 * c.f);
        // The gain scale pair, and its copy: what follows each gain group.
        const int pair = 1755 + 2 * (c.d + 3 * c.g);
        EXPECT_EQ(k[at(8)], pair);
        EXPECT_EQ(k[at(8, 2)], pair + 1);
        EXPECT_EQ(k[at(10)], pair);
        EXPECT_EQ(k[at(10, 2)], pair + 1);
        EXPECT_EQ(k[at(11)], 1679 + 73 * c.f);
        EXPECT_EQ(k[at(12)], 1791 + 13 * c.d);
        EXPECT_EQ(k[at(12, 9)], 1799 + 13 * c.d);
        EXPECT_EQ(k[at(13)], 1800 + 13 * c.d);
        EXPECT_EQ(k[at(13, 4)], 1803 + 13 * c.d);
        EXPECT_EQ(k[at(14)], 1593 + 7 * c.d);
        EXPECT_EQ(k[at(14, 2)], 1594 + 7 * c.d);
    }
}

TEST(Jd1PipelineParams, FixedFieldsAndTheValuesAlwaysZero) {
    Builder k;
    ASSERT_TRUE(k.build(0, 0, {0, 0}).ok());
    // Fields copied from fixed places: {field, first unpacked value}.
    const struct {
        int field, from;
    } fixedFields[] = {{1, 2},     {2, 1587},  {15, 5688}, {19, 3425}, {20, 3456},
                       {22, 4515}, {23, 4518}, {24, 4522}, {25, 4529}, {27, 4542},
                       {28, 4573}, {29, 5644}, {30, 5691}};
    for (const auto &f : fixedFields)
        for (int v = 1; v <= kFieldSizes[f.field - 1]; ++v)
            EXPECT_EQ(k[at(f.field, v)], f.from + v - 1) << "field " << f.field << " value " << v;
    for (int v = 1; v <= 7; ++v) EXPECT_EQ(k[at(21, v)], 4506 + v);
    EXPECT_EQ(k[at(21, 8)], 0); // the 8th style value
    EXPECT_EQ(k[at(26)], 0);    // the reserved word
    const int16_t preApc[8] = {5, 7, 10, 9, 9, 30, 8, 31};
    for (int v = 1; v <= 8; ++v) EXPECT_EQ(k[at(16, v)], preApc[v - 1]);
    // The block's 146 reserved bytes are cleared with it.
    EXPECT_EQ(std::vector<uint8_t>(k.block->reserved, k.block->reserved + 146),
              std::vector<uint8_t>(146, 0));
    EXPECT_EQ(k.block->ApcGroup(), k.block->v + at(2));
}

TEST(Jd1PipelineParams, RefusesTooFewUnpackedValues) {
    Builder k;
    k.unpacked.resize(jd1::kUnpackedParams - 1);
    EXPECT_EQ(k.build(0, 0, {0, 0}).number(), 2);
    EXPECT_EQ(k[at(1)], 0); // cleared all the same
}

// A stage's reading of the core's block: value `value` of JD1 field `field`
// at the core's position `position`, as the stage that reads it names it.
struct Reading {
    const char *stage;
    int field, value;
    uint16_t position;
};

TEST(Jd1PipelineParams, TheCoreBlockHoldsEachFieldWhereItsStageReadsIt) {
    const Reading readings[] = {
        {"colour-system stage", 1, 1, cpp::thumbSmoothMode},
        {"Median CrCb", 1, 4, cpp::medianCrCbMode},
        {"hokan VH", 1, 5, cpp::vhGreenSwapEnable},
        {"hokan VH, interpolation circuit", 1, 8, cpp::vhDirectionThreshold},
        {"A-Filter body weight ramp", 1, 9, cpp::aFilterWeightShift},
        {"A-Filter body weight ramp", 1, 10, cpp::aFilterWeightStart},
        {"A-Filter body", 1, 11, cpp::aFilterPlainDiff},
        {"weight ramps", 1, 12, cpp::vhDiffWeightShift},
        {"weight ramps", 1, 13, cpp::vhDiffWeightStart},
        {"interpolation circuit", 1, 14, cpp::interpLevelScaleOff},
        {"Ramen to YMIX", 1, 27, cpp::levelPair},
        {"Ramen to YMIX", 1, 28, cpp::levelPair + 1},
        {"A-Filter Hokan LPF", 1, 31, cpp::hokanLpfCode},
        {"VerLpf", 1, 32, cpp::verLpfCode},
        {"VerLpf2", 1, 33, cpp::verLpf2Code},
        {"aperture correction: base value", 2, 1, cpp::levelBGate},
        {"V-APC", 3, 3, cpp::vApcVertMode0},
        {"V-APC", 3, 4, cpp::vApcHorMode0},
        {"R-APC", 4, 1, cpp::rApcVertMode1},
        {"R-APC", 4, 2, cpp::rApcHorMode0},
        {"R-APC", 4, 3, cpp::rApcHorMode1},
        {"R-APC", 4, 4, cpp::rApcBlend},
        {"aperture correction: single value", 5, 1, cpp::FixedValue42},
        {"H-APC curve 0", 6, 1, cpp::hApcCurve0},
        {"H-APC curve 0", 6, 8, cpp::hApcCurve0 + 7},
        {"H-APC curve 1", 6, 9, cpp::hApcCurve1},
        {"V-APC curve", 6, 17, cpp::vApcCurve},
        {"R-APC curve", 6, 25, cpp::rApcCurve},
        {"A-APC curve", 6, 33, cpp::aApcCurve},
        {"A-APC curve", 6, 40, cpp::aApcCurve + 7},
        {"APC-GAIN positive table", 7, 1, cpp::apcGainPosParams},
        {"APC-GAIN positive table", 7, 11, cpp::apcGainPosParams + 10},
        {"aperture correction: gain scale", 8, 1, cpp::apcGainFlag},
        {"APC-GAIN, Pre APC, Pre Y2BC tables", 8, 2, cpp::apcGain},
        {"APC-GAIN negative table", 9, 1, cpp::apcGainNegParams},
        {"APC-GAIN negative table", 9, 11, cpp::apcGainNegParams + 10},
        {"aperture correction: gain scale copy", 10, 2, cpp::apcGain2},
        {"aperture correction: values", 11, 1, cpp::FixedTriple},
        {"BC-APC curve", 12, 1, cpp::bcApcCurve},
        {"BC-APC, table builders", 12, 9, cpp::bcApcCurveGain},
        {"BC-APC", 13, 2, cpp::bcApcLumLimit},
        {"BC-APC", 13, 3, cpp::bcApcActivityFactor},
        {"BC-APC", 13, 4, cpp::bcApcReducedGain},
        {"V-APC", 14, 1, cpp::vApcVertMode1},
        {"V-APC", 14, 2, cpp::vApcHorMode1},
        {"V-APC", 15, 1, cpp::vApcBlendMode},
        {"V-APC", 15, 2, cpp::vApcSecondGain},
        {"Pre APC curve", 16, 1, cpp::preApcCurve},
        {"Pre APC curve", 16, 8, cpp::preApcCurve + 7},
        {"Ramen to YMIX curve", 17, 1, cpp::levelARow},
        {"Ramen to YMIX curve", 17, 40, cpp::levelARow + 39},
        {"colour-system curve", 18, 1, cpp::toneCurve},
        {"colour-system curve", 18, 59, cpp::toneCurve + 58},
        {"Chroma Suppress gain tables", 19, 2, cpp::csDarkMode},
        {"Chroma Suppress gain tables", 19, 21, cpp::csNegBase},
        {"Chroma Suppress gain tables", 19, 28, cpp::chromaGain2Pos},
        {"Chroma Suppress gain tables", 19, 31, cpp::chromaGain1Neg},
        {"Chroma Suppress", 20, 5, cpp::csOffset0},
        {"Chroma Suppress", 20, 7, cpp::csOffset2},
        {"clip table", 21, 1, cpp::styleEntry},
        {"clip table", 21, 8, cpp::styleEntry + 7},
        {"colour-system stage", 22, 1, cpp::rgbOffsetR},
        {"colour-system stage", 22, 3, cpp::rgbOffsetB},
        {"colour-system stage", 23, 1, cpp::hueCrToCb},
        {"colour-system stage", 23, 4, cpp::hueCbToCrNeg},
        {"Ramen to YMIX", 24, 1, cpp::ymixOffsetG},
        {"Ramen to YMIX", 24, 3, cpp::ymixOffsetB},
        {"16-bit colour-system curve", 24, 4, cpp::EighthFixed + 3},
        {"Ramen to YMIX", 24, 7, cpp::ymixRedBlueFromVh},
        {"YComp", 25, 1, cpp::ycompThresholdCode1},
        {"YComp", 25, 12, cpp::ycompTableShift2},
        {"4x3 matrix", 27, 1, cpp::matrix4x3},
        {"4x3 matrix", 27, 12, cpp::matrix4x3 + 11},
        {"Ramen to YMIX weights", 28, 1, cpp::styleTripleA},
        {"Ramen to YMIX weights", 28, 3, cpp::styleTripleA + 2},
        {"interpolation circuit", 29, 1, cpp::categoryRow44},
        {"interpolation circuit", 29, 24, cpp::interpPhase},
        {"interpolation circuit", 29, 25, cpp::interpDetailOff},
        {"interpolation circuit", 29, 26, cpp::interpDetailColumnPhase},
        {"interpolation circuit", 29, 27, cpp::interpDetailRowPhase},
        {"interpolation circuit", 29, 31, cpp::interpDetailShiftSelect},
        {"no stage (camera tail)", 30, 1, cpp::TwelfthFixed},
    };
    // Every value of the JD1 block names its own position.
    auto block = std::make_unique<jd1::PipelineParamBlock>();
    for (int k = 0; k < 379; ++k) block->v[k] = int16_t(1000 + k);
    auto params = std::make_unique<core::PipelineParamBlock>();
    std::memset(params.get(), 0x5A, sizeof *params);
    jd1::translateToCore(*block, *params);
    for (const Reading &r : readings)
        EXPECT_EQ((*params)[r.position], 1000 + at(r.field, r.value))
            << r.stage << ": field " << r.field << " value " << r.value;
    // Where no JD1 field goes the core's block is 0: the reserved word's
    // place, the unread ends of the aperture curves, and the core's last
    // fixed groups.
    for (const int p : {365, cpp::hApcCurve0 + 8, cpp::aApcCurve + 10, int(cpp::EleventhFixed),
                        int(cpp::levelAFlag), cpp::TrailingZeros + 8, 484})
        EXPECT_EQ(params->v[p], 0) << p;
}

TEST(Jd1PipelineParams, BothBlocksOfADevelop) {
    Builder k;
    auto params = std::make_unique<core::PipelineParamBlock>();
    ASSERT_TRUE(jd1::buildCoreParams(EngineDevParamBlock{}, *k.info, kv::ByteView(),
                                     k.unpacked.data(), k.unpacked.size(), *k.block, *params)
                    .ok());
    EXPECT_EQ((*params)[cpp::medianCrCbMode], 5);         // U[5]
    EXPECT_EQ((*params)[cpp::matrix4x3], 4542);           // U[4542]
    EXPECT_EQ((*params)[cpp::apcGain], 1756 + 2 * 2);     // d = 2, g = 0
    EXPECT_EQ((*params)[cpp::levelARow], 1871 + 40 * 27); // b = 2, e = 1, a = 2
}

} // namespace
