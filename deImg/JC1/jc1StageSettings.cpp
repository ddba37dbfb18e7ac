/*
 * Fills the settings record from the develop record and the develop-parameter table.
 * settingsFromJC1 copies the request's values, then walks the table word by word and passes each
 * to setJc1TableWord. That asks settingAt which field the byte position belongs to, and settingAt
 * narrows it down by region, row and word. Positions without a field give null and are skipped, so
 * the table's layout is known only to this mapping.
 */
#include "JC1/jc1StageSettings.h"

namespace kv::img::jc1 {

namespace {

constexpr uint32_t kLevelRowsAt = 20, kLevelRowBytes = 16;
constexpr uint32_t kApcRowsAt = 84, kApcRowBytes = 124;
constexpr uint32_t kApcCurvesAt = 20, kApcCurveBytes = 16, kGainMaxAt = 114;
constexpr uint32_t kLumaCurvesAt = 580, kLumaGroupBytes = 320, kLumaCurveBytes = 64;
constexpr uint32_t kColourTonesAt = 1540, kColourGroupBytes = 450, kColourToneBytes = 90;
constexpr uint32_t kChromaRowsAt = 2890, kChromaRowBytes = 18;
constexpr uint32_t kLumaBlackAt = 2980, kBlackOffsetsAt = 2982;
constexpr uint32_t kSaturatedAt = 2988, kSaturatedBytes = 14;

// j is the byte within one 16-byte row; byte 0 has no setting and gives null.
int16_t *levelRowWord(LevelRowSettings &r, uint32_t j) {
    switch (j) {
    case 2: return &r.weightShift;
    case 4: return &r.weightStart;
    case 6: return &r.threshold;
    case 8: return &r.yMixShare;
    case 10: return &r.yMixRemoved;
    case 12: return &r.interpLpfCode;
    case 14: return &r.verticalCode;
    default: return nullptr;
    }
}

int16_t *curveWord(ApcCurveWords &c, uint32_t i) {
    // The order is that of the words in the table, so it must not follow a reordering of the
    // struct. The caller's remainder of 16 bytes, halved, keeps i in 0..7.
    int16_t *const words[8] = {&c.kneeA,  &c.kneeB,   &c.slope1,  &c.slope2,
                               &c.slope3, &c.offset1, &c.offset2, &c.offset3};
    return words[i];
}

int16_t *apcRowWord(ApcRowSettings &r, uint32_t j) {
    // Example: table byte 248 is byte 40 of detail row 1; 40 - 20 = 20 gives curve 1, and the
    // remainder 4 gives word 2, its slope1.
    if (j >= kApcCurvesAt && j < kApcCurvesAt + 5 * kApcCurveBytes)
        return curveWord(r.curves[(j - kApcCurvesAt) / kApcCurveBytes],
                         (j - kApcCurvesAt) % kApcCurveBytes / 2);
    // Five sets take bytes 114 to 123, which ends the 124-byte row exactly.
    if (j >= kGainMaxAt && j < kGainMaxAt + 2 * kParamSets) return &r.gainMax[(j - kGainMaxAt) / 2];
    switch (j) {
    case 4: return &r.hApcCheck;
    case 6: return &r.vApcCode;
    case 8: return &r.vApcCheck;
    case 12: return &r.rApcCode0;
    case 14: return &r.rApcCode1;
    case 16: return &r.rApcWeight;
    case 102: return &r.gainRise;
    case 104: return &r.gainFall;
    case 106: return &r.gainEnd;
    case 110: return &r.negativeC;
    case 112: return &r.negativeD;
    default: return nullptr;
    }
}

// The setting at an even table byte, or null.
int16_t *settingAt(StageSettings &s, uint32_t at) {
    if (at == 8) return &s.filterChoice;
    if (at == 16) return &s.exchangeSwitch;
    if (at >= kLevelRowsAt && at < kApcRowsAt)
        return levelRowWord(s.levelRows[(at - kLevelRowsAt) / kLevelRowBytes],
                            (at - kLevelRowsAt) % kLevelRowBytes);
    if (at >= kApcRowsAt && at < kLumaCurvesAt)
        return apcRowWord(s.apcRows[(at - kApcRowsAt) / kApcRowBytes],
                          (at - kApcRowsAt) % kApcRowBytes);
    if (at >= kLumaCurvesAt && at < kColourTonesAt) {
        const uint32_t d = at - kLumaCurvesAt;
        // The word index can use d directly because a group of 320 bytes is a whole number of
        // 64-byte curves.
        return &s.lumaCurves[d / kLumaGroupBytes][d % kLumaGroupBytes / kLumaCurveBytes]
                            [d % kLumaCurveBytes / 2];
    }
    if (at >= kColourTonesAt && at < kChromaRowsAt) {
        const uint32_t d = at - kColourTonesAt;
        return &s.colourTones[d / kColourGroupBytes][d % kColourGroupBytes / kColourToneBytes]
                             [d % kColourToneBytes / 2];
    }
    if (at >= kChromaRowsAt && at < kLumaBlackAt) {
        const uint32_t d = at - kChromaRowsAt;
        return &s.chromaRows[d / kChromaRowBytes][d % kChromaRowBytes / 2];
    }
    if (at == kLumaBlackAt) return &s.lumaBlack;
    if (at >= kBlackOffsetsAt && at < kSaturatedAt)
        return &s.blackOffsets[(at - kBlackOffsetsAt) / 2];
    // The second test keeps the whole word inside the table: 3028 is the last position accepted.
    if (at >= kSaturatedAt && at + 1 < kParamTableSize) {
        const uint32_t d = at - kSaturatedAt;
        return &s.saturated[d / kSaturatedBytes][d % kSaturatedBytes / 2];
    }
    return nullptr;
}

// These checks tie the byte positions to the array sizes, so that changing a row count or record
// size alone stops the build instead of letting an index run past its array.
static_assert(kApcRowsAt + kLevelRows * kApcRowBytes == kLumaCurvesAt, "detail rows end");
static_assert(kLumaCurvesAt + kLevelAGroups * kLumaGroupBytes == kColourTonesAt, "luma curves end");
static_assert(kColourTonesAt + kLevelAGroups * kColourGroupBytes == kChromaRowsAt, "tones end");
static_assert(kColourToneBytes == 2 * kColourToneWords, "a tone record's words");
static_assert(kSaturatedAt + kLevelAGroups * kSaturatedBytes == kParamTableSize, "table end");

} // namespace

void setJc1TableWord(StageSettings &s, uint32_t at, int16_t value) {
    // An odd position would be rounded down by the halvings in settingAt and overwrite the word
    // before it.
    if (at % 2 != 0) return;
    if (int16_t *setting = settingAt(s, at)) *setting = value;
}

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
    const ByteView table = paramTable.withOrder(ByteOrder::Little);
    // Both limits apply, and a word must be complete to be read: with a table of 101 bytes the
    // last word read is at 98, and byte 100 is ignored.
    for (uint32_t at = 0; at + 1 < kParamTableSize && at + 2 <= table.size(); at += 2)
        setJc1TableWord(s, at, int16_t(table.u16(at).value_or(0)));
    return s;
}

} // namespace kv::img::jc1
