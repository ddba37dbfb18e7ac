// The white balance a develop leaves in the parameter sets, through the
// develop library and the real engines of every generation: "copy white
// balance" from each state a picture can be in onto another object of the
// same file and onto another file of the camera; the same settings giving
// the same rows after as-shot, preset, cancelled, saved, queried and stored
// develops; JB1's coefficient query and coefficient files; and requests that
// must develop as their counterparts: JB1's one-row and one-column regions
// at full size, JD files whose record 68 the end of the file cuts off.
#include "developThreads.h"
#include "whiteBalanceEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine_white_balance_tests {
namespace {

using namespace white_balance_engines;

// ---------------------------------------------------------------------------
// Every engine

class EngineWhiteBalance : public ::testing::TestWithParam<WbEngine> {
protected:
    RealEngines engines;
    const WbEngine &e = GetParam();

    std::unique_ptr<Object> open(bool other = false) {
        auto o = std::make_unique<Object>(e.file(other));
        EXPECT_EQ(o->created(), 0u);
        return o;
    }
    Developed developOf(DevRawObject *raw, bool cancelled = false) {
        return develop(raw, e.scale, cancelled);
    }
    // The white balance other than a click's and "as shot": a colour
    // temperature where the engine has one, else a preset.
    void otherWhiteBalance(DevRawObject *raw) {
        if (e.colourTemperature) {
            set(raw, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP);
            set(raw, KVDEV_COLOR_TEMP, kTemperature);
        } else {
            set(raw, KVDEV_WB_MODE, kPreset);
        }
    }
};

// The files show which white balance a develop used: a click on the grey
// patch, a colour temperature (a preset where the engine has none) and "as
// shot" give three different pictures on each engine's scene.
TEST_P(EngineWhiteBalance, TheScenesWhiteBalancesGiveThreePictures) {
    Bytes pictures[3];
    for (int k = 0; k < 3; ++k) {
        const std::unique_ptr<Object> o = open();
        DevRawObject *raw = o->get();
        if (k == 0) set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        if (k == 1) click(raw);
        if (k == 2) otherWhiteBalance(raw);
        const Developed d = developOf(raw);
        ASSERT_EQ(d.status, 0u) << k;
        ASSERT_FALSE(d.rows.empty());
        pictures[k] = d.rows;
    }
    EXPECT_FALSE(pictures[0] == pictures[1]) << "as shot, click";
    EXPECT_FALSE(pictures[0] == pictures[2]) << "as shot, temperature or preset";
    EXPECT_FALSE(pictures[1] == pictures[2]) << "click, temperature or preset";
}

// The states a source of "copy white balance" can be in.
enum class Source {
    Fresh,
    Plain,
    AsShot,
    Preset,
    ColorTemperature,
    Click,
    ResetToCapture,
    FirstCancelled
};
const char *nameOf(Source s) {
    switch (s) {
    case Source::Fresh: return "fresh";
    case Source::Plain: return "plain develop";
    case Source::AsShot: return "as shot";
    case Source::Preset: return "preset";
    case Source::ColorTemperature: return "colour temperature";
    case Source::Click: return "click";
    case Source::ResetToCapture: return "reset to at capture";
    case Source::FirstCancelled: return "first develop cancelled";
    }
    return "?";
}

// The copy from every state onto an object of the same file and onto one of
// another file: a source that holds coefficients gives them (status 0), and
// the target develops with WB mode -1 the rows of a set holding those
// coefficients, valid, in WB mode -1 (what a host's KVDEV_WB_COEFS and the
// click mode give); after a click, an object of the same file develops the
// clicked object's own rows. A source without coefficients is refused and
// leaves the target's edit set as it was: a new object, one set back to its
// values at capture, and one whose first develop was cancelled (a develop
// that fails leaves the white balance as it was, on every engine). One
// source object goes through the develops in turn (each leaves the block
// its own develop gives); the fresh and the first cancelled develop are new
// objects.
TEST_P(EngineWhiteBalance, CopyFromEveryStateOntoEitherFile) {
    const std::unique_ptr<Object> targets[2] = {open(false), open(true)};
    const std::unique_ptr<Object> developed = open();
    for (Source state :
         {Source::Fresh, Source::Plain, Source::AsShot, Source::Preset, Source::Click,
          Source::ColorTemperature, Source::ResetToCapture, Source::FirstCancelled}) {
        SCOPED_TRACE(nameOf(state));
        const bool fresh = state == Source::Fresh || state == Source::FirstCancelled;
        const std::unique_ptr<Object> source = fresh ? open() : nullptr;
        DevRawObject *a = fresh ? source->get() : developed->get();
        int32_t answer = 0;
        ASSERT_EQ(KVDevelopIsSupportParamValue(a, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP, &answer), 0u);
        if (state == Source::ColorTemperature && answer != KVDEV_SUPPORTED) continue;
        Developed own;
        switch (state) {
        case Source::Fresh: break;
        case Source::Plain: ASSERT_EQ(developOf(a).status, 0u); break;
        case Source::AsShot:
            set(a, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
            ASSERT_EQ(developOf(a).status, 0u);
            break;
        case Source::Preset:
            set(a, KVDEV_WB_MODE, kPreset);
            ASSERT_EQ(developOf(a).status, 0u);
            break;
        case Source::ColorTemperature:
            set(a, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP);
            set(a, KVDEV_COLOR_TEMP, kTemperature);
            ASSERT_EQ(developOf(a).status, 0u);
            break;
        case Source::Click:
            click(a);
            own = developOf(a);
            ASSERT_EQ(own.status, 0u);
            break;
        case Source::ResetToCapture:
            set(a, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
            ASSERT_EQ(developOf(a).status, 0u);
            ASSERT_EQ(KVDevelopSetAllParamValueToAtCapture(a), 0u);
            break;
        case Source::FirstCancelled: ASSERT_NE(developOf(a, true).status, 0u); break;
        }
        const bool holds = state != Source::Fresh && state != Source::ResetToCapture &&
                           state != Source::FirstCancelled;
        const ClickWbBlock given = a->edit.clickWb;

        for (int other = 0; other < 2; ++other) {
            SCOPED_TRACE(other ? "another file" : "the same file");
            DevRawObject *b = targets[other]->get();
            ASSERT_EQ(KVDevelopSetAllParamValueToAtCapture(b), 0u);
            const kv::develop::DevParamSet before = b->edit;
            const kvlResult copied = KVDevelopCopyClickWBCoefs(a, b);
            if (!holds) {
                EXPECT_EQ(copied, kRefused);
                EXPECT_EQ(std::memcmp(&b->edit, &before, sizeof before), 0);
                continue;
            }
            ASSERT_EQ(copied, 0u);
            int32_t mode = 0, point = 0;
            ASSERT_EQ(KVDevelopGetParamValue(b, KVDEV_SET_EDIT, KVDEV_WB_MODE, &mode), 0u);
            ASSERT_EQ(KVDevelopGetParamValue(b, KVDEV_SET_EDIT, KVDEV_CLICK_WB_POINT, &point), 0u);
            EXPECT_EQ(mode, KVDEV_WB_CLICK);
            EXPECT_EQ(point, KVDEV_VALUE_LIST_END);
            const Developed target = developOf(b);
            ASSERT_EQ(target.status, 0u);
            if (state == Source::Click && other == 0) {
                EXPECT_TRUE(target.rows == own.rows);
            }

            ASSERT_EQ(KVDevelopSetAllParamValueToAtCapture(b), 0u);
            b->edit.wbMode = KVDEV_WB_CLICK;
            b->edit.clickWb = given;
            b->edit.clickWb.valid = 1;
            const Developed expected = developOf(b);
            ASSERT_EQ(expected.status, 0u);
            EXPECT_TRUE(target.rows == expected.rows);
        }
    }
}

// "As shot" develops the rows of the first "as shot" develop whatever came
// between: another "as shot", a preset develop, a cancelled develop, a save
// or a coefficient query of the edit set in a preset (the reflected set
// developed unchanged), the set saved in a whole-set file or in the raw
// file and read into a new object; a new object whose "as shot" set was
// saved before its first develop. WB mode -1 after "as shot" develops
// without a click. After a click, "as shot" keeps the click's white balance
// or returns to the camera's, as the engine does.
TEST_P(EngineWhiteBalance, AsShotDevelopsTheSameRowsWhateverCameBetween) {
    const std::unique_ptr<Object> o = open();
    DevRawObject *raw = o->get();
    set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    const Developed asShot = developOf(raw);
    ASSERT_EQ(asShot.status, 0u);
    ASSERT_FALSE(asShot.rows.empty());
    const auto expectAsShot = [&](const Developed &d, const char *after) {
        EXPECT_EQ(d.status, 0u) << after;
        EXPECT_TRUE(d.rows == asShot.rows) << after;
    };
    expectAsShot(developOf(raw), "as shot");
    set(raw, KVDEV_WB_MODE, kPreset);
    ASSERT_EQ(developOf(raw).status, 0u);
    set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    expectAsShot(developOf(raw), "a preset develop");
    EXPECT_NE(developOf(raw, true).status, 0u);
    expectAsShot(developOf(raw), "a cancelled develop");

    set(raw, KVDEV_WB_MODE, kPreset);
    HostStream saved;
    ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(raw, saved.stream()), 0u);
    int32_t listed = 0;
    ASSERT_EQ(KVDevelopIsSupportParamItem(raw, KVDEV_WB_COEFS, &listed), 0u);
    if (listed == KVDEV_SUPPORTED) {
        uint8_t coefficients[512];
        ASSERT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_EDIT, KVDEV_WB_COEFS, coefficients), 0u);
    }
    expectAsShot(developReflected(raw, e.scale), "a save and a query in a preset");

