// The sweep's rows of the develop library's exports.
#include "engineFiles.h"
#include "exportSweep.h"
#include "exportSweepFiles.h"

#include <array>

namespace export_sweep {
namespace develop_rows {
namespace {

// The result the rows of the retired exports expect at the end of curveAndVersionRows().
const kvlResult kNotSupported = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, NOT_SUPPORTED);

// A raw object made before the call with its edit set given another
// exposure (and reflected when asked), read as `after` says.
DevRawObject *editedRawObject(Call &c, const Bytes &file, After after, bool reflected) {
    // The edit runs on the finished object during the row's setup, before the call under test. The
    // flag is captured by value, so the callback does not depend on this function's arguments.
    return c.rawObject(file, after, [reflected](DevRawObject *raw) {
        EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_EXPOSURE, 5), 0u);
        // Without the reflection only the edit set holds the exposure of 5, so the edit and
        // reflected sets differ. The rows that compare or reflect the sets rely on that
        // difference.
        if (reflected) {
            EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        }
    });
}

// What `write` writes of a JE2 object whose sets are given another
// exposure, with nothing failing.
Bytes otherExposureWritten(kvlResult (*write)(DevRawObject *raw, kvlStream *out)) {
    // The streams and the object are made here directly, without a Call. The source stays alive
    // until the function returns, and the object is disposed before that.
    ByteStream source(je2Tr2(), 0);
    DevRawObject *raw = nullptr;
    // The checks here and below are EXPECT and not ASSERT, because a fatal assertion cannot be
    // used in a function that returns a value.
    EXPECT_EQ(KVDevelopCreateRAWObject(source.stream(), &raw), 0u);
    EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_EXPOSURE, 5), 0u);
    EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    ByteStream out(kOutputCapacity);
    EXPECT_EQ(write(raw, out.stream()), 0u);
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
    return out.bytes();
}

// The whole-set file and the saved set of that object.
const Bytes &otherExposureSetFile() {
    // Made once, at first use, and then shared. The rows ask for it while they set up, so making
    // it is not part of the call they measure, and the reference stays valid for later rows.
    static const Bytes file = otherExposureWritten([](DevRawObject *raw, kvlStream *out) {
        return KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, out);
    });
    return file;
}
const Bytes &otherExposureSavedSet() {
    // Takes the same route as the file above but through the stream copy, so both hold an exposure
    // of 5 and differ only in the export that wrote them.
    static const Bytes saved = otherExposureWritten(
        [](DevRawObject *raw, kvlStream *out) { return KVDevelopCopyRawObjPrmToStrm(raw, out); });
    return saved;
}

// White-balance coefficients as the setter takes them (big-endian words).
const std::array<uint8_t, 8> kCoefficients = {0x04, 0x00, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00};

// A click point (x in the high 16 bits, y in the low) whose window lies
// inside every raw file of the sweep.
constexpr intptr_t kClickPoint = intptr_t(8 << 16 | 8);

// Puts only the edit set into the click mode. Rows pass this as the object's preparation, so that
// setting a click point afterwards makes the engine run.
void clickMode(DevRawObject *raw) {
    EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK), 0u);
}

// The click point stored "as shot", then the click mode, reflected: a click
// the next develop runs.
void clickPointBeforeClickMode(DevRawObject *raw) {
    // The mode has to be "as shot" while the point is stored. In the click mode, storing the point
    // would run the engine at once, during setup, and leave no pending click for the develop under
    // test.
    EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT), 0u);
    EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_CLICK_WB_POINT, kClickPoint), 0u);
    clickMode(raw);
    // Reflected last, so that the reflected set gets both the point and the mode.
    EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
}

