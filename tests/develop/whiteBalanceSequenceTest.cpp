// Seeded random sequences of a host's white-balance calls on every engine's
// coloured scene (set a WB mode, a colour temperature with its mode or
// alone, a shift, given coefficients, a click point in whatever mode (in the
// click mode a click; stored in another mode, a click not yet run once the
// click mode is set), click, a click whose run cannot read the file, copy
// to and from other objects, develop through the engine or from the
// camera's JPEG (which serves a JC1 or JC2 thumbnail of the camera's own
// settings, an eighth of a TR2 file at the camera's own settings, the
// embedded JPEG, its DCF file and the embedded preview; the sequences ask
// for the thumbnail, the embedded JPEG and the preview), a develop that
// fails, save to a whole-set file or a parameter stream and reopen in a new
// object, reset to the values at capture, unfocus), checked at every
// develop:
// - the develop equals the develop of a fresh object on which only the calls
//   in force are replayed; which those are, the test's own model of the
//   set's white balance says (written from the table of
//   develop/base/whiteBalance.h and the decision text, not from the code):
//   the block's origin and the calls that gave it its coefficients, its
//   flag, the substitute word, a held "as shot" report, a stored click
//   point;
// - two develops of one kind with no call between them give the same status
//   and rows;
// - a failed develop or click changes nothing the next develop shows (the
//   model keeps its state through them);
// - a reopened set develops the saved picture.
// A counterexample prints its seed and steps. KV_WB_SEQUENCES sets the
// number of seeded sequences per engine (default kDefaultSequences).
#include "developThreads.h"
#include "whiteBalanceEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace white_balance_sequence_tests {
namespace {

using namespace white_balance_engines;

// The answer of a generation that serves no embedded JPEG of its own
// (NOT_SUPPORTED with the develop component).
constexpr kvlResult kNoEmbeddedJpeg = 0x05000007;

// The sequences per engine, and the parts a test of one engine is run in
// (so that a sharded suite spreads them).
constexpr uint32_t kDefaultSequences = 48;
constexpr int kParts = 8;

// ---------------------------------------------------------------------------
// Steps

enum class Op : uint8_t {
    WbMode,         // a: -2, -1, a preset or the camera's own mode
    Temperature,    // the colour temperature a; b: 1 WB mode 9 first, 0 the temperature alone
    Shift,          // item a, value b
    Coefficients,   // given coefficients, set a
    Point,          // the click point on patch a alone, in whatever mode
    Click,          // WB mode -1, then the click point on patch a: 0 the grey one, 1 the blue one
    FailedClick,    // unfocus, then a click (a as above) whose run cannot read the file
    CopyIn,         // from source object a
    CopyOut,        // to a new object of the file, which is developed
    Develop,        // the edit set reflected and developed as a asks (Kind)
    FailedDevelop,  // a: 0 cancelled at the first progress report, 1 the output's writes fail
    SaveReopen,     // a: 0 a whole-set file, 1 a parameter stream; read into a new object
    ResetToCapture, // the values at capture
    UnFocus,
};

// What a develop asks for: rows through the engine at the engine's scale,
// a thumbnail (the camera's JPEG serves one of the camera's own settings on
// the engines whose thumbnails come from it), the embedded JPEG (mode 4) or
// the embedded preview (mode 7), which the camera's JPEG serves.
enum Kind : int32_t { kRows, kThumbnail, kEmbeddedJpeg, kEmbeddedPreview };

struct Step {
    Op op;
    int32_t a = 0, b = 0;
    bool operator==(const Step &o) const { return op == o.op && a == o.a && b == o.b; }
};
using Calls = std::vector<Step>;

std::string describe(const Step &s) {
    std::ostringstream o;
    switch (s.op) {
    case Op::WbMode: o << "WB mode " << s.a; break;
    case Op::Temperature: o << (s.b ? "WB mode 9, " : "") << s.a << " K"; break;
    case Op::Shift:
        o << (s.a == KVDEV_WB_SHIFT_CROSS ? "cross" : "temperature") << " shift " << s.b;
        break;
    case Op::Coefficients: o << "coefficients " << s.a; break;
    case Op::Point: o << "click point on " << (s.a ? "blue" : "grey"); break;
    case Op::Click: o << "click on " << (s.a ? "blue" : "grey"); break;
    case Op::FailedClick:
        o << "unfocus, click on " << (s.a ? "blue" : "grey") << ", its run cannot read the file";
        break;
    case Op::CopyIn: o << "copy from " << (s.a ? "an as-shot picture" : "a clicked picture"); break;
    case Op::CopyOut: o << "copy to a new object"; break;
    case Op::Develop:
        o << (s.a == kThumbnail         ? "thumbnail"
              : s.a == kEmbeddedJpeg    ? "embedded JPEG"
              : s.a == kEmbeddedPreview ? "embedded preview"
                                        : "develop");
        break;
    case Op::FailedDevelop: o << (s.a ? "develop, the output fails" : "develop, cancelled"); break;
    case Op::SaveReopen:
        o << (s.a ? "save to a stream" : "save to a whole-set file") << ", reopen";
        break;
    case Op::ResetToCapture: o << "values at capture"; break;
    case Op::UnFocus: o << "unfocus"; break;
    }
    return o.str();
}

std::string describe(const Calls &calls) {
    std::string text;
    for (const Step &s : calls) text += (text.empty() ? "" : "; ") + describe(s);
    return text;
}

// ---------------------------------------------------------------------------
// The model

// What the model needs of an engine, from its public items and the test's
// engine table.
struct Traits {
    bool temperature = false;        // KVDEV_COLOR_TEMP
    bool shifts = false;             // KVDEV_WB_SHIFT_CROSS and _TEMP
    bool coefficients = false;       // KVDEV_WB_COEFS
    bool asShotKeepsClick = false;   // "as shot" develops a host's block (else the capture's)
    bool thumbnailsFromJpeg = false; // the camera's JPEG serves a thumbnail of its own settings
    bool embeddedJpeg = false;       // a develop of the embedded JPEG answers 0
};

enum class Origin { None, Host, Engine };

// A block's coefficients: where they came from, and the calls after which
// a fresh object's edit set holds them.
struct Block {
    Origin origin = Origin::None;
    Calls calls;
    bool operator==(const Block &o) const { return origin == o.origin && calls == o.calls; }
};

// A set's white balance as the model keeps it.
struct WbState {
    int32_t mode = 0, temperature = 0, shiftCross = 0, shiftTemp = 0;
    uint32_t substitute = 0;
    Block block;
    bool valid = false;
    bool holdsReport = false;
    Block report;       // the "as shot" report held beside the block
    int32_t point = -1; // the click point stored: the patch, -1 none

