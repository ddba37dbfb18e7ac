// Parameter items of the older engines (JA1, JB1, JC1, JC2): the walks,
// ranges and defaults, the camera's settings at capture, setting, comparing
// and the properties of converted files.
#include "adapters/engineAdapter.h"
#include "base/rawObject.h"
#include "developTestSupport.h"
#include "support/kvlByteOrder.h"

#include <cstring>

namespace develop_test {
namespace older_param_items_tests {
namespace {

using Items = std::vector<int32_t>;
using fixtures::RecordValue;

// Chooses the container by model: a model listed in kJB1 gets a TR2 file, any other a TRW file.
// The options must carry a model id, since it is dereferenced without a check.
Bytes olderFile(const fixtures::RawFileOptions &options) {
    const uint32_t model = *options.modelId;
    for (uint32_t jb : fixtures::model::kJB1)
        if (model == jb) return fixtures::rawTr2File(options);
    return fixtures::rawTrwFile(options);
}

// One model stands for each engine in this file. JA1 takes the second entry of its list, the
// others their first.
const uint32_t kJA1 = fixtures::model::kJA1[1], kJB1 = fixtures::model::kJB1[0],
               kJC1 = fixtures::model::kJC1[0], kJC2 = fixtures::model::kJC2[0];

class OlderParamItemsTest : public ::testing::Test {
protected:
    // As a fixture member this is built before the test body and destroyed after it, so raw
    // objects local to a test are gone before the scope ends.
    FakeEngineScope engines;