// Builds the rows for making, changing and disposing raw objects. A row gives the export, the
// fixture, the allocation floor and a setup function that returns the call itself; optional
// members after it name failures with their own result, the expected result and the thread count.
std::vector<Row> objectRows() {
    using fixtures::model::kJE2;
    std::vector<Row> rows;
    struct Made {
        const char *fixture;
        // A function, not the bytes, so a fixture is asked for only when its row is set up.
        const Bytes &(*file)();
        uint64_t floor;
        int32_t scale; // a quarter of JB1's 2048 x 1024 image
    };
    for (const Made &m : {Made{"JE2 TR2 with stored parameters", je2Tr2WithStoredParameters, 60, 0},
                          Made{"JB1 TR2", jb1Tr2, 85, 1024}, Made{"JC2 TRW", jc2Trw, 19, 0}}) {
        // The entry is captured by value: the loop's list is gone by the time a row is run.
        rows.push_back({"KVDevelopCreateRAWObject",
                        m.fixture,
                        m.floor,
                        [m](Call &c) -> Invoke {
                            // The outer function prepares and the inner one is the call under
                            // test, so streams and holders made here stay out of the measured
                            // part. The inner one copies the pointers, since this function's
                            // locals end when it returns.
                            kvlStream *f = c.source(m.file());
                            // The scale goes to the holder of the made object and not to the
                            // export. With 4096 as full size, 1024 stands for a quarter, so JB1's
                            // 2048 x 1024 becomes 512 x 256.
                            DevRawObject **raw = c.madeRawObject(m.scale);
                            return [=] { return KVDevelopCreateRAWObject(f, raw); };
                        },
                        {kModuleNotLoaded, kEngineObjectNotMade}});
    }
    // Up to the engine, which cannot be loaded.
    rows.push_back({"KVDevelopCreateRAWObject",
                    "JE2 TR2, its engine hidden",
                    23,
                    [](Call &c) -> Invoke {
                        // The variable belongs to the whole process, so its removal is registered
                        // straight after it is set. Left in place, it would keep the JE2 engine
                        // hidden from the rows that follow.
                        setenv("KV_HIDE_MODULES", "dvEngJE2.tvl", 1);
                        c.releaseAfter([] { unsetenv("KV_HIDE_MODULES"); });
                        kvlStream *f = c.source(je2Tr2WithStoredParameters());
                        DevRawObject **raw = c.madeRawObject();
                        return [=] { return KVDevelopCreateRAWObject(f, raw); };
                    },
                    {kEngineObjectNotMade},
                    kModuleNotLoaded});
    // Needs no source stream, because the object is made from a model id alone.
    rows.push_back({"KVDevelopCreatePluralRAWObject", "JE2 model", 1, [](Call &c) -> Invoke {
                        DevRawObject **raw = c.madeRawObject(-1);
                        return [=] { return KVDevelopCreatePluralRAWObject(kJE2, raw); };
                    }});
    rows.push_back({"KVDevelopDisposeRAWObject", "JE2 TR2", kMakesNone, [](Call &c) -> Invoke {
                        // Made directly with the export, not through c.rawObject(), because ending
                        // the object is the very call this row measures.
                        DevRawObject *raw = nullptr;
                        EXPECT_EQ(KVDevelopCreateRAWObject(c.source(je2Tr2()), &raw), 0u);
                        return [=] { return KVDevelopDisposeRAWObject(raw); };
                    }});
    rows.push_back(
        {"KVDevelopUnFocusRAWObject", "JE2 TR2 after a develop", kMakesNone, [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Developed);
             // Room of 1048576 bytes for the rows of the develop below. This stream is local to
             // the setup; the unfocus call that follows does not take it.
             ByteStream rows(1u << 20);
             EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0u);
             return [=] { return KVDevelopUnFocusRAWObject(raw); };
         }});
    rows.push_back({"KVDevelopReplaceStreamOfRAW", "JE2 TR2", kMakesNone, [](Call &c) -> Invoke {
                        DevRawObject *raw = c.rawObject(je2Tr2(), After::Developed);
                        // A second stream over the same bytes as the one the object was made from,
                        // so the replacement changes the stream and not the content.
                        kvlStream *f = c.source(je2Tr2());
                        return [=] { return KVDevelopReplaceStreamOfRAW(raw, f); };
                    }});
    rows.push_back(
        {"KVDevelopWriteDevParamToRawEx", "JE2 TR2, another exposure", 12, [](Call &c) -> Invoke {
             // The exposure is both set and reflected, and the file to be rewritten starts from
             // the same bytes as the object's source. The new exposure is therefore the change the
             // write has to carry into it.
             DevRawObject *raw = editedRawObject(c, je2Tr2(), After::Disposed, true);
             kvlStream *f = c.rewritten("the file", je2Tr2());
             return [=] { return KVDevelopWriteDevParamToRawEx(raw, f); };
         }});
    rows.push_back({"ModelToEngine", "JE2 model", kMakesNone, [](Call &c) -> Invoke {
                        // Results start at -1, so one that a call leaves untouched can be told
                        // from an answer of 0. The rows below use the same start for theirs.
                        auto *type = c.record("type", int32_t(-1));
                        auto *subtype = c.record("subtype", int32_t(-1));
                        return [=] { return ModelToEngine(kJE2, type, subtype); };
                    }});
    rows.push_back({"DevDllMain", "a thread's start", kMakesNone, [](Call &) -> Invoke {
                        // This export answers 1 for success, while a row counts 0 as success, so
                        // the answer is translated.
                        return [] { return DevDllMain(nullptr, 2, nullptr) == 1 ? 0u : 1u; };
                    }});
    return rows;
}

