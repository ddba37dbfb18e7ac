// The adapter of the JF1 engine: LookSets in place of the style mode, wider
// level ranges, and white-balance coefficients for one of its two models.
#include "adapters/adapters.h"
#include "adapters/lookSets.h"
#include "adapters/newerAdapter.h"

#include <cstring>

namespace kv::develop {

namespace {

// callsEngine accepts these two model ids and no others.
constexpr uint32_t kModelA = 0x80000E78;
constexpr uint32_t kModelB = 0x80000E79; // the model with white-balance coefficients

// The same items as kItemsB in the same order, except for KVDEV_WB_COEFS. An item added to one
// list has to be considered for the other.
constexpr int32_t kItemsA[] = {
    KVDEV_WB_MODE,       KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,  KVDEV_WB_SHIFT_CROSS,
    KVDEV_WB_SHIFT_TEMP, KVDEV_EXPOSURE,       KVDEV_LEVEL_A,     KVDEV_MATRIX_LEVEL,
    KVDEV_TONE_LEVEL,    KVDEV_LEVEL_B,        KVDEV_COLOR_SPACE, KVDEV_ALT_OPTION_1,
    KVDEV_ALT_OPTION_2,  KVDEV_LOOKSET,        KVDEV_NEUTRAL,     KVDEV_ITEM_LIST_END};
constexpr int32_t kItemsB[] = {KVDEV_WB_MODE,        KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,
                               KVDEV_WB_SHIFT_CROSS, KVDEV_WB_SHIFT_TEMP,  KVDEV_WB_COEFS,
                               KVDEV_EXPOSURE,       KVDEV_LEVEL_A,        KVDEV_MATRIX_LEVEL,
                               KVDEV_TONE_LEVEL,     KVDEV_LEVEL_B,        KVDEV_COLOR_SPACE,
                               KVDEV_ALT_OPTION_1,   KVDEV_ALT_OPTION_2,   KVDEV_LOOKSET,
                               KVDEV_NEUTRAL,        KVDEV_ITEM_LIST_END};

constexpr int32_t kWbModes[] = {
    -2, -1, 0, 1, 8, 2, 3, 4, 5, 9, 6, 10, 11, 12, KVDEV_VALUE_LIST_END};
constexpr int32_t kColorSpaces[] = {1, 2, KVDEV_VALUE_LIST_END};
constexpr int32_t kOptions[] = {0, 1, 2, 3, 4, KVDEV_VALUE_LIST_END};
// Presets 129 to 134 come before the user styles 65 to 67. The user styles stand here whether or
// not the image holds them; skipsValue drops the missing ones.
constexpr int32_t kLookSets[] = {
    -2, 129, 130, 131, 132, 133, 134, 65, 66, 67, KVDEV_VALUE_LIST_END};
constexpr ItemValues kValueLists[] = {
    {KVDEV_WB_MODE, kWbModes},      {KVDEV_COLOR_SPACE, kColorSpaces},
    {KVDEV_ALT_OPTION_1, kOptions}, {KVDEV_ALT_OPTION_2, kOptions},
    {KVDEV_LOOKSET, kLookSets},     {0, nullptr}};

// Level B is not centred on 0 here: it runs from 0 to 7 with the default 3, whereas the other
// levels run from -4 to 4 around 0.
constexpr ItemRange kRanges[] = {{KVDEV_WB_SHIFT_CROSS, -9, 9, 0},
                                 {KVDEV_WB_SHIFT_TEMP, -9, 9, 0},
                                 {KVDEV_EXPOSURE, -20, 20, 0},
                                 {KVDEV_LEVEL_A, -4, 4, 0},
                                 {KVDEV_MATRIX_LEVEL, -4, 4, 0},
                                 {KVDEV_TONE_LEVEL, -4, 4, 0},
                                 {KVDEV_LEVEL_B, 0, 7, 3},
                                 {KVDEV_COLOR_TEMP, 2800, 10000, 5200},
                                 {0, 0, 0, 0}};

bool isOption(int32_t item) { return item == KVDEV_ALT_OPTION_1 || item == KVDEV_ALT_OPTION_2; }
bool isStyledLevel(int32_t item) { return item == KVDEV_MATRIX_LEVEL || item == KVDEV_TONE_LEVEL; }
// Looks at the resolved selectedLookSet and not at lookSet, so a user style that is based on the
// alternative style counts as alternative too.
bool alternative(const DevParamSet &set) { return set.selectedLookSet == kLookSetAlternative; }
// An option applies only to the alternative style, a matrix or tone level to every other.
bool inactive(const DevParamSet &set, int32_t item) {
    return (isOption(item) && !alternative(set)) || (isStyledLevel(item) && alternative(set));
}

// Writes through an untyped pointer without assuming its alignment; out needs room for four bytes.
void putWord(void *out, int32_t value) { std::memcpy(out, &value, sizeof value); }

// Keeps no state: the model id in raw picks the item list and the coefficients, and the selected
// LookSet of a parameter set picks between options and styled levels. The handling of the LookSets
// themselves, with their level records, tables and loans, is left to the functions of lookSets.h.
class JfAdapter final : public NewerEngineAdapter {
public:
    Status updateProps(const DevRawObject &raw, kvlPropertyRecord *const *records) const override {
        const DevParamSet &set = raw.reflected;
        const PropertyWriter write(records);
        writeCommonProps(set, write, true);
        write(kRecShotSettings, 4, set.levelB);
        // The camera has no code for the as-shot LookSet or a user style.
        const bool cameraNamesIt = set.lookSet != KVDEV_WB_AS_SHOT && !isUserLookSet(set.lookSet);
        // Preset 130 is written as 130, while user style 66 and the as-shot value are both written
        // as -1.
        write(kRecShotSettings, 20, cameraNamesIt ? set.lookSet : -1);
        write(kRecShotAdjust, 28, set.altOption1);
        write(kRecShotAdjust, 30, set.altOption2);
        write(kRecColorTemperature, 0, set.colorTemperature);
        return {};
    }