    // Everything a develop's picture depends on (the held report aside).
    bool sameSettings(const WbState &o) const {
        return mode == o.mode && temperature == o.temperature && shiftCross == o.shiftCross &&
               shiftTemp == o.shiftTemp && substitute == o.substitute && block == o.block &&
               valid == o.valid && point == o.point;
    }
};

bool keepsCoefficients(int32_t mode) {
    return mode == KVDEV_WB_AS_SHOT || mode == KVDEV_WB_CLICK || mode == 6 ||
           (mode >= 10 && mode <= 12);
}

class Model {
public:
    Model(const Traits &traits, const WbState &capture)
        : edit(capture), reflected(capture), traits_(traits), capture_(capture) {}

    const WbState &capture() const { return capture_; }

    // The click word: a substitute whose low 16 bits are 0xFFFF. The engine
    // receives the click mode in -1, and in -2 with the click word.
    static bool clickWord(const WbState &s) { return (s.substitute & 0xFFFF) == 0xFFFF; }
    static bool clickMode(const WbState &s) {
        return s.mode == KVDEV_WB_CLICK || (s.mode == KVDEV_WB_AS_SHOT && clickWord(s));
    }
    // A develop sends the block: valid, and a host's or in the click mode.
    static bool sends(const WbState &s) {
        return s.valid && (s.block.origin == Origin::Host || clickMode(s));
    }
    // JA1, JC1 and JC2 develop the white balance at capture "as shot" in
    // place of a host's block.
    bool ignoresBlock(const WbState &s) const {
        return !traits_.asShotKeepsClick && s.mode == KVDEV_WB_AS_SHOT && !clickMode(s) && sends(s);
    }
    // A click not yet run: the click mode with a point stored and no block
    // to send. Whatever first needs the white balance runs the click there.
    static bool clickNotYetRun(const WbState &s) {
        return s.mode == KVDEV_WB_CLICK && s.point >= 0 && !s.valid;
    }
    static bool refused(const WbState &s) {
        return clickMode(s) && !sends(s) && !clickNotYetRun(s);
    }
    // The camera's JPEG serves a develop of this kind of s: the embedded
    // JPEG and preview always, a thumbnail where it comes from the JPEG when
    // s has the camera's own white balance.
    bool servedByJpeg(const WbState &s, int32_t kind) const {
        if (kind == kEmbeddedJpeg || kind == kEmbeddedPreview) return true;
        return kind == kThumbnail && traits_.thumbnailsFromJpeg && s.mode == capture_.mode &&
               (s.mode != KVDEV_WB_COLOR_TEMP || s.temperature == capture_.temperature);
    }

    // The calls that give a fresh object the picture of s, the develop (of
    // the kind) last.
    Calls replayOf(const WbState &s, int32_t kind = kRows) const {
        const bool withBlock = sends(s) && !ignoresBlock(s);
        Calls calls = withBlock ? s.block.calls : Calls{};
        // Shifts and temperature as the state holds them (a block's calls
        // may have set others).
        if (traits_.shifts) {
            const int32_t cross = lastValue(calls, KVDEV_WB_SHIFT_CROSS, capture_.shiftCross);
            const int32_t temp = lastValue(calls, KVDEV_WB_SHIFT_TEMP, capture_.shiftTemp);
            if (cross != s.shiftCross)
                calls.push_back({Op::Shift, KVDEV_WB_SHIFT_CROSS, s.shiftCross});
            if (temp != s.shiftTemp) calls.push_back({Op::Shift, KVDEV_WB_SHIFT_TEMP, s.shiftTemp});
        }
        if (traits_.temperature && (s.mode == KVDEV_WB_COLOR_TEMP ||
                                    lastValue(calls, 0, capture_.temperature) != s.temperature))
            calls.push_back({Op::Temperature, s.temperature, 1});
        if (clickMode(s)) {
            // "As shot" first makes a block that takes valid.
            if (withBlock) calls.push_back({Op::WbMode, KVDEV_WB_AS_SHOT});
            calls.push_back({Op::WbMode, KVDEV_WB_CLICK});
        } else if (s.mode != KVDEV_WB_COLOR_TEMP) {
            calls.push_back({Op::WbMode, s.mode});
        }
        calls.push_back({Op::Develop, kind});
        return calls;
    }

