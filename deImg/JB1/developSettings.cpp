/*
 * Builds the settings record of a develop from the maker-note blocks and the host's record. The
 * shot's speed and exposure codes, after a possible step, pick a row of tone curves from a lookup
 * table; the three layers then overwrite the record in turn, and the correction and sharpening
 * weights come last because they depend on the preset and levels that survive. Rows are fetched as
 * views that may be absent, and the selection stops with InvalidParameter when a row it needs has
 * no usable fallback. The caller must clear the record first, since several fields are written
 * only under a condition.
 */
#include "JB1/developSettings.h"

#include "records/engineStatus.h"
#include "support/fixedWidth.h"

#include <cstddef>
#include <cstring>

namespace kv::img::jb1 {

namespace {

// Row sizes and places in the blocks.
constexpr uint32_t kParameterRowBytes = 48; // three curves of four points
constexpr uint32_t kParameterRowsAt = 2;    // behind one u16
constexpr uint32_t kColourRowBytes = 48;
constexpr uint32_t kPresetRowBytes = 36; // matrix1, matrix2
// Byte offsets in the colour block. They lie behind its rows, of which at most 16 are addressed:
// 16 x 48 = 768.
constexpr uint32_t kC2At = 1110, kC1At = 1134, kMatrixBytes = 18;
constexpr uint32_t kLookupRowBytes = 8;
constexpr uint32_t kCurvesBytes = 96;

// Words of the blocks.
namespace shot {
constexpr uint32_t Speed = 2, Exposure = 5, Fallback = 24;
}
namespace fileInfo {
// StepByte is a byte offset while the others are word indices. Byte 8 is where word 4 begins, so
// the speed step and the temperature shift share a place and Mode tells which of them it holds.
constexpr uint32_t Mode = 3, Shift = 4, Table = 8, StepByte = 8;
constexpr int32_t AdjustSpeed = 3, ShiftTemperature = 4, TableB = 2;
} // namespace fileInfo
// The capture and user blocks share their layout from word 2 on.
namespace settingsWord {
constexpr uint32_t ParameterSet = 1, SharpLevel = 2, MixLevel = 3, WbMode = 8, ColourTemp = 9,
                   Preset = 10, Exposure = 11;
}
constexpr uint32_t kUserFlagWord = 1;
constexpr uint32_t kUserGainWords = 0, kUserColourGainWords = 12;

// The kernel weights (wide, narrow) of mix levels 1 to 5.
constexpr int16_t kMixWeights[5][2] = {{0, 31}, {8, 23}, {16, 15}, {23, 8}, {31, 0}};

// An offset the view does not hold reads as 0 instead of failing, so callers check that the row is
// present before they read from it.
int16_t i16At(ByteView v, uint32_t at) {
    return static_cast<int16_t>(kvParseSigned16(v.withOrder(hostByteOrder).u16(at).value_or(0)));
}

Matrix3 matrixAt(ByteView v, uint32_t at) {
    Matrix3 m{};
    for (uint32_t i = 0; i < 9; ++i) m[i] = i16At(v, at + 2 * i);
    return m;
}

// The byte offsets follow the row: gains at 0, matrix1 at 6, colour gains at 24, matrix2 at 30,
// ending at 48. The selection replaces both matrices from a preset row after each call, so only
// the gains last.
Jb1ColourPart colourPartOf(ByteView row) {
    Jb1ColourPart c;
    c.gainR = i16At(row, 0);
    c.gainG = i16At(row, 2);
    c.gainB = i16At(row, 4);
    c.matrix1 = matrixAt(row, 6);
    for (uint32_t i = 0; i < 3; ++i) c.colourGain[i] = i16At(row, 24 + 2 * i);
    c.matrix2 = matrixAt(row, 30);
    return c;
}

// Row r of a block of rows of `bytes` starting at `at`; absent for a
// negative row or one the block does not hold.
ByteView rowOf(const MakerNoteBlock &block, int64_t r, uint32_t at, uint32_t bytes) {
    // Preset 0 arrives here as row -1 and has to be turned away before the cast to unsigned.
    if (r < 0) return {};
    return block.bytes(at + uint64_t(r) * bytes, bytes);
}

// A parameter-set row; one past the block falls back to set 1.
ByteView parameterRow(const MakerNoteBlock &sets, int64_t s) {
    // Sets count from row 0, so set 1 is the second row, at byte 2 + 48 = 50; preset 1, by
    // contrast, is row 0 of its block.
    const ByteView row = rowOf(sets, s, kParameterRowsAt, kParameterRowBytes);
    return row.present() ? row : rowOf(sets, 1, kParameterRowsAt, kParameterRowBytes);
}

// The preset row of preset p (row p - 1); 0 or one past the block falls
// back to preset 1.
ByteView presetRow(const MakerNoteBlock &presets, int64_t p) {
    const ByteView row = rowOf(presets, p - 1, 0, kPresetRowBytes);
    return row.present() ? row : rowOf(presets, 0, 0, kPresetRowBytes);
}

ByteView colourRow(const MakerNoteBlock &colour, int32_t wbMode) {
    // Only the low four bits pick the row, so modes 1 and 0x8001 share row 1. There is no fallback
    // row: an absent one ends the selection.
    return rowOf(colour, static_cast<uint32_t>(wbMode) & 15, 0, kColourRowBytes);
}

void copyBytes(ByteView from, void *to, size_t n) {
    if (from.present()) (void)from.copyTo(0, to, n);
}

// The user block's white-balance modes that replace the one at capture.
bool userWbModeAccepted(int32_t mode) {
    // Cut to 16 bits first, so that a mode such as 0x8001 matches its range even when the word was
    // read as a negative number.
    const uint32_t m = static_cast<uint16_t>(mode);
    auto within = [m](uint32_t low, uint32_t high) { return m >= low && m <= high; };
    return within(0, 5) || within(8, 12) || within(0x8001, 0x8005) || within(0x8008, 0x800C);
}

} // namespace

int32_t LookupJB1ParameterSet(uint32_t a, uint32_t n, int32_t f, const MakerNoteBlock &table) {
    if (!table.present()) return 1;
    if (n == 255) {
        if (f == 0) {
            n = 68;
        } else if (f > 30) {
            n = 16;
        } else {
            // Each doubling of the reach below f lowers n by 8. For f = 8 the reaches 1, 2 and 4
            // count, so k = 3 and n = 56 - 24 = 32; from 17 to 30 k is 5 and n = 16, the value
            // used above 30 too.
            uint32_t k = 0;
            for (int32_t reach = 1; reach < f && k < 5; reach *= 2) ++k;
            n = 56 - 8 * k;
        }
    }
    const uint32_t count = table.unsignedWord(0);
    int32_t set = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const ByteView row = table.bytes(2 + uint64_t{i} * kLookupRowBytes, kLookupRowBytes);
        if (!row.present()) break;
        const ByteView r = row.withOrder(hostByteOrder);
        const uint32_t aMin = *r.u16(0), nMax = *r.u16(2), nMin = *r.u16(4), s = *r.u16(6);
        // The loop runs on after a match, so later rows override earlier ones; a later match whose
        // set is above 12 puts the result back to 1.
        if (a >= aMin && nMin <= n && n <= nMax) set = s > 12 ? 1 : static_cast<int32_t>(s);
    }
    return set;
}

