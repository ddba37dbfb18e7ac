// Where JC1's develop-parameter table (record 0x0036: 3030 bytes of
// little-endian signed 16-bit words) keeps the stage settings, and the
// settings of a JC1 develop filled from it and from the develop record.
//
// Table bytes: 8 the colour system's filter choice, 16 the exchange
// switch; 20 + 16 k the level rows (k = 0..3 for LEVEL_B -1, 0, 1, 3:
// bytes 2 weight shift, 4 weight start, 6 threshold, 8 and 10 the YMIX
// shares, 12 the Hokan LPF code, 14 the vertical kernel code); 84 + 124 k
// the detail rows (4 H-APC check, 6 V-APC code, 8 V-APC check, 12 and 14
// the R-APC codes, 16 its weight, 20 + 16 c the five curves of eight words,
// 102..106 the gain codes, 110 and 112 the negative-detail codes, 114 + 2
// set the gain plateau); 580 + 320 g + 64 set the luminance curves (g = 0..2
// for LEVEL_A -1, 0, 1); 1540 + 450 g + 90 set the colour tone curves; 2890
// + 18 set the chroma-suppress rows; 2980 the luminance black; 2982, 2984,
// 2986 the colour black offsets; 2988 + 14 g the saturated-colour values.
#ifndef KV_IMG_JC1_STAGE_SETTINGS_H
#define KV_IMG_JC1_STAGE_SETTINGS_H

#include "deImg.h"
#include "older/stageSettings.h"
#include "support/byteView.h"

namespace kv::img::older {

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

} // namespace kv::img::older

#endif
