// Seeded random sequences of a host's white-balance calls on every engine's
// coloured scene (set a WB mode, a colour temperature, a shift, given
// coefficients, click, a click whose run cannot read the file, copy to and
// from other objects, develop, a develop that fails, save to a whole-set
// file or a parameter stream and reopen in a new object, reset to the
// values at capture, unfocus), checked at every develop:
// - the develop equals the develop of a fresh object on which only the calls
//   in force are replayed; which those are, the test's own model of the
//   set's white balance says (written from the table of
//   develop/base/whiteBalance.h and the decision text, not from the code):
//   the block's origin and the calls that gave it its coefficients, its
//   flag, the substitute word, a held "as shot" report;
// - two develops with no call between them give the same status and rows;
// - a failed develop or click changes nothing the next develop shows (the
//   model keeps its state through them);
// - a reopened set develops the saved picture.
// A counterexample prints its seed and steps. KV_WB_SEQUENCES sets the
// number of seeded sequences per engine (default kDefaultSequences).
#include "developThreads.h"
#include "whiteBalanceEngines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

// The sequences per engine, and the parts a test of one engine is run in
// (so that a sharded suite spreads them).
constexpr uint32_t kDefaultSequences = 48;
constexpr int kParts = 8;

// ---------------------------------------------------------------------------
// Steps