uint32_t AdjustJB1SpeedCode(uint32_t a, uint32_t b) {
    auto oneOf = [](uint32_t v, std::initializer_list<uint32_t> list) {
        for (uint32_t x : list)
            if (v == x) return true;
        return false;
    };
    // When a ends in binary 111 both tests can apply, and the order decides: with a = 87, b = 4
    // becomes 3 (sum 90), while b = 5 is only in the second list and becomes 6 (sum 93).
    b &= 0xFF;
    if ((a & 3) == 3 && oneOf(b, {3, 4, 11, 12, 19, 20, 235, 236, 243, 244, 251, 252}))
        b = (b - 1) & 0xFF;
    else if ((a & 5) == 5 && oneOf(b, {4, 5, 12, 13, 20, 21, 236, 237, 244, 245, 252, 253}))
        b = (b + 1) & 0xFF;
    // A step of 128 or more acts as a negative one: 90 + 253 = 343 wraps to 87. The wrap comes
    // before the limits, so 200 + 100 gives 44 and then 80.
    const uint32_t sum = (a + b) & 0xFF;
    return sum < 80 ? 80 : sum > 104 ? 104 : sum;
}

namespace {

// Brings each row of a corrected matrix to the sum `unit` through its
// diagonal, then masks every entry to `bits`.
Matrix3 balancedRows(std::array<int32_t, 9> out, int32_t unit, uint32_t bits) {
    Matrix3 m{};
    for (uint32_t i = 0; i < 3; ++i) {
        // Entries 0, 4 and 8 are the diagonal. With unit 128 a row 100, 20, 5 sums to 125, and its
        // diagonal entry in row 0 becomes 103.
        const int32_t sum = out[3 * i] + out[3 * i + 1] + out[3 * i + 2];
        if (sum != unit) out[4 * i] = kvWrap16(int64_t{out[4 * i]} + unit - sum);
    }
    // The mask leaves bit patterns, not signed values: -1 in 11 bits is stored as 2047. Whoever
    // uses the matrix must sign-extend the entries again.
    for (uint32_t e = 0; e < 9; ++e)
        m[e] = static_cast<int16_t>(static_cast<uint32_t>(out[e]) & ((1u << bits) - 1));
    return m;
}

} // namespace

