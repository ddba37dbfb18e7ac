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

// Where the coefficients of a set's white-balance block come from; its
// values and what they mean: base/whiteBalance.h.
enum class WbOrigin : uint8_t;

// One complete set of development parameters: the 8238 bytes of its saved
// form (host order), then the origin of its white-balance block and an "as
// shot" report held beside the block, which travel with every copy of the
// set in memory and are never saved (base/whiteBalance.h).
struct DevParamSet {
    int32_t reserved;             // 0x00: a whole-set parameter file leaves its length word here
    int32_t engineType;           // 0x04
    int32_t engineSubtype;        // 0x08
    uint32_t modelId;             // 0x0C
    int32_t wbMode;               // 0x10
    int32_t asShotSubstitute;     // 0x14: the substitute word, sent in place of "as shot"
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
    // The white balance an "as shot" develop used in place of a host's
    // block (JA1, JC1, JC2), held beside it; never saved.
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

} // namespace kv::develop

#endif
