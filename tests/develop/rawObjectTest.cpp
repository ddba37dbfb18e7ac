// Raw objects through the library's exports, with the fake engines as the
// oracle of what reaches an engine.
#include "developTestSupport.h"

#include <cstring>

namespace develop_test {
namespace {

using fakeEngines::calls;
using fakeEngines::loadCount;
using fakeEngines::unloadCount;

class RawObjectTest : public ::testing::Test {
protected:
    // A member, so it is set up before the body of each test and outlives the raw objects made
    // there as locals. Tests hide modules and exports through it.
    FakeEngineScope engines;
};

TEST_F(RawObjectTest, EveryNewerModelCreatesItsEngineObjectOnceAndDisposesOfIt) {
    for (const NewerModel &model : kNewerModels) {
        SCOPED_TRACE(model.code);
        // The journal and the counters start afresh for each model, which is what lets the exact
        // counts below hold in every round.
        fakeEngines::reset();
        RawObject raw(rawFile(model.modelId));
        ASSERT_EQ(raw.result(), result::kOk);
        const auto created = calls(model.code, "create");
        ASSERT_EQ(created.size(), 1u);
        // The engine is handed the host's own stream, not a wrapper around it.
        EXPECT_EQ(created[0].stream, raw.stream().stream());
        EXPECT_EQ(loadCount(model.code), 1);

        EXPECT_EQ(KVDevelopUnFocusRAWObject(raw.get()), result::kOk);
        testing_support::HostStream other;
        EXPECT_EQ(KVDevelopReplaceStreamOfRAW(raw.get(), other.stream()), result::kOk);
        // Disposed of by hand rather than at the end of the scope, because the journal, the unload
        // count and the live objects are checked afterwards, and because the replacing stream,
        // declared later, would be destroyed before the raw object.
        EXPECT_EQ(raw.dispose(), result::kOk);

        const auto all = calls(model.code);
        // Create, unfocus, replace and dispose, in the order the host asked for them: the library
        // adds no engine call of its own and leaves none out.
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[1].entry, "unfocus");
        EXPECT_EQ(all[2].entry, "replace");
        EXPECT_EQ(all[2].stream, other.stream());
        EXPECT_EQ(all[3].entry, "dispose");
        // The later calls must carry the very pointer that the create recorded, or the engine
        // would be working on an object it did not make.
        for (const auto &call : all) EXPECT_EQ(call.object, created[0].object);
        // Still one load after four calls: the engine stays loaded from the create to the dispose
        // and is not fetched again for each entry.
        EXPECT_EQ(loadCount(model.code), 1);
        EXPECT_EQ(unloadCount(model.code), 1);
        EXPECT_EQ(fakeEngines::liveObjects(model.code), 0);
    }
}

TEST_F(RawObjectTest, FilesWithoutARawObjectLeaveNothingBehind) {
    struct Case {
        const char *name;
        Bytes file;
        kvlResult expected;
    };
    // A file the parser can read and whose model has an engine, so the create gets as far as the
    // engine before the lack of a raw strip ends it.
    fixtures::RawFileOptions noStrip = rawFile(fixtures::model::kJE2);
    noStrip.rawStrip = false;
    const Case cases[] = {
        {"unknown model", fixtures::rawTr2File(rawFile(fixtures::model::kUnknown)),
         result::kNotSupported},
        // The parser's own result is passed on unchanged.
        {"unparseable", fixtures::unparseableRawFile(), testing_support::result::kUnrecognized},
        {"no raw strip", fixtures::rawTr2File(noStrip), result::kCorrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeEngines::reset();
        RawObject raw(c.file);
        EXPECT_EQ(raw.result(), c.expected);
        EXPECT_EQ(raw.get(), nullptr);
        EXPECT_EQ(fakeEngines::liveObjects("JE2"), 0);
        // Compared with each other and not with a fixed number, since the cases fail at different
        // points, before or after an engine is loaded. Either way, loads and unloads must balance.
        EXPECT_EQ(loadCount("JE2"), unloadCount("JE2"));
    }
    // The engine object of a file without a raw strip was made and disposed of again.
    fakeEngines::reset();
    RawObject raw(noStrip);
    // No live objects would also be the outcome if none had ever been made. One recorded dispose
    // tells the two apart.
    EXPECT_EQ(calls("JE2", "dispose").size(), 1u);
}

TEST_F(RawObjectTest, AMissingEngineIsAMissingSubcomponent) {
    struct Case {
        const char *hidden;
        int loads;
    };
    // A bare module name hides the whole module, so nothing is loaded. A name with an export after
    // the colon hides that export alone: the module loads once, the lookup fails and it must be
    // unloaded again. The comma separates the entries, and the one that matters stands second, so
    // the list has to be read beyond its first entry.
    const Case cases[] = {{"dvEngJE2.tvl", 0},
                          {"dvEngJD1.tvl,dvEngJE2.tvl:DEImg_CreateJE2RawObject", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hidden);
        fakeEngines::reset();
        // The second case expects a load of the module that the first one hides, so this list has
        // to take the place of the previous one and not add to it.
        engines.hide(c.hidden);
        RawObject raw(rawFile(fixtures::model::kJE2));
        EXPECT_EQ(raw.result(), result::kMissingModule);
        EXPECT_EQ(raw.get(), nullptr);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(loadCount("JE2"), c.loads);
        EXPECT_EQ(unloadCount("JE2"), c.loads);
    }
}

TEST_F(RawObjectTest, AFailingEngineCreationFailsTheRawObject) {
    // The engine's own status 3 comes out as the library's allocation failure, and the engine that
    // had been loaded for the create is unloaded although no raw object results.
    fakeEngines::setCreateStatus(3);
    RawObject raw(rawFile(fixtures::model::kJD2));
    EXPECT_EQ(raw.result(), result::kAllocFailed);
    EXPECT_EQ(raw.get(), nullptr);
    EXPECT_EQ(unloadCount("JD2"), 1);
}

TEST_F(RawObjectTest, DisposeFreesTheObjectAndReportsTheEnginesFailure) {
    RawObject raw(rawFile(fixtures::model::kJE1));
    ASSERT_EQ(raw.result(), result::kOk);
    // Set after the create has succeeded, so that the dispose alone fails. The engine's 96 is
    // answered as an invalid parameter, yet the engine is unloaded all the same.
    fakeEngines::setDisposeStatus(96);
    EXPECT_EQ(raw.dispose(), result::kInvalidParameter);
    EXPECT_EQ(unloadCount("JE1"), 1);

    RawObject second(rawFile(fixtures::model::kJE1));
    ASSERT_EQ(second.result(), result::kOk);
    // Back to success, so that the failure of the second dispose can come only from the hidden
    // export.
    fakeEngines::setDisposeStatus(0);
    // Hidden after the create and still missed, which shows that the dispose entry is looked up
    // when it is needed and not along with the create entry.
    engines.hide("dvEngJE1.tvl:DEImg_DisposeJE1RawObject");
    EXPECT_EQ(second.dispose(), result::kMissingModule);
    // Nothing is reset between the two objects, so the counts add up: one unload from the first
    // and one from the second. The journal likewise holds two creates, and the second is the one
    // left over.
    EXPECT_EQ(unloadCount("JE1"), 2);
    // The engine never disposed of its object, so the test frees it (the
    // journal keeps the pointer only until the next reset).
    const auto created = calls("JE1", "create");
    ASSERT_EQ(created.size(), 2u);
    ::operator delete(const_cast<void *>(created[1].object));
}

TEST_F(RawObjectTest, ModelTable) {
    struct Row {
        uint32_t model;
        int32_t type, subtype;
    };
    const Row rows[] = {
        {0x01C30000, 1, 0}, {0x71473231, 1, 0}, {0x71473247, 2, 1}, {0x80000E01, 2, 1},
        {0x80000E31, 2, 2}, {0x0000B900, 3, 1}, {0x01A52000, 3, 1}, {0x71473253, 3, 1},
        {0x80000E42, 3, 2}, {0x80000E43, 3, 2}, {0x80000E54, 4, 0}, {0x80000E55, 4, 1},
        {0x80000E66, 5, 0}, {0x80000E67, 6, 0}, {0x80000E78, 7, 0}, {0x80000E79, 7, 0},
        {0x80000E56, 0, 0}, {0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.model);
        // Both start at -1, so the zeros expected for a model without an engine prove that they
        // are written on failure too. 0x80000E56 is such a model, right after the supported
        // 0x80000E55: a check by range would let it through.
        int32_t type = -1, subtype = -1;
        EXPECT_EQ(ModelToEngine(row.model, &type, &subtype),
                  row.type == 0 ? result::kNotSupported : result::kOk);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(subtype, row.subtype);
    }
}

TEST_F(RawObjectTest, PluralObjectsOfEveryModelHoldUnsetValuesAndLoadNoEngine) {
    // The models that the table test expects to be supported, without its two unsupported rows.
    const uint32_t models[] = {0x01C30000, 0x71473231, 0x71473247, 0x80000E01,
                               0x80000E31, 0x0000B900, 0x01A52000, 0x71473253,
                               0x80000E42, 0x80000E43, 0x80000E54, 0x80000E55,
                               0x80000E66, 0x80000E67, 0x80000E78, 0x80000E79};
    for (uint32_t model : models) {
        SCOPED_TRACE(model);
        RawObject raw = RawObject::plural(model);
        ASSERT_EQ(raw.result(), result::kOk);
        // With no engine object to pass these calls on to, they succeed without doing anything in
        // an engine, and even a null stream is accepted.
        EXPECT_EQ(KVDevelopUnFocusRAWObject(raw.get()), result::kOk);
        EXPECT_EQ(KVDevelopReplaceStreamOfRAW(raw.get(), nullptr), result::kOk);
        int32_t type = 0, subtype = 0;
        ASSERT_EQ(ModelToEngine(model, &type, &subtype), result::kOk);
        // The values are read back for types 4 and up only; for the older types the test goes no
        // further than making, using and disposing of the object.
        if (type >= 4) {
            for (int32_t item : {KVDEV_WB_MODE, KVDEV_EXPOSURE, KVDEV_LEVEL_A, KVDEV_COLOR_SPACE,
                                 KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP})
                for (uint32_t which : {KVDEV_SET_AT_CAPTURE, KVDEV_SET_EDIT, KVDEV_SET_REFLECTED})
                    EXPECT_EQ(valueOf(raw.get(), which, item), KVDEV_VALUE_UNSET);
        }
        EXPECT_EQ(raw.dispose(), result::kOk);
    }
    // Checked once after the loop, with no reset in between, so an engine entry made for any of
    // the models would show here.
    EXPECT_TRUE(fakeEngines::entries().empty());
    RawObject unknown = RawObject::plural(0x12345678);
    EXPECT_EQ(unknown.result(), result::kNotSupported);
    EXPECT_EQ(unknown.get(), nullptr);
}

TEST_F(RawObjectTest, PluralObjectsKeepTheDefaultCurves) {
    RawObject raw = RawObject::plural(fixtures::model::kJD2);
    // Room for three curves of 50 bytes, at 0, 50 and 100. The first five 16-bit words of each are
    // compared, that is ten bytes, and the rest is not looked at.
    uint8_t curves[150] = {};
    ASSERT_EQ(KVDevelopGetParamValue(raw.get(), KVDEV_SET_EDIT, KVDEV_TONE_CURVES, curves),
              result::kOk);
    for (int c = 0; c < 3; ++c) {
        const uint8_t *curve = curves + 50 * c;
        const uint16_t expected[5] = {2, 0, 0, 255, 255};
        for (int i = 0; i < 5; ++i) {
            uint16_t word;
            // Copied out, as a byte array gives no promise of alignment for 16-bit reads.
            std::memcpy(&word, curve + 2 * i, 2);
            EXPECT_EQ(word, expected[i]) << "curve " << c << " word " << i;
        }
    }
}

TEST_F(RawObjectTest, AParameterOnlyObjectUnloadsAnEngineItLoaded) {
    RawObject raw = RawObject::plural(fixtures::model::kJD1);
    // Coefficients the host gave: the query's run answers them (without any
    // it answers 0x05000060, a run having nothing to compute them from).
    uint8_t coefficients[512] = {0x03, 0x84, 0x04, 0x00, 0x04, 0x00, 0x03, 0x20};
    // The value parameter is an integer as wide as a pointer, so an item that is an array is
    // passed as its address. The same array then receives the answer of the query.
    ASSERT_EQ(
        KVDevelopSetParamValue(raw.get(), KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(coefficients)),
        result::kOk);
    EXPECT_EQ(KVDevelopGetParamValue(raw.get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, coefficients),
              result::kOk);
    // A plural object starts without an engine; by now one has been loaded for the coefficients,
    // and the raw object has to let go of it when it is disposed of.
    EXPECT_EQ(loadCount("JD1"), 1);
    EXPECT_TRUE(calls().empty()); // no engine object: the develop is not called
    EXPECT_EQ(raw.dispose(), result::kOk);
    EXPECT_EQ(unloadCount("JD1"), 1);
}

TEST_F(RawObjectTest, NullArgumentsAnswerEachExportsOwnStatus) {
    // A pointer that is not null and must never be followed. The failing create has to overwrite
    // it with null, which the last check of the test looks for.
    DevRawObject *out = reinterpret_cast<DevRawObject *>(1);
    int32_t word = 0;
    intptr_t value = 0;
    struct Case {
        const char *name;
        kvlResult got, expected;
    };
    // The calls run while the array is being filled, before any answer is checked. The answers
    // differ on purpose: most exports call a null object an invalid handle, some an invalid
    // pointer, and the write into raw an invalid parameter, so one shared check could not serve
    // them all.
    const Case cases[] = {
        {"create", KVDevelopCreateRAWObject(nullptr, &out), result::kInvalidPointer},
        {"dispose", KVDevelopDisposeRAWObject(nullptr), result::kInvalidHandle},
        {"unfocus", KVDevelopUnFocusRAWObject(nullptr), result::kInvalidHandle},
        {"replace", KVDevelopReplaceStreamOfRAW(nullptr, nullptr), result::kInvalidHandle},
        {"write into raw", KVDevelopWriteDevParamToRawEx(nullptr, nullptr),
         result::kInvalidParameter},
        {"item support", KVDevelopIsSupportParamItem(nullptr, KVDEV_WB_MODE, &word),
         result::kInvalidHandle},
        {"item head", KVDevelopGetSupportParamItemHead(nullptr, &word), result::kInvalidHandle},
        {"item next", KVDevelopGetSupportParamItemNext(nullptr, &word), result::kInvalidHandle},
        {"value support", KVDevelopIsSupportParamValue(nullptr, KVDEV_WB_MODE, 0, &word),
         result::kInvalidHandle},
        {"value head", KVDevelopGetSupportParamValueHead(nullptr, KVDEV_WB_MODE, &value),
         result::kInvalidHandle},
        {"value next", KVDevelopGetSupportParamValueNext(nullptr, KVDEV_WB_MODE, &value),
         result::kInvalidHandle},
        {"get", KVDevelopGetParamValue(nullptr, 0, KVDEV_WB_MODE, &word), result::kInvalidHandle},
        {"set", KVDevelopSetParamValue(nullptr, KVDEV_WB_MODE, 0), result::kInvalidHandle},
        {"reflect", KVDevelopReflectParamValues(nullptr, 0), result::kInvalidPointer},
        {"to at capture", KVDevelopSetAllParamValueToAtCapture(nullptr), result::kInvalidPointer},
        {"compare", KVDevelopCompareParamValues(nullptr, 0, 1), result::kInvalidPointer},
        {"copy click", KVDevelopCopyClickWBCoefs(nullptr, nullptr), result::kInvalidHandle},
        {"model table", ModelToEngine(fixtures::model::kJD1, nullptr, nullptr),
         result::kInvalidPointer},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_EQ(out, nullptr);
}

TEST_F(RawObjectTest, RetiredExportsAnswerNotSupportedWithoutReadingArguments) {
    // Zeros stand for every argument, pointers included, so an export that followed one would most
    // likely crash the test instead of answering.
    const kvlResult answers[] = {
        KVDevelopGetRAWDevelopParameterInfo(0, 0, 0, 0, 0, 0),
        KVDevelopGetRAWDevelopFaculties(0, 0, 0),
        KVDevelopReadDevParamFromRAW(0, 0),
        KVDevelopReadAtCapDevParamFromRAW(0, 0),
        KVDevelopWriteDevParamToRAW(0, 0),
        KVDevelopGetThinImageSizeOfRAW_ByModelName(0, 0, 0),
        KVDevelopGetExtractJpegSize_ByModelName(0, 0, 0),
        KVDevelopFullViewM4X2(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        KVDevelopFullView(0, 0, 0, 0, 0, 0, 0),
        KVDevelopConvertToTVIFJPEG(0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        KVDevelopConvertToDCFeX3(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    };
    for (kvlResult answer : answers) EXPECT_EQ(answer, result::kNotSupported);
}

TEST_F(RawObjectTest, StartUpRoutineAnswersOne) {
    // The second argument is 1 in one call and 0 in the other, and the answer does not depend on
    // it.
    EXPECT_EQ(DevDllMain(nullptr, 1, nullptr), 1);
    EXPECT_EQ(DevDllMain(nullptr, 0, nullptr), 1);
}

} // namespace
} // namespace develop_test
