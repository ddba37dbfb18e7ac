// Development parameter sets and the parameter items that address them.
#ifndef KV_DEVELOP_PARAM_SET_H
#define KV_DEVELOP_PARAM_SET_H

#include "deImg.h"
#include "tqDvlp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kv::develop {

#pragma pack(push, 1)

// One tone curve of a set (50 bytes).
struct ToneCurve {
    uint16_t count;
    struct {
        uint16_t x;
        uint16_t y;
    } points[12];
};

// One entry of the user LookSet list.
struct UserLookSet {
    uint32_t id;
    char caption[32];
};
struct UserLookSetList {
    uint32_t count;
    UserLookSet entries[10];
};

// Where the coefficients of a set's white-balance block come from. A
// develop sends a valid block to the engine as given coefficients, except a
// block the engine reported itself (see sendsCoefficients).
enum class WbOrigin : uint8_t {
    Engine, // reported by a develop whose white balance the engine computed
    Click,  // the click run's (also read back from a stored click or a copy's)
    Given,  // a host's KVDEV_WB_COEFS, a copy from another raw object
};

// One complete set of development parameters: the 8238 bytes of its saved
// form (host order), then the origin of its white-balance block and an "as
// shot" report held beside the block, which travel with every copy of the
// set in memory and are never saved: a set read from a file or a stored
// record takes the origin from its WB mode and holds no report.
struct DevParamSet {
    int32_t reserved;             // 0x00: a whole-set parameter file leaves its length word here
    int32_t engineType;           // 0x04
    int32_t engineSubtype;        // 0x08
    uint32_t modelId;             // 0x0C
    int32_t wbMode;               // 0x10
    int32_t asShotWbMode;         // 0x14: sent to the engine in place of the as-shot mode
    int32_t clickPoint;           // 0x18
    int32_t colorTemperature;     // 0x1C
    int32_t wbShiftCross;         // 0x20
    int32_t wbShiftTemp;          // 0x24
    int32_t exposure;             // 0x28
    int32_t styleMode;            // 0x2C
    int32_t levelA;               // 0x30
    int32_t matrixLevel;          // 0x34
    int32_t toneLevel;            // 0x38
    int32_t preset;               // 0x3C
    int32_t levelB;               // 0x40
    int32_t levelC;               // 0x44
    int32_t internalWord;         // 0x48
    int32_t colorSpace;           // 0x4C
    int32_t neutral;              // 0x50
    int32_t reservedWord;         // 0x54
    int16_t curvePoints[24];      // 0x58
    ToneCurve toneCurves[3];      // 0x88
    ClickWbBlock clickWb;         // 0x11E
    int32_t altOption1;           // 0x132
    int32_t altOption2;           // 0x136
    int32_t lookSet;              // 0x13A
    uint8_t lookSetLevels[9][24]; // 0x13E
    UserLookSetList userLookSets; // 0x216
    int32_t selectedLookSet;      // 0x382
    int32_t lookSetCodeAtCapture; // 0x386
    int32_t userLookSetValues[3]; // 0x38A
    int32_t userLookSetBases[3];  // 0x396
    uint8_t selectedLookSetItem[5848];   // 0x3A2
    uint8_t externalLookSetRecord[1460]; // 0x1A7A
    WbOrigin wbOrigin;                   // 0x202E: not part of the saved form
    // The white balance an "as shot" develop used in place of the block: an
    // engine that develops the white balance at capture in "as shot"
    // whatever block it is sent (JA1, JC1, JC2) leaves its report here and
    // the set keeps a click's or a given block with its origin, for the
    // click mode to develop again. Held while the WB mode stays "as shot"
    // and the block stays; never saved.
    ClickWbBlock asShotReport;
    uint8_t holdsAsShotReport;
};

#pragma pack(pop)

static_assert(sizeof(ToneCurve) == 50, "a tone curve is 50 bytes");
static_assert(sizeof(UserLookSetList) == 364, "the user LookSet list is 364 bytes");
// The bytes of a set's saved form.
constexpr uint32_t kSavedSetBytes = 8238;
static_assert(offsetof(DevParamSet, wbOrigin) == kSavedSetBytes, "the saved form is 8238 bytes");
static_assert(offsetof(DevParamSet, curvePoints) == 0x58, "curve points at 0x58");
static_assert(offsetof(DevParamSet, toneCurves) == 0x88, "tone curves at 0x88");
static_assert(offsetof(DevParamSet, clickWb) == 0x11E, "click block at 0x11E");
static_assert(offsetof(DevParamSet, lookSet) == 0x13A, "LookSet at 0x13A");
static_assert(offsetof(DevParamSet, userLookSets) == 0x216, "user LookSets at 0x216");
static_assert(offsetof(DevParamSet, selectedLookSet) == 0x382, "selected LookSet at 0x382");
static_assert(offsetof(DevParamSet, selectedLookSetItem) == 0x3A2, "LookSet item at 0x3A2");
static_assert(offsetof(DevParamSet, externalLookSetRecord) == 0x1A7A, "external record at 0x1A7A");

// The value class of an item id: bits 12 to 15.
enum class ValueClass : int32_t {
    Enumerated = 1,
    Ranged = 2,
    Stepped = 3, // step in bits 16 to 27
    Switch = 4,
    Curve = 5,
    Structured = 7,
};
constexpr ValueClass classOf(int32_t item) {
    return static_cast<ValueClass>((static_cast<uint32_t>(item) >> 12) & 0xF);
}
constexpr int32_t stepOf(int32_t item) {
    return static_cast<int32_t>((static_cast<uint32_t>(item) >> 16) & 0xFFF);
}

