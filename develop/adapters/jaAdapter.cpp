// The adapter of the JA1 engine: white balance and three levels, the record
// of 284 bytes.
#include "adapters/olderAdapter.h"

namespace kv::develop {

namespace {

using R = EngineDevParamsJA1;

// The colour space is absent here and from kSettable but present in kGettable: it can be read, yet
// is neither listed nor set.
constexpr int32_t kItems[] = {KVDEV_WB_MODE,      KVDEV_CLICK_WB_POINT, KVDEV_LEVEL_A,
                              KVDEV_MATRIX_LEVEL, KVDEV_LEVEL_B,        KVDEV_NEUTRAL,
                              KVDEV_ITEM_LIST_END};
// Mode 9, the colour temperature, is not offered, and no table of this engine has a colour
// temperature item.
constexpr int32_t kWbModes[] = {-2, -1, 0, 1, 2, 3, 4, 5, 6, KVDEV_VALUE_LIST_END};
constexpr ItemValues kValues[] = {{KVDEV_WB_MODE, kWbModes}, {0, nullptr}};
// Each level takes -1, 0 or 1 and defaults to 0. The row with item 0 ends the table for rangeIn.
constexpr ItemRange kRanges[] = {{KVDEV_LEVEL_A, -1, 1, 0},
                                 {KVDEV_MATRIX_LEVEL, -1, 1, 0},
                                 {KVDEV_LEVEL_B, -1, 1, 0},
                                 {0, 0, 0, 0}};
constexpr int32_t kGettable[] = {
    KVDEV_WB_MODE, KVDEV_COLOR_SPACE, KVDEV_LEVEL_A,        KVDEV_MATRIX_LEVEL,
    KVDEV_LEVEL_B, KVDEV_NEUTRAL,     KVDEV_CLICK_WB_POINT, 0};
constexpr int32_t kSettable[] = {KVDEV_WB_MODE,
                                 KVDEV_LEVEL_A,
                                 KVDEV_MATRIX_LEVEL,
                                 KVDEV_LEVEL_B,
                                 KVDEV_NEUTRAL,
                                 KVDEV_CLICK_WB_POINT,
                                 0};

// Where the at-capture values come from: the mode from the start of record 6, the levels from
// bytes 8, 10 and 12 of record 10. The flag is true for the levels, whose ranges go below zero.
const CaptureSource kCapture[] = {
    {KV_SET_FIELD(wbMode), kRecWbMode, 0, false},
    {KV_SET_FIELD(levelA), kRecLevels, 8, true},
    {KV_SET_FIELD(matrixLevel), kRecLevels, 10, true},
    {KV_SET_FIELD(levelB), kRecLevels, 12, true},
    {0, 0, 0, false},
};

// Pairs a field of the set with its offset in the engine's record. The mode, click and gain
// offsets are not here but in the braced group in kJA1.
const RecordField kRecord[] = {
    {KV_SET_FIELD(neutral), offsetof(R, neutral), Put::I16},
    {KV_SET_FIELD(levelA), offsetof(R, levelA), Put::I16},
    {KV_SET_FIELD(matrixLevel), offsetof(R, matrixLevel), Put::I16},
    {KV_SET_FIELD(levelB), offsetof(R, levelB), Put::I16},
    {KV_SET_FIELD(internalWord), offsetof(R, internalWord), Put::I16},
    {0, 0, Put::I16},
};

// The click point and the colour space take no part in this list, which ends at 0.
const uint32_t kCompared[] = {KV_SET_FIELD(wbMode), KV_SET_FIELD(matrixLevel), KV_SET_FIELD(levelA),
                              KV_SET_FIELD(levelB), KV_SET_FIELD(neutral),     0};

// The levels go back to the same offsets kCapture reads them from, so a change to one table needs
// the same change in the other. The colour space has no capture row and goes to record 133.
const PropertyField kProps[] = {
    {kRecWbMode, 0, KV_SET_FIELD(wbMode), Put::WbCode},
    {kRecLevels, 10, KV_SET_FIELD(matrixLevel), Put::I16},
    {kRecLevels, 8, KV_SET_FIELD(levelA), Put::I16},
    {kRecLevels, 12, KV_SET_FIELD(levelB), Put::I16},
    {kRecColorSpaceUsed, 0, KV_SET_FIELD(colorSpace), Put::I16},
    {0, 0, 0, Put::I16},
};

// The values are matched to the members of OlderEngine by position alone. Neighbours of one type,
// such as the two thumbnail sizes or the flags, would swap without a compile error, so keep the
// order.
const OlderEngine kJA1 = {
    KV_ENGINE_ENTRIES(JA1),
    callOlderDevelop<DEImgDevelopJA1Fn, R, &OlderRecord::ja1>,
    false,                   // embedded thumbnails
    160,                     // thumbnail width
    120,                     // thumbnail height
    kItems,                  //
    kValues,                 //
    kRanges,                 //
    kGettable,               //
    kSettable,               //
    0,                       // refused item
    Error::InvalidParameter, // default of an item without one
    Error::NotSupported,     // unknown items
    false,                   // WB coefficients
    0,                       // curve item
    true,                    // click point at capture
    false,                   // camera presets written as 6
    kCapture,                //
    ColorSpaceSource::One,   //
    ColorTempSource::None,   //
    0,                       // image width: the file's
    0,                       // image height
    kRecord,                 //
    {offsetof(R, wbMode), offsetof(R, clickGiven), offsetof(R, clickX), offsetof(R, clickY), 4,
     offsetof(R, wb)},
    kCompared,                   //
    kProps,                      //
    0,                           // highest level B
    WbCoefficientForm::Ja1Gains, // the form of its white-balance gains
};

} // namespace

const EngineAdapter &jaAdapter() {
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // while the program runs. It is made from kJA1, which has static storage too.
    static const OlderEngineAdapter adapter(kJA1);
    return adapter;
}

} // namespace kv::develop
