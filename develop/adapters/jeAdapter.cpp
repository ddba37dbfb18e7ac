// The adapters of the JE engines (JE1 and JE2 share everything but their
// module): the alternative style mode 5 with its two options.
#include "adapters/adapters.h"
#include "adapters/newerAdapter.h"

#include <cstring>

namespace kv::develop {

namespace {

// The two options count under this style mode, and the matrix and tone levels count under every
// other one.
constexpr int32_t kStyleAlternative = 5;

// Without KVDEV_WB_COEFS, to agree with hasWbCoefficients and with the refusals in valueSupport
// and setOwnValue. The end marker must stay last, because the array is handed out as a bare
// pointer without a length.
constexpr int32_t kItems[] = {
    KVDEV_WB_MODE,       KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,  KVDEV_WB_SHIFT_CROSS,
    KVDEV_WB_SHIFT_TEMP, KVDEV_EXPOSURE,       KVDEV_LEVEL_A,     KVDEV_MATRIX_LEVEL,
    KVDEV_TONE_LEVEL,    KVDEV_LEVEL_B,        KVDEV_COLOR_SPACE, KVDEV_STYLE_MODE,
    KVDEV_ALT_OPTION_1,  KVDEV_ALT_OPTION_2,   KVDEV_NEUTRAL,     KVDEV_ITEM_LIST_END};

constexpr int32_t kWbModes[] = {-2, -1, 0, 1, 8, 2, 3, 4, 5, 9, 6, KVDEV_VALUE_LIST_END};
constexpr int32_t kColorSpaces[] = {1, 2, KVDEV_VALUE_LIST_END};
constexpr int32_t kStyleModes[] = {0, kStyleAlternative, KVDEV_VALUE_LIST_END};
constexpr int32_t kOptions[] = {0, 1, 2, 3, 4, KVDEV_VALUE_LIST_END};
// Ties an item to the list of its values; the entry with the null pointer closes the table. Both
// options share one list, so a value added to kOptions is offered for both.
constexpr ItemValues kValueLists[] = {
    {KVDEV_WB_MODE, kWbModes},       {KVDEV_COLOR_SPACE, kColorSpaces},
    {KVDEV_STYLE_MODE, kStyleModes}, {KVDEV_ALT_OPTION_1, kOptions},
    {KVDEV_ALT_OPTION_2, kOptions},  {0, nullptr}};

// The tone level's default is 0, as for the other levels.
constexpr ItemRange kRanges[] = {{KVDEV_WB_SHIFT_CROSS, -9, 9, 0},
                                 {KVDEV_WB_SHIFT_TEMP, -9, 9, 0},
                                 {KVDEV_EXPOSURE, -20, 20, 0},
                                 {KVDEV_LEVEL_A, -2, 2, 0},
                                 {KVDEV_MATRIX_LEVEL, -2, 2, 0},
                                 {KVDEV_TONE_LEVEL, -2, 2, 0},
                                 {KVDEV_LEVEL_B, -2, 3, 0},
                                 {KVDEV_COLOR_TEMP, 2800, 10000, 5200},
                                 {0, 0, 0, 0}};

bool isOption(int32_t item) { return item == KVDEV_ALT_OPTION_1 || item == KVDEV_ALT_OPTION_2; }
bool isStyledLevel(int32_t item) { return item == KVDEV_MATRIX_LEVEL || item == KVDEV_TONE_LEVEL; }

// One class serves both engines, since they differ only in the entries given to the constructor.
// The adapter changes nothing in itself after that: what varies between images comes in through
// raw and the parameter sets.
class JeAdapter final : public NewerEngineAdapter {
public:
    explicit JeAdapter(EngineEntries entries) : entries_(entries) {}

    // The coefficients are caught before the base class sees them. The answer is set to 0 along
    // with the error, so a caller that reads it in spite of the status finds a defined value.
    Status valueSupport(DevRawObject &raw, int32_t item, ValueWord value,
                        int32_t *answer) const override {
        if (item == KVDEV_WB_COEFS) {
            // These engines do not hand their coefficients out.
            *answer = 0;
            return Error::Unimplemented;
        }
        return NewerEngineAdapter::valueSupport(raw, item, value, answer);
    }

