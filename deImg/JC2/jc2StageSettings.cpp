/*
 * Gathers what the JC2 stages read into one StageSettings record. settingsFromJC2 finds the table
 * rows, loads the colour tables and runs four lookups on them, then cuts the slices, reorders the
 * colour values and corrects the white balance. The steps that can fail come first. The layout
 * constants say where each slice lies and are checked against each other at compile time.
 */
#include "JC2/jc2StageSettings.h"

#include "JC2/jc2WhiteBalance.h"
#include "support/fixedWidth.h"

namespace kv::img::jc2 {

namespace {

// Where a slice lies in the develop-parameter table: its first row's byte,
// its size (also the step from one row to the next) and its rows.
struct SliceLayout {
    uint32_t first;
    uint32_t bytes;
    uint32_t rows;
};
constexpr SliceLayout kHeadValues{8, 12, 1};
constexpr SliceLayout kIsoWord{20, 2, 5};
constexpr SliceLayout kInterpValues{30, 26, 1};
constexpr SliceLayout kFilterLevelValues{56, 28, 5};
constexpr SliceLayout kApcParamRow{196, 176, 5};
constexpr SliceLayout kYMainLevelWord{1076, 4, 5};
constexpr SliceLayout kRamenRow{1096, 80, 25};
constexpr SliceLayout kToneCurveRecord{3096, 118, 1};
constexpr SliceLayout kChromaLevelValues{3214, 8, 10};
constexpr SliceLayout kChromaSuppressRow{3294, 16, 5};
constexpr SliceLayout kChromaValues{3374, 24, 1};
constexpr SliceLayout kColorIsoValues{3398, 6, 5};
constexpr SliceLayout kRamenValues{3428, 14, 1};
constexpr SliceLayout kYMainColorValues{3442, 24, 10};

// A new slice has to be listed here as well, at its place by byte, or the check below does not
// cover it.
constexpr SliceLayout kSlicesInTableOrder[] = {
    kHeadValues,     kIsoWord,        kInterpValues,    kFilterLevelValues, kApcParamRow,
    kYMainLevelWord, kRamenRow,       kToneCurveRecord, kChromaLevelValues, kChromaSuppressRow,
    kChromaValues,   kColorIsoValues, kRamenValues,     kYMainColorValues};

// The slices follow each other from byte 8 to byte 3682 of the table, so
// every row of every slice lies inside it.
constexpr bool slicesTile(uint32_t start, uint32_t end) {
    uint32_t at = start;
    for (const SliceLayout &s : kSlicesInTableOrder) {
        // Each slice must start where the one before ended: 8 + 12 x 1 = 20 for the ISO words,
        // then 20 + 2 x 5 = 30 for the interp values. A gap or an overlap fails the build.
        if (s.first != at) return false;
        at += s.bytes * s.rows;
    }
    return at == end && end <= kDevelopTableSize;
}
static_assert(slicesTile(8, 3682), "the slices lie in order inside the table");

// The layout is a template argument so that its size can be compared with the slice's own;
// changing one without the other does not compile.
template <const SliceLayout &L, uint32_t Bytes>
void cut(const ByteView &table, uint32_t row, TableSlice<Bytes> &slice) {
    static_assert(L.bytes == Bytes, "the slice has its layout's size");
    // A row past the slice's last takes row 0, which keeps the read inside the slice. Row 3 of the
    // ISO word starts at 20 + 2 x 3 = 26.
    const uint32_t first = L.first + L.bytes * (row < L.rows ? row : 0);
    // A word the table view cannot give becomes 0, so a short table yields zeros and no error.
    for (uint32_t i = 0; i < slice.words.size(); ++i)
        slice.words[i] = int16_t(table.u16(first + 2 * i).value_or(0));
}

} // namespace

Status settingsFromJC2(const RawPropertyBlock &block, const DevParamsCopy &copy,
                       StageSettings *settings) {
    TableRows rows;
    if (const Status err = tableRowsOf(block, copy, &rows); !err.ok()) return err;
    ColourTables tables;
    if (const Status err = LoadEngineParamRecord(block, tables); !err.ok()) return err;

    const int32_t temperature = kvWrap32(copy.wb.colorTemperature);
    CClrAlgorResult clr;
    // Each lookup runs only if those before it succeeded, so the first error is the one returned.
    Status result = clr.SetMatrix(tables, temperature, rows.matrixLevel, rows.colourSpace);
    if (result.ok()) result = clr.SetTone(tables, temperature, rows.toneLevel, rows.colourSpace);
    if (result.ok()) result = clr.SetStyle(tables, rows.iso4, rows.matrixLevel, rows.colourSpace);
    if (result.ok()) result = clr.SetTempValues(tables, temperature);
    if (!result.ok()) return result;

    // No step from here on reports an error, so the record is built whole and copied out once.
    StageSettings s;
    s.develop = copy;
    s.rows = rows;
    const ByteView table =
        older::propertySlot(block, tag::DevelopTable).withOrder(ByteOrder::Little);
    cut<kHeadValues>(table, 0, s.headValues);
    cut<kIsoWord>(table, rows.iso5, s.isoWord);
    cut<kInterpValues>(table, 0, s.interpValues);
    cut<kFilterLevelValues>(table, rows.levelB, s.filterLevelValues);
    cut<kApcParamRow>(table, rows.iso5, s.apcParamRow);
    cut<kYMainLevelWord>(table, rows.levelB, s.yMainLevelWord);
    // The 25 rows are five groups of five, the level choosing the group and the ISO set the row in
    // it: levelA 2 and iso5 3 give row 13, at byte 1096 + 80 x 13 = 2136.
    cut<kRamenRow>(table, 5u * rows.levelA + rows.iso5, s.ramenRow);
    cut<kToneCurveRecord>(table, 0, s.toneCurveRecord);
    cut<kChromaLevelValues>(table, rows.matrixColour, s.chromaLevelValues);
    cut<kChromaSuppressRow>(table, rows.iso5, s.chromaSuppressRow);
    cut<kChromaValues>(table, 0, s.chromaValues);
    cut<kColorIsoValues>(table, rows.iso5, s.colorIsoValues);
    cut<kRamenValues>(table, 0, s.ramenValues);
    cut<kYMainColorValues>(table, rows.matrixColour, s.yMainColorValues);

    const ClrRow<7> &e = clr.style;
    // The stages index these values in this order, not in the lookup's; changing it here means
    // changing every reader.
    s.styleEntry = {e[0], e[3], e[4], e[2], e[1], e[5], e[6]};
    const ClrRow<4> &t = clr.tone;
    s.toneValues = {t[2], t[3], t[0], t[1]};
    s.colorMatrix = clr.matrix;
    s.tempValues = clr.tempValues;

    // Corrects the gains inside s only. The caller's copy keeps its uncorrected ones, so a second
    // call with the same copy does not scale them twice.
    WbPipelineCorrection(block, copy.wbMode, copy.wb.colorTemperature, s.develop.wb);
    *settings = s;
    return status::Ok;
}

} // namespace kv::img::jc2
