// Parameter items and values: the walks, ranges, defaults, activity rules,
// setting, reflecting and comparing, per engine generation.
#include "base/rawObject.h"
#include "developTestSupport.h"

#include <cstring>

namespace develop_test {
namespace {

using Items = std::vector<int32_t>;

// Checks which develop parameters a raw file offers, which values they accept, and how its sets of
// values are filled, changed, copied and compared. A test describes a file through rawFile as a
// model plus record values, opens it as a RawObject and passes the pointer to the KVDevelop calls,
// directly or through helpers such as itemWalk, valueWalk, support, valueOf and setValue. The
// objects carry state: a value set in the edit set can change later walks, support answers and
// bounds, so the order of statements within a test matters.
class ParamItemsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this scope is entered before the body runs
    // and left after the body's local RawObjects are destroyed. Keep it a fixture member so that
    // it outlives them.
    FakeEngineScope engines;
};

TEST_F(ParamItemsTest, ItemWalksFollowEachGenerationsList) {
    // The vectors are compared element by element, so these lists fix the order of a walk as well
    // as its contents.
    const Items jd = {KVDEV_WB_MODE,        KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,
                      KVDEV_WB_SHIFT_CROSS, KVDEV_WB_SHIFT_TEMP,  KVDEV_WB_COEFS,
                      KVDEV_EXPOSURE,       KVDEV_LEVEL_A,        KVDEV_MATRIX_LEVEL,
                      KVDEV_TONE_LEVEL,     KVDEV_PARAM_PRESET,   KVDEV_LEVEL_B,
                      KVDEV_COLOR_SPACE,    KVDEV_NEUTRAL,        KVDEV_TONE_CURVES};
    // Both alternative options are in this list although they are inactive on a newly opened JE
    // file. JE walks keep inactive items, unlike the JF1 walks below.
    const Items je = {KVDEV_WB_MODE,        KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,
                      KVDEV_WB_SHIFT_CROSS, KVDEV_WB_SHIFT_TEMP,  KVDEV_EXPOSURE,
                      KVDEV_LEVEL_A,        KVDEV_MATRIX_LEVEL,   KVDEV_TONE_LEVEL,
                      KVDEV_LEVEL_B,        KVDEV_COLOR_SPACE,    KVDEV_STYLE_MODE,
                      KVDEV_ALT_OPTION_1,   KVDEV_ALT_OPTION_2,   KVDEV_NEUTRAL};
    // The inactive pair is left out of a JF1 walk: the options unless the
    // alternative style is selected, matrix and tone level while it is.
    const Items jfOrdinary = {KVDEV_WB_MODE,        KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,
                              KVDEV_WB_SHIFT_CROSS, KVDEV_WB_SHIFT_TEMP,  KVDEV_EXPOSURE,
                              KVDEV_LEVEL_A,        KVDEV_MATRIX_LEVEL,   KVDEV_TONE_LEVEL,
                              KVDEV_LEVEL_B,        KVDEV_COLOR_SPACE,    KVDEV_LOOKSET,
                              KVDEV_NEUTRAL};
    // The second JF1 model also offers the white balance coefficients, which the first does not.
    // Index 5 puts them directly after KVDEV_WB_SHIFT_TEMP and before KVDEV_EXPOSURE, the place
    // they have in the JD list.
    Items jfCoefficients = jfOrdinary;
    jfCoefficients.insert(jfCoefficients.begin() + 5, KVDEV_WB_COEFS);
    const Items jfAlternative = {KVDEV_WB_MODE,        KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,
                                 KVDEV_WB_SHIFT_CROSS, KVDEV_WB_SHIFT_TEMP,  KVDEV_EXPOSURE,
                                 KVDEV_LEVEL_A,        KVDEV_LEVEL_B,        KVDEV_COLOR_SPACE,
                                 KVDEV_ALT_OPTION_1,   KVDEV_ALT_OPTION_2,   KVDEV_LOOKSET,
                                 KVDEV_NEUTRAL};
    EXPECT_EQ(itemWalk(RawObject(rawFile(fixtures::model::kJD1)).get()), jd);
    EXPECT_EQ(itemWalk(RawObject(rawFile(fixtures::model::kJD2)).get()), jd);
    EXPECT_EQ(itemWalk(RawObject(rawFile(fixtures::model::kJE1)).get()), je);
    EXPECT_EQ(itemWalk(RawObject(rawFile(fixtures::model::kJE2)).get()), je);
    EXPECT_EQ(itemWalk(RawObject(rawFile(fixtures::model::kJF1[0])).get()), jfOrdinary);
    RawObject jf(rawFile(fixtures::model::kJF1[1]));
    EXPECT_EQ(itemWalk(jf.get()), jfCoefficients);
    // LookSet 134 selects the alternative style in the edit set, and the next walk on the same
    // object must follow it. The ordinary walk therefore has to be checked before this line.
    setValue(jf.get(), KVDEV_LOOKSET, 134);
    Items alternative = jfAlternative;
    alternative.insert(alternative.begin() + 5, KVDEV_WB_COEFS);
    EXPECT_EQ(itemWalk(jf.get()), alternative);
    // After the last item the walk stays at the end.
    int32_t item = 1;
    EXPECT_EQ(KVDevelopGetSupportParamItemNext(jf.get(), &item), result::kOk);
    EXPECT_EQ(item, KVDEV_ITEM_LIST_END);
}

TEST_F(ParamItemsTest, ItemSupportAnswers) {
    struct Case {
        uint32_t model;
        int32_t item;
        int32_t answer;
    };
    RawObject jd(rawFile(fixtures::model::kJD1)), je(rawFile(fixtures::model::kJE2)),
        jf(rawFile(fixtures::model::kJF1[0]));
    // Starting from -1 keeps an output that was never written from passing as the answer 0.
    // EXPECT_EQ is used because the ASSERT macros return from the function without a value and
    // cannot stand in a lambda that returns one.
    auto answer = [](DevRawObject *raw, int32_t item) {
        int32_t a = -1;
        EXPECT_EQ(KVDevelopIsSupportParamItem(raw, item, &a), result::kOk);
        return a;
    };
    EXPECT_EQ(answer(jd.get(), KVDEV_TONE_CURVES), KVDEV_SUPPORTED);
    EXPECT_EQ(answer(jd.get(), KVDEV_STYLE_MODE), 0);
    EXPECT_EQ(answer(je.get(), KVDEV_STYLE_MODE), KVDEV_SUPPORTED);
    EXPECT_EQ(answer(je.get(), KVDEV_WB_COEFS), 0);
    EXPECT_EQ(answer(jf.get(), KVDEV_WB_COEFS), 0);
    // An inactive item still gets an answer of its own here, although the JF1 walk leaves it out.
    // A support query therefore tells "not now" apart from "not on this engine", which is 0.
    EXPECT_EQ(answer(jf.get(), KVDEV_ALT_OPTION_1), KVDEV_SUPPORTED_INACTIVE);
    EXPECT_EQ(answer(jf.get(), KVDEV_MATRIX_LEVEL), KVDEV_SUPPORTED);
    // The switch to 134 swaps the two pairs: the options become active, and matrix and tone level
    // become inactive.
    setValue(jf.get(), KVDEV_LOOKSET, 134);
    EXPECT_EQ(answer(jf.get(), KVDEV_ALT_OPTION_1), KVDEV_SUPPORTED);
    EXPECT_EQ(answer(jf.get(), KVDEV_MATRIX_LEVEL), KVDEV_SUPPORTED_INACTIVE);
    EXPECT_EQ(answer(jf.get(), KVDEV_LOOKSET_PARAMS), 0);
}

TEST_F(ParamItemsTest, RangedAndSwitchWalks) {
    RawObject raw(rawFile(fixtures::model::kJE2));
    Values temperatures;
    // Both ends belong to the range, so the walk must yield 73 values: (10000 - 2800) / 100 + 1.
    for (int k = 2800; k <= 10000; k += 100) temperatures.push_back(k);
    EXPECT_EQ(valueWalk(raw.get(), KVDEV_COLOR_TEMP), temperatures);
    EXPECT_EQ(valueWalk(raw.get(), KVDEV_NEUTRAL), (Values{0, 1}));
    EXPECT_EQ(valueWalk(raw.get(), KVDEV_LEVEL_B), (Values{-2, -1, 0, 1, 2, 3}));
    // The end stays the end.
    intptr_t value = 0;
    // The position of the walk is not taken from value. 0 is itself a listed level with 1 after
    // it, yet the call must give the end marker, because valueWalk has just run through this
    // item's list.
    EXPECT_EQ(KVDevelopGetSupportParamValueNext(raw.get(), KVDEV_LEVEL_B, &value), result::kOk);
    EXPECT_EQ(value, KVDEV_VALUE_LIST_END);
    // Having no values to list is not an error: the call returns kOk with the end marker. The
    // click point is such an item, although single points can be tested for support, as the next
    // test does.
    for (int32_t item : {0x500F, 0x6010, KVDEV_CLICK_WB_POINT}) {
        EXPECT_EQ(KVDevelopGetSupportParamValueNext(raw.get(), item, &value), result::kOk);
        EXPECT_EQ(value, KVDEV_VALUE_LIST_END);
    }
}

TEST_F(ParamItemsTest, ValueSupportOfRangesGridsAndPoints) {
    // The small image size gives the click points below known limits: x runs from 0 to 639 and y
    // from 0 to 479.
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJD2);
    options.width = 640;
    options.height = 480;
    RawObject raw(options);
    struct Case {
        int32_t item;
        intptr_t value;
        int32_t answer;
    };
    // A click point packs x into the high 16 bits and y into the low 16, so 639 << 16 | 479 is the
    // last pixel, while x 640 or y 480 is one too far. A temperature must be both in range and on
    // the grid of 100: 5250 fails the grid, 2700 and 10100 fail the range. Limits are inclusive,
    // as 2800, 10000 and -20 show.
    const Case cases[] = {
        {KVDEV_COLOR_TEMP, 5200, KVDEV_SUPPORTED},
        {KVDEV_COLOR_TEMP, 2800, KVDEV_SUPPORTED},
        {KVDEV_COLOR_TEMP, 10000, KVDEV_SUPPORTED},
        {KVDEV_COLOR_TEMP, 5250, 0},
        {KVDEV_COLOR_TEMP, 10100, 0},
        {KVDEV_COLOR_TEMP, 2700, 0},
        {KVDEV_NEUTRAL, 1, KVDEV_SUPPORTED},
        {KVDEV_NEUTRAL, 2, 0},
        {KVDEV_EXPOSURE, -20, KVDEV_SUPPORTED},
        {KVDEV_EXPOSURE, 21, 0},
        {KVDEV_CLICK_WB_POINT, 639 << 16 | 479, KVDEV_SUPPORTED},
        {KVDEV_CLICK_WB_POINT, 640 << 16 | 10, 0},
        {KVDEV_CLICK_WB_POINT, 10 << 16 | 480, 0},
        {KVDEV_CLICK_WB_POINT, KVDEV_VALUE_LIST_END, 0},
        {KVDEV_WB_MODE, 9, KVDEV_SUPPORTED},
        {KVDEV_WB_MODE, 7, 0},
        {KVDEV_TONE_CURVES, 0, KVDEV_SUPPORTED},
        {KVDEV_CURVE_POINTS, 0, 0},
        {KVDEV_WB_COEFS, 0, KVDEV_SUPPORTED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(support(raw.get(), c.item, c.value), c.answer)
            << "item 0x" << std::hex << c.item << " value " << std::dec << c.value;
    // A stepped item with step 0 is refused instead of walked for ever.
    int32_t answer = -1;
    EXPECT_EQ(KVDevelopIsSupportParamValue(raw.get(), 0x3001, 5, &answer),
              result::kInvalidParameter);
    intptr_t value = 0;
    // The walk must refuse the item with the same code as the support query, so neither path can
    // loop on a zero step.
    EXPECT_EQ(KVDevelopGetSupportParamValueNext(raw.get(), 0x3001, &value),
              result::kInvalidParameter);
    // JE engines do not hand out coefficients.
    RawObject je(rawFile(fixtures::model::kJE1));
    // The JD2 table above accepts the same item and value. Here the call reports an error, and
    // answer must read 0 afterwards, so a caller that looks only at the answer still sees "not
    // supported".
    EXPECT_EQ(KVDevelopIsSupportParamValue(je.get(), KVDEV_WB_COEFS, 0, &answer),
              result::kUnimplemented);
    EXPECT_EQ(answer, 0);
}

TEST_F(ParamItemsTest, CameraPresetWhiteBalancesAreOfferedOnlyAsShot) {
    struct Case {
        uint32_t model;
        uint16_t cameraMode;
        Values walk;
    };
    // The order is that of the walk, not numeric: 8 stands between 1 and 2.
    const Values common = {-2, -1, 0, 1, 8, 2, 3, 4, 5, 9};
    // Works on a copy of the common list and appends the camera's own mode, because the walk
    // offers that mode last.
    auto with = [&](std::initializer_list<intptr_t> extra) {
        Values v = common;
        v.insert(v.end(), extra);
        return v;
    };
    // Camera mode 2 is already in the common list and must not be listed twice. Mode 11 is offered
    // on JD1 but not on JE2, so being the as-shot mode is not enough: the generation must know it
    // as well.
    const Case cases[] = {
        {fixtures::model::kJD1, 11, with({11})}, {fixtures::model::kJD1, 6, with({6})},
        {fixtures::model::kJD1, 2, with({})},    {fixtures::model::kJF1[0], 12, with({12})},
        {fixtures::model::kJE2, 6, with({6})},   {fixtures::model::kJE2, 11, with({})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.model << " camera " << std::dec << c.cameraMode);
        // A record value is a record number, an offset in that record and a 16-bit value. Record
        // 6, offset 0 holds the camera's white balance mode.
        RawObject raw(rawFile(c.model, {{6, 0, c.cameraMode}}));
        ASSERT_EQ(raw.result(), result::kOk);
        EXPECT_EQ(valueWalk(raw.get(), KVDEV_WB_MODE), c.walk);
        // A preset mode counts as supported just when the camera used it and the expected walk
        // ends with it. For JE2 with camera mode 11 the walk ends with 9, so 11 must be refused;
        // 10 is no case's camera mode and is refused throughout.
        for (int32_t mode : {6, 10, 11, 12})
            EXPECT_EQ(support(raw.get(), KVDEV_WB_MODE, mode) == KVDEV_SUPPORTED,
                      mode == c.cameraMode && c.walk.back() == mode);
    }
    RawObject plural = RawObject::plural(fixtures::model::kJD1);
    EXPECT_EQ(valueWalk(plural.get(), KVDEV_WB_MODE), common);
}

TEST_F(ParamItemsTest, BoundsAndDefaultsPerGeneration) {
    // The three arrays share one layout, which the loop below reads by index: 0 minimum, 1
    // maximum, 2 default.
    struct Row {
        int32_t item;
        int32_t jd[3], je[3], jf[3]; // minimum, maximum, default
    };
    // Ranges are not shared between generations, and a default need not be 0 or the middle.
    // KVDEV_LEVEL_B runs 0 to 5 with default 3 on JD, -2 to 3 with default 0 on JE, and 0 to 7
    // with default 3 on JF1.
    const Row rows[] = {
        {KVDEV_WB_SHIFT_CROSS, {-9, 9, 0}, {-9, 9, 0}, {-9, 9, 0}},
        {KVDEV_EXPOSURE, {-20, 20, 0}, {-20, 20, 0}, {-20, 20, 0}},
        {KVDEV_LEVEL_A, {-2, 2, 0}, {-2, 2, 0}, {-4, 4, 0}},
        {KVDEV_MATRIX_LEVEL, {-2, 2, 0}, {-2, 2, 0}, {-4, 4, 0}},
        {KVDEV_TONE_LEVEL, {-2, 2, 0}, {-2, 2, 0}, {-4, 4, 0}},
        {KVDEV_LEVEL_B, {0, 5, 3}, {-2, 3, 0}, {0, 7, 3}},
        {KVDEV_COLOR_TEMP, {2800, 10000, 5200}, {2800, 10000, 5200}, {2800, 10000, 5200}},
    };
    RawObject jd(rawFile(fixtures::model::kJD2)), je(rawFile(fixtures::model::kJE1)),
        jf(rawFile(fixtures::model::kJF1[0]));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.item);
        // std::pair deduces its types by value, so the row arrays decay to pointers and the three
        // pairs get one common type, which the braced list needs. The pointers lead into rows,
        // which outlives the loop.
        for (auto [raw, expected] : {std::pair{jd.get(), row.jd}, std::pair{je.get(), row.je},
                                     std::pair{jf.get(), row.jf}}) {
            EXPECT_EQ(valueOf(raw, KVDEV_VALUE_MINIMUM, row.item), expected[0]);
            EXPECT_EQ(valueOf(raw, KVDEV_VALUE_MAXIMUM, row.item), expected[1]);
            EXPECT_EQ(valueOf(raw, KVDEV_VALUE_DEFAULT, row.item), expected[2]);
        }
    }
    for (DevRawObject *raw : {jd.get(), je.get(), jf.get()}) {
        EXPECT_EQ(valueOf(raw, KVDEV_VALUE_DEFAULT, KVDEV_COLOR_SPACE), 1);
        EXPECT_EQ(valueOf(raw, KVDEV_VALUE_MINIMUM, KVDEV_NEUTRAL), 0);
        EXPECT_EQ(valueOf(raw, KVDEV_VALUE_MAXIMUM, KVDEV_NEUTRAL), 1);
        // The 7 makes the clearing visible: value must read 0 after the refused calls instead of
        // keeping its old content.
        int32_t value = 7;
        EXPECT_EQ(KVDevelopGetParamValue(raw, 6, KVDEV_WB_MODE, &value), result::kInvalidParameter);
        EXPECT_EQ(KVDevelopGetParamValue(raw, KVDEV_VALUE_MINIMUM, KVDEV_WB_MODE, &value),
                  result::kInvalidParameter);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(KVDevelopGetParamValue(raw, KVDEV_VALUE_DEFAULT, KVDEV_LEVEL_C, &value),
                  result::kInvalidParameter);
        // The code depends on the set asked for: the same item gives kInvalidParameter for its
        // default but kNotSupported for its edit value.
        EXPECT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_EDIT, KVDEV_LEVEL_C, &value),
                  result::kNotSupported);
    }
    EXPECT_EQ(valueOf(jf.get(), KVDEV_VALUE_DEFAULT, KVDEV_LOOKSET), 129);
    // Bounds and defaults follow activity too. While an item is inactive they read as the end
    // marker, and selecting 134 turns the option's default into 0 and the matrix and tone bounds
    // into the marker.
    EXPECT_EQ(valueOf(jf.get(), KVDEV_VALUE_DEFAULT, KVDEV_ALT_OPTION_1), KVDEV_VALUE_LIST_END);
    setValue(jf.get(), KVDEV_LOOKSET, 134);
    EXPECT_EQ(valueOf(jf.get(), KVDEV_VALUE_DEFAULT, KVDEV_ALT_OPTION_1), 0);
    EXPECT_EQ(valueOf(jf.get(), KVDEV_VALUE_MINIMUM, KVDEV_MATRIX_LEVEL), KVDEV_VALUE_LIST_END);
    EXPECT_EQ(valueOf(jf.get(), KVDEV_VALUE_DEFAULT, KVDEV_TONE_LEVEL), KVDEV_VALUE_LIST_END);
}