// Builds the rows that ask for, set, compare, reflect, copy and store parameter values. Where a
// call changes a set, the After value chosen decides which sets are looked at once it has
// returned.
std::vector<Row> parameterRows() {
    std::vector<Row> rows = {
        {"KVDevelopIsSupportParamItem", "JE2 TR2", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             auto *answer = c.record("answer", int32_t(-1));
             return [=] { return KVDevelopIsSupportParamItem(raw, KVDEV_EXPOSURE, answer); };
         }},
        {"KVDevelopGetSupportParamItemHead", "JE2 TR2", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             auto *item = c.record("item", int32_t(-1));
             return [=] { return KVDevelopGetSupportParamItemHead(raw, item); };
         }},
        {"KVDevelopGetSupportParamItemNext", "JE2 TR2", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             auto *item = c.record("item", int32_t(-1));
             // The item is both input and output of the Next call, so the Head call first puts a
             // real item there. The row then measures a single step of the walk and not its start.
             EXPECT_EQ(KVDevelopGetSupportParamItemHead(raw, item), 0u);
             return [=] { return KVDevelopGetSupportParamItemNext(raw, item); };
         }},
        {"KVDevelopIsSupportParamValue", "JE2 TR2", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             auto *answer = c.record("answer", int32_t(-1));
             // Asks about one value of an item, the colour temperature mode, where the row for
             // KVDevelopIsSupportParamItem asks about the item as a whole.
             return [=] {
                 return KVDevelopIsSupportParamValue(raw, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP,
                                                     answer);
             };
         }},
        {"KVDevelopGetSupportParamValueHead", "JE2 TR2", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             auto *value = c.record("value", intptr_t(-1));
             return [=] { return KVDevelopGetSupportParamValueHead(raw, KVDEV_WB_MODE, value); };
         }},
        {"KVDevelopGetSupportParamValueNext", "JE2 TR2", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             auto *value = c.record("value", intptr_t(-1));
             // As with the items, the first supported value is fetched in the setup, and the call
             // continues from it within the same parameter.
             EXPECT_EQ(KVDevelopGetSupportParamValueHead(raw, KVDEV_WB_MODE, value), 0u);
             return [=] { return KVDevelopGetSupportParamValueNext(raw, KVDEV_WB_MODE, value); };
         }},
        // The coefficients of the set's white balance, which the engine
        // computes.
        {"KVDevelopGetParamValue", "JF1 TR2, coefficients", 1,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(jf1Tr2(), After::Disposed);
             // Filled with 0xA5, so bytes the call does not write remain recognisable in the
             // 512-byte buffer.
             auto *value = c.record("value", Bytes(512, 0xA5));
             return [=] {
                 return KVDevelopGetParamValue(raw, KVDEV_SET_EDIT, KVDEV_WB_COEFS, value->data());
             };
         }},
        {"KVDevelopSetParamValue", "JE2 TR2, exposure", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::SetsKept);
             // A plain number goes in the value argument itself; the coefficients row below passes
             // a pointer through the same argument.
             return [=] { return KVDevelopSetParamValue(raw, KVDEV_EXPOSURE, 5); };
         }},
        {"KVDevelopSetParamValue", "JF1 TR2, coefficients", kMakesNone,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(jf1Tr2(), After::SetsKept);
             // The pointer is passed as an integer. The coefficients are a constant at namespace
             // scope, so they still exist when the call runs long after this setup has returned.
             return [=] {
                 return KVDevelopSetParamValue(raw, KVDEV_WB_COEFS,
                                               reinterpret_cast<intptr_t>(kCoefficients.data()));
             };
         }},
        // A click in the click mode: a white-balance run of the engine, whose
        // failure leaves the set as it was (engines whose sets show their
        // coefficients as an item, so that the check sees the block).
        {"KVDevelopSetParamValue", "JF1 TR2, a click", 2,
         [](Call &c) -> Invoke {
             // The mode is set beforehand by clickMode, so the measured call is just the click,
             // together with the engine run it sets off.
             DevRawObject *raw = c.rawObject(jf1Tr2(), After::SetsKept, clickMode);
             return [=] { return KVDevelopSetParamValue(raw, KVDEV_CLICK_WB_POINT, kClickPoint); };
         }},
        {"KVDevelopSetParamValue",
         "JB1 TR2, a click",
         7,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(jb1Tr2(), After::SetsKept, clickMode);
             return [=] { return KVDevelopSetParamValue(raw, KVDEV_CLICK_WB_POINT, kClickPoint); };
         },
         {},
         0,
         nullptr,
         20},
        // A JD engine's click reading out of memory answers no memory, as
        // every other engine's does, not an invalid parameter.
        {"KVDevelopSetParamValue",
         "JD2 TR2, a click",
         2,
         [](Call &c) -> Invoke {
             // The last member fixes this row to one thread. The floors depend on that number: the
             // whole JE2 develop in requestRows() has 97 with one thread and 200 with three.
             DevRawObject *raw = c.rawObject(jd2Tr2(), After::SetsKept, clickMode);
             return [=] { return KVDevelopSetParamValue(raw, KVDEV_CLICK_WB_POINT, kClickPoint); };
         },
         {},
         0,
         "1"},
        // A develop of a click point stored before the click mode runs the
        // click first: out of memory there or in the develop, it answers no
        // memory and leaves both sets as they were.
        {"KVDevelopEx",
         "JD2 TR2, a click point stored before the click mode",
         97,
         [](Call &c) -> Invoke {
             // The setup leaves a click waiting in both sets, so the measured develop has two
             // stages that can fail, the click's engine run and the develop proper.
             DevRawObject *raw = c.rawObject(jd2Tr2(), After::SetsKept, clickPointBeforeClickMode);
             kvlStream *out = c.output("output");
             return [=] { return KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, out); };
         },
         {},
         0,
         "1"},
        {"KVDevelopReflectParamValues", "JE2 TR2, another exposure", kMakesNone,
         [](Call &c) -> Invoke {
             // The edit is left unreflected, so the call has a difference to carry over. Passing
             // true would do its work in the setup.
             DevRawObject *raw = editedRawObject(c, je2Tr2(), After::Sets, false);
             return
                 [=] { return KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED); };
         }},
        {"KVDevelopSetAllParamValueToAtCapture", "JE2 TR2, another exposure", kMakesNone,
         [](Call &c) -> Invoke {
             // Both sets hold the exposure of 5 before the call, so going back to the values at
             // capture is a visible change.
             DevRawObject *raw = editedRawObject(c, je2Tr2(), After::SetsKept, true);
             return [=] { return KVDevelopSetAllParamValueToAtCapture(raw); };
         }},
        {"KVDevelopCompareParamValues",
         "JE2 TR2, another exposure",
         kMakesNone,
         [](Call &c) -> Invoke {
             // The sets differ in the exposure alone, and so the mismatch result given below is
             // the expected answer here and not a failure. With the edit reflected they would
             // compare equal.
             DevRawObject *raw = editedRawObject(c, je2Tr2(), After::Disposed, false);
             return [=] {
                 return KVDevelopCompareParamValues(raw, KVDEV_SET_EDIT, KVDEV_SET_REFLECTED);
             };
         },
         {},
         KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, PROPERTIES_MISMATCH)},
        {"KVDevelopCopyClickWBCoefs", "JF1 TR2 to JF1 TR2", kMakesNone,
         [](Call &c) -> Invoke {
             // The source gets its coefficients in the setup and is only read by the call. The
             // target is a second object of the same model, and its sets are the ones watched.
             DevRawObject *source = c.rawObject(jf1Tr2(), After::Disposed);
             EXPECT_EQ(KVDevelopSetParamValue(source, KVDEV_WB_COEFS,
                                              reinterpret_cast<intptr_t>(kCoefficients.data())),
                       0u);
             DevRawObject *target = c.rawObject(jf1Tr2(), After::SetsKept);
             return [=] { return KVDevelopCopyClickWBCoefs(source, target); };
         }},
        {"KVDevelopReadParamValueFile", "LookSet file into a JF1 object", 8,
         [](Call &c) -> Invoke {
             // Made from the model id with no raw file behind it, so what the call reads comes
             // from the settings file.
             DevRawObject *raw = c.pluralRawObject(fixtures::model::kJF1[1], After::SetsKept);
             kvlStream *f = c.source(lookSetFile());
             return [=] { return KVDevelopReadParamValueFile(f, KVDEV_LOOKSET, raw); };
         }},
        {"KVDevelopWriteParamValueFile", "JE2 TR2 as shot, whole set", 1,
         [](Call &c) -> Invoke {
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             // The mode is set in the edit set and then reflected, so the two agree before the
             // whole set is written. The output starts as a settings file with another exposure,
             // so the new content can be told from the old.
             EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT), 0u);
             EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
             // Saved over an earlier settings file (another exposure).
             kvlStream *out = c.replaced("the file", otherExposureSetFile());
             return [=] { return KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, out); };
         }},
        {"KVDevelopCopyRawObjPrmToStrm", "JE2 TR2, another exposure", kMakesNone,
         [](Call &c) -> Invoke {
             // The exposure is reflected as well, which puts the object in the same state as the
             // one behind otherExposureSavedSet().
             DevRawObject *raw = editedRawObject(c, je2Tr2(), After::Disposed, true);
             kvlStream *out = c.output("the saved set");
             return [=] { return KVDevelopCopyRawObjPrmToStrm(raw, out); };
         }},
        {"KVDevelopCopyStrmPrmToRawObj", "JE2 saved set", kMakesNone,
         [](Call &c) -> Invoke {
             // A fresh object with the file's own exposure, while the saved set holds 5: a copy
             // that works has to change the sets, and one that fails has to leave them alone.
             DevRawObject *raw = c.rawObject(je2Tr2(), After::SetsKept);
             kvlStream *f = c.source(otherExposureSavedSet());
             return [=] { return KVDevelopCopyStrmPrmToRawObj(f, raw); };
         }},
    };
    // The whole set read makes no allocation today; the row keeps its check
    // that a failed call leaves the set as it was should it make one.
    rows.push_back(
        {"KVDevelopReadParamValueFile", "JE2 whole set", kMakesNone, [](Call &c) -> Invoke {
             // The settings file holds an exposure of 5 and the object does not, so a set changed
             // by half would show.
             DevRawObject *raw = c.rawObject(je2Tr2(), After::SetsKept);
             kvlStream *f = c.source(otherExposureSetFile());
             return [=] { return KVDevelopReadParamValueFile(f, KVDEV_PARAM_SET, raw); };
         }});
    return rows;
}

