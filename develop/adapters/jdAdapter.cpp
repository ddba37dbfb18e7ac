// The adapter of the JD engines (JD1 and JD2: one adapter, the subtype picks
// the module): processing presets and tone curves.
#include "adapters/adapters.h"
#include "adapters/newerAdapter.h"

#include <cstring>

namespace kv::develop {

namespace {

constexpr int32_t kItems[] = {
    KVDEV_WB_MODE,       KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,   KVDEV_WB_SHIFT_CROSS,
    KVDEV_WB_SHIFT_TEMP, KVDEV_WB_COEFS,       KVDEV_EXPOSURE,     KVDEV_LEVEL_A,
    KVDEV_MATRIX_LEVEL,  KVDEV_TONE_LEVEL,     KVDEV_PARAM_PRESET, KVDEV_LEVEL_B,
    KVDEV_COLOR_SPACE,   KVDEV_NEUTRAL,        KVDEV_TONE_CURVES,  KVDEV_ITEM_LIST_END};

// Modes 10, 11 and 12 come on top of those the JC2 list offers. As there, the order is not
// numeric.
constexpr int32_t kWbModes[] = {
    -2, -1, 0, 1, 8, 2, 3, 4, 5, 9, 6, 10, 11, 12, KVDEV_VALUE_LIST_END};
constexpr int32_t kColorSpaces[] = {1, 2, KVDEV_VALUE_LIST_END};
// Preset 1 comes first, in step with valueHeadOf, which gives 1 as the head value. The 0 at the
// end means no preset, and skipsValue drops it while a preset is chosen.
constexpr int32_t kPresets[] = {1, 2, 3, 4, 5, 6, 7, 0, KVDEV_VALUE_LIST_END};
constexpr ItemValues kValueLists[] = {{KVDEV_WB_MODE, kWbModes},
                                      {KVDEV_COLOR_SPACE, kColorSpaces},
                                      {KVDEV_PARAM_PRESET, kPresets},
                                      {0, nullptr}};

// Level B counts from 0 to 5 with default 3 here, so unlike the other levels it is neither centred
// on 0 nor ever negative.
constexpr ItemRange kRanges[] = {{KVDEV_WB_SHIFT_CROSS, -9, 9, 0},
                                 {KVDEV_WB_SHIFT_TEMP, -9, 9, 0},
                                 {KVDEV_EXPOSURE, -20, 20, 0},
                                 {KVDEV_LEVEL_A, -2, 2, 0},
                                 {KVDEV_MATRIX_LEVEL, -2, 2, 0},
                                 {KVDEV_TONE_LEVEL, -2, 2, 0},
                                 {KVDEV_LEVEL_B, 0, 5, 3},
                                 {KVDEV_COLOR_TEMP, 2800, 10000, 5200},
                                 {0, 0, 0, 0}};

// What a preset sets: tone level, matrix level, colour space.
struct PresetLevels {
    // The order matters because presetLevels fills the members by position: {-2, 0, 1} is tone -2,
    // matrix 0, colour space 1.
    int32_t tone, matrix, colorSpace;
};

// Presets 1 to 5 have fixed levels, while 6 and 7 are looked up in the file's own properties.
PresetLevels presetLevels(const PropertyTable &props, int32_t preset) {
    switch (preset) {
    case 1: return {0, 0, 1};
    case 2: return {-2, 0, 1};
    case 3: return {0, 2, 1};
    case 4: return {0, 0, 2};
    case 5: return {0, -2, 1};
    case 6:
    case 7: {
        // The camera's own values of its two custom presets.
        const uint32_t at = 6 * static_cast<uint32_t>(preset);
        // Each custom preset takes six bytes: matrix, tone, colour space. For preset 6, at is 12,
        // so they lie at 8, 10 and 12; for preset 7 they lie at 14, 16 and 18. The two levels are
        // read as signed because they can be negative.
        return {propertyI16(props, kRecPresetValues, at - 2),
                propertyI16(props, kRecPresetValues, at - 4),
                propertyU16(props, kRecPresetValues, at)};
    }
    // Catches 0 and numbers outside 1 to 7, such as an odd value read from a file, and gives the
    // same levels as preset 1.
    default: return {0, 0, 1};
    }
}

// Overwrites three fields but leaves set.preset alone, so the caller has to store the number
// itself.
void applyPreset(const PropertyTable &props, DevParamSet &set, int32_t preset) {
    const PresetLevels levels = presetLevels(props, preset);
    set.toneLevel = levels.tone;
    set.matrixLevel = levels.matrix;
    set.colorSpace = levels.colorSpace;
}

// Clearing the curve leaves point 0 at (0, 0), and point 1 becomes (255, 255), which makes a
// straight line that maps each value to itself.
void straightCurves(ToneCurve (&curves)[3]) {
    for (ToneCurve &curve : curves) {
        curve = ToneCurve{};
        curve.count = 2;
        curve.points[1].x = 255;
        curve.points[1].y = 255;
    }
}

// A curve has room for 12 points, so the cap keeps the memcmp in sameCurves inside the array
// whatever count is stored.
uint16_t pointCount(const ToneCurve &curve) { return curve.count > 12 ? 12 : curve.count; }

bool sameCurves(const ToneCurve (&a)[3], const ToneCurve (&b)[3]) {
    for (int i = 0; i < 3; ++i) {
        const uint16_t count = pointCount(a[i]);
        if (count != pointCount(b[i])) return false;
        // A point is two 16-bit numbers, hence 4 bytes each: a count of 2 compares 8 bytes.
        // Leftovers beyond the count do not make curves differ.
        if (std::memcmp(a[i].points, b[i].points, 4u * count) != 0) return false;
    }
    return true;
}

// Holds no data of its own; state lives in the DevRawObject and parameter sets passed in, which is
// why one shared object can serve them all. The hooks returning bool use true for "dealt with
// here", so a refused value also returns true and reports through status.
class JdAdapter final : public NewerEngineAdapter {
public:
    // Curve files hold the three tone curves; coefficient files are tagged
    // 2 (JD1) and 3 (JD2).
    CurveFileForm curveFileForm() const override { return CurveFileForm::ToneCurves; }
    int32_t coefficientFileTag(const DevRawObject &raw) const override {
        return raw.engineSubtype == 0 ? 2 : raw.engineSubtype == 1 ? 3 : 0;
    }

protected:
    // The tables are static, so the returned pointer stays valid after the call. A subtype other
    // than 0 or 1 gives null.
    const EngineEntries *entries(const DevRawObject &raw) const override {
        static constexpr EngineEntries jd1 = KV_ENGINE_ENTRIES(JD1);
        static constexpr EngineEntries jd2 = KV_ENGINE_ENTRIES(JD2);
        if (raw.engineSubtype == 0) return &jd1;
        if (raw.engineSubtype == 1) return &jd2;
        return nullptr;
    }
    const int32_t *items(const DevRawObject &) const override { return kItems; }
    const ItemValues *valueLists() const override { return kValueLists; }
    const ItemRange *ranges() const override { return kRanges; }
    bool hasWbCoefficients(const DevRawObject &) const override { return true; }

