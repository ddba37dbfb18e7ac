// Parameter-value files and parameter streams: what a raw object saves reads
// back into another of its model; files of another model, engine or
// generation, and damaged files, are refused and change nothing.
#include "base/rawObject.h"
#include "base/whiteBalance.h"
#include "developTestSupport.h"
#include "styleFixtures.h"

#include <cstring>

namespace develop_test {
namespace {

using kv::develop::DevParamSet;
using testing_support::HostStream;

Bytes writeFile(DevRawObject *raw, int32_t item, kvlResult expected = result::kOk) {
    HostStream out;
    EXPECT_EQ(KVDevelopWriteParamValueFile(raw, item, out.stream()), expected);
    EXPECT_FALSE(out.isOpen());
    return out.data();
}

kvlResult readFile(DevRawObject *raw, int32_t item, const Bytes &file) {
    HostStream in(file);
    const kvlResult r = KVDevelopReadParamValueFile(in.stream(), item, raw);
    EXPECT_FALSE(in.isOpen());
    return r;
}

// Equal sets; the first differing byte is named.
::testing::AssertionResult sameSet(const DevParamSet &a, const DevParamSet &b) {
    const auto *x = reinterpret_cast<const uint8_t *>(&a),
               *y = reinterpret_cast<const uint8_t *>(&b);
    for (size_t i = 0; i < sizeof a; ++i)
        if (x[i] != y[i])
            return ::testing::AssertionFailure() << "sets differ at byte 0x" << std::hex << i;
    return ::testing::AssertionSuccess();
}

uint32_t wordAt(const Bytes &file, size_t at) {
    return uint32_t(file.at(at)) << 24 | uint32_t(file.at(at + 1)) << 16 |
           uint32_t(file.at(at + 2)) << 8 | file.at(at + 3);
}
void putWord(Bytes &file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file.at(at + i) = uint8_t(v >> (24 - 8 * i));
}

// Raw objects of each generation with a parameter-value form.
struct Generation {
    const char *name;
    uint32_t model;
    bool trw;
    size_t wholeSetBytes;
};
constexpr Generation kGenerations[] = {
    {"JA1", fixtures::model::kJA1[1], true, 516},   {"JB1", fixtures::model::kJB1[0], true, 516},
    {"JC1", fixtures::model::kJC1[2], true, 516},   {"JC2", fixtures::model::kJC2[0], true, 516},
    {"JD1", fixtures::model::kJD1, false, 516},     {"JD2", fixtures::model::kJD2, false, 516},
    {"JE1", fixtures::model::kJE1, false, 516},     {"JE2", fixtures::model::kJE2, false, 516},
    {"JF1", fixtures::model::kJF1[1], false, 8440},
};

RawObject rawOf(uint32_t model, bool trw = false) {
    fixtures::RawFileOptions options = rawFile(model);
    return trw ? RawObject(fixtures::rawTrwFile(options)) : RawObject(options);
}
RawObject rawOf(const Generation &g) { return rawOf(g.model, g.trw); }

// Values of the reflected set that differ from any file's.
void editReflected(DevParamSet &set) {
    set.wbMode = 1;
    set.exposure = 7;
    set.levelB = 5;
    set.curvePoints[3] = -20;
    set.toneCurves[1].count = 3;
    set.toneCurves[1].points[2].y = 0xBEEF;
    set.lookSet = 131;
    set.userLookSets.count = 1;
    set.userLookSets.entries[0].id = 65;
    std::memcpy(set.userLookSets.entries[0].caption, "Mine", 5);
    set.selectedLookSetItem[100] = 0x42;
    set.externalLookSetRecord[1459] = 0x24;
}

class ParamFileTest : public ::testing::Test {
protected:
    FakeEngineScope engines;
};

TEST_F(ParamFileTest, WholeSetsReadBackIntoAnotherObjectOfTheModel) {
    for (const Generation &g : kGenerations) {
        SCOPED_TRACE(g.name);
        RawObject source = rawOf(g);
        ASSERT_EQ(source.result(), result::kOk);
        DevRawObject *s = source.get();
        editReflected(s->reflected);
        const DevParamSet reflected = s->reflected;
        const Bytes file = writeFile(s, KVDEV_PARAM_SET);
        ASSERT_EQ(file.size(), g.wholeSetBytes);
        EXPECT_EQ(wordAt(file, 0), 0u);
        EXPECT_EQ(wordAt(file, 4), g.wholeSetBytes - 4);
        EXPECT_TRUE(sameSet(s->reflected, reflected)); // saving changes nothing

        RawObject target = rawOf(g);
        DevRawObject *t = target.get();
        const DevParamSet keptEdit = t->edit;
        ASSERT_EQ(readFile(t, KVDEV_PARAM_SET, file), result::kOk);
        DevParamSet expected = reflected;
        expected.reserved = int32_t(g.wholeSetBytes - 4);
        expected.clickPoint = KVDEV_VALUE_LIST_END;
        expected.clickWb = s->edit.clickWb;
        expected.clickWb.valid = 0;
        auto *tail = reinterpret_cast<uint8_t *>(&expected) + offsetof(DevParamSet, lookSet);
        if (g.model == fixtures::model::kJF1[1]) {
            // The object's own user LookSets and levels stay.
            expected.userLookSets = keptEdit.userLookSets;
            std::memcpy(expected.lookSetLevels, keptEdit.lookSetLevels,
                        sizeof expected.lookSetLevels);
        } else {
            // Only JF1 files carry the LookSet fields.
            std::memset(tail, 0, sizeof expected - offsetof(DevParamSet, lookSet));
        }
        EXPECT_TRUE(sameSet(t->edit, expected));
        EXPECT_EQ(+t->edit.exposure, 7);
        EXPECT_EQ(+t->edit.toneCurves[1].points[2].y, 0xBEEF);
    }
}

TEST_F(ParamFileTest, FilesOfAnotherObjectOrDamagedOnesChangeNothing) {
    RawObject jd2 = rawOf(fixtures::model::kJD2);
    const Bytes file = writeFile(jd2.get(), KVDEV_PARAM_SET);
    ASSERT_EQ(file.size(), 516u);
    RawObject jd1 = rawOf(fixtures::model::kJD1);
    RawObject other = rawOf(fixtures::model::kJD2);

    Bytes otherSubtype = file; // the model of the object, another engine subtype
    putWord(otherSubtype, 12, 0);
    Bytes firstWord = file;
    putWord(firstWord, 0, 1);
    Bytes longCurve = file;
    putWord(longCurve, 4 * 47, 13); // tone curve 0's point count
    const Bytes cut(file.begin(), file.begin() + 300);

    struct Case {
        const char *name;
        DevRawObject *raw;
        Bytes file;
        kvlResult result;
    } cases[] = {
        {"another model", jd1.get(), file, result::kMismatch},
        {"another subtype", other.get(), otherSubtype, result::kMismatch},
        {"first word not 0", other.get(), firstWord, result::kMismatch},
        {"a curve of 13 points", other.get(), longCurve, result::kMismatch},
        {"cut short", other.get(), cut, KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0xA7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DevParamSet before = c.raw->edit;
        EXPECT_EQ(readFile(c.raw, KVDEV_PARAM_SET, c.file), c.result);
        EXPECT_TRUE(sameSet(c.raw->edit, before));
    }
}

// A JF1 set saved with a user style comes back as the as-shot LookSet under
// that style's caption; the file's list is walked for at most 10 entries,
// whatever its count says.
TEST_F(ParamFileTest, AUserStyleOfTheFileBecomesTheAsShotEntry) {
    RawObject source = rawOf(fixtures::model::kJF1[1]);
    DevParamSet &set = source.get()->reflected;
    editReflected(set);
    set.lookSet = 66;
    set.userLookSets.entries[9].id = 66;
    std::memcpy(set.userLookSets.entries[9].caption, "Tenth", 6);
    set.userLookSets.count = 0xFFFFFFFF;
    const Bytes file = writeFile(source.get(), KVDEV_PARAM_SET);

    RawObject target = rawOf(fixtures::model::kJF1[1]);
    ASSERT_EQ(readFile(target.get(), KVDEV_PARAM_SET, file), result::kOk);
    const DevParamSet &e = target.get()->edit;
    EXPECT_EQ(+e.lookSet, KVDEV_WB_AS_SHOT);
    ASSERT_EQ(+e.userLookSets.count, 1u);
    EXPECT_EQ(+e.userLookSets.entries[0].id, uint32_t(KVDEV_WB_AS_SHOT));
    EXPECT_STREQ(e.userLookSets.entries[0].caption, "Tenth");
}

TEST_F(ParamFileTest, KeptWhiteBalanceComesBackAsShot) {
    RawObject source = rawOf(fixtures::model::kJD2);
    DevRawObject *s = source.get();
    s->reflected.wbMode = 6;
    const DevParamSet reflected = s->reflected;
    fakeEngines::setWbCoefficients({{900, 1000, 1100, 1200}});
    const Bytes file = writeFile(s, KVDEV_PARAM_SET);
    EXPECT_EQ(lastDevelop("JD2").mode, 7); // the white-balance run
    EXPECT_TRUE(sameSet(s->reflected, reflected));
    EXPECT_EQ(wordAt(file, 4 * 122), 1u); // the click block's valid flag
    EXPECT_EQ(wordAt(file, 4 * 123), 900u);

    RawObject target = rawOf(fixtures::model::kJD2);
    ASSERT_EQ(readFile(target.get(), KVDEV_PARAM_SET, file), result::kOk);
    const DevParamSet &e = target.get()->edit;
    EXPECT_EQ(+e.wbMode, KVDEV_WB_AS_SHOT);
    EXPECT_EQ(+e.asShotSubstitute, 6);
    EXPECT_EQ(+e.clickWb.valid, 1);
    EXPECT_EQ(+e.clickWb.coefficients[3], 1200);
}

// The mark of a set saved "as shot" or in the click mode with a click's or a
// given block (bit 16 of the substitute word, over the mode the develop
// sent) is worked out at every save: read back, the set is a click's "as
// shot" sent with the mode it was saved with, and saves marked again; set to
// another WB mode, or holding the engine's own block, it saves that mode
// without the mark. A set read with the word -1 and no mark (a click's "as
// shot" in files without the mark, the capture's white balance developed as
// a click) holds the engine's block, sent in the click mode, and saves the
// word as it stands; one read from the click mode with the mark holds a
// host's.
TEST_F(ParamFileTest, TheAsShotMarkIsWorkedOutAtEverySave) {
    const auto sentWbMode = [] {
        int32_t mode;
        std::memcpy(&mode, &lastDevelop("JD2").params[6 + 28], sizeof mode);
        return mode;
    };
    RawObject source = rawOf(fixtures::model::kJD2);
    DevParamSet &saved = source.get()->reflected;
    saved.wbMode = KVDEV_WB_AS_SHOT;
    saved.asShotSubstitute = 5;
    saved.clickWb = ClickWbBlock{1, {900, 1000, 1100, 1200}};
    saved.wbOrigin = kv::develop::WbOrigin::Host;
    const Bytes marked = writeFile(source.get(), KVDEV_PARAM_SET);
    EXPECT_EQ(wordAt(marked, 24), 0x00010005u);

    RawObject target = rawOf(fixtures::model::kJD2);
    DevRawObject *t = target.get();
    ASSERT_EQ(readFile(t, KVDEV_PARAM_SET, marked), result::kOk);
    EXPECT_EQ(+t->edit.asShotSubstitute, 0x00010005);
    EXPECT_EQ(t->edit.wbOrigin, kv::develop::WbOrigin::Host);
    EXPECT_EQ(+t->edit.clickWb.valid, 1);
    ASSERT_EQ(KVDevelopReflectParamValues(t, KVDEV_REFLECT_EDIT_TO_REFLECTED), result::kOk);
    EXPECT_EQ(wordAt(writeFile(t, KVDEV_PARAM_SET), 24), 0x00010005u);
    EXPECT_EQ(sentWbMode(), 5); // the save's white-balance run
    t->reflected.wbOrigin = kv::develop::WbOrigin::Engine;
    EXPECT_EQ(wordAt(writeFile(t, KVDEV_PARAM_SET), 24), 5u);
    t->reflected.wbMode = 3;
    EXPECT_EQ(wordAt(writeFile(t, KVDEV_PARAM_SET), 24), 5u);

    Bytes minusOne = marked;
    putWord(minusOne, 24, 0xFFFFFFFFu);
    ASSERT_EQ(readFile(t, KVDEV_PARAM_SET, minusOne), result::kOk);
    EXPECT_EQ(t->edit.wbOrigin, kv::develop::WbOrigin::Engine);
    EXPECT_EQ(+t->edit.clickWb.valid, 1);
    ASSERT_EQ(KVDevelopReflectParamValues(t, KVDEV_REFLECT_EDIT_TO_REFLECTED), result::kOk);
    EXPECT_EQ(wordAt(writeFile(t, KVDEV_PARAM_SET), 24), 0xFFFFFFFFu);
    EXPECT_EQ(sentWbMode(), 0xFFFF);

    t->reflected.wbMode = KVDEV_WB_CLICK;
    t->reflected.wbOrigin = kv::develop::WbOrigin::Host;
    const Bytes clickMarked = writeFile(t, KVDEV_PARAM_SET);
    EXPECT_EQ(wordAt(clickMarked, 24), 0x00010000u);
    ASSERT_EQ(readFile(t, KVDEV_PARAM_SET, clickMarked), result::kOk);
    EXPECT_EQ(t->edit.wbOrigin, kv::develop::WbOrigin::Host);
    EXPECT_EQ(+t->edit.asShotSubstitute, -1);
}

// A whole-set file whose coefficients no engine takes as they stand (a
// negative one, one beyond 16 bits) reads back without valid coefficients,
// as one of zeros does, and neither setting "as shot" nor copying them to
// another object makes them valid: the engine would develop other gains
// with them, a wrong picture with status 0.
TEST_F(ParamFileTest, SavedCoefficientsNoEngineTakesAreNotValid) {
    RawObject source = rawOf(fixtures::model::kJD2);
    source.get()->reflected.wbMode = KVDEV_WB_CLICK;
    fakeEngines::setWbCoefficients({{900, 1000, 1100, 1200}});
    const Bytes file = writeFile(source.get(), KVDEV_PARAM_SET);
    ASSERT_EQ(wordAt(file, 4 * 122), 1u); // the click block's valid flag
    for (const uint32_t red : {900u, 0xFFFFFFFFu, 0x10000u}) {
        SCOPED_TRACE(red);
        Bytes changed = file;
        putWord(changed, 4 * 123, red);
        RawObject target = rawOf(fixtures::model::kJD2);
        ASSERT_EQ(readFile(target.get(), KVDEV_PARAM_SET, changed), result::kOk);
        EXPECT_EQ(+target.get()->edit.clickWb.valid, red == 900 ? 1 : 0);
        setValue(target.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        EXPECT_EQ(+target.get()->edit.clickWb.valid, red == 900 ? 1 : 0);
        RawObject other = rawOf(fixtures::model::kJD2);
        EXPECT_EQ(KVDevelopCopyClickWBCoefs(target.get(), other.get()),
                  red == 900 ? result::kOk : result::kInvalidParameter);
    }
}

TEST_F(ParamFileTest, CurvesInTheFormOfTheEngine) {
    RawObject jb1 = rawOf(fixtures::model::kJB1[0], true);
    for (int i = 0; i < 24; ++i) jb1.get()->reflected.curvePoints[i] = int16_t(i * 100 - 50);
    const Bytes points = writeFile(jb1.get(), KVDEV_CURVE_POINTS);
    ASSERT_EQ(points.size(), 100u);
    EXPECT_EQ(wordAt(points, 0), 1u);
    EXPECT_EQ(wordAt(points, 4), 0xFFCEu); // -50, zero-extended
    RawObject jb1b = rawOf(fixtures::model::kJB1[0], true);
    ASSERT_EQ(readFile(jb1b.get(), KVDEV_CURVES_ALT, points), result::kOk);
    EXPECT_EQ(0, std::memcmp(jb1b.get()->edit.curvePoints, jb1.get()->reflected.curvePoints, 48));

    RawObject jd = rawOf(fixtures::model::kJD1);
    jd.get()->reflected.toneCurves[2].count = 4;
    jd.get()->reflected.toneCurves[2].points[3].x = 0x1234;
    const Bytes curves = writeFile(jd.get(), KVDEV_TONE_CURVES);
    ASSERT_EQ(curves.size(), 154u);
    EXPECT_EQ(wordAt(curves, 0), 2u);
    RawObject jdb = rawOf(fixtures::model::kJD1);
    ASSERT_EQ(readFile(jdb.get(), KVDEV_CURVE_POINTS, curves), result::kOk);
    EXPECT_EQ(+jdb.get()->edit.toneCurves[2].points[3].x, 0x1234);

    // Another generation's tag, a curve beyond 12 points, an engine without a form.
    EXPECT_EQ(readFile(jb1b.get(), KVDEV_CURVE_POINTS, curves), result::kMismatch);
    EXPECT_EQ(readFile(jdb.get(), KVDEV_TONE_CURVES, points), result::kMismatch);
    Bytes longCurve = curves;
    longCurve[4 + 50 + 1] = 13;
    const DevParamSet before = jdb.get()->edit;
    EXPECT_EQ(readFile(jdb.get(), KVDEV_TONE_CURVES, longCurve), result::kMismatch);
    EXPECT_TRUE(sameSet(jdb.get()->edit, before));
    RawObject je = rawOf(fixtures::model::kJE2);
    writeFile(je.get(), KVDEV_TONE_CURVES, result::kNotSupported);
    EXPECT_EQ(readFile(je.get(), KVDEV_TONE_CURVES, curves), result::kNotSupported);
}

TEST_F(ParamFileTest, CoefficientFilesCarryTheirGeneration) {
    RawObject jf = rawOf(fixtures::model::kJF1[1]);
    fakeEngines::setWbCoefficients({{0x101, 0x202, 0x303, 0x404}});
    const Bytes file = writeFile(jf.get(), KVDEV_WB_COEFS);
    ASSERT_EQ(file.size(), 516u);
    EXPECT_EQ(wordAt(file, 0), 4u);
    EXPECT_EQ(wordAt(file, 4), 0x01010202u);
    RawObject jfb = rawOf(fixtures::model::kJF1[1]);
    ASSERT_EQ(readFile(jfb.get(), KVDEV_WB_COEFS, file), result::kOk);
    EXPECT_EQ(+jfb.get()->edit.clickWb.coefficients[3], 0x404);
    EXPECT_EQ(+jfb.get()->edit.clickWb.valid, 1);

    RawObject jfa = rawOf(fixtures::model::kJF1[0]);
    EXPECT_EQ(readFile(jfa.get(), KVDEV_WB_COEFS, file), result::kNotSupported);
    RawObject jd2 = rawOf(fixtures::model::kJD2);
    EXPECT_EQ(readFile(jd2.get(), KVDEV_WB_COEFS, file), result::kMismatch);
}

TEST_F(ParamFileTest, ArgumentsAndStreams) {
    RawObject raw = rawOf(fixtures::model::kJD2);
    HostStream stream;
    EXPECT_EQ(KVDevelopReadParamValueFile(nullptr, KVDEV_PARAM_SET, raw.get()),
              result::kInvalidParameter);
    EXPECT_EQ(KVDevelopWriteParamValueFile(nullptr, KVDEV_PARAM_SET, stream.stream()),
              result::kInvalidParameter);
    EXPECT_EQ(KVDevelopCopyStrmPrmToRawObj(stream.stream(), nullptr), result::kInvalidParameter);
    writeFile(raw.get(), KVDEV_LOOKSET, result::kNotSupported);
    writeFile(raw.get(), KVDEV_EXPOSURE, result::kNotSupported);
    EXPECT_EQ(readFile(raw.get(), KVDEV_EXPOSURE, Bytes(8, 0)), result::kNotSupported);
    stream.drop(testing_support::Call::Close);
    EXPECT_EQ(KVDevelopWriteParamValueFile(raw.get(), KVDEV_PARAM_SET, stream.stream()),
              result::kInvalidPointer);
    HostStream failing;
    failing.failCall(testing_support::Call::Open, 1, 77);
    EXPECT_EQ(KVDevelopReadParamValueFile(failing.stream(), KVDEV_PARAM_SET, raw.get()),
              KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, STREAM_OPEN_ERROR));
}

TEST_F(ParamFileTest, ParameterStreamsCarryTheWholeSet) {
    RawObject source = rawOf(fixtures::model::kJF1[0]);
    editReflected(source.get()->reflected);
    HostStream stream;
    ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(source.get(), stream.stream()), result::kOk);
    ASSERT_EQ(stream.data().size(), kv::develop::kSavedSetBytes);
    EXPECT_FALSE(stream.isOpen());

    RawObject target = rawOf(fixtures::model::kJF1[0]);
    ASSERT_EQ(KVDevelopCopyStrmPrmToRawObj(stream.stream(), target.get()), result::kOk);
    EXPECT_EQ(+target.get()->edit.exposure, 7);
    EXPECT_EQ(+target.get()->edit.selectedLookSetItem[100], 0x42);

    HostStream cut(Bytes(stream.data().begin(), stream.data().begin() + 100));
    const DevParamSet before = target.get()->edit;
    EXPECT_EQ(KVDevelopCopyStrmPrmToRawObj(cut.stream(), target.get()),
              KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0xA7));
    EXPECT_TRUE(sameSet(target.get()->edit, before));
    RawObject other = rawOf(fixtures::model::kJF1[1]);
    EXPECT_EQ(KVDevelopCopyStrmPrmToRawObj(stream.stream(), other.get()), result::kMismatch);
}

TEST_F(ParamFileTest, LookSetFilesBecomeTheAsShotStyle) {
    const fixtures::PelkoTable table = fixtures::pelkoPattern(9);
    const Bytes file = fixtures::lookSetFile(
        fixtures::lookSetStyle(fixtures::model::kJF1[1], "Studio", 132, table));
    RawObject raw = rawOf(fixtures::model::kJF1[1]);
    DevRawObject *r = raw.get();
    ASSERT_EQ(readFile(r, KVDEV_LOOKSET, file), result::kOk);
    const DevParamSet &e = r->edit;
    EXPECT_EQ(+e.lookSet, KVDEV_WB_AS_SHOT);
    EXPECT_EQ(+e.selectedLookSet, 132);
    ASSERT_EQ(+e.userLookSets.count, 1u);
    EXPECT_EQ(+e.userLookSets.entries[0].id, uint32_t(KVDEV_WB_AS_SHOT));
    EXPECT_STREQ(e.userLookSets.entries[0].caption, "Studio");
    const Bytes engineForm = fixtures::pelkoEngineForm(table);
    EXPECT_EQ(0, std::memcmp(e.selectedLookSetItem, engineForm.data(), engineForm.size()));
    // The Marvo block's words (0x0100 + i) with their bytes turned around.
    EXPECT_EQ(+e.externalLookSetRecord[0], 0x01);
    EXPECT_EQ(+e.externalLookSetRecord[1], 0x00);
    EXPECT_EQ(+e.externalLookSetRecord[3], 0x01);

    // A develop sends the style's table and, as shot, the camera record.
    r->edit.colorSpace = 2;
    const auto call = whiteBalanceRun(r);
    ASSERT_TRUE(call.externalLookSet.has_value());
    EXPECT_EQ((*call.externalLookSet)[0], 0x00);
    EXPECT_EQ((*call.externalLookSet)[1], 0x01);
    EXPECT_EQ((*call.externalLookSet)[3], 0x01);
    ASSERT_TRUE(call.lookTable.has_value());
    EXPECT_EQ((*call.lookTable)[5], int32_t(table.grid2[5] >> 20 & 0x3FF));
    EXPECT_EQ((*call.lookTable)[729 + 5], int32_t(table.grid2[5] & 0x3FF));

    // A second file replaces the as-shot entry's caption.
    const Bytes second = fixtures::lookSetFile(
        fixtures::lookSetStyle(fixtures::model::kJF1[1], "Night", 129, table));
    ASSERT_EQ(readFile(r, KVDEV_LOOKSET, second), result::kOk);
    EXPECT_EQ(+e.userLookSets.count, 1u);
    EXPECT_STREQ(e.userLookSets.entries[0].caption, "Night");

    // Another model's file, a damaged file and another engine change nothing.
    Bytes damaged = file;
    damaged[5] = 'X';
    for (const Bytes &refused :
         {fixtures::lookSetFile(fixtures::lookSetStyle(fixtures::model::kJF1[0], "A", 129, table)),
          damaged, Bytes(file.begin(), file.begin() + 11)}) {
        const DevParamSet before = r->edit;
        EXPECT_EQ(readFile(r, KVDEV_LOOKSET, refused), result::kMismatch);
        EXPECT_TRUE(sameSet(r->edit, before));
    }
    RawObject jd = rawOf(fixtures::model::kJD2);
    EXPECT_EQ(readFile(jd.get(), KVDEV_LOOKSET, file), result::kNotSupported);
}

// A parameter-only object leaves its click point unset and takes none (it
// has no image to click on): in WB mode -1 it holds no click to run, and
// its set saves as it did, the reflected set unchanged.
TEST_F(ParamFileTest, AParameterOnlyObjectInTheClickModeSaves) {
    using namespace fixtures::model;
    for (const uint32_t model : {kJA1[0], kJB1[1], kJC1[0], kJC2[0], kJD1, kJD2, kJE2, kJF1[1]}) {
        SCOPED_TRACE(model);
        RawObject raw = RawObject::plural(model);
        DevRawObject *r = raw.get();
        ASSERT_EQ(KVDevelopSetParamValue(r, KVDEV_WB_MODE, KVDEV_WB_CLICK), result::kOk);
        ASSERT_EQ(KVDevelopReflectParamValues(r, KVDEV_REFLECT_EDIT_TO_REFLECTED), result::kOk);
        const DevParamSet reflected = r->reflected;
        HostStream stream;
        EXPECT_EQ(KVDevelopCopyRawObjPrmToStrm(r, stream.stream()), result::kOk);
        EXPECT_EQ(stream.data().size(), kv::develop::kSavedSetBytes);
        EXPECT_TRUE(sameSet(r->reflected, reflected));
    }
}

} // namespace
} // namespace develop_test