    // ---- The host's calls on the edit set ----
    // "As shot" develops as the click only over a block to send: under a
    // block not valid the click word ends.
    static void endClickWordWithoutBlock(WbState &s) {
        if (s.mode == KVDEV_WB_AS_SHOT && !s.valid && clickWord(s)) s.substitute = 0;
    }
    static void setMode(WbState &s, int32_t mode) {
        s.mode = mode;
        if (mode != KVDEV_WB_AS_SHOT) s.holdsReport = false;
        if (mode != KVDEV_WB_CLICK)
            s.valid = mode == KVDEV_WB_AS_SHOT && s.block.origin != Origin::None;
        endClickWordWithoutBlock(s);
    }
    // A colour temperature, or a click point that starts no click run: the
    // block is not valid outside -1, and a held report ends outside -2.
    static void setItem(WbState &s) {
        if (s.mode != KVDEV_WB_AS_SHOT) s.holdsReport = false;
        if (s.mode != KVDEV_WB_CLICK) s.valid = false;
        endClickWordWithoutBlock(s);
    }
    static void setTemperature(WbState &s, int32_t kelvin, bool withMode) {
        if (withMode) setMode(s, KVDEV_WB_COLOR_TEMP);
        s.temperature = kelvin;
        setItem(s);
    }
    // A click point: in the click mode a click; in any other mode it is only
    // stored, and no develop sends it until the click mode is set.
    void setPoint(WbState &s, int32_t patch) const {
        if (s.mode == KVDEV_WB_CLICK) {
            click(s, patch);
        } else {
            s.point = patch;
            setItem(s);
        }
    }
    static void putHost(WbState &s, Calls calls) {
        s.block = {Origin::Host, std::move(calls)};
        s.valid = true;
        s.holdsReport = false;
        s.substitute = 0;
    }
    void click(WbState &s, int32_t patch) const {
        setMode(s, KVDEV_WB_CLICK);
        Calls calls;
        if (traits_.shifts) {
            calls.push_back({Op::Shift, KVDEV_WB_SHIFT_CROSS, s.shiftCross});
            calls.push_back({Op::Shift, KVDEV_WB_SHIFT_TEMP, s.shiftTemp});
        }
        if (traits_.temperature) calls.push_back({Op::Temperature, s.temperature});
        calls.push_back({Op::Click, patch});
        putHost(s, calls);
        s.point = -1;
    }
    // The state whose picture a develop through the engine shows: a click
    // not yet run has run.
    WbState settled(WbState s) const {
        if (clickNotYetRun(s)) click(s, s.point);
        return s;
    }
    static void giveCoefficients(WbState &s, int32_t which) {
        putHost(s, {{Op::Coefficients, which}});
        if (s.mode != KVDEV_WB_CLICK && s.mode != KVDEV_WB_AS_SHOT) {
            s.mode = KVDEV_WB_CLICK;
            s.point = -1;
        }
    }
    static void copied(WbState &s, Calls calls) {
        putHost(s, std::move(calls));
        s.mode = KVDEV_WB_CLICK;
        s.point = -1;
    }

    // The model's side of a step of a sequence.
    void apply(const Step &s) {
        switch (s.op) {
        case Op::WbMode: setMode(edit, s.a); break;
        case Op::Temperature: setTemperature(edit, s.a, s.b != 0); break;
        case Op::Shift:
            (s.a == KVDEV_WB_SHIFT_CROSS ? edit.shiftCross : edit.shiftTemp) = s.b;
            break;
        case Op::Coefficients: giveCoefficients(edit, s.a); break;
        case Op::Point: setPoint(edit, s.a); break;
        case Op::Click: click(edit, s.a); break;
        case Op::FailedClick: setMode(edit, KVDEV_WB_CLICK); break;
        case Op::CopyIn: copied(edit, {s}); break;
        case Op::CopyOut:
        case Op::UnFocus: break;
        case Op::Develop:
            // Reflected, then developed: the edit set follows the develop.
            reflected = edit;
            if (servedByJpeg(reflected, s.a)) {
                endSubstituteAfterDevelop(reflected);
            } else {
                reflected = settled(reflected);
                if (!refused(reflected)) developed(reflected, s.a);
            }
            edit = reflected;
            break;
        case Op::FailedDevelop: reflected = edit; break;
        case Op::SaveReopen: {
            WbState read;
            if (save(&read)) {
                edit = read;
                reflected = capture_;
            }
            break;
        }
        case Op::ResetToCapture: edit = capture_; break;
        }
    }

    // What a develop of s (of the kind) through the engine that succeeded
    // leaves in it.
    void developed(WbState &s, int32_t kind = kRows) const {
        if (sends(s) && !ignoresBlock(s)) {
            s.holdsReport = false; // the block stays as it was sent
        } else if (sends(s)) {
            s.holdsReport = true;
            s.report = {Origin::Engine, replayOf(s, kind)};
        } else {
            s.block = {Origin::Engine, replayOf(s, kind)};
            s.holdsReport = false;
        }
        s.valid = s.mode == KVDEV_WB_CLICK || s.mode == KVDEV_WB_AS_SHOT;
        endClickWordWithoutBlock(s);
        endSubstituteAfterDevelop(s);
    }
    // What any develop that succeeded leaves, whichever path served it (the
    // engine, or the camera's JPEG: a JC1 or JC2 thumbnail of the camera's
    // own settings, an eighth of a TR2 file at the camera's own settings,
    // the embedded JPEG, its DCF file, the embedded preview): a develop in
    // another mode than "as shot" ends the substitute word.
    static void endSubstituteAfterDevelop(WbState &s) {
        if (s.mode != KVDEV_WB_AS_SHOT) s.substitute = 0;
    }

    // The coefficients of the picture s shows (for a copy and a save).
    static const Block &pictureBlock(const WbState &s) {
        return s.holdsReport ? s.report : s.block;
    }
    static bool gives(const WbState &s) {
        return !(s.mode == KVDEV_WB_CLICK && !s.valid) && pictureBlock(s).origin != Origin::None;
    }