    // Writes the reflected set, not the edited one, into the property records.
    Status updateProps(const DevRawObject &raw, kvlPropertyRecord *const *records) const override {
        const DevParamSet &set = raw.reflected;
        const PropertyWriter write(records);
        writeCommonProps(set, write, false);
        // Bytes 28 and 30 are the same places from which readCapture takes the two options, so the
        // two methods must change together.
        write(kRecShotAdjust, 28, set.altOption1);
        write(kRecShotAdjust, 30, set.altOption2);
        write(kRecStyleMode, 0, set.styleMode);
        // The top step of level B has a code of its own: 3 is written as 0x7FFF, while 2 is
        // written as 2 and -2 as -2.
        write(kRecLevels, 12, set.levelB >= 3 ? 0x7FFF : set.levelB);
        write(kRecColorTemperature, 0, set.colorTemperature);
        return {};
    }

protected:
    const EngineEntries *entries(const DevRawObject &) const override { return &entries_; }
    const int32_t *items(const DevRawObject &) const override { return kItems; }
    const ItemValues *valueLists() const override { return kValueLists; }
    const ItemRange *ranges() const override { return kRanges; }
    bool hasWbCoefficients(const DevRawObject &) const override { return false; }

    // The style mode and the options begin at 0, which must stay equal to the first entry of
    // kStyleModes and kOptions.
    bool valueHeadOf(DevRawObject &raw, int32_t item, ValueWord *value) const override {
        if (item == KVDEV_STYLE_MODE || isOption(item)) {
            *value = 0;
            return true;
        }
        return NewerEngineAdapter::valueHeadOf(raw, item, value);
    }

    // With style mode 0, a listed option value such as 3 is answered as supported but inactive
    // rather than as unsupported. The current edit decides, so the answer changes as soon as the
    // style mode is set to 5.
    int32_t listedValueAnswer(const DevRawObject &raw, int32_t item, int32_t) const override {
        // The options shape only the alternative style.
        if (isOption(item) && raw.edit.styleMode != kStyleAlternative)
            return KVDEV_SUPPORTED_INACTIVE;
        return KVDEV_SUPPORTED;
    }

    // A true result means that out has been written; false leaves the item to the caller. The
    // options have the default 0 under every style mode, even where they are inactive.
    bool defaultOf(const DevRawObject &, int32_t item, void *out) const override {
        if (item != KVDEV_STYLE_MODE && !isOption(item)) return false;
        const int32_t zero = 0;
        // Copied bytewise because out is an untyped pointer whose alignment is not known here.
        std::memcpy(out, &zero, sizeof zero);
        return true;
    }

    // Steps in for values at capture alone; for a current value it returns false and leaves out
    // and status untouched.
    bool specialValue(const DevRawObject &raw, const DevParamSet &, int32_t item, bool atCapture,
                      void *out, Status *status) const override {
        if (!atCapture || (!isOption(item) && !isStyledLevel(item))) return false;
        // The style is read from the capture's properties and not from a parameter set, as an edit
        // may have changed the style since.
        const bool alternative =
            propertyU16(raw.info.properties, kRecStyleMode, 0) == kStyleAlternative;
        // What the camera's style did not use does not apply.
        if (isOption(item) == alternative) return false;
        const int32_t none = KVDEV_VALUE_LIST_END;
        std::memcpy(out, &none, sizeof none);
        *status = {};
        return true;
    }

    // Returns true when the item has been dealt with, be it stored or refused, and the outcome is
    // then in status. False hands the item back with status untouched.
    bool setOwnValue(DevRawObject &, DevParamSet &edit, int32_t item, ValueWord value,
                     Status *status) const override {
        if (item == KVDEV_WB_COEFS) {
            *status = Error::NotSupported;
            return true;
        }
        // Level A, level B, exposure and the white-balance items are among those handed back here.
        if (item != KVDEV_STYLE_MODE && !isOption(item) && !isStyledLevel(item)) return false;
        (void)storeItemValue(edit, item, static_cast<int32_t>(value));
        *status = {};
        return true;
    }