    // For tone curves the value is the address of the curves inside raw.reflected, not a copy. It
    // is good only as long as raw lives, and it shows later changes to those curves.
    bool valueHeadOf(DevRawObject &raw, int32_t item, ValueWord *value) const override {
        if (item == KVDEV_PARAM_PRESET) {
            *value = 1;
            return true;
        }
        if (item == KVDEV_TONE_CURVES) {
            *value = reinterpret_cast<ValueWord>(&raw.reflected.toneCurves);
            return true;
        }
        return NewerEngineAdapter::valueHeadOf(raw, item, value);
    }

    bool skipsValue(const DevRawObject &raw, int32_t item, int32_t value,
                    bool walking) const override {
        // The preset "none" is offered only while no preset is chosen.
        if (item == KVDEV_PARAM_PRESET && value == 0) return raw.edit.preset != 0;
        return NewerEngineAdapter::skipsValue(raw, item, value, walking);
    }

    // Writes three whole curves, so out must point to room for a ToneCurve[3].
    bool defaultOf(const DevRawObject &, int32_t item, void *out) const override {
        if (item != KVDEV_TONE_CURVES) return false;
        ToneCurve curves[3];
        straightCurves(curves);
        std::memcpy(out, curves, sizeof curves);
        return true;
    }

    // Without an output buffer, a query at capture fails with InvalidPointer, while any other
    // query succeeds and copies nothing.
    bool specialValue(const DevRawObject &, const DevParamSet &set, int32_t item, bool atCapture,
                      void *out, Status *status) const override {
        if (item != KVDEV_TONE_CURVES) return false;
        *status = (atCapture && out == nullptr) ? Status(Error::InvalidPointer) : Status();
        if (out != nullptr) std::memcpy(out, &set.toneCurves, sizeof set.toneCurves);
        return true;
    }