    // A save of the reflected set: false when its white-balance run is
    // refused; else a click not yet run has run in the reflected set, the
    // edit set follows the run and *read is the set a new object reads from
    // the file.
    bool save(WbState *read) {
        const WbState before = reflected;
        const bool ran = keepsCoefficients(before.mode);
        if (ran && refused(before)) return false;
        if (ran) reflected = settled(reflected);
        const WbState &r = reflected;
        WbState out = r;
        if (ran) {
            developed(out);
            if (edit.sameSettings(before)) {
                edit.block = out.block;
                edit.valid = out.valid;
                edit.holdsReport = out.holdsReport;
                edit.report = out.report;
                edit.substitute = out.substitute;
                edit.point = out.point;
            }
        }
        const Block saved = ran ? pictureBlock(out) : out.block;
        const bool savedValid = ran ? saved.origin != Origin::None : out.valid;
        const bool marked = ran && (out.mode == KVDEV_WB_AS_SHOT || out.mode == KVDEV_WB_CLICK) &&
                            saved.origin == Origin::Host && savedValid;
        uint32_t word = out.substitute;
        if (marked)
            word = 0x10000 | (word & 0xFFFF);
        else if (word >> 16 == 1)
            word &= 0xFFFF;

        WbState n = out;
        n.substitute = word;
        n.block = saved;
        n.valid = false;
        n.holdsReport = false;
        n.point = -1;
        if (keepsCoefficients(n.mode)) {
            n.valid = saved.origin != Origin::None;
            if (n.mode != KVDEV_WB_AS_SHOT) n.substitute = static_cast<uint32_t>(n.mode);
            n.mode = KVDEV_WB_AS_SHOT;
        }
        endClickWordWithoutBlock(n);
        // A host's block only with the mark.
        if (saved.origin != Origin::None)
            n.block.origin = word >> 16 == 1 ? Origin::Host : Origin::Engine;
        *read = n;
        return true;
    }

    WbState edit, reflected;

private:
    // The last value a call of `calls` sets (item 0: the colour
    // temperature), else `otherwise`.
    static int32_t lastValue(const Calls &calls, int32_t item, int32_t otherwise) {
        int32_t value = otherwise;
        for (const Step &c : calls) {
            if (item == 0 && c.op == Op::Temperature) value = c.a;
            if (item != 0 && c.op == Op::Shift && c.a == item) value = c.b;
        }
        return value;
    }

    Traits traits_;
    WbState capture_;
};

// ---------------------------------------------------------------------------
// The runner

class SequenceRunner {
public:
    explicit SequenceRunner(const WbEngine &e) : e_(e) {
        Object fresh(e.file(false));
        EXPECT_EQ(fresh.created(), 0u);
        DevRawObject *raw = fresh.get();
        const auto lists = [raw](int32_t item) {
            int32_t answer = 0;
            return KVDevelopIsSupportParamItem(raw, item, &answer) == 0 &&
                   answer == KVDEV_SUPPORTED;
        };
        traits_.temperature = lists(KVDEV_COLOR_TEMP);
        traits_.shifts = lists(KVDEV_WB_SHIFT_CROSS) && lists(KVDEV_WB_SHIFT_TEMP);
        traits_.coefficients = e.coefficientTag != 0;
        traits_.asShotKeepsClick = e.asShotKeepsClick;
        traits_.thumbnailsFromJpeg = e.thumbnailsFromJpeg;
        // Every file holds the camera's JPEG; an engine generation without an
        // embedded JPEG of its own (JB1's) answers that it has none.
        const kvlResult jpeg = developAs(raw, kEmbeddedJpeg).status;
        EXPECT_TRUE(jpeg == 0 || jpeg == kNoEmbeddedJpeg) << std::hex << jpeg;
        EXPECT_EQ(developAs(raw, kEmbeddedPreview).status, 0u);
        traits_.embeddedJpeg = jpeg == 0;
        const auto value = [raw](int32_t item) {
            int32_t v = 0;
            EXPECT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_EDIT, item, &v), 0u) << item;
            return v;
        };
        capture_.mode = value(KVDEV_WB_MODE);
        if (traits_.temperature) capture_.temperature = value(KVDEV_COLOR_TEMP);
        if (traits_.shifts) {
            capture_.shiftCross = value(KVDEV_WB_SHIFT_CROSS);
            capture_.shiftTemp = value(KVDEV_WB_SHIFT_TEMP);
        }
        coefficients_[0] = hostCoefficients(e);
        coefficients_[1] = e.coefficientTag == 1 ? coefficientValue(e, 400, 512, 700)
                                                 : coefficientValue(e, 1200, 1024, 1700);
        // The sources of a copy, on the other file: a clicked picture and an
        // "as shot" one, each developed.
        for (int k = 0; k < 2; ++k) {
            sources_[k] = std::make_unique<Object>(e.file(true));
            DevRawObject *source = sources_[k]->get();
            if (k == 0) {
                click(source);
            } else {
                set(source, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
            }
            EXPECT_EQ(develop(source, e.scale).status, 0u);
        }
    }

    const Traits &traits() const { return traits_; }
    const WbState &capture() const { return capture_; }