    HostStream wholeSet;
    ASSERT_EQ(KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, wholeSet.stream()), 0u);
    {
        const std::unique_ptr<Object> reopened = open();
        ASSERT_EQ(KVDevelopReadParamValueFile(wholeSet.stream(), KVDEV_PARAM_SET, reopened->get()),
                  0u);
        expectAsShot(developOf(reopened->get()), "a whole-set file");
    }
    if (e.storesParameters) {
        ASSERT_EQ(KVDevelopWriteDevParamToRawEx(raw, o->file().stream()), 0u);
        Object reopened(o->file().data());
        ASSERT_EQ(reopened.created(), 0u);
        expectAsShot(developReflected(reopened.get(), e.scale),
                     "the parameters stored in the file");
    }
    {
        const std::unique_ptr<Object> fresh = open();
        set(fresh->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        ASSERT_EQ(KVDevelopReflectParamValues(fresh->get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        HostStream before;
        ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(fresh->get(), before.stream()), 0u);
        expectAsShot(developOf(fresh->get()), "a save before the first develop");
    }

    // The edit set is in a preset: "as shot" again holds the coefficients
    // of the last "as shot" develop, with which WB mode -1 develops.
    set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
    EXPECT_EQ(developOf(raw).status, 0u) << "WB mode -1 after as shot";

    const std::unique_ptr<Object> clicked = open();
    click(clicked->get());
    const Developed clickLook = developOf(clicked->get());
    ASSERT_EQ(clickLook.status, 0u);
    EXPECT_FALSE(clickLook.rows == asShot.rows);
    set(clicked->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    const Developed after = developOf(clicked->get());
    EXPECT_EQ(after.status, 0u);
    EXPECT_TRUE(after.rows == (e.asShotKeepsClick ? clickLook.rows : asShot.rows));
}

// A coefficient file of an engine's tag: the tag, then the 512 bytes.
Bytes coefficientFile(uint32_t tag, const uint8_t *coefficients) {
    Bytes file(4 + 512);
    kvlPutU32BE(file.data(), tag);
    std::memcpy(file.data() + 4, coefficients, 512);
    return file;
}

// A settings file of the host's that a parameter-value file is saved over.
const Bytes &earlierSettings() {
    static const Bytes file = [] {
        Bytes b(1000);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 1);
        return b;
    }();
    return file;
}

// An item without a file form, a generation without an embedded JPEG.
constexpr kvlResult kNotSupported = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, NOT_SUPPORTED);
constexpr kvlResult kOpenFailed = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, STREAM_OPEN_ERROR);

// Saves `item` of the reflected set over the host's earlier settings file,
// whose Open fails when asked: the answer, and the file after it. A save
// that refuses never opens the file (a failing Open is the only one asked),
// so the file keeps every byte.
kvlResult saveOver(DevRawObject *raw, int32_t item, Bytes *saved = nullptr,
                   bool openFails = false) {
    HostStream file(earlierSettings());
    if (openFails) file.failCall(Call::Open, 1, FILE_OPEN_ERROR);
    const kvlResult r = KVDevelopWriteParamValueFile(raw, item, file.stream());
    if (r != 0) {
        EXPECT_EQ(file.calls(Call::Open), r == kOpenFailed ? 1 : 0) << std::hex << item;
        EXPECT_TRUE(file.data() == earlierSettings()) << std::hex << item;
    }
    EXPECT_FALSE(file.isOpen());
    if (saved != nullptr) *saved = file.data();
    return r;
}

// What a host may set on the edit set between two reflections.
enum class EditChange { OtherWhiteBalance, ResetToCapture, Click, Copy, GivenCoefficients };
const char *nameOf(EditChange c) {
    switch (c) {
    case EditChange::OtherWhiteBalance: return "a colour temperature or a preset";
    case EditChange::ResetToCapture: return "the values at capture";
    case EditChange::Click: return "a click";
    case EditChange::Copy: return "a copy";
    case EditChange::GivenCoefficients: return "given coefficients";
    }
    return "?";
}

// A white balance set on the edit set of a clicked and developed picture,
// followed by a develop before it is reflected, is still there: reflected,
// it develops twice the same picture, the one those settings give on a new
// object, not the click's the develop in between left in the reflected
// set.
TEST_P(EngineWhiteBalance, AnEditDevelopedBeforeItIsReflectedStays) {
    const std::unique_ptr<Object> source = open(true);
    set(source->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    ASSERT_EQ(developOf(source->get()).status, 0u);
    const Bytes given = hostCoefficients(e);
    const auto change = [&](DevRawObject *raw, EditChange c) {
        switch (c) {
        case EditChange::OtherWhiteBalance: otherWhiteBalance(raw); break;
        case EditChange::ResetToCapture:
            ASSERT_EQ(KVDevelopSetAllParamValueToAtCapture(raw), 0u);
            break;
        case EditChange::Click: click(raw, true); break;
        case EditChange::Copy: ASSERT_EQ(KVDevelopCopyClickWBCoefs(source->get(), raw), 0u); break;
        case EditChange::GivenCoefficients:
            set(raw, KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(given.data()));
            break;
        }
    };
    for (EditChange c : {EditChange::OtherWhiteBalance, EditChange::ResetToCapture,
                         EditChange::Click, EditChange::Copy, EditChange::GivenCoefficients}) {
        if (c == EditChange::GivenCoefficients && e.coefficientTag == 0) continue;
        SCOPED_TRACE(nameOf(c));
        const std::unique_ptr<Object> o = open();
        DevRawObject *raw = o->get();
        click(raw);
        const Developed clicked = developOf(raw);
        ASSERT_EQ(clicked.status, 0u);
        change(raw, c);
        ASSERT_EQ(developReflected(raw, e.scale).status, 0u);
        const Developed first = developOf(raw), second = developReflected(raw, e.scale);
        ASSERT_EQ(first.status, 0u);
        ASSERT_EQ(second.status, 0u);
        EXPECT_TRUE(first.rows == second.rows);
        EXPECT_FALSE(first.rows == clicked.rows);

        const std::unique_ptr<Object> fresh = open();
        change(fresh->get(), c);
        const Developed expected = developOf(fresh->get());
        ASSERT_EQ(expected.status, 0u);
        EXPECT_TRUE(first.rows == expected.rows);
    }
}

// Coefficients a host gives, through KVDEV_WB_COEFS or a coefficient file,
// in the camera's WB mode or in mode 9, are in force on every develop: the
// edit set takes WB mode -1 without a click point, and two develops in a
// row give the picture of those coefficients in mode -1, not the camera's.
TEST_P(EngineWhiteBalance, GivenCoefficientsHoldOnEveryDevelop) {
    if (e.coefficientTag == 0) GTEST_SKIP() << e.name << " has no KVDEV_WB_COEFS";
    const Bytes given = hostCoefficients(e);
    const std::unique_ptr<Object> reference = open();
    set(reference->get(), KVDEV_WB_MODE, KVDEV_WB_CLICK);
    set(reference->get(), KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(given.data()));
    const Developed expected = developOf(reference->get());
    ASSERT_EQ(expected.status, 0u);
    const std::unique_ptr<Object> camera = open();
    const Developed cameras = developOf(camera->get());
    ASSERT_EQ(cameras.status, 0u);
    EXPECT_FALSE(expected.rows == cameras.rows);

    const struct {
        const char *name;
        bool temperature;
        bool file;
    } cases[] = {{"KVDEV_WB_COEFS in the camera's mode", false, false},
                 {"KVDEV_WB_COEFS in mode 9", true, false},
                 {"a coefficient file in the camera's mode", false, true},
                 {"a coefficient file in mode 9", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Object> o = open();
        DevRawObject *raw = o->get();
        if (c.temperature) {
            set(raw, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP);
            set(raw, KVDEV_COLOR_TEMP, kTemperature);
        }
        if (c.file) {
            HostStream file(coefficientFile(e.coefficientTag, given.data()));
            ASSERT_EQ(KVDevelopReadParamValueFile(file.stream(), KVDEV_WB_COEFS, raw), 0u);
        } else {
            set(raw, KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(given.data()));
        }
        int32_t mode = 0, point = 0;
        ASSERT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_EDIT, KVDEV_WB_MODE, &mode), 0u);
        ASSERT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_EDIT, KVDEV_CLICK_WB_POINT, &point), 0u);
        EXPECT_EQ(mode, KVDEV_WB_CLICK);
        EXPECT_EQ(point, KVDEV_VALUE_LIST_END);
        for (int k = 0; k < 2; ++k) {
            const Developed d = developOf(raw);
            EXPECT_EQ(d.status, 0u) << k;
            EXPECT_TRUE(d.rows == expected.rows) << k;
        }
    }
}

