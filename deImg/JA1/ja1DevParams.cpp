/*
 * Turns a shot's develop tables, its shot record and the user's settings into the numbers the
 * develop stages work with. Raw words are copied and sign-decoded first; PrepareStageCoefficients
 * then reads fields of the main table by offset, resolves their codes through the code tables and
 * writes shot-dependent values back into the copy. Colour and white balance are handled apart from
 * that: InterpolateColour blends the model's entries by temperature, and WbGainsByCfa reorders and
 * scales the gains. Functions that return a status fill their output only on success.
 */
#include "JA1/ja1DevParams.h"

#include "JA1/ja1CodeTables.h"
#include "older/lerpByDistance.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"

#include <cstring>

namespace kv::img::ja1 {

namespace {

using older::LerpByDistance;

// Reads a little-endian signed 16-bit value, so bytes FF FF give -1. An offset whose second byte
// would lie past the end reads as 0; size must be at least 2, or the unsigned subtraction wraps.
int32_t readField(const uint8_t *bytes, uint32_t size, uint32_t offset) {
    if (offset > size - 2) return 0;
    return kvParseSigned16(uint16_t(bytes[offset] | (bytes[offset + 1] << 8)));
}

// The offsets of the records inside the main table.
constexpr uint32_t kSharpnessLevelMinus = 56;
// The sharpness records start 92 bytes apart, and the last field read from one is at offset 90, so
// they adjoin without overlapping.
constexpr uint32_t kSharpnessLevelOther = 148;
constexpr uint32_t kSharpnessLevelPlus = 240;
// Records 0 to 4 fill bytes 1788 to 1867; the saturation records begin right after, at 1868.
constexpr uint32_t kChromaRecords = 1788;
constexpr uint32_t kChromaRecordSize = 16;
constexpr uint32_t kTenFieldRecords = 8;
constexpr uint32_t kTenFieldRecordSize = 20;

// The sharpening plateau's factor (1/1024) by sensitivity class.
constexpr std::array<int32_t, 6> kPlateauFactor{1024, 922, 717, 307, 102, 0};

uint32_t sharpnessRecordOf(int32_t levelB) {
    if (levelB == 1) return kSharpnessLevelPlus;
    if (levelB == -1) return kSharpnessLevelMinus;
    return kSharpnessLevelOther;
}

// The tone-curve records by sensitivity code and LEVEL_A.
uint32_t toneRecordOf(int32_t code, int32_t levelA, const std::array<uint32_t, 3> &bases,
                      uint32_t size) {
    // Codes up to 192 and codes above 288 both stay on the first base. Each base holds three
    // records, for a LEVEL_A other than 0 or 1, then 0, then 1: code 200 with level 1 and size 64
    // gives 524 + 128 = 652.
    uint32_t base = bases[0];
    if (code >= 193 && code <= 224)
        base = bases[1];
    else if (code >= 225 && code <= 288)
        base = bases[2];
    if (levelA == 0) base += size;
    if (levelA == 1) base += 2 * size;
    return base;
}

// Each class has three 10-byte records, chosen by the matrix level. Classes 0 and 5 share the
// group at 1868; class 2 with level 1 gives 1898 + 30 + 20 = 1948.
uint32_t saturationRecordOf(int32_t cls, int32_t matrixLevel) {
    const uint32_t step = matrixLevel == 0 ? 10 : matrixLevel == 1 ? 20 : 0;
    if (cls >= 1 && cls <= 4) return 1898 + 30 * uint32_t(cls - 1) + step;
    return 1868 + step;
}

template <std::size_t n> std::array<int32_t, n> tapsOf(const CodedTaps<n> &t) { return t.taps; }

// The record's field order is h, d, c, b, a, f, e, g, not alphabetical, and takes 16 bytes.
EdgeCurveRecord edgeCurveAt(const DevelopTables &t, uint32_t at) {
    EdgeCurveRecord r;
    r.h = t.field(at);
    r.d = t.field(at + 2);
    r.c = t.field(at + 4);
    r.b = t.field(at + 6);
    r.a = t.field(at + 8);
    r.f = t.field(at + 10);
    r.e = t.field(at + 12);
    r.g = t.field(at + 14);
    return r;
}

// Code 3 has slope 0 in EdgeCurveSlope, so a curve with all three codes at 3 has no slope left.
bool allSlopeCodesOff(const EdgeCurveRecord &r) { return r.c == 3 && r.b == 3 && r.a == 3; }

} // namespace

int32_t DevelopTables::field(uint32_t offset) const {
    return readField(main.data(), kMainTableSize, offset);
}
int32_t DevelopTables::chromaField(uint32_t offset) const {
    return readField(chroma.data(), kChromaTableSize, offset);
}
// Keeps only the low 16 bits, so 40000 reads back as -25536. An offset out of range is ignored.
void DevelopTables::setField(uint32_t offset, int32_t v) {
    if (offset > kMainTableSize - 2) return;
    main[offset] = uint8_t(uint32_t(v) & 0xFF);
    main[offset + 1] = uint8_t((uint32_t(v) >> 8) & 0xFF);
}

// The source holds the chroma table directly behind the main one. Working on a copy leaves info
// unchanged when PrepareStageCoefficients overwrites fields.
DevelopTables CopyDevelopTables(const TRWDevelopInfo &info) {
    DevelopTables t;
    std::memcpy(t.main.data(), info.developParamTable, kMainTableSize);
    std::memcpy(t.chroma.data(), info.developParamTable + kMainTableSize, kChromaTableSize);
    return t;
}

// The first two words must be 276 and 1; otherwise *shot is left untouched.
bool TakeShotRecord(const TRWDevelopInfo &info, ShotRecord *shot) {
    if (info.shotRecord[0] != 276 || info.shotRecord[1] != 1) return false;
    for (size_t i = 0; i < shot->size(); ++i) (*shot)[i] = kvParseSigned16(info.shotRecord[i]);
    return true;
}

int32_t SensitivityCodeOf(const TRWDevelopInfo &info) { return info.shotInfo[2]; }
// Read as signed, so a word of FFFF becomes -1, which WbGainsByCfa finds outside its keys and does
// not scale by.
int32_t GainKeyOf(const TRWDevelopInfo &info) { return kvParseSigned16(info.shotInfo[4]); }

UserDevelopParams UserParamsOf(const EngineDevParamsJA1 &params) {
    UserDevelopParams u;
    u.neutral = params.neutral;
    u.levelA = params.levelA;
    u.matrixLevel = params.matrixLevel;
    u.levelB = params.levelB;
    u.internalWord = params.internalWord;
    return u;
}

// The upper bounds are inclusive: 224 is class 2 and 225 is class 3. The result stays within 0 to
// 5, the index range of kPlateauFactor.
int32_t SensitivityClass(int32_t code) {
    if (code <= 160) return 0;
    if (code <= 192) return 1;
    if (code <= 224) return 2;
    if (code <= 256) return 3;
    if (code <= 288) return 4;
    return 5;
}

// Every refusal comes before the first setField, so a failed call changes neither *tables nor
// *out. A successful call rescales the plateau and saturation fields in place; running it again on
// the same tables would scale them twice, so each call needs a fresh copy.
Status PrepareStageCoefficients(DevelopTables *tables, const UserDevelopParams &user,
                                int32_t sensitivityCode, const ShotRecord &shot,
                                StageCoefficients *out) {
    DevelopTables &t = *tables;
    StageCoefficients c;

    c.median = t.field(14) == 1 && user.internalWord != -1;
    c.swap1 = t.field(16) == 1;
    c.swap2 = t.field(18) == 1;
    c.directional = t.field(32) == 1;
    c.k1 = t.field(34) + 4;
    c.k2 = t.field(36) + 11;
    c.swapThreshold = 2 * t.field(38);
    // The directional green shifts by k2 - 3 (its threshold) and k2 - 11
    // (its weight), and divides by k1.
    const bool directionalUsable = c.k1 != 0 && c.k2 >= 11 && c.k2 - 3 <= 30;
    // Unusable shift values matter only in directional mode; otherwise the threshold is just not
    // computed. The limits keep the shift within 8 to 30, which fits int32_t: with fields 34 and
    // 36 at 0, the threshold is 256 / 4 = 64.
    if (c.directional && !directionalUsable) return status::BadModel;
    if (directionalUsable) c.directionThreshold = (int32_t{1} << (c.k2 - 3)) / c.k1;

    const auto *lumaH = LumaHorizontalTaps(t.field(40));
    const auto *lumaV = LumaVerticalTaps(t.field(42));
    const auto *chromaH = ChromaHorizontalTaps(t.field(8));
    const auto *chromaV = ChromaVerticalTaps(t.field(10));
    if (!lumaH || !lumaV || !chromaH || !chromaV) return status::BadModel;
    c.lumaHorizontal = tapsOf(*lumaH);
    c.lumaVertical = tapsOf(*lumaV);
    c.chromaHorizontal = tapsOf(*chromaH);
    c.chromaVertical = tapsOf(*chromaV);

    // The offsets from s below are relative to the record that LEVEL_B picks.
    const uint32_t s = sharpnessRecordOf(user.levelB);
    c.sharpnessRecord = s;
    c.sharpening = t.field(s) == 1;
    const auto *sharpenH = SharpenHorizontalTaps(t.field(s + 8));
    const auto *sharpenV = SharpenVerticalTaps(t.field(s + 6), c.directional);
    const auto *detailH = DetailHorizontalTaps(t.field(s + 12));
    const auto *detailV = DetailVerticalTaps(t.field(s + 10), c.directional);
    const auto *edgeV = EdgeVerticalTaps(t.field(s + 2), c.directional);
    const auto *edgeH = EdgeHorizontalTaps(t.field(s + 4));
    if (!sharpenH || !sharpenV || !detailH || !detailV || !edgeV || !edgeH) return status::BadModel;
    c.sharpenHorizontal = tapsOf(*sharpenH);
    c.sharpenVertical = tapsOf(*sharpenV);
    c.sharpenVerticalType = sharpenV->type;
    c.detailHorizontal = tapsOf(*detailH);
    c.detailHorizontalType = detailH->type;
    c.detailVertical = tapsOf(*detailV);
    c.detailVerticalType = detailV->type;
    c.edgeVertical = tapsOf(*edgeV);
    c.edgeHorizontal = tapsOf(*edgeH);
    // One power of two more in directional mode: type 2 becomes 3, a division by 8.
    c.edgeHorizontalType = edgeH->type + (c.directional ? 1 : 0);
    c.fineShift = c.directional ? kFineShiftDirectional : kFineShiftPlain;
    c.undershoot = t.field(s + 78) == 1 ? UndershootFactor(t.field(s + 80), t.field(s + 82)) : 1024;

    c.lumaOffset = t.field(2018) / 2;
    c.rgbOffset = {4 * t.field(2020), 4 * t.field(2022), 4 * t.field(2024)};

    int32_t threshold = 0;
    // Field pair 1732 and 1734 feeds correctionB, pair 1736 and 1738 feeds correctionA.
    if (!ColourCorrectionGain(t.field(1732), t.field(1734), &c.correctionB) ||
        !ColourCorrectionGain(t.field(1736), t.field(1738), &c.correctionA) ||
        !ColourCorrectionThreshold(t.field(1742), &threshold))
        return status::BadModel;
    // The table's gains are zero or negative, so this flag makes correctionA positive, for example
    // -320 to 320.
    if (t.field(1740) == 1) c.correctionA = -c.correctionA;
    c.correctionThreshold = threshold;

    const int32_t cbCode = t.field(2030), crCode = t.field(2032);
    // Only the pair 128, 128 is neutral this way. A single 128 beside another code goes through
    // the formula and gives 4 * 128 + 1024 = 1536.
    if (cbCode == 128 && crCode == 128) {
        c.gainCb = c.gainCr = 1024;
    } else {
        c.gainCb = 4 * cbCode + 1024;
        c.gainCr = 4 * crCode + 1024;
    }

    // Chroma suppression: the class's record takes the shot's gains.
    c.sensitivityClass = SensitivityClass(sensitivityCode);
    // Classes 0 and 5 share record 0.
    const uint32_t k =
        c.sensitivityClass >= 1 && c.sensitivityClass <= 4 ? uint32_t(c.sensitivityClass) : 0;
    c.chromaRecord = kChromaRecords + kChromaRecordSize * k;
    // The shot's gains must be stored before the reads below, which take them back from the table
    // as chromaGain2 and chromaGain1.
    t.setField(c.chromaRecord + 12, shot[4]);
    t.setField(c.chromaRecord + 14, shot[3]);
    c.chromaRadius = t.field(c.chromaRecord);
    c.chromaGain1 = t.field(c.chromaRecord + 14);
    c.chromaGain2 = t.field(c.chromaRecord + 12);
    c.chromaTenField = t.chromaField(6) == 1;
    c.chromaTenFieldRecord = kTenFieldRecords + kTenFieldRecordSize * k;

    // Sharpening by class: the plateau of the luminance gain curve.
    const int32_t plateau = t.field(s + 84);
    // Class 0 keeps the plateau and class 5 brings it to 0; 1024 in class 2 becomes 717. This has
    // to precede the read of lumaGain, which starts with this field.
    t.setField(s + 84,
               kvWrapDiv32(int64_t{plateau} * kPlateauFactor[size_t(c.sensitivityClass)], 1024));

    c.lumaToneRecord = toneRecordOf(sensitivityCode, user.levelA, {332, 524, 716}, 64);
    c.rgbToneRecord = toneRecordOf(sensitivityCode, user.levelA, {908, 1178, 1448}, 90);
    c.saturationRecord = saturationRecordOf(c.sensitivityClass, user.matrixLevel);
    // A shot[7] of 176 leaves the saturation as it is, and 88 halves it. The product is formed in
    // 64 bits before the division.
    t.setField(c.saturationRecord,
               kvWrapDiv32(int64_t{t.field(c.saturationRecord)} * shot[7], 176));

    // The sharpness record's curves: E2, E4, E3, E1 in the record.
    c.edgeCurves[kEdgeE2] = edgeCurveAt(t, s + 14);
    c.edgeCurves[kEdgeE4] = edgeCurveAt(t, s + 30);
    c.edgeCurves[kEdgeE3] = edgeCurveAt(t, s + 46);
    c.edgeCurves[kEdgeE1] = edgeCurveAt(t, s + 62);
    c.detailBranch = !allSlopeCodesOff(c.edgeCurves[kEdgeE2]);
    c.fineBranch = !allSlopeCodesOff(c.edgeCurves[kEdgeE4]);
    c.lumaGain = {t.field(s + 84), t.field(s + 86), t.field(s + 88), t.field(s + 90)};

    *out = c;
    return status::Ok;
}

namespace {

// Clamps a 64-bit distance to what LerpByDistance takes.
int32_t distance(int64_t d) { return kvClamp(d, 0, INT32_MAX); }

// The entry index, or the pair of entries, of a temperature in a keyed
// table: below the first key the first entry, from key i up to key i + 1
// the pair (i, i + 1), from the last key on the last entry.
template <class Entry, class Take>
void lookUpKeyed(const KeyedTable<Entry> &table, int64_t t, Take take) {
    // Needs at least one entry and ascending keys. Each entry is passed with the distance to the
    // other one: keys 3000 and 4000 with t = 3250 pass 750 and 250. Two equal keys form an empty
    // interval, so they are never passed as a pair.
    const uint32_t n = table.count;
    if (t < table.entries[0].key) return take(0u, 0u, 1, 0);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const int64_t lo = table.entries[i].key, hi = table.entries[i + 1].key;
        if (t >= lo && t < hi) return take(i, i + 1, distance(hi - t), distance(t - lo));
    }
    return take(n - 1, n - 1, 1, 0);
}

} // namespace

