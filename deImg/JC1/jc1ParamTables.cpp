/*
 * Decodes record 0x10C2 into temperature-keyed rows and answers queries on them.
 * LoadEngineParamRecord walks the item list with a word cursor and fills the tables, which the
 * lookups by temperature then read, so loading must have returned Ok first. The lookups share one
 * search over a seven-row group; the cross-mix and saturation ones then correct its result with
 * the record's scalars. Two further functions read the ISO code and the colour temperature from a
 * property block.
 */
#include "JC1/jc1ParamTables.h"

#include "older/lerpByDistance.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"

#include <array>

namespace kv::img::jc1 {

using older::LerpByDistance;
using older::status;
using older::Status;

namespace {

// The items of record 0x10C2 in record order: the kind of each (1 scalar,
// 2 matrix row, 3 cross-mix row, 4 saturation row, 5 luminance-mix row);
// the item's target is the next free entry of its kind.
enum ItemKind : uint8_t { kEnd = 0, kScalar = 1, kMatrix = 2, kCross = 3, kSat = 4, kLuma = 5 };

// Writing past the 80 entries would fail the constant evaluation, so a count that grows too far
// stops the build.
constexpr std::array<uint8_t, 80> makeItemList() {
    std::array<uint8_t, 80> items{};
    uint32_t i = 0;
    const struct {
        uint8_t kind;
        uint32_t count;
    } runs[] = {{kScalar, kScalarCount},
                {kMatrix, 3 * kGroupRows},
                {kCross, 3 * kGroupRows},
                {kSat, 3 * kGroupRows},
                {kLuma, kGroupRows}};
    for (const auto &run : runs) {
        for (uint32_t k = 0; k < run.count; ++k) items[i++] = run.kind;
    }
    items[i] = kEnd;
    return items;
}
constexpr std::array<uint8_t, 80> kItems = makeItemList();
static_assert(kItems[78] == kLuma && kItems[79] == kEnd, "79 items and the end");

// Words of each item, including the words not read.
constexpr uint32_t kItemWords[] = {0, 1, 12, 8, 10, 6};
// 682 words of two bytes, the leading 1 being the word the loader skips. The row widths repeat
// kItemWords and must change with it.
static_assert(2 * (1 + kScalarCount + 21 * 12 + 21 * 8 + 21 * 10 + 7 * 6) == 1364,
              "the items fill the record");

// Offsets passed in count words from the current item, while at_ counts bytes. A read past the end
// gives 0, so call holds() first to tell a short record from a stored zero.
class WordCursor {
public:
    explicit WordCursor(ByteView v) : view_(v) {}
    int32_t s16(uint32_t word) const {
        const auto w = view_.u16(at_ + 2 * uint64_t(word));
        return w ? kvParseSigned16(*w) : 0;
    }
    // A 32-bit value of two words, the less significant first.
    int32_t s32(uint32_t word) const {
        // The uint16_t casts drop the sign extension; otherwise a low word of 0xFFFF would set
        // every high bit. Words 0x1388, 0x0000 give 5000.
        const uint32_t low = uint16_t(s16(word)), high = uint16_t(s16(word + 1));
        return kvWrap32(int64_t(uint64_t(high) << 16 | low));
    }
    bool holds(uint32_t words) const { return view_.fits(at_, 2 * uint64_t(words)); }
    void skip(uint32_t words) { at_ += 2 * words; }

private:
    ByteView view_;
    uint32_t at_ = 0;
};

// Keys and values of one row: the key's two words, then `valueAt` words.
template <int N>
void readRow(const WordCursor &c, TempRow<N> &row, uint32_t firstValue,
             const uint32_t (&order)[N]) {
    row.key = c.s32(0);
    for (int i = 0; i < N; ++i) row.values[order[i]] = c.s16(firstValue + uint32_t(i));
}

// Levels -1, 0, 1 become groups 0, 1, 2; the callers turn -1 into BadArgument.
int32_t groupOf(int32_t level) { return level >= -1 && level <= 1 ? level + 1 : -1; }

// Finds the row or pair of rows of a temperature in a group and writes the
// values; 1 for an empty group. Only the group's seven rows are read: a
// group without a terminator ends at its seventh row.
template <int N> Status lookupGroup(const TempRow<N> *rows, int32_t temperature, int32_t *out) {
    auto copy = [&](const TempRow<N> &row) {
        for (int i = 0; i < N; ++i) out[i] = row.values[i];
    };
    // Below the first key the first row holds unchanged. In an empty group the first key is -1, so
    // temperatures from 0 up go on to the loop and its error.
    if (temperature < rows[0].key) {
        copy(rows[0]);
        return status::Ok;
    }
    for (int32_t r = 0; r < kGroupRows; ++r) {
        if (rows[r].key == -1) return status::StageSetting;
        // The row count is tested first, so rows[r + 1] is never read beyond the group. The last
        // row also serves temperatures above its key.
        if (r + 1 == kGroupRows || rows[r + 1].key == -1) {
            copy(rows[r]);
            return status::Ok;
        }
        if (rows[r].key <= temperature && temperature < rows[r + 1].key) {
            // For keys 3000 and 5000, a temperature of 3500 gives toNext 1500 and fromThis 500.
            const int32_t toNext = kvWrap32(int64_t(rows[r + 1].key) - temperature);
            const int32_t fromThis = kvWrap32(int64_t(temperature) - rows[r].key);
            for (int i = 0; i < N; ++i)
                out[i] = LerpByDistance(rows[r].values[i], rows[r + 1].values[i], toNext, fromThis);
            return status::Ok;
        }
    }
    return status::StageSetting;
}

} // namespace

Status LoadEngineParamRecord(ByteView record, EngineParamTables &tables) {
    WordCursor c(record);
    c.skip(1);
    // One counter per kind, indexed by the kind itself. Items go straight into the tables, so a
    // failure partway leaves the earlier ones written.
    uint32_t next[6] = {};
    for (uint8_t kind : kItems) {
        if (kind == kEnd) return status::Ok;
        if (kind > kLuma) return status::StageSetting;
        if (!c.holds(kItemWords[kind])) return status::StageSetting;
        const uint32_t i = next[kind]++;
        switch (kind) {
        case kScalar:
            tables.scalars[i] = c.s16(0);
            if (i == kScalarFormat && tables.scalars[i] != 16) return status::StageSetting;
            break;
        // Eight values are stored, and the other four are negated copies: a stored values[0] of
        // 100 makes values[1] -100. Words 2 and 11 are not read.
        case kMatrix: {
            static const uint32_t order[8] = {0, 3, 4, 5, 6, 7, 8, 11};
            TempRow<12> &row = tables.matrix[i];
            row.key = c.s32(0);
            for (int k = 0; k < 8; ++k) row.values[order[k]] = c.s16(3 + uint32_t(k));
            row.values[1] = -row.values[0];
            row.values[2] = -row.values[3];
            row.values[9] = -row.values[8];
            row.values[10] = -row.values[11];
            break;
        }
        case kCross: readRow<4>(c, tables.crossMix[i], 3, {0, 1, 2, 3}); break;
        case kSat: readRow<7>(c, tables.saturation[i], 3, {0, 1, 2, 3, 4, 5, 6}); break;
        // Here the values follow the key directly, at word 2, and word 5 is the one not read.
        case kLuma: readRow<3>(c, tables.lumaMix[i], 2, {0, 1, 2}); break;
        default: return status::StageSetting;
        }
        c.skip(kItemWords[kind]);
    }
    return status::Ok;
}

Status LookupMatrixByTemp(const EngineParamTables &t, int32_t temperature, int32_t matrixLevel,
                          int32_t out[12]) {
    const int32_t g = groupOf(matrixLevel);
    if (g < 0) return status::BadArgument;
    return lookupGroup(t.matrix + g * kGroupRows, temperature, out);
}

Status LookupCrossMixByTemp(const EngineParamTables &t, int32_t temperature, int32_t toneLevel,
                            int32_t out[4]) {
    const int32_t g = groupOf(toneLevel);
    if (g < 0) return status::BadArgument;
    const Status result = lookupGroup(t.crossMix + g * kGroupRows, temperature, out);
    if (result != status::Ok) return result;
    // The offsets set values 3 and 4 of the second row of group 0 and shift
    // the whole curve with them.
    const TempRow<4> &reference = t.crossMix[kGroupRows + 1];
    // The reference row belongs to tone level 0 whatever level was asked for. With a reference of
    // 40 and a scalar of 50, a looked-up 30 becomes 40.
    out[2] = kvWrap32(int64_t(out[2]) + t.scalars[kScalarCrossMixOffset1] - reference.values[2]);
    out[3] = kvWrap32(int64_t(out[3]) + t.scalars[kScalarCrossMixOffset2] - reference.values[3]);
    return status::Ok;
}

Status LookupSaturationByTemp(const EngineParamTables &t, int32_t temperature, int32_t matrixLevel,
                              int32_t out[7]) {
    const int32_t g = groupOf(matrixLevel);
    if (g < 0) return status::BadArgument;
    // The divisor too comes from the second row of level 0, for every matrixLevel, and a zero is
    // refused before the division.
    const int32_t divisor = t.saturation[kGroupRows + 1].values[0];
    if (divisor == 0) return status::BadArgument;
    const Status result = lookupGroup(t.saturation + g * kGroupRows, temperature, out);
    if (result != status::Ok) return result;
    // Only the first value is scaled, truncating towards zero: 120 x 150 / 100 gives 180, while
    // 200 x 150 / 100 = 300 is held at 255. Negative results are not clamped.
    const int64_t scaled = int64_t(out[0]) * t.scalars[kScalarSaturationNumerator] / divisor;
    out[0] = scaled >= 256 ? 255 : kvWrap32(scaled);
    return status::Ok;
}

Status LookupLumaMixByTemp(const EngineParamTables &t, int32_t temperature, int32_t out[3]) {
    return lookupGroup(t.lumaMix, temperature, out);
}

// The index is the code's position in the list, so 224 gives 2. An unlisted code leaves *index
// untouched.
Status ParamSetIndex(int32_t isoCode, int32_t *index) {
    static constexpr int32_t kCodes[] = {160, 192, 224, 256, 268};
    for (int32_t i = 0; i < 5; ++i) {
        if (kCodes[i] == isoCode) {
            *index = i;
            return status::Ok;
        }
    }
    return status::BadArgument;
}

Status ParamSetIndexOf(const RawPropertyBlock &block, int32_t *index) {
    // A missing value becomes 0, which is not a listed code and so ends as BadArgument.
    const auto code = propertySlot(block, 0x102A).withOrder(hostByteOrder).u16(4);
    return ParamSetIndex(code ? kvParseSigned16(*code) : 0, index);
}

Status DevelopColourTemperature(const RawPropertyBlock &block, int32_t wbMode, bool gainsGiven,
                                int32_t *kelvin) {
    // Modes -1 to 6 take entries 0 to 7; modes 15 and 16 share entry 0 with mode -1, but only when
    // gains are given. Mode 4 reads entry 5, at byte 10.
    int32_t entry;
    if (wbMode >= -1 && wbMode <= 6)
        entry = 1 + wbMode;
    else if ((wbMode == 15 || wbMode == 16) && gainsGiven)
        entry = 0;
    else
        return status::BadArgument;
    const auto k = propertySlot(block, 0x10A8).withOrder(hostByteOrder).u16(2 * uint64_t(entry));
    if (!k) return status::BadArgument;
    *kelvin = *k;
    return status::Ok;
}

} // namespace kv::img::jc1