// WB mode -1 without a click or coefficients cannot be developed, whatever
// the block still holds from a develop in another white balance (a colour
// temperature, a preset, given coefficients a preset develop took away):
// each develop of it is refused and writes nothing, and neither set's white
// balance changes, so the next develop is refused as well and the object
// has no white balance to copy. A click then develops.
TEST_P(EngineWhiteBalance, TheClickModeWithoutAClickIsRefusedOnEveryDevelop) {
    const Bytes given = hostCoefficients(e);
    const struct {
        const char *name;
        bool applies;
        std::function<void(DevRawObject *)> before;
    } paths[] = {
        {"a colour temperature", e.colourTemperature,
         [](DevRawObject *raw) {
             set(raw, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP);
             set(raw, KVDEV_COLOR_TEMP, 3000);
         }},
        {"a preset", true, [](DevRawObject *raw) { set(raw, KVDEV_WB_MODE, kPreset); }},
        {"given coefficients, then a preset", e.coefficientTag != 0,
         [&](DevRawObject *raw) {
             set(raw, KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(given.data()));
             set(raw, KVDEV_WB_MODE, kPreset);
         }},
    };
    for (const auto &path : paths) {
        if (!path.applies) continue;
        SCOPED_TRACE(path.name);
        const std::unique_ptr<Object> o = open();
        DevRawObject *raw = o->get();
        path.before(raw);
        ASSERT_EQ(developOf(raw).status, 0u);
        set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
        ASSERT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        const kv::develop::DevParamSet reflected = raw->reflected, edit = raw->edit;
        for (int k = 0; k < 2; ++k) {
            const Developed d = developReflected(raw, e.scale);
            EXPECT_EQ(d.status, e.clickModeRefused) << k;
            EXPECT_TRUE(d.rows.empty()) << k;
            EXPECT_EQ(std::memcmp(&raw->reflected, &reflected, sizeof reflected), 0) << k;
            EXPECT_EQ(std::memcmp(&raw->edit, &edit, sizeof edit), 0) << k;
        }
        const std::unique_ptr<Object> target = open(true);
        const kv::develop::DevParamSet before = target->get()->edit;
        EXPECT_EQ(KVDevelopCopyClickWBCoefs(raw, target->get()), kRefused);
        EXPECT_EQ(std::memcmp(&target->get()->edit, &before, sizeof before), 0);
        click(raw);
        EXPECT_EQ(developOf(raw).status, 0u);
    }
}

// A parameter-value file saved over a host's settings file that the save
// refuses: an item the engine has no file form for, and in WB mode -1
// without a click the whole set (its white-balance run refused) and the
// coefficients (their query refused). Each answers its refusal, also when
// the host's Open would fail (it is never asked), and leaves the file as it
// was and both sets as they were.
TEST_P(EngineWhiteBalance, ASaveThatRefusesLeavesTheHostsFileAsItWas) {
    const std::string name = e.name;
    const bool curveFiles = name == "JB1" || name == "JD1" || name == "JD2";
    const std::unique_ptr<Object> o = open();
    DevRawObject *raw = o->get();
    set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
    ASSERT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    const kv::develop::DevParamSet reflected = raw->reflected, edit = raw->edit;
    struct Refusal {
        int32_t item;
        kvlResult answer;
    };
    std::vector<Refusal> refusals = {{KVDEV_LOOKSET, kNotSupported},
                                     {0x1234, kNotSupported},
                                     {KVDEV_PARAM_SET, e.clickModeRefused}};
    if (!curveFiles) refusals.push_back({KVDEV_TONE_CURVES, kNotSupported});
    refusals.push_back(
        {KVDEV_WB_COEFS, e.coefficientTag == 0 ? kNotSupported : e.clickModeRefused});
    for (const Refusal &r : refusals)
        for (const bool openFails : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << r.item << (openFails ? ", Open failing" : ""));
            EXPECT_EQ(saveOver(raw, r.item, nullptr, openFails), r.answer);
            EXPECT_EQ(std::memcmp(&raw->reflected, &reflected, sizeof reflected), 0);
            EXPECT_EQ(std::memcmp(&raw->edit, &edit, sizeof edit), 0);
        }
}