// A KVDevelopEx request on a raw object made before it with nothing
// failing: the rows (or file) written and the region's out size.
struct Request {
    const char *fixture;
    const Bytes &(*file)();
    // Depends on the thread count as well as on the file, so the rows that fix the threads come
    // with a floor of their own.
    uint64_t floor;
    int32_t mode;
    int32_t kind;
    // When false, a null region is passed and the scale below is not used.
    bool region = false;
    // In 4096ths of the full size: 4096 is the whole image and 256 a sixteenth.
    int32_t scale = 4096;
    const char *threads = nullptr;
    // When true, the object gets another exposure in both its edit and its reflected set before
    // the develop.
    bool edited = false;
};

Row requestRow(const Request &r) {
    // The request is copied into the setup function, because the reference refers to a list that
    // lives only as long as the loop in requestRows().
    Row row{"KVDevelopEx", r.fixture, r.floor, [r](Call &c) -> Invoke {
                // Reflected as well as edited, so the develop meets the new exposure in either
                // set.
                DevRawObject *raw = r.edited ? editedRawObject(c, r.file(), After::Disposed, true)
                                             : c.rawObject(r.file(), After::Disposed);
                DevRegion *region =
                    r.region ? c.record("region", DevRegion{0, 0, 0, 0, r.scale, -1, -1}) : nullptr;
                kvlStream *out = c.output("output");
                return [=] { return KVDevelopEx(raw, r.mode, r.kind, region, out); };
            }};
    // Only the embedded DCF mode has this failure with a result of its own; rows of the other
    // modes keep an empty list.
    if (r.mode == KVDEV_MODE_EMBEDDED_DCF) row.named = {kStreamsNotMade};
    row.threads = r.threads;
    return row;
}

