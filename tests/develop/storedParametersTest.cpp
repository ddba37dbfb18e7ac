// Parameters stored in a raw file (property record 71 in its optional-data
// trailer): how a raw object takes them, and how it writes them.
#include "adapters/engineAdapter.h"
#include "base/rawObject.h"
#include "developTestSupport.h"
#include "tqParse.h"

#include <cstring>

namespace develop_test {
namespace {

// A stored block: 32-bit little-endian words at the offsets the engines read.
struct StoredBlock {
    Bytes bytes = Bytes(fixtures::kDevelopParamsSize, 0);
    StoredBlock &word(size_t at, int32_t v) {
        std::memcpy(&bytes[at], &v, 4);
        return *this;
    }
    int32_t word(size_t at) const {
        int32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
};

class StoredParametersTest : public ::testing::Test {
protected:
    FakeEngineScope engines;
};

TEST_F(StoredParametersTest, TheReflectedSetComesFromTheStoredBlock) {
    StoredBlock stored;
    stored.word(28, 9).word(32, 5 << 16 | 6).word(36, 7300).word(40, 2).word(44, -3);
    stored.word(52, 1).word(56, 5).word(60, 2).word(64, -1).word(68, 2).word(72, 4).word(80, 11);
    stored.word(0, 1).word(84, 1); // neutral and the internal word are not taken
    stored.word(8, 1).word(12, 500).word(16, 600).word(20, 700).word(24, 800);
    stored.word(92, 2).word(96, 0).word(100, 0).word(104, 255).word(108, 200); // curve 1
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJD2, {{6, 0, 3}});
    options.developParams = stored.bytes;
    RawObject raw(options);
    ASSERT_EQ(raw.result(), result::kOk);
    DevRawObject *r = raw.get();
    const std::pair<int32_t, int32_t> expected[] = {
        {KVDEV_WB_MODE, 9},        {KVDEV_CLICK_WB_POINT, 5 << 16 | 6},
        {KVDEV_COLOR_TEMP, 7300},  {KVDEV_WB_SHIFT_CROSS, 2},
        {KVDEV_WB_SHIFT_TEMP, -3}, {KVDEV_LEVEL_A, 1},
        {KVDEV_PARAM_PRESET, 5},   {KVDEV_COLOR_SPACE, 2},
        {KVDEV_TONE_LEVEL, -1},    {KVDEV_MATRIX_LEVEL, 2},
        {KVDEV_LEVEL_B, 4},        {KVDEV_EXPOSURE, 11},
        {KVDEV_NEUTRAL, 0},
    };
    for (auto [item, value] : expected) {
        EXPECT_EQ(valueOf(r, KVDEV_SET_REFLECTED, item), value) << std::hex << item;
        EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, item), value) << std::hex << item;
    }
    EXPECT_EQ(valueOf(r, KVDEV_SET_AT_CAPTURE, KVDEV_WB_MODE), 3);
    EXPECT_EQ(+r->reflected.clickWb.coefficients[3], 800);
    EXPECT_EQ(+r->reflected.toneCurves[0].count, 2);
    EXPECT_EQ(+r->reflected.toneCurves[0].points[1].y, 200);
    EXPECT_EQ(KVDevelopCompareParamValues(r, KVDEV_SET_AT_CAPTURE, KVDEV_SET_REFLECTED),
              result::kMismatch);
}