TEST_F(ParamItemsTest, PresetsSetTheirLevelsAndALevelLeavesThePreset) {
    // The values in record 69 are the camera's own preset, read back further down. 0xFFFF is -1 as
    // a signed 16-bit number.
    RawObject raw(rawFile(fixtures::model::kJD1, {{69, 34, 0xFFFF}, {69, 32, 2}, {69, 36, 2}}));
    DevRawObject *r = raw.get();
    EXPECT_EQ(valueWalk(r, KVDEV_PARAM_PRESET), (Values{1, 2, 3, 4, 5, 6, 7, 0}));
    setValue(r, KVDEV_PARAM_PRESET, 4);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_TONE_LEVEL), 0);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_MATRIX_LEVEL), 0);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_COLOR_SPACE), 2);
    // Preset 0 stands for levels that belong to no preset. It leaves the list and loses its
    // support once a real preset is chosen, and comes back below when a single level is changed.
    EXPECT_EQ(valueWalk(r, KVDEV_PARAM_PRESET), (Values{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(support(r, KVDEV_PARAM_PRESET, 0), 0);
    setValue(r, KVDEV_PARAM_PRESET, 6); // the camera's own: matrix at 32, tone at 34, space at 36
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_MATRIX_LEVEL), 2);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_TONE_LEVEL), -1);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_COLOR_SPACE), 2);
    // Changing one level from 2 to 1 must drop the preset to 0, since the levels no longer match
    // what preset 6 gave.
    setValue(r, KVDEV_MATRIX_LEVEL, 1);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_PARAM_PRESET), 0);
    EXPECT_EQ(valueWalk(r, KVDEV_PARAM_PRESET), (Values{1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST_F(ParamItemsTest, InactiveAndMarkerValuesAreRefused) {
    RawObject je(rawFile(fixtures::model::kJE2));
    EXPECT_EQ(support(je.get(), KVDEV_ALT_OPTION_1, 2), KVDEV_SUPPORTED_INACTIVE);
    // The value 2 is listed for the option, but setting needs an active item. The same call
    // succeeds after style mode 5 is set, so the style has to be set first.
    EXPECT_EQ(KVDevelopSetParamValue(je.get(), KVDEV_ALT_OPTION_1, 2), result::kInvalidParameter);
    setValue(je.get(), KVDEV_STYLE_MODE, 5);
    setValue(je.get(), KVDEV_ALT_OPTION_1, 2);
    EXPECT_EQ(valueOf(je.get(), KVDEV_SET_EDIT, KVDEV_ALT_OPTION_1), 2);
    // The end marker counts as listed, but is never stored.
    EXPECT_EQ(support(je.get(), KVDEV_WB_MODE, KVDEV_VALUE_LIST_END), KVDEV_SUPPORTED);
    EXPECT_EQ(KVDevelopSetParamValue(je.get(), KVDEV_WB_MODE, KVDEV_VALUE_LIST_END),
              result::kInvalidParameter);
    EXPECT_EQ(KVDevelopSetParamValue(je.get(), KVDEV_COLOR_TEMP, 5250), result::kInvalidParameter);
    // A refused value leaves the stored one alone: the temperature is still the default 5200.
    EXPECT_EQ(valueOf(je.get(), KVDEV_SET_EDIT, KVDEV_COLOR_TEMP), 5200);
}

TEST_F(ParamItemsTest, ReflectCopyAndCompareSets) {
    RawObject raw(rawFile(fixtures::model::kJE2));
    DevRawObject *r = raw.get();
    EXPECT_EQ(KVDevelopCompareParamValues(r, KVDEV_SET_EDIT, KVDEV_SET_EDIT), result::kOk);
    EXPECT_EQ(KVDevelopCompareParamValues(r, KVDEV_SET_EDIT, KVDEV_SET_REFLECTED), result::kOk);
    setValue(r, KVDEV_NEUTRAL, 1); // neutral is not compared
    EXPECT_EQ(KVDevelopCompareParamValues(r, KVDEV_SET_EDIT, KVDEV_SET_REFLECTED), result::kOk);
    setValue(r, KVDEV_EXPOSURE, 5);
    EXPECT_EQ(KVDevelopCompareParamValues(r, KVDEV_SET_EDIT, KVDEV_SET_REFLECTED),
              result::kMismatch);
    // Unknown numbers are refused with different codes: set 2 gives kInvalidPointer here, reflect
    // direction 2 gives kNotSupported below and copies nothing, so the reflected exposure stays 0.
    EXPECT_EQ(KVDevelopCompareParamValues(r, KVDEV_SET_EDIT, 2), result::kInvalidPointer);

    EXPECT_EQ(KVDevelopReflectParamValues(r, 2), result::kNotSupported);
    EXPECT_EQ(valueOf(r, KVDEV_SET_REFLECTED, KVDEV_EXPOSURE), 0);
    EXPECT_EQ(KVDevelopReflectParamValues(r, KVDEV_REFLECT_EDIT_TO_REFLECTED), result::kOk);
    EXPECT_EQ(valueOf(r, KVDEV_SET_REFLECTED, KVDEV_EXPOSURE), 5);
    // Resetting the edit set between the two copies proves the way back. Exposure goes from 5 to 0
    // in the edit set while the reflected set keeps 5, so the final 5 can only come from the
    // reflected set.
    EXPECT_EQ(KVDevelopSetAllParamValueToAtCapture(r), result::kOk);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_EXPOSURE), 0);
    EXPECT_EQ(KVDevelopReflectParamValues(r, KVDEV_REFLECT_REFLECTED_TO_EDIT), result::kOk);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_EXPOSURE), 5);

    // Colour temperatures count only under the colour-temperature white balance.
    RawObject other(rawFile(fixtures::model::kJD1));
    setValue(other.get(), KVDEV_COLOR_TEMP, 6000);
    EXPECT_EQ(KVDevelopCompareParamValues(other.get(), KVDEV_SET_EDIT, KVDEV_SET_AT_CAPTURE),
              result::kOk);
    setValue(other.get(), KVDEV_WB_MODE, 9);
    EXPECT_EQ(KVDevelopCompareParamValues(other.get(), KVDEV_SET_EDIT, KVDEV_SET_AT_CAPTURE),
              result::kMismatch);
}