    // The common part runs first, so that the assignments below have the last word on the fields
    // they set.
    void readCapture(DevRawObject &raw, DevParamSet &set) const override {
        const PropertyTable &props = raw.info.properties;
        readCommonCapture(raw, set, 24);
        set.levelB = propertyI16(props, kRecLevels, 12);
        set.styleMode = propertyU16(props, kRecStyleMode, 0);
        // The half that the style does not use is set to 0 instead of being read. A freshly read
        // set therefore carries no leftover levels under style 5 and no leftover options under any
        // other.
        if (set.styleMode == kStyleAlternative) {
            set.matrixLevel = 0;
            set.toneLevel = 0;
            set.altOption1 = propertyU16(props, kRecShotAdjust, 28);
            set.altOption2 = propertyU16(props, kRecShotAdjust, 30);
        } else {
            set.matrixLevel = propertyI16(props, kRecLevels, 10);
            set.toneLevel = propertyI16(props, kRecToneLevel, 0);
            set.altOption1 = 0;
            set.altOption2 = 0;
        }
        // Whatever is not 1 becomes 2, so the result is one of the two entries of kColorSpaces: a
        // property of 0 or 65535 gives 2.
        set.colorSpace = propertyU16(props, kRecColorSpace, 0) == 1 ? 1 : 2;
    }

    // The block is a view of bytes, so each field is fetched by its offset in EngineDevParamBlock.
    // These are the three fields that fillStoredRecord writes.
    void readStored(DevRawObject &, DevParamSet &set, ByteView block) const override {
        set.styleMode = storedWord(block, offsetof(EngineDevParamBlock, styleMode));
        set.altOption1 = storedWord(block, offsetof(EngineDevParamBlock, altOption1));
        set.altOption2 = storedWord(block, offsetof(EngineDevParamBlock, altOption2));
    }

    void fillStoredRecord(const DevRawObject &, const DevParamSet &set,
                          EngineDevParamBlock &block) const override {
        block.styleMode = set.styleMode;
        block.altOption1 = set.altOption1;
        block.altOption2 = set.altOption2;
    }
    // Takes the three stored fields and then adapts the block for the engine. The zeros go into
    // the block alone; the set keeps its matrix and tone levels.
    void fillDevelopRecord(DevRawObject &raw, const DevParamSet &set, EngineDevParamBlock &block,
                           DevelopLoans &) const override {
        fillStoredRecord(raw, set, block);
        // The alternative style has levels of its own.
        if (set.styleMode == kStyleAlternative) {
            block.matrixLevel = 0;
            block.toneLevel = 0;
        }
    }

    // Compares what counts under the style in force. Two sets with style mode 5 and matrix levels
    // 1 and -1 are equal if the rest agrees, because that level is not used there.
    bool compareSets(const DevRawObject &, const DevParamSet &a,
                     const DevParamSet &b) const override {
        if (a.exposure != b.exposure || !sameWhiteBalance(a, b) ||
            a.wbShiftCross != b.wbShiftCross || a.wbShiftTemp != b.wbShiftTemp ||
            a.levelA != b.levelA || a.styleMode != b.styleMode)
            return false;
        // The style modes are known to be equal at this point, so looking at one of them is
        // enough.
        const bool styleAgrees = a.styleMode == kStyleAlternative
                                     ? a.altOption1 == b.altOption1 && a.altOption2 == b.altOption2
                                     : a.matrixLevel == b.matrixLevel && a.toneLevel == b.toneLevel;
        return styleAgrees && a.colorSpace == b.colorSpace && a.levelB == b.levelB;
    }

private:
    // Held by value, because entries() hands out its address; that pointer is good for as long as
    // the adapter lives.
    EngineEntries entries_;
};

} // namespace

// The adapter is built at the first call and lives until the program ends, so callers may keep the
// reference. The language makes the construction happen once even when several threads call at the
// same time.
const EngineAdapter &je1Adapter() {
    static const JeAdapter adapter(KV_ENGINE_ENTRIES(JE1));
    return adapter;
}

// A separate object of the same class, so the two engines share code but not entries.
const EngineAdapter &je2Adapter() {
    static const JeAdapter adapter(KV_ENGINE_ENTRIES(JE2));
    return adapter;
}

} // namespace kv::develop
