// The develop settings the older engines' stages read: the develop
// parameters of the request (with the camera's values already put in for
// -10) and the file's develop-parameter table (record 0x0036, 3030 bytes of
// little-endian signed 16-bit values). One record per develop, made before
// the graph is built and handed to every stage that reads it.
#ifndef KV_IMG_OLDER_STAGE_SETTINGS_H
#define KV_IMG_OLDER_STAGE_SETTINGS_H

#include "deImg.h"
#include "older/component.h"
#include "support/byteView.h"

namespace kv::img::older {

constexpr uint32_t kParamTableSize = 3030;

struct StageSettings {
    int16_t neutral = 0;
    int16_t levelA = 0;
    int16_t matrixLevel = 0;
    int16_t levelB = 0;
    int16_t toneLevel = 0;
    int16_t medianSwitch = 0; // -1: the median stage is off
    int16_t exposure = 0;     // tenths of a stop
    int16_t wbValid = 0;      // the white balance has been computed
    int32_t gains[4] = {};    // R, G1, G2, B; 832 = 1.0
    uint8_t paramTable[kParamTableSize] = {};

    // The signed 16-bit value at a byte of the develop-parameter table;
    // bytes the table does not hold read as 0.
    int32_t tableWord(uint32_t byte) const {
        if (byte + 1 >= kParamTableSize) return 0;
        return int16_t(uint16_t(paramTable[byte] | (paramTable[byte + 1] << 8)));
    }
    // The signed 16-bit setting at byte j of the level row of LEVEL_B.
    int32_t levelRowWord(int32_t row, uint32_t j) const {
        return tableWord(20 + 16 * uint32_t(row) + j);
    }
};

// The level row of a LEVEL_B: 0, 1, 2, 3 for -1, 0, 1, 3; -1 for any other.
inline int32_t levelRow(int32_t levelB) {
    switch (levelB) {
    case -1: return 0;
    case 0: return 1;
    case 1: return 2;
    case 3: return 3;
    default: return -1;
    }
}

// The settings of a JC1 develop record and a develop-parameter table; a
// table shorter than 3030 bytes leaves the rest 0.
StageSettings settingsFromJC1(const EngineDevParamsJC1 &params, ByteView paramTable);

// A stage that reads the develop's settings; the record outlives the graph.
class CSettingsStage : public CComponent {
protected:
    CSettingsStage(const char *name, int32_t kernelLines, int32_t width, int32_t height,
                   int32_t sampleSize, int32_t planeCount, int32_t kind,
                   const StageSettings &settings)
        : CComponent(name, kernelLines, width, height, sampleSize, planeCount),
          settings_(settings) {
        kind_ = kind;
    }
    // The setting at byte j of the level row of LEVEL_B; BadArgument for a
    // LEVEL_B without a row.
    [[nodiscard]] int32_t levelSetting(uint32_t j, int32_t *value) const {
        const int32_t row = levelRow(settings_.levelB);
        if (row < 0) return status::BadArgument;
        *value = settings_.levelRowWord(row, j);
        return status::Ok;
    }

    const StageSettings &settings_;
};

} // namespace kv::img::older

#endif
