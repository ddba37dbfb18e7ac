// A JC2 develop's view of its request: the copy of the develop record
// (bytes 6 to 289), the ISO set of the file's ISO code, and the table rows
// the settings select, refused before any row is taken when a level, the
// colour space or the ISO code selects none.
#include "JC2/jc2DevParams.h"

#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace jc2_tests {
namespace {

using namespace kv::img::jc2;

// Builds a block whose ShotInfo slot has the code at byte 4, in host byte order. The slot is
// written as unsigned 16 bits, so -160 goes in as 65376 and has to come back out as a negative
// code to be refused.
RawPropertyBlock blockWithIso(int16_t code) {
    RawPropertyBlock block;
    (void)kv::img::older::propertySlot(block, tag::ShotInfo)
        .withOrder(kv::hostByteOrder)
        .putU16(4, uint16_t(code));
    return block;
}

TEST(Jc2DevParams, CopyIsBytesSixOnOfTheRecord) {
    EngineDevParamsJC2 record;
    auto *bytes = reinterpret_cast<uint8_t *>(&record);
    // 7 is odd, so no byte value repeats within 256 bytes and a copy taken from a shifted offset
    // fails the compare. The fill comes before the named fields, which it would otherwise
    // overwrite.
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = uint8_t(i * 7 + 1);
    record.colorSpace = 1;
    record.internalWord = -1;
    record.wbMode = 9;
    record.clickY = 1234567;
    record.wb.colorTemperature = 6100;
    const DevParamsCopy copy = devParamsCopyOf(record);
    // 284 is bytes 6 to 289 inclusive. The compare pins the bytes; the field checks after it pin
    // where the copy's members lie, such as medianSwitch over the record's internalWord.
    EXPECT_EQ(std::memcmp(&copy, bytes + 6, 284), 0);
    EXPECT_EQ(copy.colourSpace, 1);
    EXPECT_EQ(copy.medianSwitch, -1);
    EXPECT_EQ(copy.wbMode, 9);
    EXPECT_EQ(copy.clickY, 1234567);
    EXPECT_EQ(copy.wb.colorTemperature, 6100u);
}

TEST(Jc2DevParams, IsoSetsOfFiveAndOfFour) {
    struct Case {
        int16_t code;
        // With four sets, 224 shares set 0 with 160 and 192, so each later code lands one lower
        // than with five: 256 gives 2 of five but 1 of four.
        int16_t ofFive, ofFour; // -1: no set
    } cases[] = {
        {160, 0, 0}, {163, 0, 0}, {192, 0, 0},   {195, 0, 0},   {224, 1, 0},    {256, 2, 1},
        {288, 3, 2}, {320, 4, 3}, {164, -1, -1}, {128, -1, -1}, {-160, -1, -1}, {0, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const RawPropertyBlock block = blockWithIso(c.code);
        for (auto [sets, expected] : {std::pair{5, c.ofFive}, std::pair{4, c.ofFour}}) {
            // 99 is no set's index, so finding it afterwards shows that a refusal (96) left the
            // output alone.
            int16_t index = 99;
            const Status result = IsoIndexFromShotInfo(block, &index, sets);
            EXPECT_EQ(result, expected < 0 ? 96 : 0) << sets;
            EXPECT_EQ(index, expected < 0 ? 99 : expected) << sets;
        }
    }
    // 256 has a set among five and among four, so this refusal comes from the set count of 3.
    int16_t index = 0;
    EXPECT_EQ(IsoIndexFromShotInfo(blockWithIso(256), &index, 3), 96);
}

TEST(Jc2DevParams, TableRowsOrARefusalBeforeAnyRow) {
    struct Case {
        const char *what;
        int16_t iso, levelA, matrixLevel, levelB, toneLevel, colourSpace;
        int32_t expected;
        // Levels from -2 map to rows from 0, so level 0 is row 2. The matrix row interleaves the
        // colour spaces, 2 * (level + 2) + space: level -1 in space 1 gives 3.
        TableRows rows; // iso5, iso4, kA, kB, kMC, matrix level, tone level, colour space
    } cases[] = {
        {"the middle", 256, 0, 0, 0, 0, 0, 0, {2, 1, 2, 2, 4, 0, 0, 0}},
        {"the low ends", 160, -2, -2, -2, -2, 0, 0, {0, 0, 0, 0, 0, -2, -2, 0}},
        {"the high ends", 320, 2, 2, 2, 3, 1, 0, {4, 3, 4, 4, 9, 2, 3, 1}},
        {"LEVEL_B 3 takes LEVEL_B 0's rows", 224, 1, -1, 3, 1, 1, 0, {1, 0, 3, 2, 3, -1, 1, 1}},
        {"LEVEL_A 3", 256, 3, 0, 0, 0, 0, 96, {}},
        {"LEVEL_A -3", 256, -3, 0, 0, 0, 0, 96, {}},
        {"MATRIX_LEVEL 3", 256, 0, 3, 0, 0, 0, 96, {}},
        {"LEVEL_B 4", 256, 0, 0, 4, 0, 0, 96, {}},
        {"LEVEL_B -10 left unresolved", 256, 0, 0, -10, 0, 0, 96, {}},
        {"TONE_LEVEL -3", 256, 0, 0, 0, -3, 0, 96, {}},
        {"colour space 2", 256, 0, 0, 0, 0, 2, 96, {}},
        {"colour space -1", 256, 0, 0, 0, 0, -1, 96, {}},
        {"an ISO code of no set", 164, 0, 0, 0, 0, 0, 96, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DevParamsCopy copy{};
        copy.levelA = c.levelA;
        copy.matrixLevel = c.matrixLevel;
        copy.levelB = c.levelB;
        copy.toneLevel = c.toneLevel;
        copy.colourSpace = c.colourSpace;
        TableRows rows;
        rows.iso5 = 77; // untouched by a refusal
        ASSERT_EQ(tableRowsOf(blockWithIso(c.iso), copy, &rows), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(rows.iso5, 77);
            // A refused case has empty expected rows, so there is nothing further to compare.
            continue;
        }
        EXPECT_EQ(rows.iso5, c.rows.iso5);
        EXPECT_EQ(rows.iso4, c.rows.iso4);
        EXPECT_EQ(rows.levelA, c.rows.levelA);
        EXPECT_EQ(rows.levelB, c.rows.levelB);
        EXPECT_EQ(rows.matrixColour, c.rows.matrixColour);
        // The matrix and tone levels stay signed as set, -2 remaining -2, unlike the row numbers
        // above.
        EXPECT_EQ(rows.matrixLevel, c.rows.matrixLevel);
        EXPECT_EQ(rows.toneLevel, c.rows.toneLevel);
        EXPECT_EQ(rows.colourSpace, c.rows.colourSpace);
    }
}

} // namespace
} // namespace jc2_tests