    bool hasLookSets() const override { return true; }
    // Only the model with white-balance coefficients has a coefficient file (tag 4).
    int32_t coefficientFileTag(const DevRawObject &raw) const override {
        return hasWbCoefficients(raw) ? 4 : -1;
    }

protected:
    const EngineEntries *entries(const DevRawObject &) const override {
        // Static, because its address is returned and must outlast the call. Both models use the
        // same entries.
        static constexpr EngineEntries jf1 = KV_ENGINE_ENTRIES(JF1);
        return &jf1;
    }
    bool callsEngine(const DevRawObject &raw) const override {
        return raw.modelId == kModelA || raw.modelId == kModelB;
    }
    // A model id other than kModelB gets kItemsA, including ids for which callsEngine is false.
    const int32_t *items(const DevRawObject &raw) const override {
        return raw.modelId == kModelB ? kItemsB : kItemsA;
    }
    const ItemValues *valueLists() const override { return kValueLists; }
    const ItemRange *ranges() const override { return kRanges; }
    bool hasWbCoefficients(const DevRawObject &raw) const override {
        return raw.modelId == kModelB;
    }

    // Overrules the answer already found when the item has no effect under the edit's style. With
    // preset 129 selected, an option becomes inactive and the tone level keeps its listed answer.
    // skipsItem uses the same test, so the answer and the walk over the items agree.
    int32_t itemAnswer(const DevRawObject &raw, int32_t item, int32_t listed) const override {
        return inactive(raw.edit, item) ? KVDEV_SUPPORTED_INACTIVE : listed;
    }
    bool skipsItem(const DevRawObject &raw, int32_t item) const override {
        return inactive(raw.edit, item);
    }