enum class Op : uint8_t {
    WbMode,         // a: -2, -1 or a preset
    Temperature,    // WB mode 9, then the colour temperature a
    Shift,          // item a, value b
    Coefficients,   // given coefficients, set a
    Click,          // a: 0 the grey patch, 1 the blue one
    FailedClick,    // unfocus, then a click (a as above) whose run cannot read the file
    CopyIn,         // from source object a
    CopyOut,        // to a new object of the file, which is developed
    Develop,        // the edit set reflected and developed
    FailedDevelop,  // a: 0 cancelled at the first progress report, 1 the output's writes fail
    SaveReopen,     // a: 0 a whole-set file, 1 a parameter stream; read into a new object
    ResetToCapture, // the values at capture
    UnFocus,
};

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
    case Op::Temperature: o << s.a << " K"; break;
    case Op::Shift:
        o << (s.a == KVDEV_WB_SHIFT_CROSS ? "cross" : "temperature") << " shift " << s.b;
        break;
    case Op::Coefficients: o << "coefficients " << s.a; break;
    case Op::Click: o << "click on " << (s.a ? "blue" : "grey"); break;
    case Op::FailedClick:
        o << "unfocus, click on " << (s.a ? "blue" : "grey") << ", its run cannot read the file";
        break;
    case Op::CopyIn: o << "copy from " << (s.a ? "an as-shot picture" : "a clicked picture"); break;
    case Op::CopyOut: o << "copy to a new object"; break;
    case Op::Develop: o << "develop"; break;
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
    bool temperature = false;      // KVDEV_COLOR_TEMP
    bool shifts = false;           // KVDEV_WB_SHIFT_CROSS and _TEMP
    bool coefficients = false;     // KVDEV_WB_COEFS
    bool asShotKeepsClick = false; // "as shot" develops a host's block (else the capture's)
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
    Block report; // the "as shot" report held beside the block

    // Everything a develop's picture depends on (the held report aside).
    bool sameSettings(const WbState &o) const {
        return mode == o.mode && temperature == o.temperature && shiftCross == o.shiftCross &&
               shiftTemp == o.shiftTemp && substitute == o.substitute && block == o.block &&
               valid == o.valid;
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

    // The engine receives the click mode: -1, or -2 with the substitute's
    // low 16 bits 0xFFFF.
    static bool clickMode(const WbState &s) {
        return s.mode == KVDEV_WB_CLICK ||
               (s.mode == KVDEV_WB_AS_SHOT && (s.substitute & 0xFFFF) == 0xFFFF);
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
    static bool refused(const WbState &s) { return clickMode(s) && !sends(s); }

    // The calls that give a fresh object the picture of s, the develop last.
    Calls replayOf(const WbState &s) const {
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
            calls.push_back({Op::Temperature, s.temperature});
        if (clickMode(s)) {
            // "As shot" first makes a block that takes valid.
            if (withBlock) calls.push_back({Op::WbMode, KVDEV_WB_AS_SHOT});
            calls.push_back({Op::WbMode, KVDEV_WB_CLICK});
        } else if (s.mode != KVDEV_WB_COLOR_TEMP) {
            calls.push_back({Op::WbMode, s.mode});
        }
        calls.push_back({Op::Develop});
        return calls;
    }

    // ---- The host's calls on the edit set ----
    static void setMode(WbState &s, int32_t mode) {
        s.mode = mode;
        if (mode != KVDEV_WB_AS_SHOT) s.holdsReport = false;
        if (mode != KVDEV_WB_CLICK)
            s.valid = mode == KVDEV_WB_AS_SHOT && s.block.origin != Origin::None;
    }
    static void setTemperature(WbState &s, int32_t kelvin) {
        setMode(s, KVDEV_WB_COLOR_TEMP);
        s.temperature = kelvin;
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
    }
    static void giveCoefficients(WbState &s, int32_t which) {
        putHost(s, {{Op::Coefficients, which}});
        if (s.mode != KVDEV_WB_CLICK && s.mode != KVDEV_WB_AS_SHOT) s.mode = KVDEV_WB_CLICK;
    }
    static void copied(WbState &s, Calls calls) {
        putHost(s, std::move(calls));
        s.mode = KVDEV_WB_CLICK;
    }

    // The model's side of a step of a sequence.
    void apply(const Step &s) {
        switch (s.op) {
        case Op::WbMode: setMode(edit, s.a); break;
        case Op::Temperature: setTemperature(edit, s.a); break;
        case Op::Shift:
            (s.a == KVDEV_WB_SHIFT_CROSS ? edit.shiftCross : edit.shiftTemp) = s.b;
            break;
        case Op::Coefficients: giveCoefficients(edit, s.a); break;
        case Op::Click: click(edit, s.a); break;
        case Op::FailedClick: setMode(edit, KVDEV_WB_CLICK); break;
        case Op::CopyIn: copied(edit, {s}); break;
        case Op::CopyOut:
        case Op::UnFocus: break;
        case Op::Develop:
            // Reflected, then developed: the edit set follows the develop.
            reflected = edit;
            if (!refused(reflected)) developed(reflected);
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

    // What a develop of s that succeeded leaves in it.
    void developed(WbState &s) const {
        if (sends(s) && !ignoresBlock(s)) {
            s.holdsReport = false; // the block stays as it was sent
        } else if (sends(s)) {
            s.holdsReport = true;
            s.report = {Origin::Engine, replayOf(s)};
        } else {
            s.block = {Origin::Engine, replayOf(s)};
            s.holdsReport = false;
        }
        s.valid = s.mode == KVDEV_WB_CLICK || s.mode == KVDEV_WB_AS_SHOT;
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
    // refused; else the edit set follows the run and *read is the set a
    // new object reads from the file.
    bool save(WbState *read) {
        const WbState &r = reflected;
        const bool ran = keepsCoefficients(r.mode);
        if (ran && refused(r)) return false;
        WbState out = r;
        if (ran) {
            developed(out);
            if (edit.sameSettings(r)) {
                edit.block = out.block;
                edit.valid = out.valid;
                edit.holdsReport = out.holdsReport;
                edit.report = out.report;
                edit.substitute = out.substitute;
            }
        }
        const Block saved = ran ? pictureBlock(out) : out.block;
        const bool savedValid = ran ? saved.origin != Origin::None : out.valid;
        const bool marked =
            ran && out.mode == KVDEV_WB_AS_SHOT && saved.origin == Origin::Host && savedValid;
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
        if (keepsCoefficients(n.mode)) {
            n.valid = saved.origin != Origin::None;
            if (n.mode != KVDEV_WB_AS_SHOT) n.substitute = static_cast<uint32_t>(n.mode);
            n.mode = KVDEV_WB_AS_SHOT;
        }
        if (saved.origin != Origin::None) {
            const bool host = n.mode == KVDEV_WB_CLICK ||
                              (n.mode == KVDEV_WB_AS_SHOT &&
                               ((n.substitute & 0xFFFF) == 0xFFFF || n.substitute >> 16 == 1));
            n.block.origin = host ? Origin::Host : Origin::Engine;
        }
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
        std::optional<Developed> previous;
        for (at_ = 0; at_ < steps.size(); ++at_) {
            const Step &s = steps[at_];
            DevRawObject *raw = object->get();
            std::optional<Developed> developed;
            switch (s.op) {
            case Op::WbMode:
            case Op::Temperature:
            case Op::Shift:
            case Op::Coefficients:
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
                // A replay gives a fresh object the substitute words 0 ("as
                // shot") and -1 (the click mode) only.
                const uint32_t word = model.edit.substitute & 0xFFFF;
                if (model.edit.mode == KVDEV_WB_AS_SHOT && word != 0 && word != 0xFFFF)
                    return fail("the model replays no substitute word " + std::to_string(word));
                const Developed expected = replay(model.replayOf(model.edit));
                if ((expected.status != 0) != Model::refused(model.edit))
                    return fail("the model's refusal is not the fresh object's", expected.status);
                developed = develop(raw, e_.scale);
                if (!same(*developed, expected,
                          "the develop of a fresh object of the calls in force"))
                    return false;
                if (previous && !same(*developed, *previous, "the develop just before"))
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
            previous = developed;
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
            if (kvlResult r = setValue(raw, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP); r != 0) return r;
            return setValue(raw, KVDEV_COLOR_TEMP, s.a);
        case Op::Shift: return setValue(raw, s.a, s.b);
        case Op::Coefficients:
            return setValue(raw, KVDEV_WB_COEFS,
                            reinterpret_cast<intptr_t>(coefficients_[s.a].data()));
        case Op::Click:
            if (kvlResult r = setValue(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK); r != 0) return r;
            return setValue(raw, KVDEV_CLICK_WB_POINT, clickPointOf(raw, s.a != 0));
        case Op::CopyIn: return KVDevelopCopyClickWBCoefs(sources_[s.a]->get(), raw);
        case Op::Develop: return develop(raw, e_.scale).status;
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
        d = develop(fresh->get(), e_.scale);
        replays_.emplace(key, d);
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
        if (!Model(model).save(&read)) {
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
            if (!same(develop(check->get(), e_.scale), replay(model.replayOf(model.reflected)),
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
constexpr int32_t kModes[] = {KVDEV_WB_AS_SHOT, KVDEV_WB_CLICK, kPreset};
constexpr int32_t kTemperatures[] = {3000, 4300, 6500};
constexpr int32_t kShifts[] = {-4, 0, 3};

// A set's state as the table tells states apart: its WB mode (presets and
// the mode at capture alike), its substitute word (0, the click word, the
// mark), the block's origin, its flag and a held report.
std::string stateOf(const WbState &s) {
    const bool ownMode =
        s.mode == KVDEV_WB_AS_SHOT || s.mode == KVDEV_WB_CLICK || s.mode == KVDEV_WB_COLOR_TEMP;
    const int word = s.substitute >> 16 == 1 ? 2 : (s.substitute & 0xFFFF) == 0xFFFF ? 1 : 0;
    std::ostringstream o;
    o << (ownMode ? s.mode : 0) << '/' << word << '/' << int(s.block.origin) << s.valid
      << s.holdsReport;
    return o.str();
}

// Sequence n, drawn from seed n: 6 to 15 steps, the last a develop, of the
// calls the engine has. Each step is the first of four drawn that takes the
// model's edit and reflected sets to states this sequence has not had, else
// the first drawn; half the calls are developed at once, as a host previews
// a change.
Calls sequenceOf(uint32_t seed, const Traits &t, const WbState &capture) {
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    struct Choice {
        Op op;
        uint32_t weight;
        bool applies;
    };
    const Choice choices[] = {
        {Op::WbMode, 4, true},     {Op::Temperature, 2, t.temperature},
        {Op::Shift, 1, t.shifts},  {Op::Coefficients, 1, t.coefficients},
        {Op::Click, 2, true},      {Op::FailedClick, 1, true},
        {Op::CopyIn, 1, true},     {Op::CopyOut, 1, true},
        {Op::Develop, 1, true},    {Op::FailedDevelop, 1, true},
        {Op::SaveReopen, 2, true}, {Op::ResetToCapture, 1, true},
        {Op::UnFocus, 1, true},
    };
    uint32_t total = 0;
    for (const Choice &c : choices) total += c.applies ? c.weight : 0;
    const auto draw = [&] {
        int32_t at = pick(total);
        Op op = Op::Develop;
        for (const Choice &c : choices) {
            if (!c.applies) continue;
            if (at < int32_t(c.weight)) {
                op = c.op;
                break;
            }
            at -= int32_t(c.weight);
        }
        Step s{op};
        switch (op) {
        case Op::WbMode: s.a = kModes[pick(3)]; break;
        case Op::Temperature: s.a = kTemperatures[pick(3)]; break;
        case Op::Shift:
            s.a = pick(2) ? KVDEV_WB_SHIFT_CROSS : KVDEV_WB_SHIFT_TEMP;
            s.b = kShifts[pick(3)];
            break;
        case Op::Coefficients:
        case Op::Click:
        case Op::FailedClick:
        case Op::CopyIn:
        case Op::FailedDevelop:
        case Op::SaveReopen: s.a = pick(2); break;
        default: break;
        }
        return s;
    };

    Model model(t, capture);
    const auto stateAfter = [](Model m, const Step &s) {
        m.apply(s);
        return stateOf(m.edit) + ' ' + stateOf(m.reflected);
    };
    std::set<std::string> had{stateOf(model.edit) + ' ' + stateOf(model.reflected)};
    Calls steps;
    const auto take = [&](const Step &s) {
        had.insert(stateAfter(model, s));
        model.apply(s);
        steps.push_back(s);
    };
    const size_t length = 6 + size_t(pick(10));
    while (steps.size() + 1 < length) {
        Step chosen = draw();
        bool fresh = had.count(stateAfter(model, chosen)) == 0;
        for (int k = 1; k < 4; ++k) {
            const Step other = draw();
            if (!fresh && had.count(stateAfter(model, other)) == 0) {
                chosen = other;
                fresh = true;
            }
        }
        take(chosen);
        if (chosen.op != Op::Develop && steps.size() + 1 < length && pick(2) == 0)
            take({Op::Develop});
    }
    steps.push_back({Op::Develop});
    return steps;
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
    for (uint32_t seed = uint32_t(std::get<1>(GetParam())); seed < sequenceCount(); seed += kParts)
        runner.run("seed " + std::to_string(seed),
                   sequenceOf(seed, runner.traits(), runner.capture()));
}

INSTANTIATE_TEST_SUITE_P(Engines, WhiteBalanceSequences,
                         ::testing::Combine(::testing::ValuesIn(kEngines),
                                            ::testing::Range(0, kParts)),
                         [](const ::testing::TestParamInfo<std::tuple<WbEngine, int>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_part" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The sequences that found a click whose run failed leaving a block to
// develop, and a reopened click set whose "as shot" after another white
// balance kept the other white balance's colours.
class WhiteBalanceFoundSequences : public ::testing::TestWithParam<WbEngine> {
protected:
    SequenceScope scope;
};

TEST_P(WhiteBalanceFoundSequences, DevelopAsAFreshObjectOfTheCallsInForce) {
    SequenceRunner runner(GetParam());
    // A colour temperature where the engine has one, else a preset.
    const Step other =
        runner.traits().temperature ? Step{Op::Temperature, 3000} : Step{Op::WbMode, kPreset};
    const Step develop{Op::Develop};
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
          {Op::WbMode, KVDEV_WB_AS_SHOT},
          develop,
          {Op::SaveReopen, 0},
          develop}},
        {"a click reopened from a stream, another white balance, as shot",
         {{Op::Click, 0},
          develop,
          {Op::SaveReopen, 1},
          develop,
          other,
          develop,
          {Op::WbMode, KVDEV_WB_AS_SHOT},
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
