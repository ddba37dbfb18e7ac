// Values prepared for property records: model groups, ISO speeds,
// orientation, id 2, focal length, rotation and the heap files' ids 9 and 15.
#include "props/propertyValues.h"

#include "propertyTestSupport.h"
#include "props/isoSpeed.h"
#include "props/modelGroups.h"

#include <gtest/gtest.h>

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::makerNoteArray;
using property_test::ExactBlock;
using property_test::u16Bytes;

namespace {

TEST(ModelGroups, ApplyTheirCompareRules) {
    // The rows probe the edges of each rule. "Kivra Omega 1" is 13 characters long, so whatever
    // follows it is ignored in group 13, while the shorter "Kivra Omega" fails. In group 29 "Kivra
    // Pro 1V" has 12 characters and misses the 13 that the second name needs. Group 15 compares
    // whole names, so "Kivra Solo D2" does not count as the listed "Kivra Solo D".
    struct Case {
        const char *name;
        uint16_t group;
        uint16_t in;
    } cases[] = {
        // 13: the first 13 characters
        {"Kivra Omega 1X", 13, 1},
        {"Kivra Omega 1Z Mark II", 13, 1},
        {"Kivra Omega 5", 13, 1},
        {"Kivra Omega 3X", 13, 0},
        {"Kivra Omega", 13, 0},
        // 14: begins with a listed name, over that name's length
        {"Kivra Delta 10", 14, 1},
        {"Kivra Delta 10 Mark II", 14, 1},
        {"Kivra Delta 1", 14, 0},
        {"Kivra Delta Macro Studio", 14, 1},
        // 15: every model except the listed ones
        {"Kivra Twin A", 15, 0},
        {"Kivra Solo D", 15, 0},
        {"Kivra Solo D2", 15, 1},
        {"Kivra Twin", 15, 1},
        {"", 15, 1},
        // 29: 12 characters of the first name, 13 of the second
        {"Kivra Pro 1N", 29, 1},
        {"Kivra Pro 1N Studio", 29, 1},
        {"Kivra Pro 1Vs Mark II", 29, 1},
        {"Kivra Pro 1V", 29, 0},
        // groups without a list
        {"Kivra Omega 1X", 12, 0},
        {"Kivra Twin A", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvParseIsModelInGroup(c.name, c.group), c.in) << c.name << " / " << c.group;
    // A null name gives the same answer as one that matches nothing: inside the group that
    // excludes listed models, outside a group that includes them.
    EXPECT_EQ(kvParseIsModelInGroup(nullptr, 15), 1);
    EXPECT_EQ(kvParseIsModelInGroup(nullptr, 13), 0);
}

TEST(ModelGroups, NameTheirMembersByPosition) {
    // Positions count from 0, so 3 is the fourth name.
    EXPECT_STREQ(kvParseModelGroupName(15, 3), "Kivra Solo D");
    EXPECT_STREQ(kvParseModelGroupName(14, 4), "Kivra Delta Macro Studio");
    EXPECT_EQ(std::strlen(kvParseModelGroupName(14, 4)), 24u);
    // Group 15 ends at position 3. A position past the end gives null, as does a group without a
    // list, so a caller can walk a group until null.
    EXPECT_EQ(kvParseModelGroupName(15, 4), nullptr);
    EXPECT_EQ(kvParseModelGroupName(7, 0), nullptr);
    for (uint16_t g : {13, 14, 15, 29}) EXPECT_NE(kvParseModelGroupName(g, 0), nullptr) << g;
    EXPECT_NE(kvParseModelGroupName(14, 7), nullptr);
}

TEST(IsoSpeed, CodeTablePicksThirdSteps) {
    // A step of 32 in the code doubles the speed: 352 is 192 above 160, six doublings, from 100 to
    // 6400. In between the table moves by thirds: 165 still gives 100, 168 to 176 give 125, 180
    // and 184 give 160, and 188 already gives 200. Codes outside the table give 0.
    struct Case {
        int32_t code;
        uint16_t iso;
    } cases[] = {{160, 100}, {165, 100}, {168, 125}, {172, 125}, {176, 125},  {180, 160},
                 {184, 160}, {188, 200}, {32, 6},    {96, 25},   {352, 6400}, {360, 0},
                 {31, 0},    {-8, 0},    {-32, 0},   {544, 0},   {0x7FFF, 0}, {-32768, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(kvParseIsoFromCodeTable(uint16_t(c.code)), c.iso) << c.code;
}

TEST(IsoSpeed, FormulaIsRealValuedWithItsRemaps) {
    // The value is 3.125 x 2^(code / 32), with the fraction cut off: 160 gives 3.125 x 32 = 100,
    // and -32 gives 1.56, so 1. The code is therefore read as signed, although it is passed as 16
    // unsigned bits. Three results are replaced by customary speeds: 993 and 1037 become 1000, and
    // 12800 becomes 12500, while 1015 between them stays.
    struct Case {
        int32_t code;
        uint32_t iso;
    } cases[] = {{160, 100},
                 {170, 124},
                 {266, 1000} /* 993 */,
                 {267, 1015},
                 {268, 1000} /* 1037 */,
                 {384, 12500},
                 {352, 6400},
                 {-32, 1},
                 {-32768, 0},
                 {32, 6}};
    for (const Case &c : cases) EXPECT_EQ(kvParseIsoFromCode(uint16_t(c.code)), c.iso) << c.code;
    // Far beyond any camera: saturates instead of converting infinity.
    EXPECT_EQ(kvParseIsoFromCode(0x7FFF), 0xFFFFFFFFu);
}

TEST(IsoSpeed, HeapAndExifChooseTheirSource) {
    ExactBlock mn4(makerNoteArray(3, {{2, 168}}));
    // A claim of 5 bytes cuts element 2, which occupies bytes 4 and 5, so the code counts as
    // missing.
    ExactBlock mn4Short(makerNoteArray(3, {{2, 168}}, 5));
    // In element 16 of this array 0x7FFF means unset, and so does 0. Another value, such as the 3
    // below, stops the code in the other array from being used, and the result is 0.
    ExactBlock mn1Unset(makerNoteArray(17, {{16, 0x7FFF}}));
    ExactBlock mn1Set(makerNoteArray(17, {{16, 3}}));
    ExactBlock mn1Short(makerNoteArray(16, {}));
    EXPECT_EQ(kvParseHeapIsoValue(mn4.array(), MakerArray()), 125);
    EXPECT_EQ(kvParseHeapIsoValue(mn4.array(), mn1Unset.array()), 125);
    EXPECT_EQ(kvParseHeapIsoValue(mn4.array(), mn1Short.array()), 125); // MN1[16] beyond: 0
    EXPECT_EQ(kvParseHeapIsoValue(mn4.array(), mn1Set.array()), 0);
    EXPECT_EQ(kvParseHeapIsoValue(mn4Short.array(), MakerArray()), 0);

    ExactBlock tag(u16Bytes({400}));
    // The tag's own value comes first: the model name is not a known one, and the code 168 in the
    // array is ignored.
    EXPECT_EQ(kvParseExifIsoValue(tag.value(), "Anything", mn4.array()), 400u);
    // Without the tag the result depends on the model. The code 168 goes through the formula here
    // and gives 118, while the heap path above takes 125 from the table for the same code.
    EXPECT_EQ(kvParseExifIsoValue({}, "Kivra Omega 1X", mn4.array()), 118u); // 3.125 x 2^5.25
    EXPECT_EQ(kvParseExifIsoValue({}, "Kivra Delta 10", mn4.array()), 0u);
    EXPECT_EQ(kvParseExifIsoValue({}, "Kivra Omega 1X", mn4Short.array()), 0u);
}

TEST(PropertyValues, OrientationAndSpecialModel) {
    // The degrees and the mirror flag follow the eight Exif orientations. Values outside 1 to 8,
    // such as 0 and 9, are treated as upright and not mirrored.
    struct Case {
        uint16_t value;
        int32_t degrees;
        uint16_t mirrored;
    } cases[] = {{1, 0, 0},  {2, 0, 1},  {3, 180, 0}, {4, 180, 1}, {5, 270, 1},
                 {6, 90, 0}, {7, 90, 1}, {8, 270, 0}, {9, 0, 0},   {0, 0, 0}};
    for (const Case &c : cases) {
        const kvParseOrientation o = kvParseOrientationFromExif(c.value);
        EXPECT_EQ(+o.degrees, c.degrees) << c.value;
        EXPECT_EQ(+o.mirrored, c.mirrored) << c.value;
    }
    // Two ids match exactly, as 0x01C30001 shows by failing, and an id with the top bit set
    // matches as well. A false first argument overrides both rules.
    EXPECT_EQ(kvParseSpecialModelFlag(true, 0x01C30000), 1);
    EXPECT_EQ(kvParseSpecialModelFlag(true, 0x01A52000), 1);
    EXPECT_EQ(kvParseSpecialModelFlag(true, 0x80000001), 1);
    EXPECT_EQ(kvParseSpecialModelFlag(true, 0x01C30001), 0);
    EXPECT_EQ(kvParseSpecialModelFlag(false, 0x80000001), 0);
}

TEST(PropertyValues, IdTwoPairOfHeapFiles) {
    // 0xFFFF is an ordinary value in this record: the pair is copied as it stands and the arrays
    // are not consulted.
    ExactBlock record(u16Bytes({0xFFFF, 4}));
    ExactBlock mn4Drive(makerNoteArray(10, {{9, 3}}));
    ExactBlock mn4NoDrive(makerNoteArray(10, {}));
    ExactBlock mn4Short(makerNoteArray(5, {}));
    ExactBlock mn1(makerNoteArray(6, {{5, 9}}));
    ExactBlock mn1Short(makerNoteArray(5, {}));
    auto pair = [](std::optional<kvParseU16Pair> p) {
        return p ? std::vector<int>{p->first, p->second} : std::vector<int>{};
    };
    EXPECT_EQ(pair(kvParseHeapIdTwoPair(record.value(), mn4Drive.array(), mn1.array())),
              (std::vector<int>{0xFFFF, 4}));
    // A value of 3 in element 9 gives 2 as the second number. The first is 1 without the other
    // array, and becomes that array's element 5 when it is there, 9 in the next check.
    EXPECT_EQ(pair(kvParseHeapIdTwoPair({}, mn4Drive.array(), MakerArray())),
              (std::vector<int>{1, 2}));
    EXPECT_EQ(pair(kvParseHeapIdTwoPair({}, mn4Drive.array(), mn1.array())),
              (std::vector<int>{9, 2}));
    // Element 5 of a five-element array lies just past its end and contributes 0.
    EXPECT_EQ(pair(kvParseHeapIdTwoPair({}, mn4NoDrive.array(), mn1Short.array())),
              (std::vector<int>{0, 0}));
    EXPECT_EQ(pair(kvParseHeapIdTwoPair({}, mn4Short.array(), MakerArray())),
              (std::vector<int>{0, 0}));
    // The MN4 array is required for this path: the other array alone yields no pair.
    EXPECT_EQ(pair(kvParseHeapIdTwoPair({}, MakerArray(), mn1.array())), std::vector<int>{});
}

TEST(PropertyValues, IdTwoPairOfTheExifFamily) {
    // The roles are reversed for Exif files: this array is required and supplies the first number
    // from element 5, and the MN4 array may be too short.
    ExactBlock mn1(makerNoteArray(7, {{5, 9}, {6, 6}}));
    ExactBlock mn4Drive(makerNoteArray(10, {{9, 3}}));
    ExactBlock mn4NoDrive(makerNoteArray(10, {}));
    ExactBlock mn4Short(makerNoteArray(9, {}));
    auto pair = [](std::optional<kvParseU16Pair> p) {
        return p ? std::vector<int>{p->first, p->second} : std::vector<int>{};
    };
    EXPECT_EQ(pair(kvParseExifIdTwoPair(mn1.array(), mn4Drive.array())), (std::vector<int>{9, 2}));
    EXPECT_EQ(pair(kvParseExifIdTwoPair(mn1.array(), mn4NoDrive.array())),
              (std::vector<int>{9, 0}));
    // Nine elements end at index 8, so element 9 is missing and the second number is taken from
    // MN1[6]. An element that exists and is 0 gives 0 instead, as the check before shows.
    EXPECT_EQ(pair(kvParseExifIdTwoPair(mn1.array(), mn4Short.array())), (std::vector<int>{9, 6}));
    EXPECT_EQ(pair(kvParseExifIdTwoPair(MakerArray(), mn4Drive.array())), std::vector<int>{});
}

TEST(PropertyValues, FocalLengthNormalisation) {
    ExactBlock focal(u16Bytes({1, 50, 3, 4}));
    ExactBlock focalShort(u16Bytes({1, 50})); // the rest counts as 0
    ExactBlock mn1(makerNoteArray(26, {{25, 10}}));
    ExactBlock mn1Tiny(makerNoteArray(26, {{25, 1}}));
    // With 25 elements the divisor at index 25 is missing. It must not be used as 0 in a division,
    // so the value passes through unchanged.
    ExactBlock mn1Short(makerNoteArray(25, {}));
    auto values = [](std::optional<kvParseFocal> f) {
        return f ? std::vector<int>(f->values, f->values + 4) : std::vector<int>{};
    };
    // 50 / 10 x 32 = 160
    EXPECT_EQ(values(kvParsePrepareFocal(focal.value(), mn1.array(), false, false)),
              (std::vector<int>{1, 160, 3, 4}));
    EXPECT_EQ(values(kvParsePrepareFocal(focalShort.value(), mn1.array(), true, false)),
              (std::vector<int>{1, 160, 0, 0}));
    // without MN1[25] nothing changes
    EXPECT_EQ(values(kvParsePrepareFocal(focal.value(), mn1Short.array(), true, false)),
              (std::vector<int>{1, 50, 3, 4}));
    // times 32 first (heap files of one model): 1600 / 10 x 32 = 5120
    EXPECT_EQ(values(kvParsePrepareFocal(focal.value(), mn1.array(), true, true)),
              (std::vector<int>{1, 5120, 3, 4}));
    // 2100 / 1 x 32 = 67200, beyond 16 bits
    ExactBlock longFocal(u16Bytes({1, 2100, 3, 4}));
    // The third argument decides what happens on overflow. When it is true the whole result is
    // dropped; when it is false, as below, the low 16 bits are kept: 67200 - 65536 = 1664.
    EXPECT_EQ(values(kvParsePrepareFocal(longFocal.value(), mn1Tiny.array(), true, false)),
              std::vector<int>{});
    EXPECT_EQ(values(kvParsePrepareFocal(longFocal.value(), mn1Tiny.array(), false, false)),
              (std::vector<int>{1, 67200 & 0xFFFF, 3, 4}));
    // Without a focal value there is nothing to scale, and the divisor alone produces no result.
    EXPECT_FALSE(kvParsePrepareFocal({}, mn1.array(), false, false));
}

TEST(PropertyValues, RotationFromMn4) {
    // With the flag set, element 1 holds the number of quarter turns: 3 x 90 = 270.
    ExactBlock special(makerNoteArray(2, {{1, 3}}));
    // Without the flag the high byte of element 12 counts instead: 0x0207 gives 2, so 180. The low
    // byte 7 and the 3 in element 1 must have no effect.
    ExactBlock byHighByte(makerNoteArray(13, {{1, 3}, {12, 0x0207}}));
    ExactBlock badHighByte(makerNoteArray(13, {{12, 0x0400}}));
    EXPECT_EQ(kvParseRotationFromMn4(special.array(), 1), std::optional<uint32_t>(270));
    EXPECT_EQ(kvParseRotationFromMn4(special.array(), 0), std::nullopt); // too short for [12]
    EXPECT_EQ(kvParseRotationFromMn4(byHighByte.array(), 0), std::optional<uint32_t>(180));
    // A high byte of 4 is out of range and gives no rotation; it is not wrapped round to 0.
    EXPECT_EQ(kvParseRotationFromMn4(badHighByte.array(), 0), std::nullopt);
    EXPECT_EQ(kvParseRotationFromMn4(MakerArray(), 1), std::nullopt);
}

TEST(PropertyValues, HeapIdsNineAndFifteen) {
    ExactBlock record(u16Bytes({11, 1, 22}));
    ExactBlock unset(u16Bytes({11, 1, 0xFFFF}));
    ExactBlock mn1(makerNoteArray(5, {{3, 33}, {4, 44}}));
    ExactBlock mn1Short(makerNoteArray(4, {{3, 33}}));
    // The last argument selects the source: 1 takes the third value of the record, 2 takes MN1[3].
    // Other numbers, tried below with 3 and 9, give nothing even though both sources hold data.
    EXPECT_EQ(kvParseHeapId9(record.value(), mn1.array(), 1), std::optional<uint16_t>(22));
    EXPECT_EQ(kvParseHeapId9({}, mn1.array(), 2), std::optional<uint16_t>(33));
    // 0xFFFF in the record means no value. The 33 in the array is not used in its place, because
    // the selector names the record.
    EXPECT_EQ(kvParseHeapId9(unset.value(), mn1.array(), 1), std::nullopt);
    EXPECT_EQ(kvParseHeapId9(record.value(), mn1.array(), 3), std::nullopt);
    EXPECT_EQ(kvParseHeapId9(record.value(), mn1.array(), 9), std::nullopt);
    EXPECT_EQ(kvParseHeapId15(mn1.array(), record.value()), std::optional<uint16_t>(44));
    // Id 15 prefers MN1[4]. Four elements end at index 3, so this array cannot supply it and the
    // first value of the record, 11, is used.
    EXPECT_EQ(kvParseHeapId15(mn1Short.array(), record.value()), std::optional<uint16_t>(11));
    EXPECT_EQ(kvParseHeapId15(mn1Short.array(), {}), std::nullopt);
}

} // namespace
