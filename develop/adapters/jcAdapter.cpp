// The adapter of the JC engines (engine type 3): JC1 (subtype 1) and JC2
// (subtype 2), one set of operations over two tables. Thumbnails at the
// camera's settings come from the embedded image.
#include "adapters/olderAdapter.h"

namespace kv::develop {

namespace {

using R1 = EngineDevParamsJC1;
using R2 = EngineDevParamsJC2;

// JC1 offers neither colour temperature nor colour space here, and kJc1Settable leaves both out as
// well. The list ends with KVDEV_ITEM_LIST_END, unlike the gettable and settable lists below,
// which end with 0.
constexpr int32_t kJc1Items[] = {KVDEV_WB_MODE, KVDEV_CLICK_WB_POINT, KVDEV_EXPOSURE,
                                 KVDEV_LEVEL_A, KVDEV_MATRIX_LEVEL,   KVDEV_LEVEL_B,
                                 KVDEV_NEUTRAL, KVDEV_TONE_LEVEL,     KVDEV_ITEM_LIST_END};
// Adds colour temperature and colour space to the JC1 items. Each has its partner below: a range
// for the temperature in kJc2Ranges and a value list for the colour space in kJc2Values.
constexpr int32_t kJc2Items[] = {KVDEV_WB_MODE,      KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,
                                 KVDEV_EXPOSURE,     KVDEV_COLOR_SPACE,    KVDEV_LEVEL_A,
                                 KVDEV_MATRIX_LEVEL, KVDEV_LEVEL_B,        KVDEV_NEUTRAL,
                                 KVDEV_TONE_LEVEL,   KVDEV_ITEM_LIST_END};

constexpr int32_t kJc1WbModes[] = {-2, -1, 0, 1, 2, 3, 4, 5, 6, KVDEV_VALUE_LIST_END};
// Modes 8 and 9 are the two that JC1 lacks. The list is not in numeric order: 8 stands after 1 and
// 9 after 5, so don't sort it or search it as if it were sorted.
constexpr int32_t kJc2WbModes[] = {-2, -1, 0, 1, 8, 2, 3, 4, 5, 9, 6, KVDEV_VALUE_LIST_END};
constexpr int32_t kColorSpaces[] = {1, 2, KVDEV_VALUE_LIST_END};
constexpr ItemValues kJc1Values[] = {{KVDEV_WB_MODE, kJc1WbModes}, {0, nullptr}};
// Items with a fixed choice of values are listed here, and items with a span of values in the
// range tables. The entry with the null list closes the table.
constexpr ItemValues kJc2Values[] = {
    {KVDEV_WB_MODE, kJc2WbModes}, {KVDEV_COLOR_SPACE, kColorSpaces}, {0, nullptr}};

// Each row holds the item, its lowest value, its highest value and its default. Level B is
// lopsided, running from -1 to 3 while the other JC1 levels stop at 1. A row of zeros closes the
// table.
constexpr ItemRange kJc1Ranges[] = {{KVDEV_EXPOSURE, -20, 20, 0},   {KVDEV_LEVEL_A, -1, 1, 0},
                                    {KVDEV_MATRIX_LEVEL, -1, 1, 0}, {KVDEV_LEVEL_B, -1, 3, 0},
                                    {KVDEV_TONE_LEVEL, -1, 1, 0},   {0, 0, 0, 0}};
// The levels go one step lower than on JC1, to -2. Colour temperature is the one row whose default
// is not 0: it starts at 5200 within 2800 to 10000.
constexpr ItemRange kJc2Ranges[] = {{KVDEV_EXPOSURE, -20, 20, 0},
                                    {KVDEV_LEVEL_A, -2, 2, 0},
                                    {KVDEV_MATRIX_LEVEL, -2, 2, 0},
                                    {KVDEV_LEVEL_B, -2, 3, 0},
                                    {KVDEV_TONE_LEVEL, -2, 2, 0},
                                    {KVDEV_COLOR_TEMP, 2800, 10000, 5200},
                                    {0, 0, 0, 0}};

// Colour space can be read on JC1 although it is missing from kJc1Items and kJc1Settable. Its
// value comes from the ColorSpaceSource::One setting in kJC1, not from the host.
constexpr int32_t kJc1Gettable[] = {
    KVDEV_WB_MODE, KVDEV_COLOR_SPACE, KVDEV_EXPOSURE, KVDEV_LEVEL_A,        KVDEV_MATRIX_LEVEL,
    KVDEV_LEVEL_B, KVDEV_TONE_LEVEL,  KVDEV_NEUTRAL,  KVDEV_CLICK_WB_POINT, 0};
constexpr int32_t kJc2Gettable[] = {KVDEV_WB_MODE,
                                    KVDEV_COLOR_SPACE,
                                    KVDEV_EXPOSURE,
                                    KVDEV_LEVEL_A,
                                    KVDEV_MATRIX_LEVEL,
                                    KVDEV_LEVEL_B,
                                    KVDEV_TONE_LEVEL,
                                    KVDEV_NEUTRAL,
                                    KVDEV_CLICK_WB_POINT,
                                    KVDEV_COLOR_TEMP,
                                    0};
constexpr int32_t kJc1Settable[] = {KVDEV_WB_MODE,      KVDEV_EXPOSURE,       KVDEV_LEVEL_A,
                                    KVDEV_MATRIX_LEVEL, KVDEV_LEVEL_B,        KVDEV_TONE_LEVEL,
                                    KVDEV_NEUTRAL,      KVDEV_CLICK_WB_POINT, 0};
// Holds the same ten items as kJc2Gettable in another order, so on JC2 whatever can be read can
// also be set. A new item that should be both has to go into both lists.
constexpr int32_t kJc2Settable[] = {KVDEV_WB_MODE,
                                    KVDEV_EXPOSURE,
                                    KVDEV_LEVEL_A,
                                    KVDEV_MATRIX_LEVEL,
                                    KVDEV_LEVEL_B,
                                    KVDEV_TONE_LEVEL,
                                    KVDEV_NEUTRAL,
                                    KVDEV_CLICK_WB_POINT,
                                    KVDEV_COLOR_SPACE,
                                    KVDEV_COLOR_TEMP,
                                    0};

// Both engines read the camera's settings through this table. The three values from kRecLevels lie
// side by side at bytes 8, 10 and 12. The flag is true for the four levels, whose ranges go below
// zero, and false for the white-balance mode.
const CaptureSource kCapture[] = {
    {KV_SET_FIELD(wbMode), kRecWbMode, 0, false},      {KV_SET_FIELD(levelA), kRecLevels, 8, true},
    {KV_SET_FIELD(matrixLevel), kRecLevels, 10, true}, {KV_SET_FIELD(levelB), kRecLevels, 12, true},
    {KV_SET_FIELD(toneLevel), kRecToneLevel, 0, true}, {0, 0, 0, false},
};

// Pairs a field of the parameter set with its place in the JC1 record. Level B has a conversion of
// its own, TwoAsThree, where JC2 uses plain I16. White-balance mode and click point are absent
// because their offsets are given separately in kJC1.
const RecordField kJc1Record[] = {
    {KV_SET_FIELD(neutral), offsetof(R1, neutral), Put::I16},
    {KV_SET_FIELD(levelA), offsetof(R1, levelA), Put::I16},
    {KV_SET_FIELD(matrixLevel), offsetof(R1, matrixLevel), Put::I16},
    {KV_SET_FIELD(levelB), offsetof(R1, levelB), Put::TwoAsThree},
    {KV_SET_FIELD(toneLevel), offsetof(R1, toneLevel), Put::I16},
    {KV_SET_FIELD(internalWord), offsetof(R1, internalWord), Put::I16},
    {KV_SET_FIELD(exposure), offsetof(R1, exposure), Put::I16},
    {0, 0, Put::I16},
};
// Colour space and colour temperature are the additions over JC1. The temperature sits inside the
// nested white-balance result, so its offset is the sum of two offsetof values, and it is put as
// U32 while most other fields are I16.
const RecordField kJc2Record[] = {
    {KV_SET_FIELD(neutral), offsetof(R2, neutral), Put::I16},
    {KV_SET_FIELD(levelA), offsetof(R2, levelA), Put::I16},
    {KV_SET_FIELD(matrixLevel), offsetof(R2, matrixLevel), Put::I16},
    {KV_SET_FIELD(levelB), offsetof(R2, levelB), Put::I16},
    {KV_SET_FIELD(toneLevel), offsetof(R2, toneLevel), Put::I16},
    {KV_SET_FIELD(colorSpace), offsetof(R2, colorSpace), Put::MinusOne},
    {KV_SET_FIELD(internalWord), offsetof(R2, internalWord), Put::I16},
    {KV_SET_FIELD(exposure), offsetof(R2, exposure), Put::I16},
    {KV_SET_FIELD(colorTemperature), offsetof(R2, wb) + offsetof(EngineWbResult, colorTemperature),
     Put::U32},
    {0, 0, Put::I16},
};

// Shared by both engines. Colour temperature, click point and internalWord are not in the list, so
// a difference in one of them is not found through this table.
const uint32_t kCompared[] = {
    KV_SET_FIELD(exposure),    KV_SET_FIELD(wbMode),    KV_SET_FIELD(levelA),
    KV_SET_FIELD(matrixLevel), KV_SET_FIELD(toneLevel), KV_SET_FIELD(colorSpace),
    KV_SET_FIELD(levelB),      KV_SET_FIELD(neutral),   0};

// Goes the opposite way to kCapture, from the parameter set to the property records. The mode and
// the four levels use the same records and offsets in both tables, so a change to one needs the
// same change in the other. Colour temperature and colour space appear only here.
const PropertyField kProps[] = {
    {kRecWbMode, 0, KV_SET_FIELD(wbMode), Put::WbCode},
    {kRecLevels, 10, KV_SET_FIELD(matrixLevel), Put::I16},
    {kRecLevels, 8, KV_SET_FIELD(levelA), Put::I16},
    {kRecLevels, 12, KV_SET_FIELD(levelB), Put::CappedLevelB},
    {kRecToneLevel, 0, KV_SET_FIELD(toneLevel), Put::I16},
    {kRecColorTemperature, 0, KV_SET_FIELD(colorTemperature), Put::I16},
    {kRecColorSpaceUsed, 0, KV_SET_FIELD(colorSpace), Put::I16},
    {0, 0, 0, Put::I16},
};

// The values are matched to the members of OlderEngine by position alone. Swapping neighbours of
// one type, such as the gettable and settable lists or the two Error values, still compiles, so
// keep to the order of the declaration.
const OlderEngine kJC1 = {
    KV_ENGINE_ENTRIES(JC1),
    callOlderDevelop<DEImgDevelopJC1Fn, R1, &OlderRecord::jc1>,
    true,                  // embedded thumbnails
    160,                   // thumbnail width
    120,                   // thumbnail height
    kJc1Items,             //
    kJc1Values,            //
    kJc1Ranges,            //
    kJc1Gettable,          //
    kJc1Settable,          //
    KVDEV_COLOR_TEMP,      // refused item
    Error::NotSupported,   // default of an item without one
    Error::NotSupported,   // unknown items
    false,                 // WB coefficients
    0,                     // curve item
    false,                 // click point at capture
    false,                 // camera presets written as 6
    kCapture,              //
    ColorSpaceSource::One, //
    ColorTempSource::None, //
    3072,                  // image width: the engine's own
    2048,                  // image height
    kJc1Record,            //
    {offsetof(R1, wbMode), offsetof(R1, clickGiven), offsetof(R1, clickX), offsetof(R1, clickY), 4,
     offsetof(R1, wb)},
    kCompared,                  //
    kProps,                     //
    1,                          // highest level B
    WbCoefficientForm::JcGains, // the form of its white-balance gains
};

// Differs from kJC1 in more than its tables: no item is refused, colour space and colour
// temperature have record sources, the image size is left at 0 rather than fixed, and the highest
// level B is 2 instead of 1.
const OlderEngine kJC2 = {
    KV_ENGINE_ENTRIES(JC2),
    callOlderDevelop<DEImgDevelopJC2Fn, R2, &OlderRecord::jc2>,
    true,                              // embedded thumbnails
    160,                               // thumbnail width
    120,                               // thumbnail height
    kJc2Items,                         //
    kJc2Values,                        //
    kJc2Ranges,                        //
    kJc2Gettable,                      //
    kJc2Settable,                      //
    0,                                 // refused item
    Error::NotSupported,               // default of an item without one
    Error::NotSupported,               // unknown items
    false,                             // WB coefficients
    0,                                 // curve item
    false,                             // click point at capture
    false,                             // camera presets written as 6
    kCapture,                          //
    ColorSpaceSource::Record133,       //
    ColorTempSource::Record132InMode9, //
    0,                                 // image width: the file's
    0,                                 // image height
    kJc2Record,                        //
    {offsetof(R2, wbMode), offsetof(R2, clickGiven), offsetof(R2, clickX), offsetof(R2, clickY), 4,
     offsetof(R2, wb)},
    kCompared,                  //
    kProps,                     //
    2,                          // highest level B
    WbCoefficientForm::JcGains, // the form of its white-balance gains
};

} // namespace

const EngineAdapter &jcAdapter() {
    // Built on the first call and kept until the program ends, so callers share one object and
    // must not delete it. The JC1 table goes first and the JC2 table second.
    static const OlderEngineAdapter adapter(kJC1, &kJC2);
    return adapter;
}

} // namespace kv::develop