    // Outside the alternative style the value list of an option ends at its head, so a walk finds
    // it empty. The LookSet list starts with the as-shot value.
    bool valueHeadOf(DevRawObject &raw, int32_t item, ValueWord *value) const override {
        if (isOption(item)) {
            *value = alternative(raw.edit) ? 0 : KVDEV_VALUE_LIST_END;
            return true;
        }
        if (item == KVDEV_LOOKSET) {
            *value = KVDEV_WB_AS_SHOT;
            return true;
        }
        return NewerEngineAdapter::valueHeadOf(raw, item, value);
    }

    // The walking flag tells a walk through the list from a question about a single value, and the
    // two are treated differently for user styles and for options.
    bool skipsValue(const DevRawObject &raw, int32_t item, int32_t value,
                    bool walking) const override {
        if (item == KVDEV_LOOKSET && isUserLookSet(value)) {
            // A parameter-only object ends the walk at the user styles.
            if (walking && raw.plural) return true;
            // A user style is offered only where its slot in the style block is filled. This
            // applies to a single question as well as to a walk.
            return !userLookSetPresent(raw, value);
        }
        // A walk passes over the option values outside the alternative style. A single question
        // goes on to the base class instead, and listedValueAnswer can then report the value as
        // inactive.
        if (isOption(item) && walking) return !alternative(raw.edit);
        return NewerEngineAdapter::skipsValue(raw, item, value, walking);
    }

    int32_t listedValueAnswer(const DevRawObject &raw, int32_t item, int32_t) const override {
        return isOption(item) && !alternative(raw.edit) ? KVDEV_SUPPORTED_INACTIVE
                                                        : KVDEV_SUPPORTED;
    }

    // Under the alternative style the matrix and tone levels have no usable range, so the list end
    // takes the place of the range value. False leaves the range from kRanges in force.
    bool rangeOverride(const DevRawObject &raw, int32_t item, int32_t *value) const override {
        if (!isStyledLevel(item) || !alternative(raw.edit)) return false;
        *value = KVDEV_VALUE_LIST_END;
        return true;
    }

    // The default of an option follows the current edit: 0 under the alternative style, the list
    // end otherwise. For the LookSet the default is preset 129, although its value list begins
    // with the as-shot value.
    bool defaultOf(const DevRawObject &raw, int32_t item, void *out) const override {
        if (isOption(item)) {
            putWord(out, alternative(raw.edit) ? 0 : KVDEV_VALUE_LIST_END);
            return true;
        }
        if (item == KVDEV_LOOKSET) {
            putWord(out, 129);
            return true;
        }
        return false;
    }

    // Puts the list end in place of a value that does not apply. Status is cleared at the start,
    // so it is overwritten even when the method returns false.
    bool specialValue(const DevRawObject &raw, const DevParamSet &set, int32_t item, bool atCapture,
                      void *out, Status *status) const override {
        *status = {};
        if (item == KVDEV_LOOKSET_PARAMS) {
            // This item is the whole list of user styles and not a single word, so out must have
            // room for sizeof set.userLookSets.
            std::memcpy(out, &set.userLookSets, sizeof set.userLookSets);
            return true;
        }
        if (!isOption(item) && !isStyledLevel(item)) return false;
        // For a value at capture, the LookSet code in the properties can also make the style count
        // as alternative; it cannot undo what the set already says.
        bool alternativeStyle = alternative(set);
        if (atCapture)
            alternativeStyle =
                alternativeStyle ||
                propertyU16(raw.info.properties, kRecShotSettings, 20) == kLookSetAlternative;
        // The item is an option or a styled level by now, so equality means that it applies and
        // has an ordinary value. A tone level under preset 129 gives false == false and is left to
        // the caller.
        if (isOption(item) == alternativeStyle) return false;
        putWord(out, KVDEV_VALUE_LIST_END);
        return true;
    }

