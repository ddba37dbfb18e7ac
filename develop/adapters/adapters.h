// The adapters of the engine generations, and what their sources share.
#ifndef KV_DEVELOP_ADAPTERS_H
#define KV_DEVELOP_ADAPTERS_H

#include "adapters/engineAdapter.h"
#include "base/whiteBalance.h"

namespace kv::develop {

const EngineAdapter &jaAdapter();
const EngineAdapter &jbAdapter();
const EngineAdapter &jcAdapter();
const EngineAdapter &jdAdapter();
const EngineAdapter &je1Adapter();
const EngineAdapter &je2Adapter();
const EngineAdapter &jfAdapter();

// One ranged item of a generation: its range and default.
struct ItemRange {
    int32_t item;
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
};

// One enumerated item and its values, ending with KVDEV_VALUE_LIST_END.
struct ItemValues {
    int32_t item;
    const int32_t *values;
};

// The values of an item in a table ending with a null list; null when the
// item has none.
const int32_t *valueListIn(const ItemValues *lists, int32_t item);
// The range of an item in a table ending with item 0; null when it has none.
const ItemRange *rangeIn(const ItemRange *ranges, int32_t item);

// Property record ids the adapters read.
enum PropertyId : uint16_t {
    kRecWbMode = PROP_MN4_7,                 // 6
    kRecLevels = PROP_MN1_10,                // 10
    kRecShotAdjust = PROP_MN0093,            // 32
    kRecShotSettings = PROP_MN00A0,          // 34
    kRecStoredFlag = PROP_MN00B0,            // 39: JB1 parameters stored in the file
    kRecStoredSettings = PROP_MN00B1,        // 40
    kRecStoredCurves = PROP_MN00B2,          // 41
    kRecStoredGains = PROP_MN00B3,           // 42
    kRecStyleMode = PROP_MN1_40,             // 43
    kRecToneLevel = PROP_MN1_42,             // 44
    kRecColorSpace = PROP_COLOR_SPACE,       // 57
    kRecCameraLooks = PROP_MN4002,           // 68
    kRecPresetValues = PROP_MN4003,          // 69
    kRecToneCurves = PROP_MN4004,            // 70
    kRecDevelopParams = PROP_DEVELOP_PARAMS, // 71
    kRecColorTemperature = PROP_MN00AE,      // 132
    kRecColorSpaceUsed = PROP_MN00B4,        // 133
};

// WB mode equal, and for mode 9 the colour temperature too.
bool sameWhiteBalance(const DevParamSet &a, const DevParamSet &b);

// The click point clamped 20 pixels inside the image.
int32_t clampedClickPoint(const DevRawObject &raw, int32_t point);

// Whether two blocks hold the same four coefficients.
bool sameCoefficients(const ClickWbBlock &a, const ClickWbBlock &b);

// Runs a white-balance-only develop of a copy of a set under the develop
// lock with the click point `clickPoint`: the click run's point, at which
// the engine computes the click white balance afresh. Every other run goes
// without a point, as every develop does: a point stored outside the click
// mode is no click (base/whiteBalance.h). The copy keeps its own point.
Status runWhiteBalance(const EngineAdapter &adapter, DevRawObject &raw, DevParamSet &copy,
                       int32_t mode, int32_t clickPoint = KVDEV_VALUE_LIST_END);

// Runs a click not yet run in the set (base/whiteBalance.h): the click run
// at its stored point, whose white balance the set takes as a click's.
// Answers 0 when the set holds none; a run that fails answers as a click
// does and leaves the set as it was.
Status runStoredClick(const EngineAdapter &adapter, DevRawObject &raw, DevParamSet &set);

// The coefficients a develop of the set would use, computed by a
// white-balance run (develop mode 7 or 8) of a copy of it (a report the run
// held beside the block where it did not use it), a click not yet run
// having run on the copy first: the run's failure, or InvalidParameter when
// it leaves no four non-zero coefficients (a parameter-only object, without
// an engine object to compute them; an engine that reports a zero gain), so
// that a query never answers zeros with status 0.
Status computedCoefficients(const EngineAdapter &adapter, DevRawObject &raw, const DevParamSet &set,
                            int32_t mode, ClickWbBlock *out);

// Sets KVDEV_WB_MODE, KVDEV_COLOR_TEMP or KVDEV_CLICK_WB_POINT in the edit
// set as every generation does (base/whiteBalance.h): a click point set
// while the WB mode is -1 runs the engine's click white balance (develop
// mode 7) and stores its coefficients as a host's block, clearing the
// point; a run that fails answers its status, and one that leaves a zero
// coefficient InvalidParameter, with the edit set as it was.
Status setWhiteBalanceItem(const EngineAdapter &adapter, DevRawObject &raw, int32_t item,
                           int32_t value);

// Runs the JB1 engine once on the file (its own load of the module, under
// the develop lock) to fill the record with the camera's own settings, the
// tone curves among them. MissingModule when the module or one of its entry
// points is missing; else the engine's status.
Status readJb1CameraParams(kvlStream *file, EngineDevParamsJB1 *record);

// Scales the 168 x 112 RGB thumbnail of a JB1 file (56448 bytes read from
// source, which needs Open, Read and Close) by 1 / 1.05 into a 160 x 120 RGB
// frame, rows 7..112; rotated, its 112 x 168 form into a 120 x 160 frame,
// columns 7..112. The frame's other pixels are left as they are. The
// destination holds at least 57600 bytes (else InvalidLength).
Status fitJb1Thumbnail(kvlStream *source, bool rotated, uint8_t *destination, uint32_t capacity);

// The white-balance code written into the properties of a converted file:
// the modes the camera cannot name are written as 6. withCameraPresets: the
// camera's own presets 10 to 12 count among them.
int32_t wbCode(int32_t wbMode, bool withCameraPresets);

// Writes values as u16 into the payloads of a converted file's property
// records; a missing record, or one whose payload is too short for the
// value, is skipped.
class PropertyWriter {
public:
    explicit PropertyWriter(kvlPropertyRecord *const *records) : records_(records) {}
    void operator()(uint16_t id, uint32_t offset, int32_t value) const;
    // Clears count bytes from offset.
    void clear(uint16_t id, uint32_t offset, uint32_t count) const;

private:
    kvlPropertyRecord *const *records_;
};

// The values every newer generation writes into a converted file's records:
// the white balance with its shifts, the exposure, level A, matrix and tone
// level and the colour space, and the camera's shift adjustment cleared.
void writeCommonProps(const DevParamSet &set, const PropertyWriter &write, bool withCameraPresets);

} // namespace kv::develop

#endif
