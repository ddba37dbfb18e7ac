// The settings of a JC2 develop that its stages read: the develop's copy of
// its record with the white-balance gains as the stages apply them, the
// slices of the camera's develop-parameter table (record 0x0036, 3714 bytes
// of little-endian signed 16-bit words) that the ISO set, the levels and
// the colour space select, and the colour lookups at the develop's colour
// temperature. One record per develop, owned by the develop call, filled
// before any stage exists and outliving the graph whose stages refer to it.
//
// Slices by table byte (each slice's words in order; a stage names a word
// by its byte within the slice):
//
//   head values        8, 12 bytes         ISO word    20 + 2 i5
//   interp values      30, 26              filter      56 + 28 kB
//   detail row         196 + 176 i5        YMain level 1076 + 4 kB
//   Ramen row          1096 + 80 (5 kA + i5)
//   tone curve         3096, 118           chroma level 3214 + 8 kMC
//   chroma suppress    3294 + 16 i5        chroma values 3374, 24
//   colour ISO values  3398 + 6 i5         Ramen values 3428, 14
//   YMain colour       3442 + 24 kMC
//
// with i5 the ISO set of five, kA = LEVEL_A + 2, kB = LEVEL_B + 2 (LEVEL_B 3
// taking LEVEL_B 0's) and kMC = colour space + 2 (MATRIX_LEVEL + 2).
#ifndef KV_IMG_JC2_STAGE_SETTINGS_H
#define KV_IMG_JC2_STAGE_SETTINGS_H

#include "JC2/jc2ColourTables.h"
#include "JC2/jc2DevParams.h"

namespace kv::img::jc2 {

constexpr uint32_t kDevelopTableSize = 3714;

// A slice of the develop-parameter table as signed words.
template <uint32_t Bytes> struct TableSlice {
    static_assert(Bytes % 2 == 0, "a slice holds whole words");
    static constexpr uint32_t kBytes = Bytes;
    std::array<int16_t, Bytes / 2> words{};
    // The word at an even byte of the slice; 0 past its end.
    int16_t at(uint32_t byte) const { return byte + 1 < Bytes ? words[byte / 2] : 0; }
};

struct StageSettings {
    // The develop: levels, colour space, median switch, EXPOSURE, WB mode
    // and the white balance the stages apply (corrected for the click and
    // colour-temperature modes).
    DevParamsCopy develop{};
    TableRows rows;

    TableSlice<12> headValues;
    TableSlice<2> isoWord;
    TableSlice<26> interpValues;
    TableSlice<28> filterLevelValues;
    TableSlice<176> apcParamRow;
    TableSlice<4> yMainLevelWord;
    TableSlice<80> ramenRow;
    TableSlice<118> toneCurveRecord;
    TableSlice<8> chromaLevelValues;
    TableSlice<16> chromaSuppressRow;
    TableSlice<24> chromaValues;
    TableSlice<6> colorIsoValues;
    TableSlice<14> ramenValues;
    TableSlice<24> yMainColorValues;

    ClrRow<7> styleEntry{}; // e0, e3, e4, e2, e1, e5, e6
    ClrRow<4> toneValues{}; // t2, t3, t0, t1
    ClrRow<12> colorMatrix{};
    ClrRow<3> tempValues{};
};

// The settings of a develop from its property block and its copy with the
// camera's values put in, in this order: the table rows (BadArgument for an
// ISO code, level or colour space without a row, before anything is read);
// the colour tables (StageSetting, 1, for a record 0x10C2 whose version is
// not 16); the lookups at the copy's colour temperature (StageSetting for a
// style divisor of 0); the slices; the white-balance correction of the
// click and colour-temperature modes. *settings changes only on success.
Status settingsFromJC2(const RawPropertyBlock &block, const DevParamsCopy &copy,
                       StageSettings *settings);

} // namespace kv::img::jc2

#endif