    // Runs a sequence; false (with a failure naming it) at the first step
    // whose result the model does not give.
    bool run(const std::string &name, const Calls &steps) {
        name_ = name;
        steps_ = &steps;
        Model model(traits_, capture_);
        auto object = open();
        std::optional<std::pair<int32_t, Developed>> previous; // a develop's kind and result
        for (at_ = 0; at_ < steps.size(); ++at_) {
            const Step &s = steps[at_];
            DevRawObject *raw = object->get();
            std::optional<Developed> developed;
            switch (s.op) {
            case Op::WbMode:
            case Op::Temperature:
            case Op::Shift:
            case Op::Coefficients:
            case Op::Point:
            case Op::Click:
            case Op::CopyIn:
                if (!expectOk(apply(*object, s), "the call")) return false;
                break;
            case Op::FailedClick: {
                if (!expectOk(setValue(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK), "the WB mode"))
                    return false;
                // The engine holds what it read of the file until it is
                // unfocused.
                if (!expectOk(KVDevelopUnFocusRAWObject(raw), "the unfocus")) return false;
                HostStream &file = object->file();
                file.failReadsOf(0, uint32_t(file.data().size()), STREAM_READ_ERROR);
                const kvlResult clicked =
                    setValue(raw, KVDEV_CLICK_WB_POINT, clickPointOf(raw, s.a != 0));
                file.failReadsOf(0, 0, 0);
                if (clicked == 0) return fail("the click run did not fail");
                break;
            }
            case Op::CopyOut:
                if (!copyOut(*object, model)) return false;
                break;
            case Op::Develop: {
                Developed expected;
                if (model.servedByJpeg(model.edit, s.a)) {
                    // The camera's JPEG serves it, whatever the settings.
                    expected = replay({s});
                    if (expected.status != 0)
                        return fail("the camera's JPEG did not serve a fresh object",
                                    expected.status);
                } else {
                    // A replay gives a fresh object the substitute words 0
                    // ("as shot") and -1 (the click mode) only.
                    const WbState shown = model.settled(model.edit);
                    const uint32_t word = shown.substitute & 0xFFFF;
                    if (shown.mode == KVDEV_WB_AS_SHOT && word != 0 && word != 0xFFFF)
                        return fail("the model replays no substitute word " + std::to_string(word));
                    expected = replay(model.replayOf(shown, s.a));
                    if ((expected.status != 0) != Model::refused(shown))
                        return fail("the model's refusal is not the fresh object's",
                                    expected.status);
                }
                developed = developAs(raw, s.a);
                if (!same(*developed, expected,
                          "the develop of a fresh object of the calls in force"))
                    return false;
                if (previous && previous->first == s.a &&
                    !same(*developed, previous->second, "the develop just before"))
                    return false;
                break;
            }
            case Op::FailedDevelop:
                EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
                if (failedDevelop(raw, s.a) == 0) return fail("the develop did not fail");
                break;
            case Op::SaveReopen:
                if (!saveAndReopen(object, model, s.a != 0)) return false;
                break;
            case Op::ResetToCapture:
                if (!expectOk(KVDevelopSetAllParamValueToAtCapture(raw), "the reset")) return false;
                break;
            case Op::UnFocus:
                if (!expectOk(KVDevelopUnFocusRAWObject(raw), "the unfocus")) return false;
                break;
            }
            model.apply(s);
            previous.reset();
            if (developed) previous.emplace(s.a, *developed);
        }
        return true;
    }

private:
    std::unique_ptr<Object> open() {
        auto o = std::make_unique<Object>(e_.file(false));
        EXPECT_EQ(o->created(), 0u);
        return o;
    }

    static kvlResult setValue(DevRawObject *raw, int32_t item, intptr_t value) {
        return KVDevelopSetParamValue(raw, item, value);
    }

    // A call of a replay or of a sequence on an object; its status.
    kvlResult apply(Object &o, const Step &s) {
        DevRawObject *raw = o.get();
        switch (s.op) {
        case Op::WbMode: return setValue(raw, KVDEV_WB_MODE, s.a);
        case Op::Temperature:
            if (s.b != 0)
                if (kvlResult r = setValue(raw, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP); r != 0)
                    return r;
            return setValue(raw, KVDEV_COLOR_TEMP, s.a);
        case Op::Shift: return setValue(raw, s.a, s.b);
        case Op::Coefficients:
            return setValue(raw, KVDEV_WB_COEFS,
                            reinterpret_cast<intptr_t>(coefficients_[s.a].data()));
        case Op::Click:
            if (kvlResult r = setValue(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK); r != 0) return r;
            return setValue(raw, KVDEV_CLICK_WB_POINT, clickPointOf(raw, s.a != 0));
        case Op::Point: return setValue(raw, KVDEV_CLICK_WB_POINT, clickPointOf(raw, s.a != 0));
        case Op::CopyIn: return KVDevelopCopyClickWBCoefs(sources_[s.a]->get(), raw);
        case Op::Develop: return developAs(raw, s.a).status;
        default: ADD_FAILURE() << "not a call of a replay: " << describe(s); return 1;
        }
    }

    // The develop of a fresh object on which the calls are made, the last a
    // develop; each replay is made once.
    Developed replay(const Calls &calls) {
        const std::string key = describe(calls);
        const auto known = replays_.find(key);
        if (known != replays_.end()) return known->second;
        const auto fresh = open();
        Developed d;
        for (size_t i = 0; i + 1 < calls.size(); ++i) {
            const kvlResult r = apply(*fresh, calls[i]);
            if (r != 0) {
                ADD_FAILURE() << "the replay's call " << describe(calls[i]) << " answered 0x"
                              << std::hex << r << std::dec << "; replay: " << key << "\n"
                              << trace();
                d.status = r;
                return d;
            }
        }
        d = developAs(fresh->get(), calls.back().a);
        replays_.emplace(key, d);
        return d;
    }

    // The edit set reflected, then developed as the kind asks.
    Developed developAs(DevRawObject *raw, int32_t kind) {
        if (kind == kRows) return develop(raw, e_.scale);
        EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        const int32_t mode = kind == kThumbnail      ? KVDEV_MODE_THUMBNAIL
                             : kind == kEmbeddedJpeg ? KVDEV_MODE_EMBEDDED_JPEG
                                                     : KVDEV_MODE_EMBEDDED_PREVIEW;
        HostStream out;
        DevRegion region{0, 0, 0, 0, 4096, 0, 0};
        Developed d;
        d.status = KVDevelopEx(raw, mode, 4, &region, out.stream());
        d.rows = out.data();
        return d;
    }

