// JC1's stage settings: the record its stages read, the stage base that
// reads it, where JC1's develop-parameter table keeps them, and the
// settings of a develop filled from that table and the develop record.
//
// The record holds the develop parameters of the request (with the
// camera's values already put in for -10) and the stage parameters by
// name, for every LEVEL_B row, LEVEL_A group and ISO parameter set, from
// which each stage takes the ones of its develop. One record per develop,
// filled by the engine's assembly before the graph is built and handed to
// every stage that reads it; no stage knows where its values lie in a
// file's tables.
//
// The table (record 0x0036: 3030 bytes of little-endian signed 16-bit
// words) keeps them at these bytes: 8 the colour system's filter choice, 16
// the exchange switch; 20 + 16 k the level rows (k = 0..3 for LEVEL_B -1,
// 0, 1, 3: bytes 2 weight shift, 4 weight start, 6 threshold, 8 and 10 the
// YMIX shares, 12 the Hokan LPF code, 14 the vertical kernel code); 84 +
// 124 k the detail rows (4 H-APC check, 6 V-APC code, 8 V-APC check, 12 and
// 14 the R-APC codes, 16 its weight, 20 + 16 c the five curves of eight
// words, 102..106 the gain codes, 110 and 112 the negative-detail codes,
// 114 + 2 set the gain plateau); 580 + 320 g + 64 set the luminance curves
// (g = 0..2 for LEVEL_A -1, 0, 1); 1540 + 450 g + 90 set the colour tone
// curves; 2890 + 18 set the chroma-suppress rows; 2980 the luminance black;
// 2982, 2984, 2986 the colour black offsets; 2988 + 14 g the
// saturated-colour values.
#ifndef KV_IMG_JC1_STAGE_SETTINGS_H
#define KV_IMG_JC1_STAGE_SETTINGS_H

#include "JC1/jc1Component.h"
#include "deImg.h"
#include "older/colorSystemStage.h"
#include "support/byteView.h"

namespace kv::img::jc1 {

constexpr int32_t kLevelRows = 4;    // LEVEL_B -1, 0, 1 and 3
constexpr int32_t kLevelAGroups = 3; // LEVEL_A -1, 0 and 1
constexpr int32_t kParamSets = 5;    // the ISO parameter sets
// The words of a colour tone curve record.
constexpr int32_t kToneCurveWords = 45;
constexpr int32_t kColourToneWords = kToneCurveWords;

// The settings of one LEVEL_B for the front and luminance stages.
struct LevelRowSettings {
    int16_t weightShift = 0;   // the A-Filter body's weight ramp: shift (low bits)
    int16_t weightStart = 0;   // and start (read unsigned)
    int16_t threshold = 0;     // the VH stages' green-exchange threshold
    int16_t yMixShare = 0;     // the YMIX share of the A-Filter detail (unsigned)
    int16_t yMixRemoved = 0;   // and the detail it removes (unsigned)
    int16_t interpLpfCode = 0; // the A-Filter Hokan LPF's code
    int16_t verticalCode = 0;  // VerLpf's kernel code
};

// One detail (aperture-correction) curve: knees, slope codes and offsets.
struct ApcCurveWords {
    int16_t kneeA = 0, kneeB = 0, slope1 = 0, slope2 = 0, slope3 = 0;
    int16_t offset1 = 0, offset2 = 0, offset3 = 0;
};

// The detail curves of a row, in the order of their stages.
enum ApcCurve : int32_t { kHApcCurve0, kHApcCurve1, kVApcCurve, kRApcCurve, kAApcCurve };

// The settings of one LEVEL_B for the detail stages and the luminance's
// detail gain.
struct ApcRowSettings {
    int16_t hApcCheck = 0;  // must be 32
    int16_t vApcCode = 0;   // vertical band-pass: 0 or 5
    int16_t vApcCheck = 0;  // must be 6
    int16_t rApcCode0 = 0;  // plane 0 horizontal: 0, 2, 3
    int16_t rApcCode1 = 0;  // plane 1: vertical 0..2, horizontal 0, 2, 3
    int16_t rApcWeight = 0; // the unsharp mixing weight
    ApcCurveWords curves[5];
    int16_t gainRise = 0, gainFall = 0, gainEnd = 0; // the detail gain's codes
    int16_t negativeC = 0, negativeD = 0;            // the negative-detail factor's codes
    int16_t gainMax[kParamSets] = {};                // the detail gain's plateau by ISO set
};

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

    int16_t filterChoice = 0;   // the colour system's low-pass: 0 nine taps, else seven
    int16_t exchangeSwitch = 0; // the interpolation circuit's green exchange: 0 off
    LevelRowSettings levelRows[kLevelRows];
    ApcRowSettings apcRows[kLevelRows];
    int16_t lumaCurves[kLevelAGroups][kParamSets][32] = {};                // YMain tone
    int16_t colourTones[kLevelAGroups][kParamSets][kColourToneWords] = {}; // colour tone
    int16_t chromaRows[kParamSets][9] = {};                                // Chroma Suppress
    int16_t lumaBlack = 0;                                                 // YMIX black offset
    int16_t blackOffsets[3] = {};                                          // colour R, G, B
    int16_t saturated[kLevelAGroups][7] = {};                              // YMain p0..p6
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

// The LEVEL_A group of the luminance curves and saturated-colour values;
// -1 for a LEVEL_A without one.
inline int32_t levelAGroup(int32_t levelA) { return levelA >= -1 && levelA <= 1 ? levelA + 1 : -1; }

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
    // The level row of LEVEL_B; BadArgument for a LEVEL_B without a row.
    [[nodiscard]] Status levelSettings(const LevelRowSettings **row) const {
        const int32_t k = levelRow(settings_.levelB);
        if (k < 0) return status::BadArgument;
        *row = &settings_.levelRows[k];
        return status::Ok;
    }
    // The detail row of LEVEL_B; BadArgument for a LEVEL_B without a row.
    [[nodiscard]] Status apcSettings(const ApcRowSettings **row) const {
        const int32_t k = levelRow(settings_.levelB);
        if (k < 0) return status::BadArgument;
        *row = &settings_.apcRows[k];
        return status::Ok;
    }

    const StageSettings &settings_;
};

constexpr uint32_t kParamTableSize = 3030;

// The table byte of the detail row of a LEVEL_B; -1 for a LEVEL_B without
// one.
inline int32_t apcRowOffset(int32_t levelB) {
    const int32_t row = levelRow(levelB);
    return row < 0 ? -1 : 84 + 124 * row;
}

// Puts the word at an even table byte into the setting it holds; a byte
// that holds no setting, or lies beyond the table, changes nothing.
void setJc1TableWord(StageSettings &s, uint32_t at, int16_t value);

// The settings of a JC1 develop record and a develop-parameter table; a
// table shorter than 3030 bytes leaves the rest 0.
StageSettings settingsFromJC1(const EngineDevParamsJC1 &params, ByteView paramTable);

} // namespace kv::img::jc1

#endif