    bool setOwnValue(DevRawObject &raw, DevParamSet &edit, int32_t item, ValueWord value,
                     Status *status) const override {
        const int32_t word = static_cast<int32_t>(value);
        *status = {};
        switch (item) {
        // A LookSet cannot be stored like a plain value: the levels of the old one have to be put
        // away and those of the new one fetched, which switchLookSet does in one go.
        case KVDEV_LOOKSET: switchLookSet(raw, edit, word); return true;
        case KVDEV_LOOKSET_PARAMS: *status = Error::NotSupported; return true;
        case KVDEV_LEVEL_A:
        case KVDEV_LEVEL_B:
        case KVDEV_MATRIX_LEVEL:
        case KVDEV_TONE_LEVEL:
        case KVDEV_ALT_OPTION_1:
        case KVDEV_ALT_OPTION_2:
            (void)storeItemValue(edit, item, word);
            // The value is kept twice, in the live field and in the level record of the current
            // LookSet. Without the second copy the record would lag behind the live value until
            // the next switch.
            storeLookSetLevel(edit, item, word);
            return true;
        default: return false;
        }
    }

    // The options and the matrix and tone levels are not read here, because readCaptureLookSets
    // sets them once it knows which LookSet was selected.
    void readCapture(DevRawObject &raw, DevParamSet &set) const override {
        const PropertyTable &props = raw.info.properties;
        readCommonCapture(raw, set, 20);
        set.levelB = propertyU16(props, kRecShotSettings, 4);
        set.colorSpace = propertyU16(props, kRecColorSpace, 0) == 1 ? 1 : 2;
        readCaptureLookSets(raw, set);
    }

    void readStored(DevRawObject &, DevParamSet &set, ByteView block) const override {
        set.styleMode = storedWord(block, offsetof(EngineDevParamBlock, styleMode));
        set.altOption1 = storedWord(block, offsetof(EngineDevParamBlock, altOption1));
        set.altOption2 = storedWord(block, offsetof(EngineDevParamBlock, altOption2));
        // A block shorter than the full structure may end before the LookSet fields, so they are
        // read only from a complete one. With a shorter block the set keeps the LookSet fields it
        // had.
        if (block.size() >= sizeof(EngineDevParamBlock)) readStoredLookSets(set, block);
    }

    void fillStoredRecord(const DevRawObject &, const DevParamSet &set,
                          EngineDevParamBlock &block) const override {
        block.styleMode = set.styleMode;
        fillStoredLookSets(set, block);
    }
    void fillDevelopRecord(DevRawObject &, const DevParamSet &set, EngineDevParamBlock &block,
                           DevelopLoans &loans) const override {
        // The method returns nothing, so a failure travels in loans.refused. It has to be read
        // before returnLoans, which resets the whole structure. Whatever was lent before the
        // failure is still recorded in loans and must be returned.
        loans.refused = fillDevelopLookSets(set, block, loans);
    }
    void returnLoans(DevelopLoans &loans) const override { returnLookSetLoans(loans); }

    bool compareSets(const DevRawObject &, const DevParamSet &a,
                     const DevParamSet &b) const override {
        if (a.exposure != b.exposure || !sameWhiteBalance(a, b) ||
            a.wbShiftCross != b.wbShiftCross || a.wbShiftTemp != b.wbShiftTemp ||
            a.levelA != b.levelA || a.colorSpace != b.colorSpace || a.levelB != b.levelB ||
            a.lookSet != b.lookSet)
            return false;
        // What the style does not use is left out of the comparison: two sets with preset 129 that
        // differ in option 1 alone are equal.
        if (alternative(a)) return a.altOption1 == b.altOption1 && a.altOption2 == b.altOption2;
        return a.matrixLevel == b.matrixLevel && a.toneLevel == b.toneLevel;
    }
};

} // namespace

// Built at the first call and kept until the program ends; one object serves both models, since it
// holds no state.
const EngineAdapter &jfAdapter() {
    static const JfAdapter adapter;
    return adapter;
}

} // namespace kv::develop