    // The meaning of value depends on the item: a number for the preset and the levels, but a
    // pointer to three curves for KVDEV_TONE_CURVES. The narrowed word must therefore not be used
    // for the curves.
    bool setOwnValue(DevRawObject &raw, DevParamSet &edit, int32_t item, ValueWord value,
                     Status *status) const override {
        const int32_t word = static_cast<int32_t>(value);
        switch (item) {
        case KVDEV_PARAM_PRESET:
            if (word < 0 || word > 7) {
                *status = Error::NotSupported;
                return true;
            }
            edit.preset = word;
            // Choosing 0 keeps the levels in place: after preset 3 the matrix level stays at 2,
            // and only the preset number is cleared.
            if (word != 0) applyPreset(raw.info.properties, edit, word);
            return true;
        case KVDEV_MATRIX_LEVEL:
        case KVDEV_TONE_LEVEL:
        case KVDEV_COLOR_SPACE:
            // A level of its own leaves the preset.
            edit.preset = 0;
            (void)storeItemValue(edit, item, word);
            return true;
        case KVDEV_TONE_CURVES:
            // The curves are copied, so the host's buffer is not needed after the call, but it
            // must hold three full curves during it.
            std::memcpy(&edit.toneCurves, reinterpret_cast<const void *>(value),
                        sizeof edit.toneCurves);
            return true;
        default: return false;
        }
    }

    void readCapture(DevRawObject &raw, DevParamSet &set) const override {
        const PropertyTable &props = raw.info.properties;
        readCommonCapture(raw, set, 24);
        set.levelB = propertyU16(props, kRecShotSettings, 4);
        set.preset = propertyU16(props, kRecShotSettings, 20);
        // Has to follow the reading of set.preset, and runs for preset 0 too, which sets levels 0,
        // 0 and colour space 1.
        applyPreset(props, set, set.preset);
        // The straight curves go in first as the fallback, so each early return below leaves a
        // usable set.
        straightCurves(set.toneCurves);
        const uint16_t selector = propertyU16(props, kRecShotSettings, 2);
        if (selector == 0) return;
        // The camera's curves: three 50-byte curves per selector value.
        const uint32_t choice = selector < 3 ? selector : 3;
        // Selector 1 reads from byte 158, 2 from 308, and 3 or more from 458. The 0x80 that
        // updateProps writes therefore selects the last of these.
        const ByteView curves = propertyPayload(props, kRecToneCurves).sub(8 + 150 * choice, 150);
        ToneCurve read[3] = {};
        // Reading into a local array first means that a short payload, or one empty curve among
        // the three, leaves all the straight curves in place rather than a mixture.
        if (!curves.copyTo(0, read, sizeof read)) return;
        for (const ToneCurve &curve : read)
            if (curve.count == 0) return;
        for (ToneCurve &curve : read)
            if (curve.count > 12) curve.count = 12;
        std::memcpy(&set.toneCurves, read, sizeof read);
    }