// Stored coefficients are valid only when an engine takes them as they
// stand (1 to 32767): record 71's negative or 17-bit word, or JB1's stored
// gain of 0x8000 (which its engine would take as a negative gain), would
// develop other gains than those stored, a wrong picture with status 0.
// Setting the as-shot mode does not make them valid either.
TEST_F(StoredParametersTest, StoredCoefficientsNoEngineTakesAreNotValid) {
    for (const int32_t red : {900, -1, 0x10000}) {
        SCOPED_TRACE(red);
        StoredBlock stored;
        stored.word(28, KVDEV_WB_CLICK);
        stored.word(8, 1).word(12, red).word(16, 1024).word(20, 1024).word(24, 800);
        fixtures::RawFileOptions options = rawFile(fixtures::model::kJD2);
        options.developParams = stored.bytes;
        RawObject raw(options);
        ASSERT_EQ(raw.result(), result::kOk);
        EXPECT_EQ(+raw.get()->reflected.clickWb.valid, red == 900 ? 1 : 0);
        setValue(raw.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        EXPECT_EQ(+raw.get()->edit.clickWb.valid, red == 900 ? 1 : 0);
    }
    for (const int32_t red : {900, 0x8000}) {
        SCOPED_TRACE(red);
        // Records 39 to 42 of a click (the stored WB word's low byte 0xFF).
        const std::vector<fixtures::RecordValue> records = {{39, 2, 1},   {40, 16, 0x01FF},
                                                            {41, 0, 0},   {42, 0, uint16_t(red)},
                                                            {42, 2, 512}, {42, 4, 700}};
        RawObject raw(rawFile(fixtures::model::kJB1[0], records));
        ASSERT_EQ(raw.result(), result::kOk);
        ASSERT_EQ(valueOf(raw.get(), KVDEV_SET_REFLECTED, KVDEV_WB_MODE), KVDEV_WB_CLICK);
        EXPECT_EQ(+raw.get()->reflected.clickWb.valid, red == 900 ? 1 : 0);
    }
}

TEST_F(StoredParametersTest, WithoutStoredParametersTheReflectedSetIsTheCamerasOwn) {
    RawObject raw(rawFile(fixtures::model::kJE2, {{6, 0, 4}, {10, 8, 2}}));
    ASSERT_EQ(raw.result(), result::kOk);
    EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_REFLECTED, KVDEV_WB_MODE), 4);
    EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_REFLECTED, KVDEV_LEVEL_A), 2);
    EXPECT_EQ(KVDevelopCompareParamValues(raw.get(), KVDEV_SET_AT_CAPTURE, KVDEV_SET_REFLECTED),
              result::kOk);
}

// A trailer record longer than the slot is cut to the slot: nothing past it
// changes (here the style block behind it would declare a user style).
TEST_F(StoredParametersTest, AnOversizedStoredRecordStaysInItsSlot) {
    StoredBlock stored;
    stored.word(400, 131).word(996, 131);
    Bytes oversized = stored.bytes;
    oversized.resize(60000, 0xFF);
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[0]);
    options.developParams = oversized;
    RawObject raw(options);
    ASSERT_EQ(raw.result(), result::kOk);
    EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_REFLECTED, KVDEV_LOOKSET), 131);
    EXPECT_EQ(support(raw.get(), KVDEV_LOOKSET, 65), 0);
    EXPECT_EQ(support(raw.get(), KVDEV_LOOKSET, 67), 0);

    // A record shorter than a whole block carries no LookSet part.
    options.developParams = Bytes(stored.bytes.begin(), stored.bytes.begin() + 1000);
    RawObject shorter(options);
    ASSERT_EQ(shorter.result(), result::kOk);
    EXPECT_EQ(valueOf(shorter.get(), KVDEV_SET_REFLECTED, KVDEV_LOOKSET), 0);
}