TEST_F(ParamItemsTest, CopyClickCoefficientsBetweenObjects) {
    RawObject source(rawFile(fixtures::model::kJE2)), target(rawFile(fixtures::model::kJE2));
    // Writes the block straight into the edit set, so the copy can be tested without first
    // computing coefficients from a click. The four coefficients differ, so one copied to the
    // wrong place would show.
    source.get()->edit.clickWb = ClickWbBlock{1, {4, 5, 6, 7}};
    ASSERT_EQ(KVDevelopCopyClickWBCoefs(source.get(), target.get()), result::kOk);
    // The unary plus makes a temporary integer, so EXPECT_EQ, which takes its arguments by
    // reference, does not bind to the field itself.
    EXPECT_EQ(+target.get()->edit.clickWb.coefficients[2], 6);
    // Copying also switches the target to click white balance. The target gets coefficients but no
    // point, so its click point reads as the end marker.
    EXPECT_EQ(valueOf(target.get(), KVDEV_SET_EDIT, KVDEV_WB_MODE), KVDEV_WB_CLICK);
    EXPECT_EQ(valueOf(target.get(), KVDEV_SET_EDIT, KVDEV_CLICK_WB_POINT), KVDEV_VALUE_LIST_END);
}

// The camera's settings in a file reach the at-capture set.
TEST_F(ParamItemsTest, AtCaptureSettingsPerGeneration) {
    using RV = fixtures::RecordValue;
    // The values are what the camera wrote into the file, as unsigned 16-bit words, so negative
    // settings appear in two's complement: 0xFFFE is -2 and 0xFFFD is -3. The expected pairs are
    // read from the at-capture set, and an inactive item is expected as the end marker even where
    // the file holds a number for it.
    struct Case {
        const char *name;
        uint32_t model;
        std::vector<RV> values;
        std::vector<std::pair<int32_t, int32_t>> expected; // item, value
    };
    // In the first case no record holds tone level -2; it comes with preset 2. Record 32, offset
    // 18 picks the direction of a shift adjustment: 1 along temperature, 2 across. Along
    // temperature 7 + 5 = 12 is clamped to the maximum 9; across, 1 - 3 = -2. JF1 takes the amount
    // from offset 20 instead of 24, so its result is 2 and the 5 is ignored.
    const Case cases[] = {
        {"JD levels and shifts",
         fixtures::model::kJD1,
         {{6, 0, 9},
          {10, 8, 0xFFFF},
          {34, 4, 4},
          {34, 18, 6500},
          {34, 20, 2},
          {34, 24, 3},
          {34, 26, 0xFFFE}},
         {{KVDEV_WB_MODE, 9},
          {KVDEV_LEVEL_A, -1},
          {KVDEV_LEVEL_B, 4},
          {KVDEV_COLOR_TEMP, 6500},
          {KVDEV_PARAM_PRESET, 2},
          {KVDEV_TONE_LEVEL, -2},
          {KVDEV_MATRIX_LEVEL, 0},
          {KVDEV_COLOR_SPACE, 1},
          {KVDEV_WB_SHIFT_TEMP, 3},
          {KVDEV_WB_SHIFT_CROSS, -2},
          {KVDEV_CLICK_WB_POINT, KVDEV_VALUE_LIST_END},
          {KVDEV_EXPOSURE, 0}}},
        {"colour temperature only under WB 9",
         fixtures::model::kJD2,
         {{6, 0, 3}, {34, 18, 6500}},
         {{KVDEV_WB_MODE, 3}, {KVDEV_COLOR_TEMP, 5200}}},
        {"temperature 0 keeps the default",
         fixtures::model::kJE2,
         {{6, 0, 9}, {34, 18, 0}},
         {{KVDEV_COLOR_TEMP, 5200}}},
        {"shift adjustment along temperature, clamped",
         fixtures::model::kJE2,
         {{34, 24, 7}, {32, 18, 1}, {32, 24, 5}},
         {{KVDEV_WB_SHIFT_TEMP, 9}, {KVDEV_WB_SHIFT_CROSS, 0}}},
        {"shift adjustment across",
         fixtures::model::kJD1,
         {{34, 26, 1}, {32, 18, 2}, {32, 26, 0xFFFD}},
         {{KVDEV_WB_SHIFT_CROSS, -2}}},
        {"JF1 adjusts from other offsets",
         fixtures::model::kJF1[0],
         {{32, 18, 1}, {32, 20, 2}, {32, 24, 5}},
         {{KVDEV_WB_SHIFT_TEMP, 2}}},
        {"JE levels",
         fixtures::model::kJE1,
         {{10, 10, 1}, {10, 12, 0xFFFE}, {44, 0, 2}, {43, 0, 0}, {57, 0, 1}},
         {{KVDEV_MATRIX_LEVEL, 1},
          {KVDEV_LEVEL_B, -2},
          {KVDEV_TONE_LEVEL, 2},
          {KVDEV_STYLE_MODE, 0},
          {KVDEV_COLOR_SPACE, 1},
          {KVDEV_ALT_OPTION_1, KVDEV_VALUE_LIST_END}}},
        {"JE alternative style",
         fixtures::model::kJE2,
         {{43, 0, 5}, {10, 10, 1}, {32, 28, 3}, {32, 30, 4}, {57, 0, 2}},
         {{KVDEV_STYLE_MODE, 5},
          {KVDEV_MATRIX_LEVEL, KVDEV_VALUE_LIST_END},
          {KVDEV_TONE_LEVEL, KVDEV_VALUE_LIST_END},
          {KVDEV_ALT_OPTION_1, 3},
          {KVDEV_ALT_OPTION_2, 4},
          {KVDEV_COLOR_SPACE, 2}}},
        {"JF1 LookSet code",
         fixtures::model::kJF1[1],
         {{34, 20, 131}, {34, 4, 6}, {10, 10, 0xFFFD}},
         {{KVDEV_LOOKSET, 131},
          {KVDEV_LEVEL_B, 6},
          {KVDEV_MATRIX_LEVEL, -3},
          {KVDEV_ALT_OPTION_1, KVDEV_VALUE_LIST_END}}},
        {"JF1 alternative style",
         fixtures::model::kJF1[0],
         {{34, 20, 134}, {32, 28, 2}, {10, 10, 3}},
         {{KVDEV_LOOKSET, 134},
          {KVDEV_ALT_OPTION_1, 2},
          {KVDEV_MATRIX_LEVEL, KVDEV_VALUE_LIST_END}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawObject raw(rawFile(c.model, c.values));
        // A failed ASSERT leaves the whole test, so the remaining cases do not run either; the
        // trace names the case that stopped it.
        ASSERT_EQ(raw.result(), result::kOk);
        for (auto [item, value] : c.expected)
            EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_AT_CAPTURE, item), value)
                << "item 0x" << std::hex << item;
    }
}

