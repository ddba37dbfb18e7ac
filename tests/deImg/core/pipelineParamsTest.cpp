// The pipeline parameter block built from unpacked camera parameters that
// hold their own index (U[i] = i), so every value of the block names where it
// came from: the fixed groups, the rows selected by ISO category, levels,
// colour space and style options, and the aperture-correction products.
#include "core/pipelineParams.h"

#include "core/camParamHolder.h"
#include "core/paramResolve.h"
#include "fixtureRecordSizes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kv::img::core;

namespace {

// The holder's initializer takes the address of info, so info must stay declared first. Members
// are built in that order and destroyed in reverse, which keeps info alive for as long as the
// holder exists.
struct Holder {
    RawInfoBlock info;
    std::unique_ptr<CCamParamHolder> holder =
        CCamParamHolder::Create(&info, fixtureRecords::kSizes);
    Holder() {
        for (uint32_t i = 0; i < kUnpackedParams; ++i) holder->unpacked()[i] = int16_t(i);
    }
    PipelineParamBlock build(const EngineDevParamBlock &b, int16_t isoCode) {
        // The ISO code goes in before the build, since the rows are chosen from it. The cast keeps
        // the bits of a negative code.
        info.shot[2] = uint16_t(isoCode);
        PipelineParamBlock p;
        // The filler makes an entry the build never wrote read 0x5555 (21845) instead of 0, so the
        // zeros expected below prove a write.
        std::memset(&p, 0x55, sizeof p);
        EXPECT_EQ(holder->BuildPipelineParams(b, p).number(), 0);
        return p;
    }
};

// Fields not passed here start at 0, so the neutral switch, the style mode and both alternative
// options are off unless a case sets them.
EngineDevParamBlock block(int32_t levelA, int32_t levelB, int32_t matrix, int32_t space) {
    EngineDevParamBlock b{};
    b.levelA = levelA;
    b.levelB = levelB;
    b.matrixLevel = matrix;
    b.colorSpace = space;
    return b;
}

TEST(PipelineParams, ShotCategoryFromTheIsoCode) {
    const struct {
        int32_t code;
        uint32_t category;
    } cases[] = {
        {-400, 0}, {0, 0},   {188, 0}, {192, 1}, {225, 1}, {227, 1}, {228, 0}, {252, 0},
        {256, 2},  {259, 2}, {260, 0}, {284, 0}, {288, 3}, {320, 4}, {323, 4}, {324, 0},
    };
    // The category does not rise steadily with the code: 227 gives 1, 228 and 252 fall back to 0,
    // and 256 gives 2. Pairs such as 259 and 260 pin the last code of a band.
    for (const auto &c : cases) EXPECT_EQ(shotCategory(c.code), c.category) << c.code;
}

TEST(PipelineParams, FixedGroupsAndTheirZeros) {
    Holder h;
    const PipelineParamBlock p = h.build(block(0, 0, 0, 1), 0);
    // {block position, unpacked index}; index 0 for the block's zeros.
    const std::pair<int, int> fixed[] = {
        {0, 5},     {5, 10},    {6, 11},    {18, 23},   {19, 24},   {25, 30},   {28, 33},
        {32, 37},   {33, 38},   {34, 39},   {35, 40},   {36, 41},   {41, 46},   {42, 47},
        {43, 48},   {75, 80},   {98, 103},  {108, 113}, {111, 116}, {121, 126}, {124, 129},
        {126, 131}, {136, 141}, {137, 142}, {139, 144}, {140, 145}, {143, 148}, {144, 149},
        {145, 150}, {152, 157}, {188, 193}, {297, 302}, {308, 313}, {309, 314}, {314, 319},
        {319, 324}, {330, 335}, {331, 336}, {338, 343}, {339, 344}, {341, 346}, {342, 347},
        {345, 350}, {346, 351}, {352, 357}, {353, 358}, {364, 369}, {365, 0},   {366, 371},
        {377, 382}, {378, 402}, {380, 404}, {381, 0},   {393, 0},   {394, 405}, {401, 412},
        {446, 457}, {450, 461}, {451, 483}, {453, 485}, {455, 463}, {474, 482}, {475, 0},
        {483, 0},   {484, 0},
    };
    // The distance from position to index is not constant: it is 5 up to position 377, then for
    // example 24 at 378, 11 at 394, 32 at 451 and 8 at 455.
    for (const auto &[at, index] : fixed) EXPECT_EQ(p[at], index) << at;
}

TEST(PipelineParams, RowsSelectedByCategoryLevelsAndStyle) {
    // In range, lvA and lvB are the level plus 2, and m is 2 x (matrix level + 2) plus 1 for the
    // second colour space: level 2 there gives 9. The neutral case expects lvA 2 but lvB 0, so the
    // two levels do not share one fixed index.
    struct Case {
        const char *name;
        int16_t iso;
        EngineDevParamBlock b;
        int32_t neutral = 0, style = 0, alt1 = 0, alt2 = 0;
        // Expected selectors.
        uint32_t cat, lvA, lvB, m;
        int32_t chroma, tripleB, tripleA, gate;
    } cases[] = {
        {"defaults", 0, block(0, 0, 0, 1), 0, 0, 0, 0, 0, 2, 2, 4, 739 + 31 * 4, 344, 402, 38},
        {"category 4, levels at their ends, second colour space", 320, block(-2, 2, 2, 2), 0, 0, 0,
         0, 4, 0, 4, 9, 739 + 31 * 9, 344, 402, 38},
        {"second level 3: the rows of level 0, no gate", 192, block(1, 3, -1, 1), 0, 0, 0, 0, 1, 3,
         2, 2, 739 + 31 * 2, 344, 402, 0},
        {"out-of-range levels pick level 0", 256, block(7, -9, 5, 1), 0, 0, 0, 0, 2, 2, 2, 4,
         739 + 31 * 4, 344, 402, 38},
        {"style on: the alternative options", 288, block(0, 0, 0, 2), 0, 5, 3, 4, 3, 2, 2, 5,
         1049 + 31 * (1 + 2 * (5 * 3 + 4)), 2572 + 3 + 24, 4417 + 9, 38},
        {"style on, options out of range", 0, block(0, 0, 0, 1), 0, 5, 6, -1, 0, 2, 2, 4, 1049 + 0,
         2572, 4417, 38},
        {"neutral: levels and options fixed, no gate", 288, block(-2, 2, 2, 2), 1, 5, 3, 4, 3, 2, 0,
         5, 1049 + 31 * 1, 2572 + 3, 4417, 0},
    };
    Holder h;
    // Each case is taken by copy because the loop writes the switches into its block. One holder
    // serves them all, as every build sets the ISO code again and fills a new block.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.b.neutral = c.neutral;
        c.b.styleMode = c.style;
        c.b.altOption1 = c.alt1;
        c.b.altOption2 = c.alt2;
        const PipelineParamBlock p = h.build(c.b, c.iso);
        // Five level rows follow one another within each category. Category 4 with lvA 0 gives t =
        // 20, so its 40-value row starts at 3192 + 800 = 3992 and its flag is at 4633.
        const uint32_t t = 5 * c.cat + c.lvA;
        EXPECT_EQ(p[pp::levelARow], int(3192 + 40 * t));
        // Checking the last value as well as the first catches a row that is cut short.
        EXPECT_EQ(p[pp::levelARow + 39], int(3231 + 40 * t));
        EXPECT_EQ(p[pp::levelAFlag], int(4613 + t));
        EXPECT_EQ(p[pp::toneCurve], int(2602 + 59 * c.m));
        EXPECT_EQ(p[pp::toneCurve + 58], int(2660 + 59 * c.m));
        EXPECT_EQ(p[pp::levelPair], int(4199 + 14 * c.lvB));
        EXPECT_EQ(p[pp::levelPair + 1], int(4200 + 14 * c.lvB));
        // These tables adjoin: the five 9-value rows from 4432 end at 4476, and the five 11-value
        // rows from 4477 end just before 4532. A wrong row width would therefore read a
        // neighbouring table.
        EXPECT_EQ(p[pp::rApcCurve + 10], int(4487 + 11 * c.cat));
        EXPECT_EQ(p[pp::aApcCurve], int(4532 + 11 * c.cat));
        EXPECT_EQ(p[pp::bcApcCurve + 7], int(4439 + 9 * c.cat));
        EXPECT_EQ(p[pp::bcApcCurveGain], int(4440 + 9 * c.cat));
        EXPECT_EQ(p[pp::CategoryRowFirst], int(4262 + 31 * c.cat));
        EXPECT_EQ(p[pp::csHighKnee2Slope], int(4270 + 31 * c.cat));
        EXPECT_EQ(p[pp::categoryRow44], int(492 + 44 * c.cat));
        EXPECT_EQ(p[pp::cdCrossInvert], int(492 + 44 * c.cat + 40));
        EXPECT_EQ(p[pp::chromaGain2Pos], c.chroma);
        EXPECT_EQ(p[pp::chromaGain1Neg], c.chroma + 3);
        EXPECT_EQ(p[pp::rgbOffsetR], c.tripleB);
        EXPECT_EQ(p[pp::rgbOffsetB], c.tripleB + 2);
        EXPECT_EQ(p[pp::styleTripleA + 2], c.tripleA + 2);
        EXPECT_EQ(p[pp::levelBGate], c.gate);
    }
}