// After a click or a copy, "as shot" and back to WB mode -1 develops the
// click's picture again on every engine, whether or not "as shot" was
// developed in between. Developed "as shot", the picture is the click's
// where the engine keeps given gains "as shot", else the camera's, and a
// copy from the object gives the white balance of that picture.
TEST_P(EngineWhiteBalance, TheClickModeAfterAsShotGivesTheClickBack) {
    const std::unique_ptr<Object> camera = open(), clickedOther = open(true);
    set(camera->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    const Developed cameraLook = developOf(camera->get());
    ASSERT_EQ(cameraLook.status, 0u);
    click(clickedOther->get());
    ASSERT_EQ(developOf(clickedOther->get()).status, 0u);
    // What an object of the file develops with the white balance copied
    // from a source.
    const auto copiedLook = [&](DevRawObject *source) {
        const std::unique_ptr<Object> target = open();
        EXPECT_EQ(KVDevelopCopyClickWBCoefs(source, target->get()), 0u);
        return developOf(target->get());
    };
    const Developed cameraCopy = copiedLook(camera->get());
    ASSERT_EQ(cameraCopy.status, 0u);

    for (const bool copied : {false, true})
        for (const bool asShotDeveloped : {false, true}) {
            SCOPED_TRACE(std::string(copied ? "a copy" : "a click") +
                         (asShotDeveloped ? ", as shot developed" : ", as shot set only"));
            const std::unique_ptr<Object> o = open();
            DevRawObject *raw = o->get();
            if (copied) {
                ASSERT_EQ(KVDevelopCopyClickWBCoefs(clickedOther->get(), raw), 0u);
            } else {
                click(raw);
            }
            const Developed first = developOf(raw);
            ASSERT_EQ(first.status, 0u);
            set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
            if (asShotDeveloped) {
                const Developed asShot = developOf(raw);
                EXPECT_EQ(asShot.status, 0u);
                EXPECT_TRUE(asShot.rows == (e.asShotKeepsClick ? first.rows : cameraLook.rows));
                const Developed copy = copiedLook(raw);
                EXPECT_EQ(copy.status, 0u);
                EXPECT_TRUE(copy.rows == (e.asShotKeepsClick ? first.rows : cameraCopy.rows));
            }
            set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
            const Developed back = developOf(raw);
            EXPECT_EQ(back.status, 0u);
            EXPECT_TRUE(back.rows == first.rows);
        }
}

// The as-shot substitute word of a saved set: in a whole-set file a
// big-endian u32 (its seventh word, after the two head words, the engine
// type and subtype, the model and the WB mode), in a parameter stream the
// set's own field in host order.
constexpr size_t kWholeSetWordAt = 24;
constexpr size_t kStreamWordAt = offsetof(kv::develop::DevParamSet, asShotSubstitute);
uint32_t savedWord(const Bytes &saved, bool wholeSet) {
    const size_t at = wholeSet ? kWholeSetWordAt : kStreamWordAt;
    (void)saved.at(at + 3); // a saved set holds the word
    if (wholeSet) return kvlGetU32BE(&saved[at]);
    uint32_t word = 0;
    std::memcpy(&word, &saved[at], sizeof word);
    return word;
}
void putSavedWord(Bytes &saved, bool wholeSet, uint32_t word) {
    const size_t at = wholeSet ? kWholeSetWordAt : kStreamWordAt;
    (void)saved.at(at + 3);
    if (wholeSet) {
        kvlPutU32BE(&saved[at], word);
    } else {
        std::memcpy(&saved[at], &word, sizeof word);
    }
}
// The mark of a set saved "as shot" with a click's or a given block, over
// the WB mode 0 the develop sent.
constexpr uint32_t kMarkedAsShot = 0x00010000;

// A saved set reopens in a new object as the picture that was saved: saved
// while the edit set holds another white balance than the reflected set
// (the reflected click is saved), and saved "as shot" after a click or a
// copy (the click's look where the engine keeps it, else the camera's), in
// a whole-set file and in the parameter stream alike. A set saved in the
// click mode or "as shot" with the click's block carries the mark in its
// substitute word; every other set the word 0.
TEST_P(EngineWhiteBalance, ASavedSetReopensAsThePictureThatWasSaved) {
    const std::unique_ptr<Object> clickedOther = open(true);
    click(clickedOther->get());
    ASSERT_EQ(developOf(clickedOther->get()).status, 0u);
    enum class Saved { EditUnlikeReflected, AsShotAfterAClick, AsShotAfterACopy };
    for (const Saved c :
         {Saved::EditUnlikeReflected, Saved::AsShotAfterAClick, Saved::AsShotAfterACopy}) {
        SCOPED_TRACE(c == Saved::EditUnlikeReflected ? "the edit set unlike the reflected set"
                     : c == Saved::AsShotAfterAClick ? "as shot after a click"
                                                     : "as shot after a copy");
        const std::unique_ptr<Object> o = open();
        DevRawObject *raw = o->get();
        if (c == Saved::AsShotAfterACopy) {
            ASSERT_EQ(KVDevelopCopyClickWBCoefs(clickedOther->get(), raw), 0u);
        } else {
            click(raw);
        }
        Developed saved = developOf(raw);
        if (c == Saved::EditUnlikeReflected) {
            otherWhiteBalance(raw);
        } else {
            set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
            saved = developOf(raw);
        }
        ASSERT_EQ(saved.status, 0u);
        HostStream wholeSet, stream;
        ASSERT_EQ(KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, wholeSet.stream()), 0u);
        ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(raw, stream.stream()), 0u);
        EXPECT_TRUE(developReflected(raw, e.scale).rows == saved.rows);
        // JA1, JC1 and JC2 develop the capture's white balance "as shot".
        const bool marked = c == Saved::EditUnlikeReflected || e.asShotKeepsClick;
        for (const bool file : {true, false}) {
            SCOPED_TRACE(file ? "whole-set file" : "parameter stream");
            EXPECT_EQ(savedWord(file ? wholeSet.data() : stream.data(), file),
                      marked ? kMarkedAsShot : 0u);
            const std::unique_ptr<Object> reopened = open();
            ASSERT_EQ(file ? KVDevelopReadParamValueFile(wholeSet.stream(), KVDEV_PARAM_SET,
                                                         reopened->get())
                           : KVDevelopCopyStrmPrmToRawObj(stream.stream(), reopened->get()),
                      0u);
            const Developed d = developOf(reopened->get());
            EXPECT_EQ(d.status, 0u);
            EXPECT_TRUE(d.rows == saved.rows);
        }
    }
}

// A whole-set file an earlier kit saved "as shot" with the substitute word
// -1 over the valid report of a colour temperature or a preset it had
// developed (after reopening a click) reads back as it was saved: the
// report developed in the click mode, as a set in WB mode -1 holding that
// report develops it.
TEST_P(EngineWhiteBalance, AFileSavedWithTheClickWordOverAReportReadsAsSaved) {
    const std::unique_ptr<Object> o = open();
    DevRawObject *raw = o->get();
    otherWhiteBalance(raw);
    ASSERT_EQ(developOf(raw).status, 0u);
    HostStream wholeSet;
    ASSERT_EQ(KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, wholeSet.stream()), 0u);
    Bytes faulty = wholeSet.data();
    constexpr size_t kWbModeAt = 20, kValidAt = 4 * 122;
    (void)faulty.at(kValidAt + 3);
    kvlPutU32BE(&faulty[kWbModeAt], uint32_t(KVDEV_WB_AS_SHOT));
    putSavedWord(faulty, true, 0xFFFFFFFFu);
    kvlPutU32BE(&faulty[kValidAt], 1);

    set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
    const Developed expected = developOf(raw);
    ASSERT_EQ(expected.status, 0u);
    const std::unique_ptr<Object> reopened = open();
    HostStream in(faulty);
    ASSERT_EQ(KVDevelopReadParamValueFile(in.stream(), KVDEV_PARAM_SET, reopened->get()), 0u);
    const Developed d = developOf(reopened->get());
    EXPECT_EQ(d.status, 0u);
    EXPECT_TRUE(d.rows == expected.rows);
}

// A parameter stream saved after a click whose block no engine takes as it
// stands (zeros, or a coefficient beyond 16 bits) reads "as shot" without
// the click word: every develop is the camera's white balance, not the
// click mode with no block to develop.
TEST_P(EngineWhiteBalance, AClickOverABlockThatDoesNotTakeReopensAsShot) {
    const std::unique_ptr<Object> camera = open();
    set(camera->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    const Developed cameraLook = developOf(camera->get());
    ASSERT_EQ(cameraLook.status, 0u);
    const std::unique_ptr<Object> clicked = open();
    click(clicked->get());
    ASSERT_EQ(developOf(clicked->get()).status, 0u);
    HostStream stream;
    ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(clicked->get(), stream.stream()), 0u);
    constexpr size_t kCoefficientsAt =
        offsetof(kv::develop::DevParamSet, clickWb) + offsetof(ClickWbBlock, coefficients);
    for (const int32_t first : {0, 40000}) {
        SCOPED_TRACE(first);
        Bytes saved = stream.data();
        (void)saved.at(kCoefficientsAt + 15);
        for (int i = 0; i < 4; ++i) {
            const int32_t c = first == 0 || i == 0 ? first : 1024;
            std::memcpy(&saved[kCoefficientsAt + 4 * size_t(i)], &c, sizeof c);
        }
        const std::unique_ptr<Object> reopened = open();
        HostStream in(saved);
        ASSERT_EQ(KVDevelopCopyStrmPrmToRawObj(in.stream(), reopened->get()), 0u);
        for (int k = 0; k < 2; ++k) {
            const Developed d = developOf(reopened->get());
            EXPECT_EQ(d.status, 0u);
            EXPECT_TRUE(d.rows == cameraLook.rows) << "develop " << k + 1;
        }
    }
}