// Lists the develop requests by mode: whole, scaled, thumbnail and the embedded images. Some
// fixtures come twice with different thread counts, or with and without the camera's JPEG, because
// each of these takes another path with its own floor.
std::vector<Row> requestRows() {
    std::vector<Row> rows;
    for (const Request &r : {
             Request{"JE2 TR2, whole, one thread", je2Tr2, 97, KVDEV_MODE_FULL, 4, false, 4096,
                     "1"},
             Request{"JE2 TR2, whole, three threads", je2Tr2, 200, KVDEV_MODE_FULL, 4, false, 4096,
                     "3"},
             Request{"JC2 TRW, whole, one thread", jc2TrwWithoutJpeg, 69, KVDEV_MODE_FULL, 4, false,
                     4096, "1"},
             Request{"JC2 TRW, whole, three threads", jc2TrwWithoutJpeg, 140, KVDEV_MODE_FULL, 4,
                     false, 4096, "3"},
             // Below an eighth a TR2 file is developed at an eighth and resized.
             Request{"JE2 TR2, a sixteenth", je2Tr2, 94, KVDEV_MODE_SCALED, 4, true, 256, "1"},
             Request{"JE2 TR2, thumbnail", je2Tr2, 83, KVDEV_MODE_THUMBNAIL, 4},
             // From the camera's JPEG, and from the engine for an edited set.
             Request{"JC2 TRW, thumbnail of its JPEG", jc2Trw, 28, KVDEV_MODE_THUMBNAIL, 4},
             Request{"JC2 TRW, thumbnail by the engine", jc2TrwWithoutJpeg, 70,
                     KVDEV_MODE_THUMBNAIL, 4, false, 4096, nullptr, true},
             Request{"JB1 TR2, thumbnail", jb1Tr2, 10, KVDEV_MODE_THUMBNAIL, 4},
             Request{"JE2 TR2, embedded JPEG with a region", je2Tr2, 10, KVDEV_MODE_EMBEDDED_JPEG,
                     2, true},
             Request{"JE2 TR2, embedded DCF with a region", je2Tr2, 100, KVDEV_MODE_EMBEDDED_DCF, 2,
                     true},
             Request{"JC2 TRW, embedded DCF", jc2TrwWithLargeJpeg, 84, KVDEV_MODE_EMBEDDED_DCF, 2},
             Request{"JE2 TR2, embedded preview", je2Tr2, 43, KVDEV_MODE_EMBEDDED_PREVIEW, 4},
             Request{"JB1 TR2, embedded preview", jb1Tr2, 67, KVDEV_MODE_EMBEDDED_PREVIEW, 4},
         })
        rows.push_back(requestRow(r));
    // Each row has copied its request by now, so nothing here refers back to the list above.
    return rows;
}

// The camera JPEG's image, thumbnail and records as a DCF conversion takes
// them.
struct DcfInputs {
    // Collects the arguments the three DCF rows share, all from one parsed camera JPEG. The
    // streams, descriptions and records are held by the Call, so the struct is a bundle of
    // pointers that the rows copy into their call functions.
    explicit DcfInputs(Call &c)
        : image(c.source(cameraJpeg())), thumbnail(c.source(parsedCameraJpeg().thumbnailJpeg)),
          info(c.hold(parsedCameraJpeg().image)), capture(c.hold(parsedCameraJpeg().capture)),
          exposure(c.hold(parsedCameraJpeg().exposure)),
          records(c.propertyRecords(parsedCameraJpeg().records)), out(c.output("DCF file")) {}
    kvlStream *image, *thumbnail;
    PixmapInfo *info;
    kvlCaptureInfo *capture;
    kvlExposureInfo *exposure;
    kvlPropertyRecord **records;
    // The only stream here that the conversion writes to.
    kvlStream *out;
};

// The camera JPEG's rows and description as the Exif-TIFF conversions take
// them.
struct ExifTiffInputs {
    // The image size comes from the parsed description, so the generated rows match the width2 and
    // height2 that the conversion is told. The thumbnail is a fixed 160 x 120, and the calls
    // repeat those two numbers.
    explicit ExifTiffInputs(Call &c)
        : info(c.hold(parsedCameraJpeg().image)),
          image(c.source(rgbRows(info->width2, info->height2))),
          thumbnail(c.source(rgbRows(160, 120))), capture(c.hold(parsedCameraJpeg().capture)),
          exposure(c.hold(parsedCameraJpeg().exposure)),
          records(c.propertyRecords(parsedCameraJpeg().records)), out(c.output("Exif-TIFF")) {}
    // Has to stay declared ahead of the image: members are initialised in declaration order, and
    // the image's initialiser reads width2 and height2 through this pointer.
    PixmapInfo *info;
    kvlStream *image, *thumbnail;
    kvlCaptureInfo *capture;
    kvlExposureInfo *exposure;
    kvlPropertyRecord **records;
    kvlStream *out;
};