    kvlResult failedDevelop(DevRawObject *raw, int32_t how) {
        if (how == 0) return developReflected(raw, e_.scale, true).status;
        HostStream out;
        out.failCall(Call::Write, 1, STREAM_WRITE_ERROR);
        DevRegion region{0, 0, 0, 0, e_.scale, 0, 0};
        return KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &region, out.stream());
    }

    bool copyOut(Object &source, const Model &model) {
        const auto target = open();
        const kvlResult copied = KVDevelopCopyClickWBCoefs(source.get(), target->get());
        if (!Model::gives(model.edit)) {
            if (copied != kRefused) return fail("the copy was not refused", copied);
            return true;
        }
        if (copied != 0) return fail("the copy was refused", copied);
        WbState given = model.capture();
        Model::copied(given, Model::pictureBlock(model.edit).calls);
        return same(develop(target->get(), e_.scale), replay(model.replayOf(given)),
                    "the develop of a fresh object given the picture's coefficients");
    }

    // The save of the reflected set, a new object reading it (which the
    // sequence goes on with) and another one developing the saved picture.
    bool saveAndReopen(std::unique_ptr<Object> &object, const Model &model, bool stream) {
        DevRawObject *raw = object->get();
        HostStream saved;
        const kvlResult status =
            stream ? KVDevelopCopyRawObjPrmToStrm(raw, saved.stream())
                   : KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, saved.stream());
        WbState read;
        Model saving(model);
        if (!saving.save(&read)) {
            if (status == 0) return fail("the save of a set whose develop is refused answered 0");
            return true;
        }
        if (status != 0) return fail("the save failed", status);
        const auto reopen = [&](Object &o) {
            return stream ? KVDevelopCopyStrmPrmToRawObj(saved.stream(), o.get())
                          : KVDevelopReadParamValueFile(saved.stream(), KVDEV_PARAM_SET, o.get());
        };
        {
            // The saved picture.
            const auto check = open();
            if (kvlResult r = reopen(*check); r != 0) return fail("the read failed", r);
            if (!same(develop(check->get(), e_.scale), replay(model.replayOf(saving.reflected)),
                      "the picture that was saved"))
                return false;
        }
        auto reopened = open();
        if (kvlResult r = reopen(*reopened); r != 0) return fail("the read failed", r);
        object = std::move(reopened);
        return true;
    }

    bool expectOk(kvlResult r, const char *what) {
        if (r == 0) return true;
        return fail(std::string(what) + " failed", r);
    }

    bool same(const Developed &actual, const Developed &expected, const char *what) {
        if (actual.status == expected.status && actual.rows == expected.rows) return true;
        std::ostringstream o;
        o << "status 0x" << std::hex << actual.status << " where " << what << " answered 0x"
          << expected.status << std::dec
          << (actual.rows == expected.rows ? ", same rows" : ", other rows");
        return fail(o.str());
    }

    bool fail(const std::string &what, kvlResult status = 0) {
        std::ostringstream o;
        o << what;
        if (status != 0) o << " (0x" << std::hex << status << std::dec << ")";
        ADD_FAILURE() << o.str() << "\n" << trace();
        return false;
    }

    std::string trace() const {
        std::ostringstream o;
        o << e_.name << ", " << name_ << ":\n";
        for (size_t i = 0; i < steps_->size(); ++i)
            o << (i == at_ ? " >> " : "    ") << i + 1 << ". " << describe((*steps_)[i]) << "\n";
        return o.str();
    }

    const WbEngine &e_;
    Traits traits_;
    WbState capture_;
    Bytes coefficients_[2];
    std::unique_ptr<Object> sources_[2];
    std::map<std::string, Developed> replays_;
    std::string name_;
    const Calls *steps_ = nullptr;
    size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// The sequences

// The values the sequences set.
constexpr int32_t kTemperatures[] = {3000, 4300, 6500};
constexpr int32_t kShifts[] = {-4, 0, 3};

// A set's state as the table tells states apart: its WB mode, its
// substitute word (0, the click word, the mark), the block's origin, its
// flag, a held report and a stored click point.
std::string stateOf(const WbState &s) {
    const int word = s.substitute >> 16 == 1 ? 2 : (s.substitute & 0xFFFF) == 0xFFFF ? 1 : 0;
    std::ostringstream o;
    o << s.mode << '/' << word << '/' << int(s.block.origin) << s.valid << s.holdsReport
      << (s.point >= 0);
    return o.str();
}

