// The JC1 stage parameter tables: the engine-parameter record 0x10C2
// loaded into tables keyed by colour temperature (colour matrix,
// colour-difference cross-mix, saturation, luminance mix) and a few
// scalars, the lookups with their interpolation between rows, the ISO
// parameter set and the develop's colour temperature.
//
// The matrix, cross-mix and saturation tables hold three groups of seven
// rows (levels -1, 0, 1); the luminance-mix table one group. Within a group
// the keys are colour temperatures in kelvin, rising; a key of -1 ends the
// group. Values are numbered from 1 where the lookups name them.
#ifndef KV_IMG_JC1_PARAM_TABLES_H
#define KV_IMG_JC1_PARAM_TABLES_H

#include "JC1/jc1Properties.h"
#include "older/lerpByDistance.h"

namespace kv::img::jc1 {

using older::Status;

constexpr int32_t kGroupRows = 7;

template <int N> struct TempRow {
    int32_t key = -1;
    int32_t values[N] = {};
};

// The scalars of record 0x10C2 in record order.
enum EngineScalar : int32_t {
    kScalarKept0 = 0,
    kScalarFormat = 1, // must be 16
    kScalarCrossMixOffset1 = 2,
    kScalarCrossMixOffset2 = 3,
    kScalarCbGain = 4,
    kScalarCrGain = 5,
    kScalarSaturationNumerator = 6,
    kScalarKept7 = 7,
    kScalarKept8 = 8,
    kScalarCount = 9,
};

struct EngineParamTables {
    int32_t scalars[kScalarCount] = {};
    TempRow<12> matrix[3 * kGroupRows];  // m0..m11
    TempRow<4> crossMix[3 * kGroupRows]; // values 1..4
    TempRow<7> saturation[3 * kGroupRows];
    TempRow<3> lumaMix[kGroupRows];
};

// Loads the scalars and the four tables from record 0x10C2 as it lies in
// the property block (1364 bytes, host order, the first word not read).
// 1 when the format word is not 16 or the record is shorter than its
// items.
Status LoadEngineParamRecord(ByteView record, EngineParamTables &tables);

// The lookups: 0, 1 for an empty group, BadArgument for a level outside
// -1..1 or (saturation) a reference value of 0 to scale by.
Status LookupMatrixByTemp(const EngineParamTables &t, int32_t temperature, int32_t matrixLevel,
                          int32_t out[12]);
Status LookupCrossMixByTemp(const EngineParamTables &t, int32_t temperature, int32_t toneLevel,
                            int32_t out[4]);
Status LookupSaturationByTemp(const EngineParamTables &t, int32_t temperature, int32_t matrixLevel,
                              int32_t out[7]);
Status LookupLumaMixByTemp(const EngineParamTables &t, int32_t temperature, int32_t out[3]);

// The ISO parameter set of an ISO code (160, 192, 224, 256, 268 give 0 to
// 4); BadArgument for any other code.
Status ParamSetIndex(int32_t isoCode, int32_t *index);
// The same from the ISO code at byte 4 of record 0x102A.
Status ParamSetIndexOf(const RawPropertyBlock &block, int32_t *index);

// The develop's colour temperature from record 0x10A8: entry 1 + WB mode
// for the click mode -1 and the presets 0..6. Modes 15 and 16 with gains
// handed in take the click entry (0); any other mode is refused with
// BadArgument.
Status DevelopColourTemperature(const RawPropertyBlock &block, int32_t wbMode, bool gainsGiven,
                                int32_t *kelvin);

} // namespace kv::img::jc1

#endif