TEST_F(StoredParametersTest, WrittenParametersComeBackInTheNextRawObject) {
    struct Case {
        uint32_t model;
        std::vector<std::pair<int32_t, int32_t>> values;
    };
    const Case cases[] = {
        {fixtures::model::kJD1,
         {{KVDEV_WB_MODE, 9},
          {KVDEV_COLOR_TEMP, 4300},
          {KVDEV_PARAM_PRESET, 2},
          {KVDEV_EXPOSURE, -4}}},
        {fixtures::model::kJE2,
         {{KVDEV_STYLE_MODE, 5},
          {KVDEV_ALT_OPTION_1, 3},
          {KVDEV_WB_SHIFT_TEMP, 6},
          {KVDEV_LEVEL_B, -1}}},
        {fixtures::model::kJF1[1], {{KVDEV_LOOKSET, 132}, {KVDEV_LEVEL_A, -3}, {KVDEV_WB_MODE, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        RawObject raw(rawFile(c.model));
        ASSERT_EQ(raw.result(), result::kOk);
        for (auto [item, value] : c.values) setValue(raw.get(), item, value);
        ASSERT_EQ(KVDevelopReflectParamValues(raw.get(), KVDEV_REFLECT_EDIT_TO_REFLECTED),
                  result::kOk);
        ASSERT_EQ(KVDevelopWriteDevParamToRawEx(raw.get(), raw.stream().stream()), result::kOk);

        testing_support::HostStream written(raw.stream().data());
        uint32_t length = fixtures::kDevelopParamsSize;
        StoredBlock stored;
        ASSERT_EQ(kvParseGetOptionAreaData(written.stream(), &length, stored.bytes.data()), 0u);
        EXPECT_EQ(length, fixtures::kDevelopParamsSize);
        EXPECT_EQ(stored.word(4), 0); // not a develop record

        RawObject again(raw.stream().data());
        ASSERT_EQ(again.result(), result::kOk);
        for (auto [item, value] : c.values)
            EXPECT_EQ(valueOf(again.get(), KVDEV_SET_REFLECTED, item), value) << std::hex << item;
        EXPECT_EQ(KVDevelopCompareParamValues(again.get(), KVDEV_SET_REFLECTED, KVDEV_SET_EDIT),
                  result::kOk);
    }
    // The oldest generations keep no parameters in their files.
    RawObject jc = RawObject::plural(fixtures::model::kJC1[0]);
    testing_support::HostStream file(fixtures::rawTr2File(rawFile(fixtures::model::kJD1)));
    EXPECT_EQ(KVDevelopWriteDevParamToRawEx(jc.get(), file.stream()), result::kNotSupported);
}

TEST_F(StoredParametersTest, ConvertedFilesReceiveTheReflectedValues) {
    RawObject raw(rawFile(fixtures::model::kJD2));
    DevRawObject *r = raw.get();
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    setValue(r, KVDEV_LEVEL_B, 4);
    setValue(r, KVDEV_PARAM_PRESET, 3);
    setValue(r, KVDEV_EXPOSURE, -5);
    setValue(r, KVDEV_LEVEL_A, 2);
    uint16_t curves[75] = {3, 0, 0, 100, 90, 255, 255, 0, 0, 0,   0,   0, 0, 0, 0, 0,   0,  0, 0,
                           0, 0, 0, 0,   0,  0,   2,   0, 0, 255, 255, 0, 0, 0, 0, 0,   0,  0, 0,
                           0, 0, 0, 0,   0,  0,   0,   0, 0, 0,   0,   0, 2, 0, 0, 255, 255};
    setValue(r, KVDEV_TONE_CURVES, reinterpret_cast<intptr_t>(curves));
    ASSERT_EQ(KVDevelopReflectParamValues(r, KVDEV_REFLECT_EDIT_TO_REFLECTED), result::kOk);

    HostRecord shot(34, 28), wb(6, 4), adjust(32, 32), levels(10, 18), tone(44, 2), space(133, 2),
        shortShot(34, 10);
    kvlPropertyRecord *list[] = {shot.get(), wb.get(),    adjust.get(), levels.get(),
                                 tone.get(), space.get(), nullptr};
    std::fill(adjust.bytes.begin() + 6, adjust.bytes.end(), 0x11);
    ASSERT_TRUE(kv::develop::adapterFor(r->engineType)->updateProps(*r, list).ok());
    EXPECT_EQ(shot.u16(16), 6);      // the as-shot mode is written as 6
    EXPECT_EQ(shot.u16(20), 3);      // the preset
    EXPECT_EQ(shot.u16(22), 0xFFFB); // exposure -5
    EXPECT_EQ(shot.u16(2), 0x80);    // curves differ from the camera's
    EXPECT_EQ(wb.u16(0), 6);
    for (size_t at = 18; at < 28; at += 2) EXPECT_EQ(adjust.u16(at), 0) << at;
    EXPECT_EQ(adjust.u16(28), 0x1111);
    EXPECT_EQ(levels.u16(8), 2);
    EXPECT_EQ(levels.u16(10), 2); // matrix level of preset 3
    EXPECT_EQ(space.u16(0), 1);

    // Values past the end of a short record are skipped (the sanitizer build
    // sees any write past it); the ones inside are written.
    kvlPropertyRecord *shortList[] = {shortShot.get(), nullptr};
    ASSERT_TRUE(kv::develop::adapterFor(r->engineType)->updateProps(*r, shortList).ok());
    EXPECT_EQ(shortShot.u16(4), 4); // level B
}

} // namespace
} // namespace develop_test