Status InterpolateColour(const WbModel &model, uint32_t temperature, const ShotRecord &shot,
                         bool neutral, ColourSet *out) {
    // An empty table would leave lookUpKeyed without a first entry, so counts outside 1 to 9 are
    // refused before any lookup.
    if (model.matrix.count == 0 || model.hue.count == 0 || model.matrix.count > 9 ||
        model.hue.count > 9)
        return status::BadModel;
    ColourSet set;
    const int64_t t = temperature;
    // Matrix and hue are looked up separately because each table has its own keys and count.
    lookUpKeyed(model.matrix, t, [&](uint32_t i, uint32_t j, int32_t dA, int32_t dB) {
        for (size_t m = 0; m < 12; ++m)
            set.matrix[m] = kvWrap16(
                LerpByDistance(model.matrix.entries[i].m[m], model.matrix.entries[j].m[m], dA, dB));
    });
    lookUpKeyed(model.hue, t, [&](uint32_t i, uint32_t j, int32_t dA, int32_t dB) {
        for (size_t h = 0; h < 4; ++h)
            set.hue[h] =
                LerpByDistance(model.hue.entries[i].h[h], model.hue.entries[j].h[h], dA, dB);
    });
    // The shot's offsets go on after interpolation, and only to the last two hue values.
    set.hue[2] = kvWrap32(int64_t{set.hue[2]} + shot[5]);
    set.hue[3] = kvWrap32(int64_t{set.hue[3]} + shot[6]);
    // Replaces just the matrix; a neutral develop keeps the interpolated hue.
    if (neutral) set.matrix = kNeutralMatrix;
    *out = set;
    return status::Ok;
}