// Sequence n, drawn from seed n after sequences 0 to n - 1: 16 to 40
// steps, the last a develop, of the calls the engine has, drawn by their
// weights as a host's actions: a call, which half the time is previewed at
// once (rows half the time, else what the camera's JPEG serves), or a
// comparison of another WB mode with the one set (the other mode set and
// previewed as any develop, the mode set back and its rows developed). Of
// four actions drawn, the first is taken whose transition (the states of
// the edit and reflected sets as the table tells them apart, and the kind
// of the action) neither an earlier sequence nor an earlier step made; else
// the first drawn. So no kind of call waits for a state it changes, and the
// sequences go on to the transitions that earlier ones left untried.
Calls sequenceOf(uint32_t seed, const Traits &t, const WbState &capture,
                 std::set<std::string> &made) {
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) { return static_cast<int32_t>(random() % n); };
    // The WB modes: "as shot", the click mode, a preset and the camera's own.
    std::vector<int32_t> modes = {KVDEV_WB_AS_SHOT, KVDEV_WB_CLICK, kPreset};
    if (capture.mode != kPreset) modes.push_back(capture.mode);
    // The develops: rows, and what the camera's JPEG serves.
    std::vector<int32_t> kinds = {kRows};
    if (t.thumbnailsFromJpeg) kinds.push_back(kThumbnail);
    if (t.embeddedJpeg) kinds.push_back(kEmbeddedJpeg);
    kinds.push_back(kEmbeddedPreview);

    Model model(t, capture);
    const auto call = [&](Op op) {
        Step s{op};
        switch (op) {
        case Op::WbMode: s.a = modes[size_t(pick(modes.size()))]; break;
        case Op::Temperature:
            s.a = kTemperatures[pick(3)];
            s.b = pick(2);
            break;
        case Op::Shift:
            s.a = pick(2) ? KVDEV_WB_SHIFT_CROSS : KVDEV_WB_SHIFT_TEMP;
            s.b = kShifts[pick(3)];
            break;
        case Op::Develop: s.a = kinds[size_t(pick(kinds.size()))]; break;
        case Op::Coefficients:
        case Op::Point:
        case Op::Click:
        case Op::FailedClick:
        case Op::CopyIn:
        case Op::FailedDevelop:
        case Op::SaveReopen: s.a = pick(2); break;
        default: break;
        }
        return Calls{s};
    };
    const auto comparison = [&] {
        const int32_t set = model.edit.mode;
        int32_t other = modes[size_t(pick(modes.size()))];
        if (other == set)
            other = modes[(size_t(pick(modes.size() - 1)) + 1 +
                           size_t(std::find(modes.begin(), modes.end(), set) - modes.begin())) %
                          modes.size()];
        return Calls{{Op::WbMode, other},
                     {Op::Develop, kinds[size_t(pick(kinds.size()))]},
                     {Op::WbMode, set},
                     {Op::Develop, kRows}};
    };
    const auto preview = [&] {
        return Calls{{Op::Develop, pick(2) ? kRows : kinds[size_t(pick(kinds.size()))]}};
    };
    struct Choice {
        Op op; // the call, or Op::WbMode for a comparison
        uint32_t weight;
        bool applies;
        bool comparison;
    };
    const Choice choices[] = {
        {Op::WbMode, 4, true, false},
        {Op::WbMode, 3, true, true},
        {Op::Temperature, 2, t.temperature, false},
        {Op::Shift, 1, t.shifts, false},
        {Op::Coefficients, 1, t.coefficients, false},
        {Op::Point, 2, true, false},
        {Op::Click, 3, true, false},
        {Op::FailedClick, 1, true, false},
        {Op::CopyIn, 1, true, false},
        {Op::CopyOut, 1, true, false},
        {Op::Develop, 2, true, false},
        {Op::FailedDevelop, 1, true, false},
        {Op::SaveReopen, 3, true, false},
        {Op::ResetToCapture, 1, true, false},
        {Op::UnFocus, 1, true, false},
    };
    uint32_t total = 0;
    for (const Choice &c : choices) total += c.applies ? c.weight : 0;
    const auto draw = [&] {
        int32_t at = pick(total);
        for (const Choice &c : choices) {
            if (!c.applies) continue;
            if (at < int32_t(c.weight)) return c.comparison ? comparison() : call(c.op);
            at -= int32_t(c.weight);
        }
        return call(Op::Develop);
    };

    // An action's transition: the sets' states and the kind of each call
    // (the operation with the WB mode it sets, whether a colour temperature
    // sets its mode, what a develop asks for).
    const auto transition = [&](const Calls &action) {
        std::string key = stateOf(model.edit) + ' ' + stateOf(model.reflected);
        for (const Step &s : action) {
            const int32_t detail = s.op == Op::WbMode || s.op == Op::Develop ? s.a
                                   : s.op == Op::Temperature                 ? s.b
                                                                             : 0;
            key += ' ' + std::to_string(int(s.op)) + ':' + std::to_string(detail);
        }
        return key;
    };
    const auto choose = [&](const std::function<Calls()> &next) {
        Calls chosen = next();
        bool fresh = made.count(transition(chosen)) == 0;
        for (int k = 1; k < 4; ++k) {
            Calls other = next();
            if (!fresh && made.count(transition(other)) == 0) {
                chosen = std::move(other);
                fresh = true;
            }
        }
        return chosen;
    };
    Calls steps;
    const auto take = [&](const Calls &action) {
        made.insert(transition(action));
        for (const Step &s : action) {
            model.apply(s);
            steps.push_back(s);
        }
    };
    const size_t length = 16 + size_t(pick(25));
    while (steps.size() + 1 < length) {
        const Calls action = choose(draw);
        take(action);
        if (action.size() == 1 && action[0].op != Op::Develop && steps.size() + 1 < length &&
            pick(2) == 0)
            take(choose(preview));
    }
    steps.push_back({Op::Develop, kRows});
    return steps;
}

// Sequences 0 to count - 1, each drawn after those before it.
std::vector<Calls> sequencesOf(uint32_t count, const Traits &t, const WbState &capture) {
    std::set<std::string> made;
    std::vector<Calls> sequences;
    for (uint32_t seed = 0; seed < count; ++seed)
        sequences.push_back(sequenceOf(seed, t, capture, made));
    return sequences;
}

uint32_t sequenceCount() {
    const char *asked = std::getenv("KV_WB_SEQUENCES");
    return asked != nullptr ? uint32_t(std::strtoul(asked, nullptr, 10)) : kDefaultSequences;
}

// The real engines, each develop on one thread: the rows are the same on
// every thread count, and the sanitizers' cost of the develops' threads is
// spared.
struct SequenceScope {
    RealEngines engines;
    testing_support::DevelopThreads oneThread{"1"};
};