TEST_F(ParamItemsTest, CameraToneCurvesOfAJDFile) {
    // Selector 2 picks the third group of three 50-byte curves in record 70.
    Bytes record70(608, 0);
    // The 608 bytes are an 8-byte head and four groups of 150. Group 2 starts at 8 + 300 = 308,
    // and its third curve at 408. The pointer is worked out afresh on each call, so it follows the
    // current buffer.
    auto curveAt = [&](size_t group, size_t curve) {
        return record70.data() + 8 + 150 * group + 50 * curve;
    };
    for (size_t c = 0; c < 3; ++c) {
        // A curve is a point count followed by x, y pairs: here 3 points, (0, 0), (128, 100 + c)
        // and (255, 255). The middle y differs per curve, so swapped curves would be noticed. The
        // cast is needed because narrowing a size_t inside braces is an error.
        uint16_t words[7] = {3, 0, 0, 128, static_cast<uint16_t>(100 + c), 255, 255};
        std::memcpy(curveAt(2, c), words, sizeof words);
    }
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJD2, {{34, 2, 2}});
    options.recordBytes[70] = record70;
    RawObject raw(options);
    ASSERT_EQ(raw.result(), result::kOk);
    // This item writes three curves of 50 bytes through the pointer, not a single integer, so the
    // caller must supply 150 bytes.
    uint8_t curves[150];
    ASSERT_EQ(KVDevelopGetParamValue(raw.get(), KVDEV_SET_AT_CAPTURE, KVDEV_TONE_CURVES, curves),
              result::kOk);
    // Compares the whole group with the source bytes, including the unused tail of each curve. It
    // has to come before record70 is cleared below.
    EXPECT_EQ(0, std::memcmp(curves, curveAt(2, 0), 150));
    EXPECT_EQ(KVDevelopGetParamValue(raw.get(), KVDEV_SET_AT_CAPTURE, KVDEV_TONE_CURVES, nullptr),
              result::kInvalidPointer);

    // A curve without points gives the straight default for all three.
    record70.assign(608, 0);
    options.recordBytes[70] = record70;
    // Selector 1 now picks a group that is all zero, so its point counts are 0.
    options.values = {{34, 2, 1}};
    RawObject straight(options);
    ASSERT_EQ(
        KVDevelopGetParamValue(straight.get(), KVDEV_SET_AT_CAPTURE, KVDEV_TONE_CURVES, curves),
        result::kOk);
    // Five words cover the count and the first two points, so index 0 is the count and index 3 the
    // x of the second point. A straight curve has 2 points, the second at x 255.
    uint16_t first[5];
    std::memcpy(first, curves, sizeof first);
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first[3], 255);
}

} // namespace
} // namespace develop_test