TEST(PipelineParams, ApertureGainProducts) {
    Holder h;
    // The pointer reaches the holder's own array, so later edits count in the next build, while p
    // keeps the values of its own.
    int16_t *u = h.holder->unpacked();
    // Category 1 and second level -1 (index 1): flags and factors.
    u[4597 + 2] = 1, u[4587 + 2] = 1, u[4607] = 1;
    u[4598 + 2] = 200, u[4588 + 2] = 150, u[4608] = 100;
    const PipelineParamBlock p = h.build(block(0, -1, 0, 1), 192);
    EXPECT_EQ(p[pp::apcGainFlag], 0); // three single bits: always 0
    EXPECT_EQ(p[pp::apcGainFlag2], 0);
    EXPECT_EQ(p[pp::apcGain], 183); // 3000000 / 128 = 23437, / 128 = 183
    EXPECT_EQ(p[pp::apcGain2], 183);
    // -3000000 / 128 is -23437 and / 128 again is -183; arithmetic right shifts would round down
    // to -184.
    u[4608] = -100; // truncated toward zero
    EXPECT_EQ(h.build(block(0, -1, 0, 1), 192)[pp::apcGain], -183);
    // On a 32-bit register: 1000 x 1000 x 3000 = 3000000000 wraps to
    // -1294967296, / 128 = -10116932, / 128 = -79038, whose low 16 bits are
    // -13502 as an i16 (the 64-bit product would give -13503).
    u[4598 + 2] = 1000, u[4588 + 2] = 1000, u[4608] = 3000;
    EXPECT_EQ(h.build(block(0, -1, 0, 1), 192)[pp::apcGain], -13502);
}

} // namespace