// Builds the rows for file conversion, rotation, reduction and the memory streams. Most of them
// feed in the camera JPEG or rows shaped after it and collect what is written in an output stream
// held by the Call.
std::vector<Row> conversionRows() {
    std::vector<Row> rows = {
        {"KVDevelopConvertToDCFeX", "camera JPEG", 15,
         [](Call &c) -> Invoke {
             // Built in the setup and copied into the call by value; the copy carries the pointers
             // only, so the measured part makes no new inputs.
             const DcfInputs d(c);
             return [d] {
                 return KVDevelopConvertToDCFeX(d.image, d.thumbnail, KVL_FILE_HEAP_JPEG, 0, 0, 0,
                                                0, d.info, d.capture, d.exposure, d.records, d.out,
                                                1);
             };
         }},
        {"KVDevelopConvertToDCF", "camera JPEG", 15,
         [](Call &c) -> Invoke {
             const DcfInputs d(c);
             return [d] {
                 return KVDevelopConvertToDCF(d.image, d.thumbnail, KVL_FILE_HEAP_JPEG, 0, 0, 0, 0,
                                              d.info, d.capture, d.exposure, d.records, d.out);
             };
         }},
        {"KVDevelopConvertToDCFeX2", "camera JPEG with a JE2 object", 15,
         [](Call &c) -> Invoke {
             // The raw object is the one input this row adds to those of the two rows above. It is
             // only read, so it is disposed afterwards without a look at its sets.
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             const DcfInputs d(c);
             return [raw, d] {
                 return KVDevelopConvertToDCFeX2(raw, d.image, d.thumbnail, KVL_FILE_HEAP_JPEG, 0,
                                                 0, 0, 0, d.info, d.capture, d.exposure, d.records,
                                                 d.out, 1);
             };
         }},
        {"KVDevelopRotateJPEG",
         "camera JPEG",
         87,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             kvlStream *out = c.output("turned file");
             return [=] { return KVDevelopRotateJPEG(f, 1, out); };
         },
         {kStreamsNotMade}},
        {"KVDevelopCreateGrowStream", "64 bytes", 1,
         [](Call &c) -> Invoke {
             // The new stream is stored in a place given by the Call and not in a local, since the
             // setup has returned by the time the call makes it.
             kvlStream **made = c.madeGrowStream();
             return [=] {
                 *made = KVDevelopCreateGrowStream(64, KVL_PROGRESS_STEPS, nullptr, "sweep");
                 // The export answers with a pointer, so null is turned into the no-memory result
                 // that a row can compare.
                 return *made != nullptr ? 0 : kDevelopNoMemory;
             };
         }},
        {"KVDevelopDisposeMemStream", "a grow stream", kMakesNone,
         [](Call &) -> Invoke {
             // Made in the setup and not handed to the Call for release, because the measured call
             // disposes it.
             kvlStream *stream = KVDevelopCreateGrowStream(64, 0, nullptr, "sweep");
             EXPECT_NE(stream, nullptr);
             return [=] { return KVDevelopDisposeMemStream(stream); };
         }},
        {"KVDevelopRotatePropertiesWithRttArray", "camera JPEG's records", kMakesNone,
         [](Call &c) -> Invoke {
             // The call changes the description, the count and the list in place, so the first two
             // are recorded and the list is read back after it has run.
             auto *info = c.record("description", parsedCameraJpeg().image);
             kvlPropertyRecord **records = c.propertyRecords(parsedCameraJpeg().records);
             auto *count = c.record("count", int32_t(parsedCameraJpeg().records.size()));
             c.readAfter("records", [records] { return recordsOf(records); });
             // The stream that goes with the appended rotation record is created in the setup, so
             // its creation does not count against a call listed as making no allocation.
             kvlStream *memory = KVDevelopCreateGrowStream(1024, 0, nullptr, "rotation");
             EXPECT_NE(memory, nullptr);
             // Disposed through the Call and not in the measured function, since the records are
             // still read after the call returns.
             c.releaseAfter([memory] { (void)KVDevelopDisposeMemStream(memory); });
             return [=] {
                 return KVDevelopRotatePropertiesWithRttArray(info, count, records, 1, memory);
             };
         }},
        {"KVDevelopEncodeJFIF", "RGB rows", 9,
         [](Call &c) -> Invoke {
             // The rows are generated at 96 x 64, and the call is given the same two numbers; the
             // stream itself carries no size.
             kvlStream *rows = c.source(rgbRows(96, 64));
             kvlStream *out = c.output("JFIF file");
             return [=] { return KVDevelopEncodeJFIF(rows, 96, 64, 0, 72, 72, 3, out); };
         }},
        {"KVDevelopConvertToExifTiff", "camera JPEG's rows", 5,
         [](Call &c) -> Invoke {
             // The same description is passed twice below, near the front and as the last
             // argument, so the conversion has to work with both pointing to one object.
             const ExifTiffInputs e(c);
             return [e] {
                 return KVDevelopConvertToExifTiff(e.image, 3, e.info, e.capture, e.records,
                                                   e.exposure, e.out, e.info);
             };
         }},
        {"KVDevelopConvertToExifTiffeX", "camera JPEG's rows", 6,
         [](Call &c) -> Invoke {
             // The thumbnail is passed as kind 4, plain RGB rows, and the 160 x 120 must agree
             // with what ExifTiffInputs generated.
             const ExifTiffInputs e(c);
             return [e] {
                 return KVDevelopConvertToExifTiffeX(e.image, 3, e.thumbnail, 4, 160, 120, e.info,
                                                     e.capture, e.records, e.exposure, e.out,
                                                     e.info);
             };
         }},
        {"KVDevelopConvertToExifTiffeX2", "camera JPEG's rows with a JE2 object", 6,
         [](Call &c) -> Invoke {
             // Made before the shared inputs and only passed in front of them; the remaining
             // arguments are those of the row above.
             DevRawObject *raw = c.rawObject(je2Tr2(), After::Disposed);
             const ExifTiffInputs e(c);
             return [raw, e] {
                 return KVDevelopConvertToExifTiffeX2(raw, e.image, 3, e.thumbnail, 4, 160, 120,
                                                      e.info, e.capture, e.records, e.exposure,
                                                      e.out, e.info);
             };
         }},
        {"KVDevelopGetThumbnailFromExifTiff", "Exif-TIFF with IIM", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(exifTiffWithIim());
             kvlStream *out = c.output("thumbnail rows");
             // Both results start with a fill pattern and not with zeros, so a field the call does
             // not write can be seen.
             auto *size = c.record("size", uint32_t(0xA5A5A5A5));
             auto *head = c.record("description", filled<kvlPixmapHead>());
             return [=] { return KVDevelopGetThumbnailFromExifTiff(f, out, size, head); };
         }},
        // 64 x 48 RGB rows reduced to a bottom-up BMP of 20 x 15: halved
        // once, then area-resampled.
        {"KVDevelopReduction",
         "RGB rows",
         5,
         [](Call &c) -> Invoke {
             kvlStream *rows = c.source(rgbRows(64, 48));
             kvlStream *out = c.output("BMP file");
             return [=] {
                 // Both descriptions are plain locals of the call, filled in anew at each run, so
                 // nothing carries over from one run to the next.
                 kvlPixmapHead in{}, bmp{};
                 in.fileType = 4;
                 in.bitsPerSample = 8;
                 // Three samples of 8 bits make the 24 bits of a pixel.
                 in.bitsPerPixel = 24;
                 in.colour = 1;
                 in.width = 64;
                 in.height = 48;
                 bmp.fileType = 13;
                 // Halving 64 x 48 once gives 32 x 24. A second halving would give 16 x 12,
                 // already smaller than the 20 x 15 wanted, so the rest of the way is resampled.
                 bmp.width = 20;
                 bmp.height = 15;
                 bmp.xResolution = bmp.yResolution = 72;
                 return KVDevelopReduction(rows, in, out, bmp);
             };
         },
         {kHalvingNotMade}},
        {"KVDevelopRotateBMP", "BMP file", 1,
         [](Call &c) -> Invoke {
             // Turned by one quarter, the same rotation value the JPEG row above uses.
             kvlStream *f = c.source(bmpFile());
             kvlStream *out = c.output("turned BMP file");
             return [=] { return KVDevelopRotateBMP(f, out, 1); };
         }},
    };
    return rows;
}