class WhiteBalanceSequences : public ::testing::TestWithParam<std::tuple<WbEngine, int>> {
protected:
    SequenceScope scope;
};

TEST_P(WhiteBalanceSequences, DevelopAsAFreshObjectOfTheCallsInForce) {
    const WbEngine &e = std::get<0>(GetParam());
    SequenceRunner runner(e);
    const std::vector<Calls> sequences =
        sequencesOf(sequenceCount(), runner.traits(), runner.capture());
    for (size_t seed = size_t(std::get<1>(GetParam())); seed < sequences.size(); seed += kParts)
        runner.run("seed " + std::to_string(seed), sequences[seed]);
}

INSTANTIATE_TEST_SUITE_P(Engines, WhiteBalanceSequences,
                         ::testing::Combine(::testing::ValuesIn(kEngines),
                                            ::testing::Range(0, kParts)),
                         [](const ::testing::TestParamInfo<std::tuple<WbEngine, int>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_part" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The sequences that found a click whose run failed leaving a block to
// develop; a reopened click set whose "as shot" after another white
// balance kept the other white balance's colours; a reopened click set
// whose "as shot" turned into another picture on every develop after a
// colour temperature or a click point set under it; one whose "as shot"
// after a develop the camera's JPEG served in the camera's own mode stayed
// the click where the saving object gives the camera's; the capture's white
// balance developed as a click, reopened, whose "as shot" after a click
// point developed that report as a host's; and a click point stored outside
// the click mode, then the click mode: once developed as no click the same
// twice, then refused, it is the click at that point on every develop, and
// saved and reopened.
class WhiteBalanceFoundSequences : public ::testing::TestWithParam<WbEngine> {
protected:
    SequenceScope scope;
};

TEST_P(WhiteBalanceFoundSequences, DevelopAsAFreshObjectOfTheCallsInForce) {
    SequenceRunner runner(GetParam());
    const Traits &t = runner.traits();
    // A colour temperature where the engine has one, else a preset.
    const Step other = t.temperature ? Step{Op::Temperature, 3000, 1} : Step{Op::WbMode, kPreset};
    // A setting under "as shot" that leaves the mode: a colour temperature
    // where the engine has one, else a click point.
    const Step underAsShot = t.temperature ? Step{Op::Temperature, 6500, 0} : Step{Op::Point, 1};
    // A develop the camera's JPEG serves.
    const Step fromJpeg{Op::Develop, t.thumbnailsFromJpeg ? kThumbnail
                                     : t.embeddedJpeg     ? kEmbeddedJpeg
                                                          : kEmbeddedPreview};
    const Step develop{Op::Develop, kRows};
    const Step asShot{Op::WbMode, KVDEV_WB_AS_SHOT};
    const Step ownMode{Op::WbMode, runner.capture().mode};
    const struct {
        const char *name;
        Calls steps;
    } found[] = {
        {"a failed click after another white balance",
         {other, develop, {Op::FailedClick, 0}, develop, develop}},
        {"a failed click after a click",
         {{Op::Click, 0}, develop, {Op::FailedClick, 1}, develop, {Op::CopyOut}}},
        {"a click reopened from a whole-set file, another white balance, as shot",
         {{Op::Click, 0},
          develop,
          {Op::SaveReopen, 0},
          develop,
          other,
          develop,
          asShot,
          develop,
          {Op::SaveReopen, 0},
          develop}},
        {"a click reopened from a stream, another white balance, as shot",
         {{Op::Click, 0}, develop, {Op::SaveReopen, 1}, develop, other, develop, asShot, develop}},
        {"a click reopened, a setting under as shot",
         {{Op::Click, 0}, develop, {Op::SaveReopen, 1}, develop, underAsShot, develop, develop}},
        {"a click reopened, a click point under as shot",
         {{Op::Click, 0}, {Op::SaveReopen, 0}, {Op::Point, 0}, develop, develop}},
        {"a click reopened, the camera's own mode from its JPEG, as shot",
         {{Op::Click, 0}, develop, {Op::SaveReopen, 0}, ownMode, fromJpeg, asShot, develop}},
        {"a click reopened, the embedded preview in another white balance, as shot",
         {{Op::Click, 1},
          {Op::SaveReopen, 1},
          other,
          {Op::Develop, kEmbeddedPreview},
          asShot,
          develop}},
        {"the capture's white balance as a click reopened, a click point under as shot",
         {asShot,
          develop,
          {Op::WbMode, KVDEV_WB_CLICK},
          develop,
          {Op::SaveReopen, 1},
          {Op::Point, 0},
          asShot,
          develop,
          develop}},
        {"a click point stored as shot, the click mode",
         {{Op::Point, 0}, {Op::WbMode, KVDEV_WB_CLICK}, develop, develop}},
        {"a click point stored as shot, the click mode, saved and reopened",
         {{Op::Point, 1},
          {Op::WbMode, KVDEV_WB_CLICK},
          {Op::Develop, kThumbnail},
          {Op::SaveReopen, 1},
          develop,
          {Op::Point, 0},
          {Op::WbMode, KVDEV_WB_CLICK},
          {Op::SaveReopen, 0},
          develop}},
        {"a click point stored after a click, the click mode",
         {{Op::Click, 0},
          develop,
          asShot,
          {Op::Point, 1},
          {Op::WbMode, KVDEV_WB_CLICK},
          develop,
          develop,
          asShot,
          develop}},
    };
    for (const auto &f : found) runner.run(f.name, f.steps);
}

INSTANTIATE_TEST_SUITE_P(Engines, WhiteBalanceFoundSequences, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<WbEngine> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace white_balance_sequence_tests
