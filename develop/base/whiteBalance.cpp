#include "base/whiteBalance.h"

#include <cstring>

namespace kv::develop {

namespace {

// The mark of a host's block saved in -1 or "as shot", above the low 16
// bits the develop sent.
constexpr uint32_t kHostBlockMark = 0x10000;
// The low 16 bits of the click mode.
constexpr uint32_t kClickWord = 0xFFFF;

uint32_t lowHalf(int32_t word) { return static_cast<uint32_t>(word) & 0xFFFF; }

bool marksHostBlock(int32_t substitute) {
    return static_cast<uint32_t>(substitute) >> 16 == kHostBlockMark >> 16;
}

// Whether the engine receives the click mode: -1, or -2 with the click word.
bool developsAsClick(const DevParamSet &set) { return lowHalf(engineWbMode(set)) == kClickWord; }

bool keepsValid(int32_t wbMode) { return wbMode == KVDEV_WB_CLICK || wbMode == KVDEV_WB_AS_SHOT; }

// "As shot" develops as the click only over a block to send: under a block
// not valid the click word ends, and "as shot" is the camera's white
// balance on every develop, as on a set never read from a file.
void endClickWordWithoutBlock(DevParamSet &set) {
    if (set.wbMode == KVDEV_WB_AS_SHOT && set.clickWb.valid == 0 && developsAsClick(set))
        set.asShotSubstitute = 0;
}

// The origin of the set's coefficients: none without them.
void putOrigin(DevParamSet &set, WbOrigin origin) {
    set.wbOrigin = holdsCoefficients(set.clickWb) ? origin : WbOrigin::None;
}

// Puts coefficients into the set's block with their origin: valid when all
// four are non-zero, none without them; a held report ends.
void putBlock(DevParamSet &set, ClickWbBlock block, WbOrigin origin) {
    block.valid = holdsCoefficients(block) ? 1 : 0;
    set.clickWb = block;
    putOrigin(set, origin);
    set.holdsAsShotReport = 0;
}

} // namespace

bool holdsCoefficients(ClickWbBlock block) {
    for (int i = 0; i < 4; ++i)
        if (block.coefficients[i] == 0) return false;
    return true;
}

bool takesCoefficients(ClickWbBlock block) {
    for (int i = 0; i < 4; ++i)
        if (block.coefficients[i] < 1 || block.coefficients[i] > kLargestCoefficient) return false;
    return true;
}

bool keepsCoefficients(int32_t wbMode) {
    switch (wbMode) {
    case KVDEV_WB_AS_SHOT:
    case KVDEV_WB_CLICK:
    case 6:
    case 10:
    case 11:
    case 12: return true;
    default: return false;
    }
}

int32_t engineWbMode(const DevParamSet &set) {
    if (set.wbMode == KVDEV_WB_AS_SHOT) return static_cast<int32_t>(lowHalf(set.asShotSubstitute));
    return set.wbMode;
}

bool holdsClickNotYetRun(const DevParamSet &set) {
    // A parameter-only object's point is unset: it has no image to click on.
    const bool stored =
        set.clickPoint != KVDEV_VALUE_LIST_END && set.clickPoint != KVDEV_VALUE_UNSET;
    return set.wbMode == KVDEV_WB_CLICK && stored && set.clickWb.valid == 0;
}

void takeClick(DevParamSet &set, ClickWbBlock clicked) {
    putHostWhiteBalance(set, clicked);
    set.clickPoint = KVDEV_VALUE_LIST_END;
}

// ---- Setting ----

void afterWhiteBalanceSetting(DevParamSet &edit, int32_t item, int32_t value) {
    if (edit.wbMode != KVDEV_WB_AS_SHOT) edit.holdsAsShotReport = 0;
    if (edit.wbMode == KVDEV_WB_CLICK) return;
    const bool asShot = item == KVDEV_WB_MODE && value == KVDEV_WB_AS_SHOT;
    edit.clickWb.valid = asShot && takesCoefficients(edit.clickWb) ? 1 : 0;
    endClickWordWithoutBlock(edit);
}

void putHostWhiteBalance(DevParamSet &set, ClickWbBlock block) {
    putBlock(set, block, WbOrigin::Host);
    set.asShotSubstitute = 0;
}

Status setGivenCoefficients(DevParamSet &edit, ClickWbBlock given) {
    const bool taken = takesCoefficients(given);
    const ClickWbBlock none{};
    if (!taken && std::memcmp(given.coefficients, none.coefficients, sizeof none.coefficients) != 0)
        return Error::InvalidParameter;
    putHostWhiteBalance(edit, given);
    if (taken && !keepsValid(edit.wbMode)) {
        edit.wbMode = KVDEV_WB_CLICK;
        edit.clickPoint = KVDEV_VALUE_LIST_END;
    }
    return {};
}

void takeCopiedWhiteBalance(DevParamSet &edit, ClickWbBlock given) {
    putHostWhiteBalance(edit, given);
    edit.wbMode = KVDEV_WB_CLICK;
    edit.clickPoint = KVDEV_VALUE_LIST_END;
}

// ---- Develop ----

bool sendsCoefficients(const DevParamSet &set) {
    if (set.clickWb.valid == 0) return false;
    return set.wbOrigin == WbOrigin::Host || developsAsClick(set);
}

void takeDevelopedWhiteBalance(DevParamSet &set, ClickWbBlock sent, bool usedAsSent,
                               ClickWbBlock returned) {
    if (usedAsSent) {
        putBlock(set, sent, set.wbOrigin);
    } else if (set.wbMode == KVDEV_WB_AS_SHOT && sent.valid != 0 &&
               set.wbOrigin == WbOrigin::Host) {
        // The engine developed the white balance at capture in place of the
        // host's block: the block stays for the click mode, the report is
        // the picture's.
        returned.valid = holdsCoefficients(returned) ? 1 : 0;
        set.asShotReport = returned;
        set.holdsAsShotReport = 1;
    } else {
        putBlock(set, returned, WbOrigin::Engine);
    }
    if (!keepsValid(set.wbMode)) set.clickWb.valid = 0;
    endClickWordWithoutBlock(set);
    endSubstituteAfterDevelop(set);
}

void endSubstituteAfterDevelop(DevParamSet &set) {
    if (set.wbMode != KVDEV_WB_AS_SHOT) set.asShotSubstitute = 0;
}

// ---- What a picture used ----

ClickWbBlock pictureWhiteBalance(const DevParamSet &set, WbOrigin *origin) {
    const bool reported = set.holdsAsShotReport != 0;
    if (origin != nullptr) *origin = reported ? WbOrigin::Engine : set.wbOrigin;
    return reported ? set.asShotReport : set.clickWb;
}

bool givesWhiteBalance(const DevParamSet &set, ClickWbBlock *given) {
    if (set.wbMode == KVDEV_WB_CLICK && set.clickWb.valid == 0) return false;
    *given = pictureWhiteBalance(set, nullptr);
    return takesCoefficients(*given);
}

// ---- Saved and read ----

void saveWhiteBalance(DevParamSet &out, bool ran) {
    bool marked = false;
    if (ran) {
        WbOrigin origin;
        out.clickWb = pictureWhiteBalance(out, &origin);
        out.clickWb.valid = holdsCoefficients(out.clickWb) ? 1 : 0;
        marked = keepsValid(out.wbMode) && origin == WbOrigin::Host && out.clickWb.valid != 0;
    }
    const uint32_t sent = lowHalf(out.asShotSubstitute);
    if (marked)
        out.asShotSubstitute = static_cast<int32_t>(kHostBlockMark | sent);
    else if (marksHostBlock(out.asShotSubstitute))
        out.asShotSubstitute = static_cast<int32_t>(sent);
}

void readWhiteBalance(DevParamSet &set) {
    const bool marked = marksHostBlock(set.asShotSubstitute);
    set.clickWb.valid = 0;
    set.holdsAsShotReport = 0;
    if (keepsCoefficients(set.wbMode)) {
        set.clickWb.valid = takesCoefficients(set.clickWb) ? 1 : 0;
        if (set.wbMode != KVDEV_WB_AS_SHOT) set.asShotSubstitute = set.wbMode;
        set.wbMode = KVDEV_WB_AS_SHOT;
    }
    endClickWordWithoutBlock(set);
    putOrigin(set, marked ? WbOrigin::Host : WbOrigin::Engine);
}

void takeStoredOrigin(DevParamSet &set) {
    putOrigin(set, set.wbMode == KVDEV_WB_CLICK ? WbOrigin::Host : WbOrigin::Engine);
}

// ---- The edit set after a develop ----

bool WhiteBalanceSettings::operator==(const WhiteBalanceSettings &o) const {
    return wbMode == o.wbMode && asShotSubstitute == o.asShotSubstitute &&
           clickPoint == o.clickPoint && colorTemperature == o.colorTemperature &&
           wbShiftCross == o.wbShiftCross && wbShiftTemp == o.wbShiftTemp && origin == o.origin &&
           std::memcmp(&block, &o.block, sizeof block) == 0;
}

WhiteBalanceSettings whiteBalanceOf(const DevParamSet &set) {
    return {set.wbMode,       set.asShotSubstitute, set.clickPoint, set.colorTemperature,
            set.wbShiftCross, set.wbShiftTemp,      set.clickWb,    set.wbOrigin};
}

void followDevelopedWhiteBalance(DevParamSet &edit, const DevParamSet &developed,
                                 const WhiteBalanceSettings &before) {
    if (whiteBalanceOf(edit) != before) return;
    edit.clickWb = developed.clickWb;
    edit.wbOrigin = developed.wbOrigin;
    edit.asShotReport = developed.asShotReport;
    edit.holdsAsShotReport = developed.holdsAsShotReport;
    edit.asShotSubstitute = developed.asShotSubstitute;
    edit.clickPoint = developed.clickPoint;
}

} // namespace kv::develop
