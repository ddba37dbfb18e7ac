/*
 * Flattens a develop record and its parameter table into one self-contained settings value,
 * copying both so that the result points into neither.
 */
#include "older/stageSettings.h"

namespace kv::img::older {

StageSettings settingsFromJC1(const EngineDevParamsJC1 &params, ByteView paramTable) {
    StageSettings s;
    s.neutral = params.neutral;
    s.levelA = params.levelA;
    s.matrixLevel = params.matrixLevel;
    s.levelB = params.levelB;
    s.toneLevel = params.toneLevel;
    s.medianSwitch = params.internalWord;
    s.exposure = params.exposure;
    s.wbValid = params.wb.valid;
    for (uint32_t i = 0; i < 4; ++i) s.gains[i] = params.wb.gains[i];
    // Caps the copy at the array's size: a 4000-byte table gives its first 3030 bytes.
    const uint32_t n = paramTable.size() < kParamTableSize ? paramTable.size() : kParamTableSize;
    (void)paramTable.copyTo(0, s.paramTable, n);
    return s;
}

} // namespace kv::img::older