// Takes gains in the order R, G1, G2, B and returns them by CFA index as G1, R, B, G2.
std::array<int32_t, 4> WbGainsByCfa(const EngineWbResult &wb, int32_t gainKey,
                                    int32_t sensitivityCode) {
    const int32_t r = wb.gains[0], g1 = wb.gains[1], g2 = wb.gains[2], b = wb.gains[3];
    std::array<int32_t, 4> gains{g1, r, b, g2};
    // Keys outside 0 to 96 leave the gains unscaled.
    if (gainKey <= kGainKeys.front().key && gainKey >= kGainKeys.back().key) {
        int32_t factor = 1024;
        for (size_t j = 0; j + 1 < kGainKeys.size(); ++j) {
            const GainKey &hi = kGainKeys[j], &lo = kGainKeys[j + 1];
            if (gainKey <= hi.key && gainKey >= lo.key) {
                // Key 40 lies midway between 48 and 32, so the distances are 8 and 8 and the
                // factor is (1059 + 1167) / 2 = 1113.
                factor = LerpByDistance(hi.factor, lo.factor, gainKey - lo.key, hi.key - gainKey);
                break;
            }
        }
        for (int32_t &g : gains) g = kvWrapDiv32(int64_t{g} * factor, 1024);
    }
    // Only the exact code 288 doubles the gains, on top of any key factor; neighbouring codes do
    // not.
    if (sensitivityCode == 288)
        for (int32_t &g : gains) g = kvWrap32(int64_t{g} * 2);
    return gains;
}

} // namespace kv::img::ja1