// Builds the rows that take pictures and sizes out of finished files, and those of the older
// KVDevelop call. They work on a file stream alone, with no raw object made beforehand.
std::vector<Row> embeddedImageRows() {
    std::vector<Row> rows;
    struct File {
        const char *fixture;
        const Bytes &(*bytes)();
    };
    // The same call is run on a camera JPEG and on a raw file; the entry is copied into the setup
    // because this list ends with the loop.
    for (const File &f : {File{"camera JPEG", cameraJpeg}, File{"JE2 TR2", je2Tr2}}) {
        rows.push_back({"KVDevelopGetThinImageSize", f.fixture, 18, [f](Call &c) -> Invoke {
                            kvlStream *file = c.source(f.bytes());
                            auto *width = c.record("width", int32_t(-1));
                            auto *height = c.record("height", int32_t(-1));
                            return [=] { return KVDevelopGetThinImageSize(file, width, height); };
                        }});
    }
    rows.push_back({"KVDevelopGetExtractJpegSize", "JE2 TR2", 21, [](Call &c) -> Invoke {
                        kvlStream *file = c.source(je2Tr2());
                        // Starts at -1, as does the height, so a size that was never written is
                        // not mistaken for a result.
                        auto *width = c.record("width", int32_t(-1));
                        auto *height = c.record("height", int32_t(-1));
                        return [=] { return KVDevelopGetExtractJpegSize(file, width, height); };
                    }});
    struct Thumbnail {
        const char *fixture;
        const Bytes &(*bytes)();
        uint64_t floor;
        // The form asked for: 4 gives RGB rows and 2 a JPEG, as the fixture names say.
        uint32_t kind;
    };
    for (const Thumbnail &t : {Thumbnail{"camera JPEG, RGB rows", cameraJpeg, 30, 4},
                               Thumbnail{"JE2 TR2, JPEG", je2Tr2, 55, 2}}) {
        rows.push_back(
            {"KVDevelopGetAtCaptureThumbnail", t.fixture, t.floor, [t](Call &c) -> Invoke {
                 kvlStream *file = c.source(t.bytes());
                 // The size takes two numbers and the rectangle four. Both are recorded as fixed
                 // arrays, so the whole of each is compared and the call writes through data().
                 auto *size = c.record("size", std::array<int32_t, 2>{-1, -1});
                 auto *rectangle = c.record("rectangle", std::array<int32_t, 4>{-1, -1, -1, -1});
                 kvlStream *out = c.output("thumbnail");
                 return [=] {
                     return KVDevelopGetAtCaptureThumbnail(file, t.kind, size->data(),
                                                           rectangle->data(), out);
                 };
             }});
    }
    // One request of the older call. Kind and flags are the only arguments that vary between these
    // rows, apart from the file.
    struct Older {
        const char *fixture;
        const Bytes &(*bytes)();
        uint64_t floor;
        uint32_t kind;
        // The rows named "halved" pass 0x100 and use the large camera JPEG or the grey one; the
        // others pass 0.
        uint32_t flags;
    };
    for (const Older &o : {
             Older{"camera JPEG, Exif-TIFF", cameraJpeg, 57, 3, 0},
             Older{"camera JPEG, RGB rows", cameraJpeg, 31, 4, 0},
             Older{"camera JPEG, 16-bit Exif-TIFF", cameraJpeg, 58, 9, 0},
             Older{"large camera JPEG, halved Exif-TIFF", largeCameraJpeg, 59, 3, 0x100},
             Older{"large camera JPEG, halved BMP", largeCameraJpeg, 34, 13, 0x100},
             Older{"large camera JPEG, halved 16-bit Exif-TIFF", largeCameraJpeg, 60, 9, 0x100},
             Older{"grey JPEG, halved BMP", greyJpeg, 15, 13, 0x100},
         }) {
        rows.push_back({"KVDevelop", o.fixture, o.floor, [o](Call &c) -> Invoke {
                            kvlStream *file = c.source(o.bytes());
                            kvlStream *out = c.output("output");
                            return [=] {
                                return KVDevelop(file, 0, o.kind, 0, 0, 0, 0, out, 0, o.flags, 0, 0,
                                                 0);
                            };
                        }});
    }
    return rows;
}