// A click point stored while another white balance is selected, then the
// click mode: the set holds a click not yet run, which whatever first needs
// its white balance runs at that point. The state is reached from "as shot"
// and from a click on the blue patch (whose block stays, not valid).
class StoredClickPoint : public EngineWhiteBalance {
protected:
    static void storeThenClickMode(DevRawObject *raw, bool afterAClick) {
        if (afterAClick) click(raw, true);
        storeThenClickModeAt(raw, clickPointOf(raw));
    }
    static void storeThenClickModeAt(DevRawObject *raw, intptr_t point) {
        set(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        set(raw, KVDEV_CLICK_WB_POINT, point);
        set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
        EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    }
    static Developed developAs(DevRawObject *raw, int32_t mode, int32_t scale) {
        HostStream out;
        DevRegion region{0, 0, 0, 0, scale, 0, 0};
        Developed d;
        d.status = KVDevelopEx(raw, mode, 4, &region, out.stream());
        d.rows = out.data();
        return d;
    }
    static int32_t pointOf(DevRawObject *raw, int32_t which) {
        int32_t point = 0;
        EXPECT_EQ(KVDevelopGetParamValue(raw, which, KVDEV_CLICK_WB_POINT, &point), 0u);
        return point;
    }
    // The picture of a click on the grey patch set in the click mode.
    Developed clickLook(int32_t mode, int32_t scale) {
        const std::unique_ptr<Object> clicked = open();
        click(clicked->get());
        EXPECT_EQ(KVDevelopReflectParamValues(clicked->get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        return developAs(clicked->get(), mode, scale);
    }
};

// Every develop the engine serves, of any kind and at one thread or three,
// is the picture of the click set after the click mode, the first as the
// next; the develop leaves the click in both sets, no point stored.
TEST_P(StoredClickPoint, EveryDevelopIsTheClickAtThatPoint) {
    struct Kind {
        const char *name;
        int32_t mode, scale;
    };
    std::vector<Kind> kinds = {{"rows", KVDEV_MODE_SCALED, e.scale},
                               {"thumbnail", KVDEV_MODE_THUMBNAIL, 4096}};
    if (e.scale != 512) kinds.push_back({"an eighth", KVDEV_MODE_SCALED, 512});
    for (const char *threads : {"1", "3"}) {
        const testing_support::DevelopThreads scope(threads);
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", threads " + threads);
            const Developed expected = clickLook(kind.mode, kind.scale);
            ASSERT_EQ(expected.status, 0u);
            for (const bool afterAClick : {false, true}) {
                SCOPED_TRACE(afterAClick ? "after a click" : "from as shot");
                const std::unique_ptr<Object> o = open();
                DevRawObject *raw = o->get();
                storeThenClickMode(raw, afterAClick);
                for (int k = 0; k < 2; ++k) {
                    const Developed d = developAs(raw, kind.mode, kind.scale);
                    EXPECT_EQ(d.status, 0u) << "develop " << k + 1;
                    EXPECT_TRUE(d.rows == expected.rows) << "develop " << k + 1;
                }
                EXPECT_EQ(pointOf(raw, KVDEV_SET_REFLECTED), KVDEV_VALUE_LIST_END);
                EXPECT_EQ(pointOf(raw, KVDEV_SET_EDIT), KVDEV_VALUE_LIST_END);
            }
        }
    }
}

// A point stored near the image's right or bottom edge is the click there,
// run as the setter's click at the point clamped 20 pixels inside the
// image (run where it was stored, its window would reach past the edge).
TEST_P(StoredClickPoint, APointNearTheFarEdgesIsTheClickThere) {
    const std::unique_ptr<Object> probe = open();
    const uint32_t width = probe->get()->info.imageWidth(),
                   height = probe->get()->info.imageHeight();
    const auto grey = uint32_t(clickPointOf(probe->get()));
    const struct {
        const char *name;
        uint32_t x, y;
    } points[] = {{"the right edge", width - 10, grey & 0xFFFF},
                  {"the bottom edge", grey >> 16, height - 5}};
    for (const auto &p : points) {
        SCOPED_TRACE(p.name);
        const intptr_t point = intptr_t(p.x << 16 | p.y);
        const std::unique_ptr<Object> clicked = open();
        set(clicked->get(), KVDEV_WB_MODE, KVDEV_WB_CLICK);
        set(clicked->get(), KVDEV_CLICK_WB_POINT, point);
        const Developed expected = developOf(clicked->get());
        ASSERT_EQ(expected.status, 0u);
        const std::unique_ptr<Object> o = open();
        storeThenClickModeAt(o->get(), point);
        const Developed d = developReflected(o->get(), e.scale);
        EXPECT_EQ(d.status, 0u);
        EXPECT_TRUE(d.rows == expected.rows);
    }
}

// A request the camera's JPEG serves (the JPEG itself, as a DCF file, its
// preview) runs no click: the point stays stored, and after a preset and
// the click mode again the develop is the click at that point. JB1's
// generation has no embedded JPEG of its own, only the preview.
TEST_P(StoredClickPoint, TheCameraJpegLeavesThePointStored) {
    const Developed expected = clickLook(KVDEV_MODE_SCALED, e.scale);
    ASSERT_EQ(expected.status, 0u);
    const bool ownJpeg = std::string(e.name) != "JB1";
    for (const int32_t mode :
         {KVDEV_MODE_EMBEDDED_JPEG, KVDEV_MODE_EMBEDDED_DCF, KVDEV_MODE_EMBEDDED_PREVIEW}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const std::unique_ptr<Object> o = open();
        DevRawObject *raw = o->get();
        storeThenClickMode(raw, false);
        const Developed served = developAs(raw, mode, 4096);
        EXPECT_EQ(served.status,
                  ownJpeg || mode == KVDEV_MODE_EMBEDDED_PREVIEW ? 0u : kNotSupported);
        set(raw, KVDEV_WB_MODE, kPreset);
        set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
        const Developed d = developOf(raw);
        EXPECT_EQ(d.status, 0u);
        EXPECT_TRUE(d.rows == expected.rows);
    }
}

// The coefficient query answers the click's coefficients and changes
// neither set; a raw file written in that state (record 71 keeps the point,
// JB1's records the click's coefficients) and a parameter stream saved in
// it reopen as the click at that point, on every develop.
TEST_P(StoredClickPoint, TheQueryTheRawFileAndTheSaveHoldTheClick) {
    const Developed expected = clickLook(KVDEV_MODE_SCALED, e.scale);
    ASSERT_EQ(expected.status, 0u);
    const auto expectTheClick = [&](DevRawObject *raw, const char *what) {
        for (int k = 0; k < 2; ++k) {
            const Developed d = developOf(raw);
            EXPECT_EQ(d.status, 0u) << what << ", develop " << k + 1;
            EXPECT_TRUE(d.rows == expected.rows) << what << ", develop " << k + 1;
        }
    };
    uint8_t clickCoefficients[512] = {};
    if (e.coefficientTag != 0) {
        const std::unique_ptr<Object> clicked = open();
        click(clicked->get());
        ASSERT_EQ(KVDevelopGetParamValue(clicked->get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS,
                                         clickCoefficients),
                  0u);
    }
    for (const bool afterAClick : {false, true}) {
        SCOPED_TRACE(afterAClick ? "after a click" : "from as shot");
        const std::unique_ptr<Object> o = open();
        DevRawObject *raw = o->get();
        storeThenClickMode(raw, afterAClick);
        const kv::develop::DevParamSet reflected = raw->reflected, edit = raw->edit;
        if (e.coefficientTag != 0) {
            uint8_t queried[512];
            ASSERT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_REFLECTED, KVDEV_WB_COEFS, queried),
                      0u);
            EXPECT_EQ(std::memcmp(queried, clickCoefficients, sizeof queried), 0);
        }
        if (e.storesParameters) {
            HostStream file(o->file().data());
            ASSERT_EQ(KVDevelopWriteDevParamToRawEx(raw, file.stream()), 0u);
            Object reopened(file.data());
            ASSERT_EQ(reopened.created(), 0u);
            expectTheClick(reopened.get(), "the raw file");
        }
        EXPECT_EQ(std::memcmp(&raw->reflected, &reflected, sizeof reflected), 0);
        EXPECT_EQ(std::memcmp(&raw->edit, &edit, sizeof edit), 0);

        HostStream saved;
        ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(raw, saved.stream()), 0u);
        EXPECT_EQ(pointOf(raw, KVDEV_SET_REFLECTED), KVDEV_VALUE_LIST_END);
        const std::unique_ptr<Object> reopened = open();
        ASSERT_EQ(KVDevelopCopyStrmPrmToRawObj(saved.stream(), reopened->get()), 0u);
        expectTheClick(reopened->get(), "the parameter stream");
        expectTheClick(raw, "the object that saved it");
    }
}

