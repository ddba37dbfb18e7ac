// The shared older-engine code under a second engine's parameters: an
// invented slot table (one optional record, a larger colour-balance record)
// read from files the fixture writer makes with extra records, and plane
// rules other than JC1's: black levels by position against by colour on one
// file, none at decode, the mask width without +1, and other kept cells and
// fills per reduction level.
#include "JA1/ja1Plane.h"
#include "JC1/jc1Plane.h"
#include "JC2/jc2Plane.h"
#include "older/planeGeometry.h"
#include "older/trwSensorDecoder.h"
#include "olderTestSupport.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <tuple>

namespace older_tests {
namespace {

using fixtures::OlderTrwSpec;
using namespace kv::img::older;
using namespace kv::img::jc1;

// A second engine's block: the sensor, its decoder table, an 82-byte colour
// balance record (black levels by colour at byte 58, by site at 74) and an
// optional colour-space word.
inline constexpr std::array<PropertySlot, 4> kSecondSlots = {{
    {0x1031, 0, 34},
    {0x1835, 34, 16},
    {0x10A9, 50, 82},
    {0x10B4, 132, 2, true},
}};
inline constexpr PropertyLayout kSecondLayout{kSecondSlots, 134};
using SecondBlock = PropertyBlockOf<kSecondLayout>;
static_assert(sizeof(SecondBlock) == 134, "the block is its layout's size");
static_assert(slotsTileTheBlock(kSecondSlots, 134), "the second table tiles its block");
static_assert(!slotsTileTheBlock(kSecondSlots, 136), "a block with room left over is refused");
static_assert(!slotsTileTheBlock(std::array<PropertySlot, 2>{{{1, 0, 4}, {2, 2, 4}}}, 6),
              "overlapping slots are refused");
static_assert(!rulesFit(PlaneRules{{BlackSource::ByColour, 0, 0},
                                   true,
                                   {{4, 3, 0}, EdgeFill::None},
                                   {{8, 2, 2}, EdgeFill::None},
                                   {{16, 4, 6}, EdgeFill::None},
                                   true,
                                   true}),
              "a kept cell past its period is refused");

constexpr uint16_t kWidth = 72, kHeight = 40;

OlderTrwSpec secondSpec() {
    OlderTrwSpec spec;
    spec.sensor = {34, kWidth, kHeight, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39};
    std::vector<uint16_t> balance(41, 0);
    for (uint16_t i = 0; i < 4; ++i) {
        balance[29 + i] = uint16_t(100 * (i + 1)); // by colour: 100, 200, 300, 400
        balance[37 + i] = uint16_t(10 * (i + 1));  // by site: 10, 20, 30, 40
    }
    spec.words[0x10A9] = balance;
    spec.black = {100, 200, 300, 400};
    spec.extras = {{0x10B4, 2}};
    spec.words[0x10B4] = {2};
    return spec;
}

Bytes secondFile(const OlderTrwSpec &spec) {
    return fixtures::olderTrwFile(
        spec, fixtures::encodeTrwSensor(std::vector<uint16_t>(size_t{kWidth} * kHeight, 1600),
                                        kWidth, kHeight));
}

uint16_t slotWord(const SecondBlock &block, uint16_t tag, uint32_t at) {
    return propertySlot(block, tag).withOrder(kv::hostByteOrder).u16(at).value_or(0xFFFF);
}

TEST(OlderParameters, SlotTableReadsExtraAndOptionalRecords) {
    struct Case {
        const char *what;
        std::vector<uint16_t> leaveOut;
        int32_t expected;
        uint16_t colourSpace;
    } cases[] = {
        {"every record", {}, 0, 2},
        {"the optional record absent", {0x10B4}, 0, 0},
        {"a required record absent", {0x1835}, Status(status::FileCorrupt).number(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OlderTrwSpec spec = secondSpec();
        spec.leaveOut = c.leaveOut;
        HostStream host(secondFile(spec));
        SecondBlock block;
        ASSERT_EQ(ReadPropertyBlock(block, host.stream()), c.expected);
        EXPECT_FALSE(host.isOpen());
        if (c.expected != 0) continue;
        EXPECT_EQ(slotWord(block, 0x10B4, 0), c.colourSpace);
        EXPECT_EQ(slotWord(block, 0x10A9, 74), 10); // past the 66 bytes of JC1's slot
        EXPECT_EQ(slotWord(block, 0x1031, 2), kWidth);
        EXPECT_EQ(propertySlot(block, 0x102A).size(), 0u); // not in this table
    }
}

TEST(OlderParameters, BlackLevelsByColourBySiteOrNotAtDecode) {
    HostStream host(secondFile(secondSpec()));
    SecondBlock block;
    ASSERT_EQ(ReadPropertyBlock(block, host.stream()), 0);
    // Sites (even, even), (odd, even), (even, odd), (odd, odd) of the crop
    // area's first cell, which starts at an even column and row; mirroring
    // keeps every sample's parity.
    struct Case {
        const char *what;
        BlackRule rule;
        std::array<uint16_t, 4> expected;
    } cases[] = {
        // Colour indices 1, 0, 3, 2 at the four sites.
        {"by colour (JC1)", kv::img::jc1::kPlaneRules.black, {1400, 1500, 1200, 1300}},
        {"by site (JC2)", kv::img::jc2::kPlaneRules.black, {1590, 1580, 1570, 1560}},
        {"not at decode (JA1)", kv::img::ja1::kPlaneRules.black, {1600, 1600, 1600, 1600}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlaneRules rules = kv::img::jc1::kPlaneRules;
        rules.black = c.rule;
        kvlStream *plane = nullptr;
        ASSERT_EQ(DecodeRawPlane(&plane, host.stream(), block, rules), 0);
        const uint16_t *p = planeSamples(plane).data;
        const uint32_t at = 2 * kWidth + 4;
        EXPECT_EQ((std::array<uint16_t, 4>{p[at], p[at + 1], p[at + kWidth], p[at + kWidth + 1]}),
                  c.expected);
        kvlDisposeMemStream(plane, 1);
    }
}

TEST(OlderParameters, MaskWidthWithOrWithoutPlusOne) {
    // Mask columns 0 to 3 and rows 0 to 39 (rounded down to even: 38).
    SecondBlock block;
    const kv::MutableByteView sensor = propertySlot(block, 0x1031).withOrder(kv::hostByteOrder);
    const std::array<uint16_t, 13> words = {34, kWidth, kHeight, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39};
    for (uint32_t i = 0; i < words.size(); ++i) sensor.putU16(2 * i, words[i]);
    for (const auto &[rules, width, height] :
         {std::tuple{kv::img::jc1::kPlaneRules, 4, 39}, std::tuple{kv::img::ja1::kPlaneRules, 3, 38}}) {
        PlaneGeometry g;
        ASSERT_EQ(MakePlaneGeometry(block, 4096, &g, rules), 0);
        EXPECT_EQ(g.maskWidth, width);
        EXPECT_EQ(g.maskHeight, height);
    }
}

TEST(OlderParameters, ReductionsKeepTheRulesCells) {
    // A source small enough that every sample lies in the unfiltered border
    // band: the destination holds the kept samples themselves (raster
    // numbers).
    struct Case {
        const char *what;
        uint32_t level, size;
        KeptCells cells;
        std::array<uint16_t, 4> expected;
    } cases[] = {
        {"JC1 half", 2048, 4, kv::img::jc1::kPlaneRules.half.kept, {0, 1, 4, 5}},
        {"JB1 half", 2048, 4, kJb1HalfCells, {8, 9, 12, 13}},
        {"JC1 quarter", 1024, 8, kv::img::jc1::kPlaneRules.quarter.kept, {18, 19, 26, 27}},
        {"JB1 quarter", 1024, 8, kJb1QuarterCells, {32, 33, 40, 41}},
        {"JC1 eighth", 512, 16, kv::img::jc1::kPlaneRules.eighth.kept, {70, 71, 86, 87}},
        {"JA1 eighth", 512, 16, kv::img::ja1::kPlaneRules.eighth.kept, {136, 137, 152, 153}},
        {"JB1 eighth", 512, 16, kJb1EighthCells, {6, 7, 22, 23}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> source(c.size * c.size);
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint16_t(i);
        std::array<uint16_t, 4> d{};
        ReduceBayer(c.level, {c.cells, EdgeFill::None}, source.data(), c.size, c.size, d.data(), 2,
                    2);
        EXPECT_EQ(d, c.expected);
    }
}

TEST(OlderParameters, EdgeFillRepeatsTheLastRowsOrLeavesThem) {
    // A quarter reduction into 6 x 6: with the fill, rows 2 to 5 repeat
    // rows 0, 1, 0, 1 and columns likewise; without it they are samples.
    std::vector<uint16_t> source(48 * 48);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint16_t(i);
    std::array<uint16_t, 36> filled{}, left{};
    ReduceBayer(1024, kv::img::jc1::kPlaneRules.quarter, source.data(), 48, 48, filled.data(), 6, 6);
    ReduceBayer(1024, kv::img::ja1::kPlaneRules.quarter, source.data(), 48, 48, left.data(), 6, 6);
    for (uint32_t x = 0; x < 2; ++x) {
        EXPECT_EQ(filled[4 * 6 + x], filled[2 * 6 + x]);
        EXPECT_EQ(filled[5 * 6 + x], filled[3 * 6 + x]);
        EXPECT_EQ(filled[x * 6 + 4], filled[x * 6 + 2]);
    }
    EXPECT_NE(left[4 * 6], left[2 * 6]);
    EXPECT_NE(left[4], left[2]);
    // The two agree where nothing is filled.
    EXPECT_EQ(filled[0], left[0]);
    EXPECT_EQ(filled[6 + 1], left[6 + 1]);
}

TEST(OlderParameters, MarginFillPlacesTheSamplesInsideTheMarginsAndRepeatsThem) {
    // s[i][k] = k + 64 i: the symmetric filters give every kept sample back
    // exactly, so the destination names the source row and column it came
    // from. Each of JB1's rules with margins of 2.
    struct Sample {
        uint32_t row, column;
        uint16_t value;
    };
    // Kept rows 2, 3, 6, 7, ... and columns 0, 1, 4, 5, ... start at (2, 2)
    // of 12 x 12; rows 0 to 3 repeat rows 4 and 5 (the first two kept rows
    // are overwritten), rows 8 to 11 repeat rows 6 and 7, columns 0, 1
    // repeat 2, 3 and columns 10, 11 repeat 8, 9.
    const std::vector<Sample> half = {
        {4, 2, 6 * 64},         {5, 3, 7 * 64 + 1},  {7, 9, 11 * 64 + 13},  {6, 4, 10 * 64 + 4},
        {2, 2, 6 * 64},         {3, 3, 7 * 64 + 1},  {0, 2, 6 * 64},        {1, 5, 7 * 64 + 5},
        {8, 2, 10 * 64},        {9, 3, 11 * 64 + 1}, {11, 9, 11 * 64 + 13}, {4, 0, 6 * 64},
        {4, 1, 6 * 64 + 1},     {0, 0, 6 * 64},      {4, 10, 6 * 64 + 12},  {5, 11, 7 * 64 + 13},
        {11, 11, 11 * 64 + 13},
    };
    // The top filled from the third kept row, as at the half level, but the
    // bottom from H - mt: rows 4, 5, 12, 13, ... and columns 0, 1, 8, 9, ...
    // at (2, 2) of 10 x 10; rows 0 to 3 repeat rows 4, 5 (source rows 12,
    // 13), rows 8, 9 repeat rows 6, 7 (source rows 20, 21), columns 8, 9
    // repeat 6, 7 (source columns 16, 17).
    const std::vector<Sample> quarter = {
        {4, 2, 12 * 64},      {5, 5, 13 * 64 + 9}, {7, 4, 21 * 64 + 8}, {0, 2, 12 * 64},
        {3, 3, 13 * 64 + 1},  {8, 2, 20 * 64},     {9, 3, 21 * 64 + 1}, {6, 9, 20 * 64 + 17},
        {9, 8, 21 * 64 + 16}, {1, 0, 13 * 64},
    };
    // The top filled from the first kept row, the bottom from H - mt: rows
    // 0, 1, 16, 17 and columns 6, 7 at (2, 2) of 6 x 8; rows 0, 1 repeat 2,
    // 3, rows 6, 7 repeat 4, 5, column 5 repeats column 3.
    const std::vector<Sample> eighth = {
        {2, 2, 6},           {0, 2, 6},           {1, 3, 64 + 7},
        {4, 2, 16 * 64 + 6}, {7, 3, 17 * 64 + 7}, {7, 5, 17 * 64 + 7},
    };
    const struct {
        const char *what;
        uint32_t level;
        const ReductionRule &rule;
        uint32_t sourceWidth, sourceHeight, width, height;
        const std::vector<Sample> &expected;
    } cases[] = {
        {"half", 2048, kJb1HalfRule, 16, 16, 12, 12, half},
        {"quarter", 1024, kJb1QuarterRule, 32, 32, 10, 10, quarter},
        {"eighth", 512, kJb1EighthRule, 16, 32, 6, 8, eighth},
    };
    for (const auto &c : cases) {
        std::vector<uint16_t> source(size_t{c.sourceWidth} * c.sourceHeight);
        for (uint32_t i = 0; i < c.sourceHeight; ++i)
            for (uint32_t k = 0; k < c.sourceWidth; ++k)
                source[i * c.sourceWidth + k] = uint16_t(k + 64 * i);
        std::vector<uint16_t> d(size_t{c.width} * c.height);
        ReduceBayer(c.level, c.rule, source.data(), c.sourceWidth, c.sourceHeight, d.data(),
                    c.width, c.height, {2, 2});
        for (const Sample &e : c.expected) {
            SCOPED_TRACE(testing::Message() << c.what << " " << e.row << ", " << e.column);
            EXPECT_EQ(d[e.row * c.width + e.column], e.value);
        }
    }

    // Margins as large as the destination write nothing.
    const std::vector<uint16_t> ones(16 * 16, 1);
    std::array<uint16_t, 16> none{};
    ReduceBayer(2048, kJb1HalfRule, ones.data(), 16, 16, none.data(), 4, 4, {4, 4});
    EXPECT_EQ(none, (std::array<uint16_t, 16>{}));
}

} // namespace
} // namespace older_tests