// Builds the rows for the curve tables, the position conversions, the version list and, at the
// end, the retired exports, which must all answer "not supported".
std::vector<Row> curveAndVersionRows() {
    std::vector<Row> rows = {
        {"KVDevelopGetSplineArray", "four points", 1,
         [](Call &c) -> Invoke {
             // Static, so the points still exist when the returned function runs; it uses them
             // without capturing them.
             static const DevCurvePoint points[4] = {
                 {500, 1500}, {1500, 2200}, {2500, 3300}, {3500, 3900}};
             // Every entry starts as 0xBEEF, so any part of the 4096-entry table that the call
             // leaves out stays visible.
             auto *table = c.record("table", std::vector<uint16_t>(4096, 0xBEEF));
             return [=] { return KVDevelopGetSplineArray(points, table->data()); };
         }},
        {"KVDevelopGetSplineArrayEx", "five points", 1,
         [](Call &c) -> Invoke {
             static const DevCurvePoint points[5] = {
                 {0, 0}, {40, 90}, {128, 140}, {200, 230}, {255, 255}};
             auto *table = c.record("table", std::vector<uint16_t>(256, 0xBEEF));
             // The first 5 is the number of points. The table has 256 entries, matching points
             // that run from 0 to 255.
             return [=] { return KVDevelopGetSplineArrayEx(points, 5, table->data(), 256, 256); };
         }},
        {"KVDevelopNormalTblToLogTbl", "a ramp", kMakesNone,
         [](Call &c) -> Invoke {
             std::vector<uint16_t> ramp(4096);
             // A falling ramp: entry 0 holds 4095 and entry 4095 holds 0. It cannot be confused
             // with a table in which each entry equals its index.
             for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint16_t(4095 - i);
             // The Call keeps its own copy, because the local vector is gone before the returned
             // function reads the source.
             const std::vector<uint16_t> *source = c.hold(ramp);
             auto *target = c.record("table", std::vector<uint16_t>(4096, 0xBEEF));
             return [=] { return KVDevelopNormalTblToLogTbl(source->data(), target->data()); };
         }},
        {"KVDevelopNomalPosToLogPos", "a value", kMakesNone,
         [](Call &c) -> Invoke {
             auto *position = c.record("position", uint16_t(0xBEEF));
             return [=] { return KVDevelopNomalPosToLogPos(1000, position); };
         }},
        {"KVDevelopLogPosToNormalPos", "a position", kMakesNone,
         [](Call &c) -> Invoke {
             auto *value = c.record("value", uint16_t(0xBEEF));
             return [=] { return KVDevelopLogPosToNormalPos(2000, value); };
         }},
        {"KVDevelopGetDllsVersion", "the size", 11,
         [](Call &c) -> Invoke {
             // With a null list the call is asked only for the size it needs, which it stores
             // here; the next row asks for the list itself.
             auto *size = c.record("size", uint32_t(0));
             return [=] { return KVDevelopGetDllsVersion(nullptr, size); };
         }},
        {"KVDevelopGetDllsVersion", "the list", 34,
         [](Call &c) -> Invoke {
             // Comes to 8712 bytes. The same constant sets the buffer's length and the starting
             // size, so the call is told exactly how much room there is.
             constexpr uint32_t kRoom = 8 + 544 * 16;
             auto *size = c.record("size", kRoom);
             auto *list = c.record("list", Bytes(kRoom, 0));
             return [=] {
                 return KVDevelopGetDllsVersion(reinterpret_cast<DllVersionList *>(list->data()),
                                                size);
             };
         }},
    };
    // The exports kept for old hosts.
    const char *retired[] = {"KVDevelopGetRAWDevelopParameterInfo",
                             "KVDevelopGetRAWDevelopFaculties",
                             "KVDevelopReadDevParamFromRAW",
                             "KVDevelopReadAtCapDevParamFromRAW",
                             "KVDevelopWriteDevParamToRAW",
                             "KVDevelopGetThinImageSizeOfRAW_ByModelName",
                             "KVDevelopGetExtractJpegSize_ByModelName",
                             "KVDevelopFullViewM4X2",
                             "KVDevelopFullView",
                             "KVDevelopConvertToTVIFJPEG",
                             "KVDevelopConvertToDCFeX3"};
    // In step with the names above, position by position: calls[i] must be the export called
    // retired[i], or a row would report under the wrong name. The zeros serve as null pointers and
    // as numbers alike.
    const Invoke calls[] = {
        [] { return KVDevelopGetRAWDevelopParameterInfo(0, 0, 0, 0, 0, 0); },
        [] { return KVDevelopGetRAWDevelopFaculties(0, 0, 0); },
        [] { return KVDevelopReadDevParamFromRAW(0, 0); },
        [] { return KVDevelopReadAtCapDevParamFromRAW(0, 0); },
        [] { return KVDevelopWriteDevParamToRAW(0, 0); },
        [] { return KVDevelopGetThinImageSizeOfRAW_ByModelName(0, 0, 0); },
        [] { return KVDevelopGetExtractJpegSize_ByModelName(0, 0, 0); },
        [] { return KVDevelopFullViewM4X2(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return KVDevelopFullView(0, 0, 0, 0, 0, 0, 0); },
        [] { return KVDevelopConvertToTVIFJPEG(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return KVDevelopConvertToDCFeX3(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
    };
    // The bound is taken from the names, so a name added there needs its call at the same position
    // in the other array.
    for (size_t i = 0; i < std::size(retired); ++i)
        rows.push_back({retired[i],
                        "no arguments",
                        kMakesNone,
                        [call = calls[i]](Call &) -> Invoke { return call; },
                        {},
                        kNotSupported});
    return rows;
}

} // namespace
} // namespace develop_rows

// Joins the groups into one list, objects first. Building it runs none of the listed exports: a
// row only stores its functions, and fixtures and objects come into being when its setup runs.
std::vector<Row> developRows() {
    std::vector<Row> rows = develop_rows::objectRows();
    // The groups are made in full before the loop starts, and the rows are copied out of them, so
    // the result does not depend on the temporary vectors.
    for (std::vector<Row> more : {develop_rows::parameterRows(), develop_rows::requestRows(),
                                  develop_rows::conversionRows(), develop_rows::embeddedImageRows(),
                                  develop_rows::curveAndVersionRows()})
        rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

} // namespace export_sweep