    // Each value is a record id, a byte offset into that record's data and the number stored
    // there: {6, 0, 11} puts 11 at the start of record 6.
    static RawObject older(uint32_t model, std::vector<RecordValue> values = {}) {
        RawObject raw(olderFile(rawFile(model, std::move(values))));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns an object.
        EXPECT_EQ(raw.result(), result::kOk);
        return raw;
    }
};

// Hands back the status itself, for the cases where a refusal is the expected answer; valueOf
// serves where the value matters.
kvlResult query(DevRawObject *raw, uint32_t which, int32_t item, int32_t *value) {
    return KVDevelopGetParamValue(raw, which, item, value);
}

// The lists are compared as vectors, so the order of the items counts as well as their presence.
TEST_F(OlderParamItemsTest, ItemWalksFollowEachEnginesList) {
    const Items ja1 = {KVDEV_WB_MODE,      KVDEV_CLICK_WB_POINT, KVDEV_LEVEL_A,
                       KVDEV_MATRIX_LEVEL, KVDEV_LEVEL_B,        KVDEV_NEUTRAL};
    const Items jb1 = {KVDEV_WB_MODE,  KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP, KVDEV_WB_COEFS,
                       KVDEV_EXPOSURE, KVDEV_PARAM_PRESET,   KVDEV_LEVEL_B,    KVDEV_LEVEL_C,
                       KVDEV_NEUTRAL,  KVDEV_CURVE_POINTS};
    const Items jc1 = {KVDEV_WB_MODE,      KVDEV_CLICK_WB_POINT, KVDEV_EXPOSURE, KVDEV_LEVEL_A,
                       KVDEV_MATRIX_LEVEL, KVDEV_LEVEL_B,        KVDEV_NEUTRAL,  KVDEV_TONE_LEVEL};
    const Items jc2 = {KVDEV_WB_MODE,     KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,   KVDEV_EXPOSURE,
                       KVDEV_COLOR_SPACE, KVDEV_LEVEL_A,        KVDEV_MATRIX_LEVEL, KVDEV_LEVEL_B,
                       KVDEV_NEUTRAL,     KVDEV_TONE_LEVEL};
    // The temporary raw object lives until the end of the full expression, so the pointer stays
    // good for the whole walk.
    EXPECT_EQ(itemWalk(older(kJA1).get()), ja1);
    EXPECT_EQ(itemWalk(older(kJB1).get()), jb1);
    EXPECT_EQ(itemWalk(older(kJC1).get()), jc1);
    EXPECT_EQ(itemWalk(older(kJC2).get()), jc2);
    // Parameter-only objects walk the same lists.
    EXPECT_EQ(itemWalk(RawObject::plural(kJC2).get()), jc2);
    RawObject raw = older(kJC1);
    // Starting from -1 shows that the call really writes the 0. An item the engine lacks is still
    // answered with kOk; the refusal is in the answer, not in the status.
    int32_t answer = -1;
    EXPECT_EQ(KVDevelopIsSupportParamItem(raw.get(), KVDEV_COLOR_TEMP, &answer), result::kOk);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(KVDevelopIsSupportParamItem(raw.get(), KVDEV_TONE_LEVEL, &answer), result::kOk);
    EXPECT_EQ(answer, KVDEV_SUPPORTED);
}

// The camera's own presets 6, 10, 11 and 12 are offered only as the mode it
// shot with, never to a parameter-only object.
TEST_F(OlderParamItemsTest, WhiteBalanceWalks) {
    using V = Values;
    // The order is part of the check: where modes 8 and 9 exist, 8 comes between 1 and 2, and 9
    // follows 5. JA1 and JC1 have neither.
    EXPECT_EQ(valueWalk(older(kJA1).get(), KVDEV_WB_MODE), (V{-2, -1, 0, 1, 2, 3, 4, 5}));
    // Record 6 makes 6 the mode the camera shot with, so it is added at the end of the walk.
    EXPECT_EQ(valueWalk(older(kJC1, {{6, 0, 6}}).get(), KVDEV_WB_MODE),
              (V{-2, -1, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(valueWalk(older(kJC2).get(), KVDEV_WB_MODE), (V{-2, -1, 0, 1, 8, 2, 3, 4, 5, 9}));
    RawObject jb = older(kJB1, {{6, 0, 11}});
    EXPECT_EQ(valueWalk(jb.get(), KVDEV_WB_MODE), (V{-2, -1, 0, 1, 8, 2, 3, 4, 5, 9, 11}));
    EXPECT_EQ(support(jb.get(), KVDEV_WB_MODE, 11), KVDEV_SUPPORTED);
    // 12 is a camera preset too, but this file was shot with 11, so 12 stays refused.
    EXPECT_EQ(support(jb.get(), KVDEV_WB_MODE, 12), 0);
    RawObject plural = RawObject::plural(kJB1);
    EXPECT_EQ(valueWalk(plural.get(), KVDEV_WB_MODE), (V{-2, -1, 0, 1, 8, 2, 3, 4, 5, 9}));
    EXPECT_EQ(support(plural.get(), KVDEV_WB_MODE, 6), 0);
    EXPECT_EQ(valueWalk(jb.get(), KVDEV_PARAM_PRESET), (V{1, 2, 3, 4, 5}));
    // JC2 walks its two colour spaces; JC1 has none.
    EXPECT_EQ(valueWalk(older(kJC2).get(), KVDEV_COLOR_SPACE), (V{1, 2}));
    RawObject jc1 = older(kJC1);
    EXPECT_EQ(support(jc1.get(), KVDEV_COLOR_SPACE, 1), 0);
    intptr_t value = 0;
    // Asking for the first value of a missing item fails with a status that depends on the engine:
    // JC1 answers kNotSupported here, JB1 kInvalidParameter below.
    EXPECT_EQ(KVDevelopGetSupportParamValueHead(jc1.get(), KVDEV_COLOR_SPACE, &value),
              result::kNotSupported);
    EXPECT_EQ(KVDevelopGetSupportParamValueHead(jb.get(), KVDEV_STYLE_MODE, &value),
              result::kInvalidParameter);
    // The click point's head is the reflected set's point.
    EXPECT_EQ(KVDevelopGetSupportParamValueHead(jc1.get(), KVDEV_CLICK_WB_POINT, &value),
              result::kOk);
    // Nothing has set a click point on this new object, so its head is the list-end value that
    // marks an unset point.
    EXPECT_EQ(value, KVDEV_VALUE_LIST_END);
}

TEST_F(OlderParamItemsTest, RangesAndDefaults) {
    struct Case {
        uint32_t model;
        int32_t item;
        kvlResult status; // of all three queries
        // Read only in rows whose status is ok; the zeros of refused rows are not compared.
        int32_t minimum, maximum, defaultValue;
    };
    // The comments here also give these by number: bad is 96 and no is 7.
    const kvlResult ok = result::kOk, bad = result::kInvalidParameter, no = result::kNotSupported;
    const Case cases[] = {
        {kJA1, KVDEV_LEVEL_A, ok, -1, 1, 0},
        {kJA1, KVDEV_LEVEL_B, ok, -1, 1, 0},
        {kJA1, KVDEV_EXPOSURE, bad, 0, 0, 0}, // the default is the common 0
        {kJB1, KVDEV_LEVEL_B, ok, 0, 5, 3},
        {kJB1, KVDEV_LEVEL_C, ok, 0, 5, 3},
        {kJB1, KVDEV_COLOR_TEMP, ok, 2800, 10000, 5200},
        {kJB1, KVDEV_EXPOSURE, ok, -20, 20, 0},
        {kJC1, KVDEV_LEVEL_B, ok, -1, 3, 0},
        {kJC1, KVDEV_TONE_LEVEL, ok, -1, 1, 0},
        {kJC1, KVDEV_COLOR_TEMP, no, 0, 0, 0},
        {kJC2, KVDEV_LEVEL_A, ok, -2, 2, 0},
        {kJC2, KVDEV_LEVEL_B, ok, -2, 3, 0},
        {kJC2, KVDEV_COLOR_TEMP, ok, 2800, 10000, 5200},
    };
    for (const Case &c : cases) {
        // The hex manipulator comes after the model, so the model prints in decimal and the item
        // in hex.
        SCOPED_TRACE(testing::Message() << c.model << " item 0x" << std::hex << c.item);
        RawObject raw = older(c.model);
        int32_t minimum = 0, maximum = 0;
        EXPECT_EQ(query(raw.get(), KVDEV_VALUE_MINIMUM, c.item, &minimum), c.status);
        EXPECT_EQ(query(raw.get(), KVDEV_VALUE_MAXIMUM, c.item, &maximum), c.status);
        // After a refusal the outputs are not looked at, and this loop does not ask for the
        // default; refused defaults are checked after it.
        if (c.status == ok) {
            EXPECT_EQ(minimum, c.minimum);
            EXPECT_EQ(maximum, c.maximum);
            EXPECT_EQ(valueOf(raw.get(), KVDEV_VALUE_DEFAULT, c.item), c.defaultValue);
        }
    }
    // Items without a default: 96 from JA1 and JB1, 7 from JC.
    int32_t value = 0;
    EXPECT_EQ(query(older(kJA1).get(), KVDEV_VALUE_DEFAULT, KVDEV_TONE_LEVEL, &value), bad);
    EXPECT_EQ(query(older(kJB1).get(), KVDEV_VALUE_DEFAULT, KVDEV_LEVEL_A, &value), bad);
    EXPECT_EQ(query(older(kJC2).get(), KVDEV_VALUE_DEFAULT, KVDEV_LEVEL_C, &value), no);
    RawObject jc1 = older(kJC1);
    EXPECT_EQ(query(jc1.get(), KVDEV_VALUE_DEFAULT, KVDEV_COLOR_TEMP, &value), no);
    EXPECT_EQ(query(jc1.get(), KVDEV_SET_EDIT, KVDEV_COLOR_TEMP, &value), no);
    EXPECT_EQ(query(jc1.get(), KVDEV_SET_AT_CAPTURE, KVDEV_COLOR_TEMP, &value), no);
    // 5000 lies inside the range the other engines accept, so the refusal is due to the item and
    // not to the value.
    EXPECT_EQ(KVDevelopSetParamValue(jc1.get(), KVDEV_COLOR_TEMP, 5000), no);
    // JC2 offers the colour temperatures in steps of 100.
    RawObject jc2 = older(kJC2);
    // The range starts at 2800, so 6100 is its 33rd step of 100. 6150 is inside the range too, but
    // between two steps, and is refused.
    EXPECT_EQ(support(jc2.get(), KVDEV_COLOR_TEMP, 6100), KVDEV_SUPPORTED);
    EXPECT_EQ(support(jc2.get(), KVDEV_COLOR_TEMP, 6150), 0);
    // JB1's preset and curve points.
    RawObject jb = older(kJB1);
    EXPECT_EQ(valueOf(jb.get(), KVDEV_VALUE_DEFAULT, KVDEV_PARAM_PRESET), 1);
    uint16_t curves[24] = {};
    // A fatal check, so that a failed query does not go on to report 24 wrong zeros.
    ASSERT_EQ(KVDevelopGetParamValue(jb.get(), KVDEV_VALUE_DEFAULT, KVDEV_CURVE_POINTS, curves),
              ok);
    const uint16_t line[8] = {64, 64, 128, 128, 192, 192, 224, 224};
    // The default is the same eight numbers three times over: index 17 is compared with line[1],
    // which is 64.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(curves[i], line[i % 8]) << i;
}

TEST_F(OlderParamItemsTest, SettingsAtCapture) {
    struct Case {
        const char *name;
        uint32_t model;
        std::vector<RecordValue> values;
        // Pairs of an item and the value expected of it. A case may list just some of the engine's
        // items.
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    // Keeps the 16-bit pattern of a negative number, as the records store it: -1 becomes 0xFFFF
    // and -4 becomes 0xFFFC.
    const auto i16 = [](int v) { return uint16_t(int16_t(v)); };
    // JA1 and JC read the WB mode from record 6 and the levels from record 10; JB1 takes its
    // settings from record 34. The colour space of JB1 follows the preset: 4 gives 2, and 2 gives
    // 1. JC2 takes it from record 133, or 1 without that record. A missing temperature falls back
    // to 5200, and so does JC2's record 132 when the mode is not 9: with mode 3 the stored 7300 is
    // ignored.
    const Case cases[] = {
        {"JA1",
         kJA1,
         {{6, 0, 3}, {10, 8, i16(-1)}, {10, 10, 1}, {10, 12, i16(-1)}},
         {{KVDEV_WB_MODE, 3},
          {KVDEV_LEVEL_A, -1},
          {KVDEV_MATRIX_LEVEL, 1},
          {KVDEV_LEVEL_B, -1},
          {KVDEV_COLOR_SPACE, 1}}},
        {"JB1 colour temperature in mode 9, preset 4",
         kJB1,
         {{34, 16, 9}, {34, 18, 6500}, {34, 4, 2}, {34, 6, 5}, {34, 22, i16(-4)}, {34, 20, 4}},
         {{KVDEV_WB_MODE, 9},
          {KVDEV_COLOR_TEMP, 6500},
          {KVDEV_LEVEL_B, 2},
          {KVDEV_LEVEL_C, 5},
          {KVDEV_EXPOSURE, -4},
          {KVDEV_PARAM_PRESET, 4},
          {KVDEV_COLOR_SPACE, 2}}},
        {"JB1 without a temperature",
         kJB1,
         {{34, 16, 9}, {34, 20, 2}},
         {{KVDEV_COLOR_TEMP, 5200}, {KVDEV_COLOR_SPACE, 1}}},
        {"JC1",
         kJC1,
         {{6, 0, 2}, {10, 8, 1}, {10, 12, 3}, {44, 0, i16(-1)}},
         {{KVDEV_WB_MODE, 2},
          {KVDEV_LEVEL_A, 1},
          {KVDEV_LEVEL_B, 3},
          {KVDEV_TONE_LEVEL, -1},
          {KVDEV_COLOR_SPACE, 1}}},
        {"JC2 with records 132 and 133",
         kJC2,
         {{6, 0, 9}, {132, 0, 7300}, {133, 0, 2}},
         {{KVDEV_WB_MODE, 9}, {KVDEV_COLOR_TEMP, 7300}, {KVDEV_COLOR_SPACE, 2}}},
        {"JC2 record 132 outside mode 9",
         kJC2,
         {{6, 0, 3}, {132, 0, 7300}},
         {{KVDEV_COLOR_TEMP, 5200}, {KVDEV_COLOR_SPACE, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawObject raw = older(c.model, c.values);
        for (const auto &[item, value] : c.expected) {
            EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_AT_CAPTURE, item), value) << std::hex << item;
            // The reflected set starts as the camera's.
            EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_REFLECTED, item), value) << std::hex << item;
        }
        EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_EDIT, KVDEV_CLICK_WB_POINT), KVDEV_VALUE_LIST_END);
        // Also covers compared items that the case does not list, such as JA1's neutral item.
        EXPECT_EQ(KVDevelopCompareParamValues(raw.get(), KVDEV_SET_AT_CAPTURE, KVDEV_SET_REFLECTED),
                  result::kOk);
    }
    // The camera's curves come from the engine, and the thumbnail sizes
    // from the generation.
    RawObject jb = older(kJB1);
    uint16_t curves[24] = {};
    ASSERT_EQ(KVDevelopGetParamValue(jb.get(), KVDEV_SET_AT_CAPTURE, KVDEV_CURVE_POINTS, curves),
              result::kOk);
    // Compares 48 bytes, the 24 values of 16 bits each.
    EXPECT_EQ(0, std::memcmp(curves, fakeEngines::kJb1CameraCurves, sizeof curves));
    // Curve points are written through the caller's pointer, so a null one is refused with a
    // status of its own.
    EXPECT_EQ(KVDevelopGetParamValue(jb.get(), KVDEV_SET_AT_CAPTURE, KVDEV_CURVE_POINTS, nullptr),
              result::kInvalidPointer);
    EXPECT_EQ(jb.get()->thumbnailWidth, 168);
    EXPECT_EQ(jb.get()->thumbnailHeight, 112);
    EXPECT_EQ(older(kJC2).get()->thumbnailWidth, 160);
}

TEST_F(OlderParamItemsTest, GettersAndSettersOfEachEngine) {
    int32_t value = 0;
    // Items an engine does not have: 7, JB1's getters 96.
    RawObject ja = older(kJA1), jb = older(kJB1), jc = older(kJC2);
    EXPECT_EQ(query(ja.get(), KVDEV_SET_EDIT, KVDEV_EXPOSURE, &value), result::kNotSupported);
    EXPECT_EQ(query(jb.get(), KVDEV_SET_EDIT, KVDEV_LEVEL_A, &value), result::kInvalidParameter);
    // The 96 belongs to JB1's edit set; asked for the same item at capture, it answers 7 as the
    // other engines do.
    EXPECT_EQ(query(jb.get(), KVDEV_SET_AT_CAPTURE, KVDEV_LEVEL_A, &value), result::kNotSupported);
    EXPECT_EQ(query(jc.get(), KVDEV_SET_AT_CAPTURE, KVDEV_CLICK_WB_POINT, &value),
              result::kNotSupported);
    // JA1 answers for the click point at capture, which JC2 has just refused.
    EXPECT_EQ(query(ja.get(), KVDEV_SET_AT_CAPTURE, KVDEV_CLICK_WB_POINT, &value), result::kOk);
    // JA1 reads its colour space but does not set it.
    EXPECT_EQ(valueOf(ja.get(), KVDEV_SET_EDIT, KVDEV_COLOR_SPACE), 1);

    // JB1: a preset decides the colour space.
    setValue(jb.get(), KVDEV_PARAM_PRESET, 4);
    EXPECT_EQ(valueOf(jb.get(), KVDEV_SET_EDIT, KVDEV_COLOR_SPACE), 2);
    // Going back from preset 4 to 3 shows that the colour space follows the latest preset and does
    // not stay at 2.
    setValue(jb.get(), KVDEV_PARAM_PRESET, 3);
    EXPECT_EQ(valueOf(jb.get(), KVDEV_SET_EDIT, KVDEV_COLOR_SPACE), 1);
    // 6 is one past the last preset of the value walk.
    EXPECT_EQ(KVDevelopSetParamValue(jb.get(), KVDEV_PARAM_PRESET, 6), result::kInvalidParameter);

    // JB1's coefficients: three big-endian words in, the same out with the
    // unit gains; the caller's buffer is left as it was.
    uint8_t in[512] = {};
    // Big-endian whatever the host: 700 is stored as 00 00 02 BC.
    kvlPutU32BE(in + 0, 700);
    kvlPutU32BE(in + 4, 512);
    kvlPutU32BE(in + 8, 650);
    const Bytes before(in, in + sizeof in);
    // The setter takes an integer, so array items pass their address through it. The buffer must
    // stay alive for the call.
    setValue(jb.get(), KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(in));
    EXPECT_EQ(Bytes(in, in + sizeof in), before);
    uint8_t out[512];
    // Filled with a byte that is not expected anywhere, so any part the getter leaves unwritten
    // fails the comparison with the zeros below.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(KVDevelopGetParamValue(jb.get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, out), result::kOk);
    Bytes expected(512, 0);
    kvlPutU32BE(&expected[0], 700);
    kvlPutU32BE(&expected[4], 512);
    kvlPutU32BE(&expected[8], 650);
    // The unit gains are words 12, 13 and 14 of the block, each 512.
    for (size_t at : {48u, 52u, 56u}) kvlPutU32BE(&expected[at], 512);
    EXPECT_EQ(Bytes(out, out + sizeof out), expected);
    EXPECT_EQ(+jb.get()->edit.clickWb.valid, 1);
    // The third coefficient is 512 although the third word given was 650, so the words are not
    // copied into the block index for index. The unary plus hands the macro a copy instead of a
    // reference to the field.
    EXPECT_EQ(+jb.get()->edit.clickWb.coefficients[2], 512);
    EXPECT_EQ(query(jb.get(), KVDEV_SET_AT_CAPTURE, KVDEV_WB_COEFS, &value), result::kNotSupported);
    EXPECT_EQ(support(jb.get(), KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(in)), KVDEV_SUPPORTED);
    // JA1 and JC do not hand coefficients out.
    int32_t answer = -1;
    // The status is an error, yet the answer is still written: it goes from -1 to 0.
    EXPECT_EQ(KVDevelopIsSupportParamValue(ja.get(), KVDEV_WB_COEFS, 0, &answer),
              result::kUnimplemented);
    EXPECT_EQ(answer, 0);

    // JB1's curve points: the value head is the edit set's.
    int16_t curves[24];
    // Gives 0, 3, 6 up to 69, all different, so a value landing in the wrong place would show.
    for (int i = 0; i < 24; ++i) curves[i] = int16_t(3 * i);
    setValue(jb.get(), KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(curves));
    int16_t head[24] = {};
    // The parameter is typed for a single value, but for this item the call fills the whole array
    // of 24, hence the cast.
    ASSERT_EQ(KVDevelopGetSupportParamValueHead(jb.get(), KVDEV_CURVE_POINTS,
                                                reinterpret_cast<intptr_t *>(head)),
              result::kOk);
    EXPECT_EQ(0, std::memcmp(head, curves, sizeof curves));
    EXPECT_EQ(support(jb.get(), KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(curves)),
              KVDEV_SUPPORTED);
    // The same valid pointer is refused for JC2, whose item list has no curve points.
    EXPECT_EQ(support(jc.get(), KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(curves)), 0);

    // JC2 sets its colour space and temperature.
    setValue(jc.get(), KVDEV_COLOR_SPACE, 2);
    setValue(jc.get(), KVDEV_COLOR_TEMP, 4500);
    EXPECT_EQ(valueOf(jc.get(), KVDEV_SET_EDIT, KVDEV_COLOR_SPACE), 2);
    EXPECT_EQ(valueOf(jc.get(), KVDEV_SET_EDIT, KVDEV_COLOR_TEMP), 4500);
}

TEST_F(OlderParamItemsTest, ComparisonCoversEachEnginesItems) {
    struct Case {
        uint32_t model;
        int32_t item;
        intptr_t value;
        // Whether changing just this item makes the edit set differ from the camera's.
        bool differs;
    };
    // Two changes are expected to go unnoticed. JB1 walks the neutral item but does not compare
    // it, and JC2's colour temperature does not count because these files are not in WB mode 9.
    const Case cases[] = {
        {kJA1, KVDEV_LEVEL_B, 1, true},      {kJA1, KVDEV_NEUTRAL, 1, true},
        {kJB1, KVDEV_LEVEL_C, 1, true},      {kJB1, KVDEV_NEUTRAL, 1, false},
        {kJB1, KVDEV_PARAM_PRESET, 2, true}, {kJC1, KVDEV_TONE_LEVEL, 1, true},
        {kJC2, KVDEV_COLOR_SPACE, 2, true},  {kJC2, KVDEV_COLOR_TEMP, 4000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " item 0x" << std::hex << c.item);
        // A new object for each case, so the one value set below is the only possible cause of a
        // mismatch.
        RawObject raw = older(c.model);
        setValue(raw.get(), c.item, c.value);
        EXPECT_EQ(KVDevelopCompareParamValues(raw.get(), KVDEV_SET_EDIT, KVDEV_SET_AT_CAPTURE),
                  c.differs ? result::kMismatch : result::kOk);
    }
    // A colour temperature counts in WB mode 9.
    RawObject jc = older(kJC2, {{6, 0, 9}});
    setValue(jc.get(), KVDEV_COLOR_TEMP, 4000);
    EXPECT_EQ(KVDevelopCompareParamValues(jc.get(), KVDEV_SET_EDIT, KVDEV_SET_AT_CAPTURE),
              result::kMismatch);
    // JB1's curve points.
    RawObject jb = older(kJB1);
    int16_t curves[24] = {1};
    setValue(jb.get(), KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(curves));
    EXPECT_EQ(KVDevelopCompareParamValues(jb.get(), KVDEV_SET_EDIT, KVDEV_SET_AT_CAPTURE),
              result::kMismatch);
}

// Property records of a converted file as a null-terminated list.
struct Records {
    // Owns the memory that the pointers in list refer to, so it must outlive any use of the built
    // list.
    std::vector<Bytes> blocks;
    std::vector<kvlPropertyRecord *> list;
    // Lays out a record as a 2-byte id, a 4-byte length and that many zero bytes, id and length in
    // host order. add(10, 18) makes 24 bytes.
    void add(uint16_t id, uint32_t length) {
        Bytes b(6 + length, 0);
        std::memcpy(&b[0], &id, 2);
        // The length sits at offset 2, where a 4-byte number may be misaligned, so it is copied
        // and not assigned through a cast.
        std::memcpy(&b[2], &length, 4);
        blocks.push_back(std::move(b));
    }
    // Call it after the last add: a record added later is missing from the list until it is built
    // again.
    kvlPropertyRecord *const *build() {
        list.clear();
        for (Bytes &b : blocks) list.push_back(reinterpret_cast<kvlPropertyRecord *>(b.data()));
        list.push_back(nullptr);
        return list.data();
    }
    // The record is picked by its order of adding, not by its id, and the offset counts from the
    // data behind the 6-byte header.
    uint16_t u16(size_t record, uint32_t offset) const {
        uint16_t v;
        std::memcpy(&v, &blocks[record][6 + offset], 2);
        return v;
    }
};

TEST_F(OlderParamItemsTest, ConvertedFilesReceiveTheReflectedValues) {
    // JC1: level B above 1 is written as 0x7FFF; a record too short is skipped.
    RawObject jc = older(kJC1);
    setValue(jc.get(), KVDEV_LEVEL_B, 2);
    setValue(jc.get(), KVDEV_WB_MODE, KVDEV_WB_CLICK);
    setValue(jc.get(), KVDEV_TONE_LEVEL, -1);
    // The setters above change the edit set, while the adapter writes the reflected one, so
    // without this step the new values would not reach the records.
    ASSERT_EQ(KVDevelopReflectParamValues(jc.get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    Records r;
    // The lengths matter: a value is written only where its record has room. 18 bytes hold level B
    // at offset 12.
    r.add(10, 18);
    r.add(6, 4);
    r.add(44, 2);
    r.add(133, 1); // too short for its value
    auto *list = r.build();
    ASSERT_EQ(kv::develop::adapterFor(3)->updateProps(*jc.get(), list).toResult(), 0u);
    // The same place that level B is read from at capture, record 10 at offset 12.
    EXPECT_EQ(r.u16(0, 12), 0x7FFF);
    EXPECT_EQ(r.u16(1, 0), 6); // the click white balance is written as 6
    // The tone level of -1 as an unsigned 16-bit word.
    EXPECT_EQ(r.u16(2, 0), 0xFFFF);
    // The record holds one byte and the value needs two; writing it would run past the end of the
    // 7-byte block.
    EXPECT_EQ(r.blocks[3][6], 0);

    // JC2 keeps level 2; JB1 marks curves of its own and writes its presets as 6.
    RawObject jc2 = older(kJC2);
    setValue(jc2.get(), KVDEV_LEVEL_B, 2);
    ASSERT_EQ(KVDevelopReflectParamValues(jc2.get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    Records r2;
    r2.add(10, 18);
    ASSERT_EQ(kv::develop::adapterFor(3)->updateProps(*jc2.get(), r2.build()).toResult(), 0u);
    // The same level that JC1 turned into 0x7FFF is written here as it stands.
    EXPECT_EQ(r2.u16(0, 12), 2);

    // Mode 11 can be chosen because the file says the camera shot with it.
    RawObject jb = older(kJB1, {{6, 0, 11}});
    setValue(jb.get(), KVDEV_WB_MODE, 11);
    // The first value is 5 and the rest are 0, which is not the camera's curve set, so the record
    // has to carry the mark.
    int16_t curves[24] = {5};
    setValue(jb.get(), KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(curves));
    setValue(jb.get(), KVDEV_PARAM_PRESET, 4);
    setValue(jb.get(), KVDEV_LEVEL_B, 3);
    ASSERT_EQ(KVDevelopReflectParamValues(jb.get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    Records r3;
    r3.add(34, 28);
    r3.add(133, 2);
    // JB1 goes through adapter 2, the JC engines above through adapter 3.
    ASSERT_EQ(kv::develop::adapterFor(2)->updateProps(*jb.get(), r3.build()).toResult(), 0u);
    // Mode 11 becomes 6 at offset 16, where the capture settings are read from.
    EXPECT_EQ(r3.u16(0, 16), 6);
    // The mark for curves that are not the camera's own.
    EXPECT_EQ(r3.u16(0, 2), 0x80);
    EXPECT_EQ(r3.u16(0, 20), 4);
    EXPECT_EQ(r3.u16(0, 4), 3);
    // The colour space was never set directly: preset 4 made it 2, and that is what record 133
    // receives.
    EXPECT_EQ(r3.u16(1, 0), 2);
}

} // namespace
} // namespace older_param_items_tests
} // namespace develop_test