Matrix3 CorrectJB1Matrix11(const Matrix3 &p, const Matrix3 &c) {
    std::array<int32_t, 9> out{};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) {
            // Each product is cut toward zero before it is added. Two products of 3 x 300 give 1 +
            // 1 = 2 here, but 1800 / 512 = 3 in the 13-bit form, so the two functions cannot share
            // one loop.
            int32_t sum = 0; // a 16-bit register
            for (uint32_t k = 0; k < 3; ++k)
                sum = kvWrap16(sum + kvWrapBits(p[3 * k + j], 11) * int32_t{c[3 * i + k]} / 512);
            out[3 * i + j] = sum;
        }
    return balancedRows(out, 128, 11);
}

Matrix3 CorrectJB1Matrix13(const Matrix3 &p, const Matrix3 &c) {
    std::array<int32_t, 9> out{};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) {
            // Entries of 13 signed bits times 16-bit factors stay within 2^27 in size, so three
            // products fit the 32-bit sum undivided.
            int32_t sum = 0;
            for (uint32_t k = 0; k < 3; ++k)
                sum += kvWrapBits(p[3 * k + j], 13) * int32_t{c[3 * i + k]};
            out[3 * i + j] = sum / 512;
        }
    return balancedRows(out, 512, 13);
}

Status SelectJB1DevelopSettings(const JB1MakerNoteSet &set, const EngineDevParamsJB1 &params,
                                JB1DevelopSettings &s, CurvePointsBlock &curvePoints, bool scaled) {
    const MakerNoteBlock &shotBlock = set[MakerBlock::Shot];
    const MakerNoteBlock &info = set[MakerBlock::FileInfo];
    const MakerNoteBlock &capture = set[MakerBlock::Capture];
    const MakerNoteBlock &user = set[MakerBlock::User];
    const MakerNoteBlock &colour = set[MakerBlock::Colour];
    const MakerNoteBlock &presets = set[MakerBlock::Presets];
    const MakerNoteBlock &sets = set[MakerBlock::ParameterSets];

    // The parameter set from the shot's speed and exposure codes.
    uint32_t a = static_cast<uint8_t>((shotBlock.word(shot::Speed) + 128) / 4);
    // An exposure code of -1 means none and makes the lookup use the fallback word. Otherwise the
    // division cuts toward zero: -32 gives 48, and -3 gives 56.
    const int32_t e = shotBlock.word(shot::Exposure);
    const uint32_t n = e == -1 ? 255 : static_cast<uint8_t>(e / 4 + 56);
    if (info.word(fileInfo::Mode) == fileInfo::AdjustSpeed)
        a = AdjustJB1SpeedCode(a, info.byte(fileInfo::StepByte));
    const MakerNoteBlock &table = info.word(fileInfo::Table) == fileInfo::TableB
                                      ? set[MakerBlock::TableB]
                                      : set[MakerBlock::TableA];
    int64_t parameterSet = LookupJB1ParameterSet(a, n, shotBlock.word(shot::Fallback), table);

    // Taken before the capture block can choose another set. No later layer writes the master
    // curve, so it stays that of the looked-up set whatever curves the develop ends up with.
    const ByteView masterRow = parameterRow(sets, parameterSet);
    if (!masterRow.present()) return status::InvalidParameter;
    copyBytes(masterRow, s.masterCurve.data(), sizeof s.masterCurve);
    // The stored choice counts from 1, with 0 for none: 3 selects row 2. The looked-up number is
    // used as a row directly.
    if (const int32_t chosen = capture.word(settingsWord::ParameterSet); chosen != 0)
        parameterSet = chosen - 1;
    const ByteView curveRow = parameterRow(sets, parameterSet);
    if (!curveRow.present()) return status::InvalidParameter;
    copyBytes(curveRow, s.curves.data(), kParameterRowBytes);
    // The default points are fixed here; user and host curves change only the settings.
    copyBytes(curveRow, curvePoints.data(), sizeof curvePoints);

    // At capture.
    s.chromaFilter = 1;
    s.sharpLevel = static_cast<int16_t>(capture.word(settingsWord::SharpLevel));
    s.mixLevel = static_cast<int16_t>(capture.word(settingsWord::MixLevel));
    // Kept apart from s.wbMode, which later layers may change, for the temperature-shift test near
    // the end.
    const int16_t captureWbMode = static_cast<int16_t>(capture.word(settingsWord::WbMode));
    s.wbMode = captureWbMode;
    s.colourTemp = static_cast<int16_t>(capture.word(settingsWord::ColourTemp));
    ByteView row = colourRow(colour, s.wbMode);
    if (!row.present()) return status::InvalidParameter;
    s.colour = colourPartOf(row);
    // This view outlives its layer: each later layer may point it at another row, and the final
    // correction reads the uncorrected matrices through it.
    ByteView preset = presetRow(presets, capture.word(settingsWord::Preset));
    if (!preset.present()) return status::InvalidParameter;
    s.colour.matrix1 = matrixAt(preset, 0);
    s.colour.matrix2 = matrixAt(preset, kMatrixBytes);
    s.exposure = static_cast<int16_t>(capture.word(settingsWord::Exposure));

    // The camera's user settings.
    if (set[MakerBlock::UserFlag].word(kUserFlagWord) != 0) {
        s.chromaFilter = 1;
        // A level out of range leaves the capture value in place.
        if (const int32_t v = user.word(settingsWord::SharpLevel); v >= 0 && v <= 5)
            s.sharpLevel = static_cast<int16_t>(v);
        if (const int32_t v = user.word(settingsWord::MixLevel); v >= 1 && v <= 5)
            s.mixLevel = static_cast<int16_t>(v);
        const int32_t userWbMode = user.word(settingsWord::WbMode);
        if (userWbModeAccepted(userWbMode)) s.wbMode = static_cast<int16_t>(userWbMode);
        s.colourTemp = static_cast<int16_t>(user.word(settingsWord::ColourTemp));
        const MakerNoteBlock &wb = set[MakerBlock::UserWhiteBalance];
        // White-balance and colour gains are replaced together, and only if all three
        // white-balance gains are non-zero; otherwise those of the capture mode's row stay.
        if (userWbMode != 255 && wb.word(kUserGainWords) != 0 && wb.word(kUserGainWords + 1) != 0 &&
            wb.word(kUserGainWords + 2) != 0) {
            s.colour.gainR = static_cast<int16_t>(wb.word(kUserGainWords));
            s.colour.gainG = static_cast<int16_t>(wb.word(kUserGainWords + 1));
            s.colour.gainB = static_cast<int16_t>(wb.word(kUserGainWords + 2));
            for (uint32_t i = 0; i < 3; ++i)
                s.colour.colourGain[i] = static_cast<int16_t>(wb.word(kUserColourGainWords + i));
        }
        // With a number outside 1 to 5 the view still points at the capture preset, and the same
        // matrices are loaded again below.
        if (const int32_t p = user.word(settingsWord::Preset); p >= 1 && p <= 5) {
            preset = presetRow(presets, p);
            if (!preset.present()) return status::InvalidParameter;
        }
        s.colour.matrix1 = matrixAt(preset, 0);
        s.colour.matrix2 = matrixAt(preset, kMatrixBytes);
        const ByteView curves = set[MakerBlock::UserCurves].bytes(0, kCurvesBytes);
        if (!curves.present()) return status::InvalidParameter;
        copyBytes(curves, s.curves.data(), kCurvesBytes);
        s.exposure = static_cast<int16_t>(user.word(settingsWord::Exposure));
    }

    // The host's values.
    if (params.valid == 1) {
        s.neutralTone = params.neutral;
        s.chromaFilter = params.internalWord;
        // The host's levels are taken without a range check; the tests at the end ignore those
        // outside 1 to 5.
        s.sharpLevel = params.levelB;
        s.mixLevel = params.levelC;
        s.storedGains = params.storedGains;
        s.wbMode = params.wbMode;
        s.clickGiven = params.clickGiven;
        s.clickX = params.clickX;
        s.clickY = params.clickY;
        s.colourTemp = static_cast<int16_t>(params.colorTemperature);
        // Reloading the row drops gains taken from the user's block. Stored gains then replace the
        // three white-balance gains, while the colour gains stay the row's.
        row = colourRow(colour, s.wbMode);
        if (!row.present()) return status::InvalidParameter;
        s.colour = colourPartOf(row);
        preset = presetRow(presets, static_cast<uint16_t>(params.preset));
        if (!preset.present()) return status::InvalidParameter;
        s.colour.matrix1 = matrixAt(preset, 0);
        s.colour.matrix2 = matrixAt(preset, kMatrixBytes);
        if (s.storedGains == 1) {
            uint16_t gains[3];
            std::memcpy(gains,
                        reinterpret_cast<const uint8_t *>(&params) +
                            offsetof(EngineDevParamsJB1, gains),
                        sizeof gains);
            s.colour.gainR = static_cast<int16_t>(gains[0]);
            s.colour.gainG = static_cast<int16_t>(gains[1]);
            s.colour.gainB = static_cast<int16_t>(gains[2]);
        }
        std::memcpy(s.curves.data(),
                    reinterpret_cast<const uint8_t *>(&params) +
                        offsetof(EngineDevParamsJB1, curvePoints),
                    kCurvesBytes);
        s.exposure = params.exposure;
    }

    // The colour block's correction of the last selected preset's matrices.
    const ByteView c2 = colour.bytes(kC2At, kMatrixBytes);
    if (!c2.present()) return status::InvalidParameter;
    const Matrix3 correction2 = matrixAt(c2, 0);
    // The first row of C2 alone decides. One matrix is corrected, matrix2 by C2 or else matrix1 by
    // C1, and the other keeps the preset's entries as read.
    if (correction2[0] != 0 || correction2[1] != 0 || correction2[2] != 0) {
        s.colour.matrix2 = CorrectJB1Matrix13(matrixAt(preset, kMatrixBytes), correction2);
    } else {
        const ByteView c1 = colour.bytes(kC1At, kMatrixBytes);
        if (!c1.present()) return status::InvalidParameter;
        s.colour.matrix1 = CorrectJB1Matrix11(matrixAt(preset, 0), matrixAt(c1, 0));
    }

    // The shift belongs to the mode used at capture, so a user or host that picks another mode
    // gets none. A word of 64 gives 2.
    if (set.model == kModelE31 && s.wbMode == captureWbMode &&
        info.word(fileInfo::Mode) == fileInfo::ShiftTemperature)
        s.tempShift = info.word(fileInfo::Shift) / 32;

    // Returning here leaves the gain and the kernel weights at their cleared values.
    if (s.sharpLevel == 0) return status::Ok;
    if (s.sharpLevel >= 1 && s.sharpLevel <= 5) {
        // Level 3 gives a gain of 6 at full size and 3 when scaled.
        const int32_t gain = 2 * s.sharpLevel;
        s.sharpGain = static_cast<int16_t>(scaled ? gain >> 1 : gain);
    }
    // Both directions get the same pair: level 2 gives wide 8 and narrow 23. Each pair sums to 31.
    if (s.mixLevel >= 1 && s.mixLevel <= 5) {
        const int16_t *w = kMixWeights[s.mixLevel - 1];
        s.wideV = s.wideH = w[0];
        s.narrowV = s.narrowH = w[1];
    }
    return status::Ok;
}

} // namespace kv::img::jb1
