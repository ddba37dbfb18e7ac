// What a JC2 develop reads of its request: the copy of the caller's develop
// record that the white balance and every stage read (DevParamsCopy), and
// the rows of the file's tables that its settings select (TableRows),
// checked once before any table is read.
//
// The copy is bytes 6 to 289 of the 290-byte record, each field at its
// record position less 6. It is a value owned by the develop call that
// makes it: nothing of a develop outlives the call.
#ifndef KV_IMG_JC2_DEV_PARAMS_H
#define KV_IMG_JC2_DEV_PARAMS_H

#include "JC2/jc2Properties.h"
#include "deImg.h"

#include <cstddef>

namespace kv::img::jc2 {

constexpr size_t kDevParamsCopyStart = 6;

#pragma pack(push, 1)
struct DevParamsCopy {
    int16_t neutral;      // 0: 1 selects the neutral develop
    int16_t levelA;       // 2: -2..2
    int16_t matrixLevel;  // 4: -2..2
    int16_t levelB;       // 6: -2..2, or 3 (no aperture correction)
    int16_t toneLevel;    // 8: -2..2 (3 in the tables)
    int16_t colourSpace;  // 10: 0 first, 1 second
    int16_t medianSwitch; // 12: -1 switches the median off
    int16_t exposure;     // 14: -20..20 tenths of a stop
    uint8_t reserved16[24];
    int16_t wbMode;     // 40
    int16_t clickGiven; // 42
    int32_t clickX;     // 44: crop-area pixels of the full-size image
    int32_t clickY;     // 48
    EngineWbResult wb;  // 52: its colour temperature is the develop's
    uint8_t reserved96[188];
};
#pragma pack(pop)
static_assert(sizeof(DevParamsCopy) == sizeof(EngineDevParamsJC2) - kDevParamsCopyStart,
              "bytes 6 to 289 of the record");
static_assert(offsetof(DevParamsCopy, colourSpace) ==
                  offsetof(EngineDevParamsJC2, colorSpace) - kDevParamsCopyStart,
              "colour space at 10");
static_assert(offsetof(DevParamsCopy, medianSwitch) ==
                  offsetof(EngineDevParamsJC2, internalWord) - kDevParamsCopyStart,
              "median switch at 12");
static_assert(offsetof(DevParamsCopy, exposure) ==
                  offsetof(EngineDevParamsJC2, exposure) - kDevParamsCopyStart,
              "exposure at 14");
static_assert(offsetof(DevParamsCopy, wbMode) ==
                  offsetof(EngineDevParamsJC2, wbMode) - kDevParamsCopyStart,
              "WB mode at 40");
static_assert(offsetof(DevParamsCopy, clickX) ==
                  offsetof(EngineDevParamsJC2, clickX) - kDevParamsCopyStart,
              "click x at 44");
static_assert(offsetof(DevParamsCopy, wb) == offsetof(EngineDevParamsJC2, wb) - kDevParamsCopyStart,
              "white balance at 52");

// The copy of a record (bytes 6 to 289, as they are).
DevParamsCopy devParamsCopyOf(const EngineDevParamsJC2 &record);

// The rows a develop's settings select in the file's tables and the
// engine's colour tables, from settings already checked against them.
struct TableRows {
    uint8_t iso5 = 0;         // i5: ISO set of five (0..4)
    uint8_t iso4 = 0;         // i4: ISO set of four (0..3)
    uint8_t levelA = 0;       // kA = LEVEL_A + 2 (0..4)
    uint8_t levelB = 0;       // kB = LEVEL_B + 2 (0..4), 2 for LEVEL_B 3
    uint8_t matrixColour = 0; // kMC = colour space + 2 x (MATRIX_LEVEL + 2) (0..9)
    int8_t matrixLevel = 0;   // -2..2
    int8_t toneLevel = 0;     // -2..3
    uint8_t colourSpace = 0;  // 0..1
};

// The ISO set of the file's ISO code (the signed word 2 of record 0x102A,
// divided by 4 toward zero): of five sets, 40 and 48 give 0, 56 1, 64 2, 72
// 3, 80 4; of four sets, 40 to 56 give 0, 64 1, 72 2, 80 3. BadArgument
// for a code of no set or a set count other than 4 or 5.
Status IsoIndexFromShotInfo(const RawPropertyBlock &block, int16_t *index, int32_t setCount);

// The table rows of a copy whose camera values are put in: BadArgument,
// before any row is taken, for a code of no ISO set, LEVEL_A or
// MATRIX_LEVEL outside -2..2, LEVEL_B or TONE_LEVEL outside -2..3 or a
// colour space other than 0 and 1, whether the value came from the caller
// or from the file.
Status tableRowsOf(const RawPropertyBlock &block, const DevParamsCopy &copy, TableRows *rows);

} // namespace kv::img::jc2

#endif