// A click not yet run that fails (its file unreadable) answers what the
// click answers there, leaves both sets as they were and writes nothing: a
// file saved over a host's keeps its bytes. Once the file reads again, a
// save whose Open fails still leaves both sets as they were, one that
// succeeds reopens as the click, and the develop is the click.
TEST_P(StoredClickPoint, AClickThatFailsLeavesTheSetsAsTheyWere) {
    const Developed expected = clickLook(KVDEV_MODE_SCALED, e.scale);
    ASSERT_EQ(expected.status, 0u);
    const std::unique_ptr<Object> o = open();
    DevRawObject *raw = o->get();
    storeThenClickMode(raw, false);
    // The engine holds what it read of the file until it is unfocused.
    ASSERT_EQ(KVDevelopUnFocusRAWObject(raw), 0u);
    HostStream &file = o->file();
    file.failReadsOf(0, uint32_t(file.data().size()), STREAM_READ_ERROR);
    const kvlResult clicked = KVDevelopSetParamValue(raw, KVDEV_CLICK_WB_POINT, clickPointOf(raw));
    ASSERT_NE(clicked, 0u);
    const kv::develop::DevParamSet reflected = raw->reflected, edit = raw->edit;
    const Developed failed = developReflected(raw, e.scale);
    EXPECT_EQ(failed.status, clicked);
    EXPECT_TRUE(failed.rows.empty());
    HostStream saved;
    EXPECT_EQ(KVDevelopCopyRawObjPrmToStrm(raw, saved.stream()), clicked);
    EXPECT_TRUE(saved.data().empty());
    // Saved over a host's settings file, that file keeps every byte.
    EXPECT_EQ(saveOver(raw, KVDEV_PARAM_SET), clicked);
    if (e.coefficientTag != 0) {
        uint8_t queried[512];
        EXPECT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_REFLECTED, KVDEV_WB_COEFS, queried),
                  clicked);
        EXPECT_EQ(saveOver(raw, KVDEV_WB_COEFS), clicked);
    }
    EXPECT_EQ(std::memcmp(&raw->reflected, &reflected, sizeof reflected), 0);
    EXPECT_EQ(std::memcmp(&raw->edit, &edit, sizeof edit), 0);
    file.failReadsOf(0, 0, 0);
    // The click runs now, but a save whose Open then fails saved nothing:
    // both sets are as they were.
    EXPECT_EQ(saveOver(raw, KVDEV_PARAM_SET, nullptr, true), kOpenFailed);
    EXPECT_EQ(std::memcmp(&raw->reflected, &reflected, sizeof reflected), 0);
    EXPECT_EQ(std::memcmp(&raw->edit, &edit, sizeof edit), 0);
    Bytes whole;
    ASSERT_EQ(saveOver(raw, KVDEV_PARAM_SET, &whole), 0u);
    const std::unique_ptr<Object> reopened = open();
    HostStream in(whole);
    ASSERT_EQ(KVDevelopReadParamValueFile(in.stream(), KVDEV_PARAM_SET, reopened->get()), 0u);
    EXPECT_TRUE(developOf(reopened->get()).rows == expected.rows);
    const Developed d = developReflected(raw, e.scale);
    EXPECT_EQ(d.status, 0u);
    EXPECT_TRUE(d.rows == expected.rows);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredClickPoint, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<WbEngine> &info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Engines, EngineWhiteBalance, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<WbEngine> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// JB1's coefficients

class Jb1Coefficients : public ::testing::Test {
protected:
    RealEngines engines;
    const WbEngine &jb1 = kEngines[8];

    void TearDown() override { unsetenv("KV_HIDE_MODULES"); }
    std::unique_ptr<Object> open() {
        auto o = std::make_unique<Object>(jb1.file(false));
        EXPECT_EQ(o->created(), 0u);
        return o;
    }
};

