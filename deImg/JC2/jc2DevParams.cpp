/*
 * Turns a develop record and the file's ISO code into what the stages read. devParamsCopyOf slices
 * the record byte for byte, with no checks. tableRowsOf then looks the ISO code up in both set
 * counts, checks each setting's range and shifts the levels to start at 0, storing the rows only
 * once everything has passed.
 */
#include "JC2/jc2DevParams.h"

#include <cstring>

namespace kv::img::jc2 {

namespace {

constexpr uint32_t kIsoCodeByte = 4;

// The ISO code / 4 of each set: its set of five and its set of four.
struct IsoSet {
    int32_t quarterCode;
    int16_t ofFive;
    int16_t ofFour;
};
constexpr IsoSet kIsoSets[] = {{40, 0, 0}, {48, 0, 0}, {56, 1, 0},
                               {64, 2, 1}, {72, 3, 2}, {80, 4, 3}};

bool within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

} // namespace

DevParamsCopy devParamsCopyOf(const EngineDevParamsJC2 &record) {
    DevParamsCopy copy;
    std::memcpy(&copy, reinterpret_cast<const uint8_t *>(&record) + kDevParamsCopyStart,
                sizeof copy);
    return copy;
}

Status IsoIndexFromShotInfo(const RawPropertyBlock &block, int16_t *index, int32_t setCount) {
    if (setCount != 4 && setCount != 5) return status::BadArgument;
    // The division folds four codes into one set: 160 to 163 all give 40, while 164 gives 41 and
    // matches no set.
    const int32_t q = recordI16(block, tag::ShotInfo, kIsoCodeByte) / 4;
    for (const IsoSet &s : kIsoSets) {
        if (s.quarterCode != q) continue;
        *index = setCount == 5 ? s.ofFive : s.ofFour;
        return status::Ok;
    }
    return status::BadArgument;
}

Status tableRowsOf(const RawPropertyBlock &block, const DevParamsCopy &copy, TableRows *rows) {
    int16_t iso5 = 0, iso4 = 0;
    if (const Status err = IsoIndexFromShotInfo(block, &iso5, 5); !err.ok()) return err;
    if (const Status err = IsoIndexFromShotInfo(block, &iso4, 4); !err.ok()) return err;
    // These ranges keep the unsigned casts below from wrapping; a level still at -10 fails here.
    if (!within(copy.levelA, -2, 2) || !within(copy.matrixLevel, -2, 2) ||
        !within(copy.levelB, -2, 3) || !within(copy.toneLevel, -2, 3) ||
        !within(copy.colourSpace, 0, 1))
        return status::BadArgument;
    TableRows r;
    r.iso5 = uint8_t(iso5);
    r.iso4 = uint8_t(iso4);
    r.levelA = uint8_t(copy.levelA + 2);
    // LEVEL_B 3 shares row 2 with level 0.
    r.levelB = uint8_t(copy.levelB == 3 ? 2 : copy.levelB + 2);
    // Colour spaces alternate within a matrix level: level -1 in space 1 gives 1 + 2 x 1 = 3.
    r.matrixColour = uint8_t(copy.colourSpace + 2 * (copy.matrixLevel + 2));
    r.matrixLevel = int8_t(copy.matrixLevel);
    r.toneLevel = int8_t(copy.toneLevel);
    r.colourSpace = uint8_t(copy.colourSpace);
    *rows = r;
    return status::Ok;
}

} // namespace kv::img::jc2