    // The block stores every number as a 32-bit word, so a curve takes 4 + 12 * 8 = 100 bytes
    // against 50 in the set. For point 2, x is at byte 20 of its curve and y at byte 24.
    void readStored(DevRawObject &, DevParamSet &set, ByteView block) const override {
        set.preset = storedWord(block, offsetof(EngineDevParamBlock, preset));
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t at = offsetof(EngineDevParamBlock, toneCurves) + 100 * c;
            ToneCurve &curve = set.toneCurves[c];
            curve.count = static_cast<uint16_t>(storedWord(block, at));
            for (uint32_t p = 0; p < 12; ++p) {
                curve.points[p].x = static_cast<uint16_t>(storedWord(block, at + 4 + 8 * p));
                curve.points[p].y = static_cast<uint16_t>(storedWord(block, at + 8 + 8 * p));
            }
        }
    }

    // The counterpart of readStored, used for both the develop and the stored record so that the
    // two agree. It copies number by number because the block's fields are wider than the set's,
    // and includes points beyond the count.
    static void fillCurves(const DevParamSet &set, EngineDevParamBlock &block) {
        block.preset = set.preset;
        for (int c = 0; c < 3; ++c) {
            const ToneCurve &curve = set.toneCurves[c];
            block.toneCurves[c].count = curve.count;
            for (int p = 0; p < 12; ++p) {
                block.toneCurves[c].points[p].x = curve.points[p].x;
                block.toneCurves[c].points[p].y = curve.points[p].y;
            }
        }
    }
    void fillDevelopRecord(DevRawObject &, const DevParamSet &set, EngineDevParamBlock &block,
                           DevelopLoans &) const override {
        fillCurves(set, block);
    }
    void fillStoredRecord(const DevRawObject &, const DevParamSet &set,
                          EngineDevParamBlock &block) const override {
        fillCurves(set, block);
    }

    // The preset number counts as well as its levels: preset 1 and no preset with levels 0, 0 and
    // colour space 1 are still different sets.
    bool compareSets(const DevRawObject &, const DevParamSet &a,
                     const DevParamSet &b) const override {
        return a.exposure == b.exposure && sameWhiteBalance(a, b) &&
               a.wbShiftCross == b.wbShiftCross && a.wbShiftTemp == b.wbShiftTemp &&
               sameCurves(a.toneCurves, b.toneCurves) && a.levelA == b.levelA &&
               a.preset == b.preset && a.matrixLevel == b.matrixLevel &&
               a.toneLevel == b.toneLevel && a.colorSpace == b.colorSpace && a.levelB == b.levelB;
    }

public:
    // Takes its values from raw.reflected, not raw.edit. Level B and the preset go to bytes 4 and
    // 20 of kRecShotSettings, where readCapture looks for them, so both methods must change
    // together.
    Status updateProps(const DevRawObject &raw, kvlPropertyRecord *const *records) const override {
        const DevParamSet &set = raw.reflected;
        const PropertyWriter write(records);
        writeCommonProps(set, write, true);
        write(kRecShotSettings, 4, set.levelB);
        write(kRecShotSettings, 6, set.levelC);
        // No preset, held as 0 in the set, is written as -1, like any number outside 1 to 7.
        write(kRecShotSettings, 20, (set.preset >= 1 && set.preset <= 7) ? set.preset : -1);
        // Curves of the host's own, or neutral processing, are marked.
        if (!sameCurves(set.toneCurves, raw.atCapture.toneCurves) || set.neutral != 0)
            write(kRecShotSettings, 2, 0x80);
        return {};
    }
};

} // namespace

const EngineAdapter &jdAdapter() {
    static const JdAdapter adapter;
    return adapter;
}

} // namespace kv::develop