// After "as shot" the coefficient query answers the coefficients of the
// develop, none 0: those the engine's white-balance run computes "as shot"
// (the run a save makes, whose coefficients the saved set holds). A
// coefficient file written then holds them, and an object that reads it
// answers them and develops with them in WB mode -1.
TEST_F(Jb1Coefficients, TheQueryAndTheFileHoldTheCoefficientsOfTheDevelop) {
    const std::unique_ptr<Object> o = open();
    set(o->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    ASSERT_EQ(develop(o->get(), jb1.scale).status, 0u);
    uint8_t queried[512];
    ASSERT_EQ(KVDevelopGetParamValue(o->get(), KVDEV_SET_REFLECTED, KVDEV_WB_COEFS, queried), 0u);
    const uint32_t gains[3] = {kvlGetU32BE(queried), kvlGetU32BE(queried + 4),
                               kvlGetU32BE(queried + 8)};
    for (uint32_t g : gains) EXPECT_NE(g, 0u);

    const std::unique_ptr<Object> saved = open();
    set(saved->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    ASSERT_EQ(KVDevelopReflectParamValues(saved->get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    HostStream set8238;
    ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(saved->get(), set8238.stream()), 0u);
    ClickWbBlock computed{};
    ASSERT_EQ(set8238.data().size(), kv::develop::kSavedSetBytes);
    std::memcpy(&computed, &set8238.data()[offsetof(kv::develop::DevParamSet, clickWb)],
                sizeof computed);
    EXPECT_EQ(+computed.valid, 1);
    EXPECT_EQ(uint32_t(computed.coefficients[0]), gains[0]);
    EXPECT_EQ(uint32_t(computed.coefficients[1]), gains[1]);
    EXPECT_EQ(uint32_t(computed.coefficients[3]), gains[2]);

    HostStream file;
    ASSERT_EQ(KVDevelopWriteParamValueFile(o->get(), KVDEV_WB_COEFS, file.stream()), 0u);
    EXPECT_TRUE(file.data() == coefficientFile(1, queried));
    const std::unique_ptr<Object> given = open();
    ASSERT_EQ(KVDevelopReadParamValueFile(file.stream(), KVDEV_WB_COEFS, given->get()), 0u);
    uint8_t read[512];
    ASSERT_EQ(KVDevelopGetParamValue(given->get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, read), 0u);
    EXPECT_EQ(std::memcmp(read, queried, sizeof read), 0);
    set(given->get(), KVDEV_WB_MODE, KVDEV_WB_CLICK);
    EXPECT_EQ(develop(given->get(), jb1.scale).status, 0u);
}

// A file of zero gains read into a JB1 or a JD2 object in WB mode -2 holds
// no coefficients: the object develops "as shot" at capture.
TEST_F(Jb1Coefficients, AFileOfZeroGainsDevelopsAsShot) {
    const uint8_t zeros[512] = {};
    for (const WbEngine *e : {&kEngines[8], &kEngines[2]}) {
        SCOPED_TRACE(e->name);
        const uint32_t tag = e == &kEngines[8] ? 1 : 3;
        Object plain(e->file(false));
        set(plain.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        const Developed asShot = develop(plain.get(), e->scale);
        ASSERT_EQ(asShot.status, 0u);

        Object zeroed(e->file(false));
        set(zeroed.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        HostStream file(coefficientFile(tag, zeros));
        ASSERT_EQ(KVDevelopReadParamValueFile(file.stream(), KVDEV_WB_COEFS, zeroed.get()), 0u);
        const Developed d = develop(zeroed.get(), e->scale);
        EXPECT_EQ(d.status, 0u);
        EXPECT_TRUE(d.rows == asShot.rows);
    }
}

// A click run that fails (here without the engine's develop entry) leaves
// no coefficients marked valid: the object has none to give.
TEST_F(Jb1Coefficients, AFailedClickRunLeavesNoValidZeros) {
    const std::unique_ptr<Object> o = open(), target = open();
    set(o->get(), KVDEV_WB_MODE, KVDEV_WB_CLICK);
    setenv("KV_HIDE_MODULES", "dvEngJB1.tvl:DEImg_DevelopJB1", 1);
    EXPECT_EQ(KVDevelopSetParamValue(o->get(), KVDEV_CLICK_WB_POINT, 100 << 16 | 80), 0x0500000Au);
    unsetenv("KV_HIDE_MODULES");
    EXPECT_EQ(+o->get()->edit.clickWb.valid, 0);
    EXPECT_EQ(KVDevelopCopyClickWBCoefs(o->get(), target->get()), kRefused);
}

// JB1 reports a green of 512 whatever it was given: coefficients with
// another green stay as they were given, as shot and in WB mode -1, and
// develop the same picture twice.
TEST_F(Jb1Coefficients, AGreenOtherThanTheEnginesStaysOverDevelops) {
    const Bytes given = hostCoefficients(jb1);
    for (const int32_t mode : {KVDEV_WB_AS_SHOT, KVDEV_WB_CLICK}) {
        SCOPED_TRACE(mode);
        const std::unique_ptr<Object> o = open();
        set(o->get(), KVDEV_WB_MODE, mode);
        set(o->get(), KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(given.data()));
        const Developed first = develop(o->get(), jb1.scale);
        const Developed second = develop(o->get(), jb1.scale);
        ASSERT_EQ(first.status, 0u);
        EXPECT_EQ(second.status, 0u);
        EXPECT_TRUE(first.rows == second.rows);
        for (const uint32_t which : {KVDEV_SET_EDIT, KVDEV_SET_REFLECTED}) {
            uint8_t queried[512];
            ASSERT_EQ(KVDevelopGetParamValue(o->get(), which, KVDEV_WB_COEFS, queried), 0u);
            EXPECT_EQ(std::memcmp(queried, given.data(), 12), 0) << which;
        }
    }
}

// A picture no develop has reached answers the coefficients its develop
// would use, computed on a copy, and writes them to a coefficient file:
// those a develop of its settings leaves.
TEST_F(Jb1Coefficients, ANeverDevelopedPictureAnswersItsCoefficients) {
    const std::unique_ptr<Object> o = open();
    const kv::develop::DevParamSet before = o->get()->edit;
    uint8_t queried[512];
    ASSERT_EQ(KVDevelopGetParamValue(o->get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, queried), 0u);
    for (uint32_t at : {0u, 4u, 8u}) EXPECT_NE(kvlGetU32BE(queried + at), 0u) << at;
    EXPECT_EQ(std::memcmp(&o->get()->edit, &before, sizeof before), 0);
    HostStream file;
    ASSERT_EQ(KVDevelopWriteParamValueFile(o->get(), KVDEV_WB_COEFS, file.stream()), 0u);
    EXPECT_TRUE(file.data() == coefficientFile(1, queried));

    ASSERT_EQ(develop(o->get(), jb1.scale).status, 0u);
    uint8_t developed[512];
    ASSERT_EQ(KVDevelopGetParamValue(o->get(), KVDEV_SET_REFLECTED, KVDEV_WB_COEFS, developed), 0u);
    EXPECT_EQ(std::memcmp(queried, developed, sizeof developed), 0);
}

// The query answers the coefficients of the set's settings, whatever ran
// before: a picture developed as shot and then set to 3000 K answers what a
// fresh picture set to 3000 K answers, and what a develop at 3000 K used.
TEST_F(Jb1Coefficients, TheQueryFollowsTheSettingsNotAnEarlierDevelop) {
    const auto query = [](DevRawObject *raw, uint32_t which) {
        uint8_t q[512];
        EXPECT_EQ(KVDevelopGetParamValue(raw, which, KVDEV_WB_COEFS, q), 0u);
        return std::vector<uint32_t>{kvlGetU32BE(q), kvlGetU32BE(q + 4), kvlGetU32BE(q + 8)};
    };
    const std::unique_ptr<Object> developedBefore = open(), fresh = open(), developedAt = open();
    set(developedBefore->get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    ASSERT_EQ(develop(developedBefore->get(), jb1.scale).status, 0u);
    const std::vector<uint32_t> asShot = query(developedBefore->get(), KVDEV_SET_EDIT);
    for (DevRawObject *raw : {developedBefore->get(), fresh->get(), developedAt->get()}) {
        set(raw, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP);
        set(raw, KVDEV_COLOR_TEMP, 3000);
    }
    ASSERT_EQ(develop(developedAt->get(), jb1.scale).status, 0u);
    const std::vector<uint32_t> at3000 = query(developedAt->get(), KVDEV_SET_REFLECTED);
    EXPECT_NE(at3000, asShot);
    EXPECT_EQ(query(developedBefore->get(), KVDEV_SET_EDIT), at3000);
    EXPECT_EQ(query(fresh->get(), KVDEV_SET_EDIT), at3000);
}

// Coefficients an engine would not take as they are given (a negative one
// as the engine receives it, one beyond the 16 bits JB1's record holds,
// zeros among non-zero ones) are refused by KVDEV_WB_COEFS and by a
// coefficient file, and the edit set stays as it was.
TEST(GivenCoefficients, ThoseTheEngineCannotTakeAreRefused) {
    RealEngines engines;
    for (const WbEngine &e : kEngines) {
        if (e.coefficientTag == 0) continue;
        SCOPED_TRACE(e.name);
        const bool jb1 = e.coefficientTag == 1;
        const struct {
            const char *name;
            int64_t red, green, blue;
        } cases[] = {
            {"a negative red", jb1 ? 0x8000 : 0xFFFF, 512, 900},
            {"a negative blue", 700, 512, jb1 ? 0xFFFF : 0x8000},
            {"beyond 16 bits", jb1 ? 0x10000 : 0x7FFF, 512, jb1 ? 0x10000 : 0x8001},
            {"beyond 16 bits, low bits usable", jb1 ? 0x10146 : 0x146, 512, jb1 ? 700 : 0xF000},
            {"a zero among others", 0, 512, 886},
            {"a zero green", 700, 0, 886},
        };
        Object o(e.file(false));
        ASSERT_EQ(o.created(), 0u);
        DevRawObject *raw = o.get();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const Bytes value = coefficientValue(e, c.red, c.green, c.blue);
            const kv::develop::DevParamSet before = raw->edit;
            EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_WB_COEFS, intptr_t(value.data())),
                      kRefused);
            EXPECT_EQ(std::memcmp(&raw->edit, &before, sizeof before), 0);
            HostStream file(coefficientFile(e.coefficientTag, value.data()));
            EXPECT_EQ(KVDevelopReadParamValueFile(file.stream(), KVDEV_WB_COEFS, raw), kRefused);
            EXPECT_EQ(std::memcmp(&raw->edit, &before, sizeof before), 0);
        }
    }
}

// "As shot" after a click, saved in a whole-set file or a parameter stream,
// reopens as the picture that was saved where the WB mode the engine
// receives decides the picture of a click's block: JE2 and JE1 take the
// colour temperature of shifted gains from the preset in mode 0 and from
// the gains in the click mode; JB1 takes its colour gains from the colour
// block's row of the mode. Saved, the substitute word carries the mark
// over the mode 0 the develop sent, and the block develops again in mode
// 0. A file whose word is -1 reopens as the click's picture with those
// settings; one whose word is 0 (a writer without the mark) as the camera's
// "as shot".
TEST(AsShotAfterAClick, ReopensInTheModeItWasDevelopedIn) {
    RealEngines engines;
    const WbEngine jb1ColourRows = {"JB1 colour rows",
                                    jb1ColourRowsFile,
                                    512,
                                    true,
                                    true,
                                    kJb1ClickWindowEmpty,
                                    true,
                                    1,
                                    false};
    const struct {
        const WbEngine *e;
        int32_t shiftItem; // 0: none
        int32_t shift;
    } cases[] = {
        {&kEngines[0], KVDEV_WB_SHIFT_CROSS, 3},
        {&kEngines[0], KVDEV_WB_SHIFT_TEMP, -4},
        {&kEngines[1], KVDEV_WB_SHIFT_CROSS, 4},
        {&kEngines[1], KVDEV_WB_SHIFT_TEMP, 5},
        {&jb1ColourRows, 0, 0},
    };
    for (const auto &c : cases) {
        const WbEngine &e = *c.e;
        SCOPED_TRACE(std::string(e.name) + " shift " + std::to_string(c.shift));
        const auto shifted = [&](DevRawObject *raw) {
            if (c.shiftItem != 0) set(raw, c.shiftItem, c.shift);
        };
        Object o(e.file(false)), camera(e.file(false));
        ASSERT_EQ(o.created(), 0u);
        ASSERT_EQ(camera.created(), 0u);
        click(o.get());
        shifted(o.get());
        const Developed clickLook = develop(o.get(), e.scale);
        set(o.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        const Developed saved = develop(o.get(), e.scale);
        ASSERT_EQ(clickLook.status, 0u);
        ASSERT_EQ(saved.status, 0u);
        // The file shows the mode: the click mode develops the block into
        // another picture.
        ASSERT_FALSE(saved.rows == clickLook.rows);
        shifted(camera.get());
        set(camera.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        const Developed cameraLook = develop(camera.get(), e.scale);
        ASSERT_EQ(cameraLook.status, 0u);

        HostStream wholeSet, stream;
        ASSERT_EQ(KVDevelopWriteParamValueFile(o.get(), KVDEV_PARAM_SET, wholeSet.stream()), 0u);
        ASSERT_EQ(KVDevelopCopyRawObjPrmToStrm(o.get(), stream.stream()), 0u);
        const struct {
            const char *name;
            uint32_t word;
            const Bytes &rows;
        } words[] = {{"as written", kMarkedAsShot, saved.rows},
                     {"-1", 0xFFFFFFFFu, clickLook.rows},
                     {"0", 0, cameraLook.rows}};
        for (const bool file : {true, false}) {
            SCOPED_TRACE(file ? "whole-set file" : "parameter stream");
            Bytes bytes = file ? wholeSet.data() : stream.data();
            EXPECT_EQ(savedWord(bytes, file), kMarkedAsShot);
            for (const auto &w : words) {
                SCOPED_TRACE(w.name);
                putSavedWord(bytes, file, w.word);
                HostStream in(bytes);
                Object reopened(e.file(false));
                ASSERT_EQ(reopened.created(), 0u);
                ASSERT_EQ(
                    file ? KVDevelopReadParamValueFile(in.stream(), KVDEV_PARAM_SET, reopened.get())
                         : KVDevelopCopyStrmPrmToRawObj(in.stream(), reopened.get()),
                    0u);
                const Developed d = develop(reopened.get(), e.scale);
                EXPECT_EQ(d.status, 0u);
                EXPECT_TRUE(d.rows == w.rows);
            }
        }
    }
}

// "Copy white balance" between engines whose coefficients have another
// form (the newer engines', JC1's and JC2's, JA1's, JB1's) answers
// 0x05000051 and leaves the target as it was; within a form it copies.
TEST(CopyWhiteBalance, OnlyBetweenEnginesOfOneForm) {
    RealEngines engines;
    const auto engine = [](const char *name) -> const WbEngine * {
        for (const WbEngine &e : kEngines)
            if (std::string(e.name) == name) return &e;
        return nullptr;
    };
    const struct {
        const char *from, *to;
        kvlResult result;
    } cases[] = {
        {"JE2", "JB1", 0x05000051u}, {"JE2", "JA1", 0x05000051u}, {"JE2", "JC2", 0x05000051u},
        {"JC2", "JA1", 0x05000051u}, {"JB1", "JD2", 0x05000051u}, {"JA1", "JC2", 0x05000051u},
        {"JE2", "JD1", 0u},          {"JD2", "JF1", 0u},          {"JC2", "JC1", 0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        const WbEngine *fromEngine = engine(c.from), *toEngine = engine(c.to);
        ASSERT_NE(fromEngine, nullptr) << "no engine " << c.from;
        ASSERT_NE(toEngine, nullptr) << "no engine " << c.to;
        const WbEngine &from = *fromEngine, &to = *toEngine;
        Object source(from.file(false)), target(to.file(false));
        ASSERT_EQ(source.created(), 0u);
        ASSERT_EQ(target.created(), 0u);
        set(source.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        ASSERT_EQ(develop(source.get(), from.scale).status, 0u);
        const kv::develop::DevParamSet before = target.get()->edit;
        EXPECT_EQ(KVDevelopCopyClickWBCoefs(source.get(), target.get()), c.result);
        const bool unchanged = std::memcmp(&target.get()->edit, &before, sizeof before) == 0;
        EXPECT_EQ(unchanged, c.result != 0);
    }
}

// ---------------------------------------------------------------------------
// Requests that develop as their counterparts

// JB1 develops a region one row high or one column wide at full size, in 8
// and in 16 bits, into the pixels the whole image has there.
TEST(Jb1NarrowRegions, ARowAndAColumnAtFullSizeAreTheWholeImages) {
    RealEngines engines;
    Object o(engine_files::jb1PatternFile());
    ASSERT_EQ(o.created(), 0u);
    for (const int32_t kind : {4, 7}) {
        SCOPED_TRACE(kind);
        const size_t pixel = kind == 7 ? 6 : 3;
        DevRegion all{0, 0, 0, 0, 4096, 0, 0};
        HostStream whole;
        ASSERT_EQ(KVDevelopEx(o.get(), KVDEV_MODE_SCALED, kind, &all, whole.stream()), 0u);
        const int32_t w = all.outWidth, h = all.outHeight;
        ASSERT_EQ(whole.data().size(), size_t(w) * h * pixel);
        const struct {
            const char *name;
            DevRegion region;
        } narrow[] = {
            {"a row", {w / 4, w * 3 / 4, h / 3, h / 3, 4096, 0, 0}},
            {"a column", {w / 2, w / 2, h / 4, h * 3 / 4, 4096, 0, 0}},
        };
        for (const auto &c : narrow) {
            SCOPED_TRACE(c.name);
            DevRegion region = c.region;
            HostStream out;
            ASSERT_EQ(KVDevelopEx(o.get(), KVDEV_MODE_SCALED, kind, &region, out.stream()), 0u);
            const size_t rw = size_t(c.region.right - c.region.left + 1);
            Bytes expected;
            for (int32_t y = c.region.top; y <= c.region.bottom; ++y) {
                const auto at =
                    whole.data().begin() + ptrdiff_t((size_t(y) * w + c.region.left) * pixel);
                expected.insert(expected.end(), at, at + ptrdiff_t(rw * pixel));
            }
            EXPECT_TRUE(out.data() == expected);
        }
    }
}

// A JD2 or JD1 file whose record 68 (maker-note tag 0x4002) runs past the
// end of the file: its first 3000 bytes end the file. It develops the rows
// of the file without the record at full size, at 1/8 and as a thumbnail
// (a setting other than the camera's keeps the 1/8 from the embedded JPEG).
TEST(JdCutRecord68, DevelopsAsTheFileWithoutIt) {
    RealEngines engines;
    const struct {
        const char *name;
        fixtures::RawFileOptions options;
    } engines68[] = {
        {"JD2",
         fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, engine_files::tr2Pattern(300))},
        {"JD1",
         [] {
             fixtures::RawFileOptions o =
                 fixtures::jd1DevelopOptions(engine_files::tr2Pattern(300));
             o.recordBytes[68] = engine_files::jd1ColorData();
             return o;
         }()},
    };
    for (const auto &e : engines68) {
        SCOPED_TRACE(e.name);
        const Bytes whole = e.options.recordBytes.at(68);
        fixtures::RawFileOptions without = e.options;
        without.recordBytes.erase(68);
        // The record's entry points at the end of the file, which holds its
        // first 3000 bytes; the entry's value field does not move anything.
        fixtures::RawFileOptions cut = without;
        fixtures::TiffEntry entry;
        entry.tag = 0x4002;
        entry.type = 3; // SHORT
        entry.count = uint32_t(whole.size() / 2);
        entry.field = 0;
        cut.makerNoteEntries.push_back(entry);
        cut.makerNoteEntries.back().field = uint32_t(fixtures::rawTr2File(cut).size());
        Bytes cutFile = fixtures::rawTr2File(cut);
        cutFile.insert(cutFile.end(), whole.begin(), whole.begin() + 3000);

        Object absent(fixtures::rawTr2File(without)), cutOff(cutFile);
        ASSERT_EQ(absent.created(), 0u);
        ASSERT_EQ(cutOff.created(), 0u);
        const struct {
            const char *name;
            int32_t mode, scale;
        } sizes[] = {{"full size", KVDEV_MODE_SCALED, 4096},
                     {"1/8", KVDEV_MODE_SCALED, 512},
                     {"thumbnail", KVDEV_MODE_THUMBNAIL, 4096}};
        for (Object *o : {&absent, &cutOff}) {
            set(o->get(), KVDEV_EXPOSURE, 2);
            ASSERT_EQ(KVDevelopReflectParamValues(o->get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        }
        for (const auto &size : sizes) {
            SCOPED_TRACE(size.name);
            Bytes rows[2];
            for (int k = 0; k < 2; ++k) {
                DevRegion region{0, 0, 0, 0, size.scale, 0, 0};
                HostStream out;
                ASSERT_EQ(KVDevelopEx((k == 0 ? absent : cutOff).get(), size.mode, 4,
                                      size.mode == KVDEV_MODE_SCALED ? &region : nullptr,
                                      out.stream()),
                          0u);
                rows[k] = out.data();
            }
            ASSERT_FALSE(rows[0].empty());
            EXPECT_TRUE(rows[1] == rows[0]);
        }
    }
}

} // namespace
} // namespace engine_white_balance_tests