// Where an item's 32-bit value lives in a set; 0 for items without a field
// of their own (no such field lies at offset 0).
uint32_t fieldOffsetOf(int32_t item);
// The 32-bit field at an offset of a set (the set is packed: fields are
// reached through copies, never through pointers).
int32_t fieldAt(const DevParamSet &set, uint32_t offset);
void storeField(DevParamSet &set, uint32_t offset, int32_t value);
// The item's value; 0 for an item without a field.
int32_t itemValue(const DevParamSet &set, int32_t item);
// Stores the item's value; false for an item without a field.
bool storeItemValue(DevParamSet &set, int32_t item, int32_t value);

// 1 when value occurs in a list before its end marker (the marker itself
// counts), 0 otherwise and for a null list.
bool listContains(const int32_t *list, int32_t value);

// The set's white-balance mode as an engine receives it: the as-shot mode is
// replaced by the low 16 bits of the set's replacement word.
int32_t engineWbMode(const DevParamSet &set);

// The as-shot replacement word of a set saved "as shot" with a click's or a
// given block carries a mark above the low 16 bits the develop sent: bit 16
// set, bits 17 to 31 clear. Readers that take only the low 16 bits develop
// the block with the word the develop sent; this library's reader also
// takes the block as a click's. The mark counts only with the as-shot WB
// mode.
constexpr uint32_t kClickAsShotMark = 0x10000;
bool marksClickAsShot(int32_t asShotWbMode);
// The replacement word a save writes: marked as above, or without a mark
// (the low 16 bits of a marked word, any other word as it stands).
int32_t savedAsShotWbMode(int32_t asShotWbMode, bool marked);

// True when all four coefficients of the block are non-zero: only such a
// block can be marked valid, so that an engine never takes zero gains (one
// engine refuses them, another develops a wrong picture with them).
bool holdsCoefficients(ClickWbBlock block);
// The largest coefficient an engine takes as it stands: each takes its
// coefficients as signed 16-bit gains.
constexpr int32_t kLargestCoefficient = 0x7FFF;
// True when all four coefficients are gains an engine takes as they stand,
// 1 to kLargestCoefficient. A block from outside the engines (a host's, a
// file's, a stored record's) is valid only then: another would be
// developed as other gains (a negative one, the low 16 bits of a larger
// one), a wrong picture with status 0.
bool takesCoefficients(ClickWbBlock block);

// Puts coefficients into the set's block with their origin, valid when all
// four are non-zero; an "as shot" report held beside the block is dropped.
void putWhiteBalance(DevParamSet &set, ClickWbBlock block, WbOrigin origin);
// A set's white-balance block with what travels beside it: its origin and
// an "as shot" report held beside it.
struct WhiteBalanceBlock {
    ClickWbBlock block;
    WbOrigin origin;
    ClickWbBlock asShotReport;
    uint8_t holdsAsShotReport;
};
WhiteBalanceBlock whiteBalanceBlockOf(const DevParamSet &set);
void putWhiteBalanceBlock(DevParamSet &set, const WhiteBalanceBlock &wb);
// The white-balance block of another set, with its origin and the report
// held beside it.
void copyWhiteBalance(DevParamSet &to, const DevParamSet &from);
// The origin of the block of a set read from a file or a stored record: a
// click's when the WB mode is the click's, or the as-shot mode with the
// replacement word -1 (sent as the click's) or with the mark of a click's
// block; otherwise the engine's own report, saved as shot or in a preset.
WbOrigin storedWbOrigin(const DevParamSet &set);
// The coefficients of the white balance the set's picture used: the report
// an "as shot" develop held beside the block, else the block; their origin
// in *origin when it is not null.
ClickWbBlock pictureWhiteBalance(const DevParamSet &set, WbOrigin *origin);
// The coefficients of the white balance the set's picture used, for a copy
// to another object; false when it has none to give: none an engine takes
// as they stand, or the click mode without a valid block (whose develop is
// refused), whatever coefficients the block still holds.
bool givesWhiteBalance(const DevParamSet &set, ClickWbBlock *given);

// Everything a develop's white balance depends on in a set: the WB mode and
// its as-shot replacement word, the click point, the colour temperature,
// both shifts, and the block with its origin.
struct WhiteBalanceSettings {
    int32_t wbMode;
    int32_t asShotWbMode;
    int32_t clickPoint;
    int32_t colorTemperature;
    int32_t wbShiftCross;
    int32_t wbShiftTemp;
    ClickWbBlock block;
    WbOrigin origin;

    bool operator==(const WhiteBalanceSettings &o) const;
    bool operator!=(const WhiteBalanceSettings &o) const { return !(*this == o); }
};
WhiteBalanceSettings whiteBalanceOf(const DevParamSet &set);

// After a develop of a set whose white balance was `before` when it began
// (the set now holds the block the develop left), the edit set takes that
// block and its origin only when its own white balance still is `before`:
// a white balance the host set on the edit set since stays as the host
// left it.
void followDevelopedWhiteBalance(DevParamSet &edit, const DevParamSet &developed,
                                 const WhiteBalanceSettings &before);

} // namespace kv::develop

#endif
