/*
 * Derives property values from model ids, Exif values, heap records and the maker's u16 arrays.
 * The functions keep no state and can be called in any order. Several properties have one function
 * for heap files and one for Exif files, because the sources and their precedence differ. A value
 * that cannot be derived comes back as an empty optional, or as 0 from the ISO functions.
 */
#include "props/propertyValues.h"

#include "props/isoSpeed.h"
#include "props/modelGroups.h"
#include "support/fixedWidth.h"

#include <cmath>

namespace kv::parse {

uint16_t kvParseSpecialModelFlag(bool hasModelId, uint32_t modelId) {
    if (!hasModelId) return 0;
    return modelId == 0x01C30000u || modelId == 0x01A52000u || (modelId & 0x80000000u) != 0 ? 1 : 0;
}

kvParseOrientation kvParseOrientationFromExif(uint16_t value) {
    // Degrees and mirror flag, indexed by the Exif value less 1: 6 gives {90, 0}. Values outside 1
    // to 8 count as upright.
    static constexpr kvParseOrientation kByValue[8] = {{0, 0},   {0, 1},  {180, 0}, {180, 1},
                                                       {270, 1}, {90, 0}, {90, 1},  {270, 0}};
    return value >= 1 && value <= 8 ? kByValue[value - 1] : kvParseOrientation{0, 0};
}

std::optional<kvParseU16Pair> kvParseHeapIdTwoPair(const ValueView &record1010,
                                                   const MakerArray &mn4, const MakerArray &mn1) {
    // The record wins outright; the arrays are consulted only without it.
    if (record1010.present()) {
        kvParseU16Pair pair;
        copyValuePrefix(record1010, &pair, sizeof pair);
        return pair;
    }
    if (!mn4.present()) return std::nullopt;
    const uint16_t drive = mn4.at(9);
    // Element 9 is stored one higher than reported: 3 gives {1, 2}, and 0 gives {0, 0}. Element 5
    // of mn1, when there, then replaces only the first half.
    kvParseU16Pair pair =
        drive != 0 ? kvParseU16Pair{1, static_cast<uint16_t>(drive - 1)} : kvParseU16Pair{0, 0};
    if (mn1.has(5)) pair.first = mn1.at(5);
    return pair;
}

std::optional<kvParseU16Pair> kvParseExifIdTwoPair(const MakerArray &mn1, const MakerArray &mn4) {
    if (!mn1.present()) return std::nullopt;
    kvParseU16Pair pair{mn1.at(5), mn1.at(6)};
    if (mn4.has(9)) {
        const uint16_t drive = mn4.at(9);
        // Zero stays 0, since subtracting 1 would wrap to 65535.
        pair.second = drive != 0 ? static_cast<uint16_t>(drive - 1) : 0;
    }
    return pair;
}

std::optional<kvParseFocal> kvParsePrepareFocal(const ValueView &focal, const MakerArray &mn1,
                                                bool heapFile, bool scaleBy32) {
    if (!focal.present()) return std::nullopt;
    kvParseFocal f;
    copyValuePrefix(focal, f.values, sizeof f.values);
    if (scaleBy32) f.values[1] = kvParseLow16(uint32_t{f.values[1]} * 32);
    const uint16_t divisor = mn1.at(25);
    if (mn1.has(25) && divisor != 0) {
        // Dividing as double keeps the fraction, and the added half rounds to nearest: 100 with
        // divisor 3 gives 1067.17, so 1067. A missing or zero divisor leaves the value as it is.
        const double v = std::trunc(static_cast<double>(f.values[1]) / divisor * 32 + 0.5);
        // In a heap file a result beyond 16 bits drops the whole record: 3000 with divisor 1 would
        // be 96000.
        if (heapFile && v > 0xFFFF) return std::nullopt;
        f.values[1] = kvParseLow16(kvParseTruncU32(v));
    }
    return f;
}

uint16_t kvParseHeapIsoValue(const MakerArray &mn4, const MakerArray &mn1) {
    const uint16_t code = mn4.at(2);
    if (!mn4.has(2) || code == 0) return 0;
    if (mn1.present()) {
        const uint16_t setting = mn1.at(16);
        // Any setting other than 0 and 0x7FFF suppresses the code; without mn1 the code is used.
        if (setting != 0 && setting != 0x7FFF) return 0;
    }
    return kvParseIsoFromCodeTable(code);
}

uint32_t kvParseExifIsoValue(const ValueView &isoSpeedTag, const char *modelName,
                             const MakerArray &mn4) {
    // A present tag is final even when it holds 0; the array code serves only models of group 13.
    if (isoSpeedTag.present()) return u16Element(isoSpeedTag, 0);
    if (kvParseIsModelInGroup(modelName, 13) == 0 || !mn4.has(2) || mn4.at(2) == 0) return 0;
    return kvParseIsoFromCode(mn4.at(2));
}

std::optional<uint32_t> kvParseRotationFromMn4(const MakerArray &mn4, uint16_t specialModel) {
    uint32_t s;
    // A special model whose array lacks element 1 still falls through to element 12, where the
    // high byte counts: 0x0100 gives 1, so 90 degrees.
    if (specialModel != 0 && mn4.has(1)) {
        s = mn4.at(1);
    } else if (mn4.has(12)) {
        s = mn4.at(12) >> 8;
    } else {
        return std::nullopt;
    }
    if (s > 3) return std::nullopt;
    return s * 90;
}

std::optional<uint16_t> kvParseHeapId9(const ValueView &record1026, const MakerArray &mn1,
                                       uint8_t fileType) {
    if (fileType == 3 || fileType == 9) return std::nullopt;
    uint16_t v;
    if (record1026.present()) {
        v = u16Element(record1026, 2);
    } else if (mn1.has(3)) {
        v = mn1.at(3);
    } else {
        return std::nullopt;
    }
    // 0xFFFF means no value, whichever source it came from.
    if (v == 0xFFFF) return std::nullopt;
    return v;
}

std::optional<uint16_t> kvParseHeapId15(const MakerArray &mn1, const ValueView &record1026) {
    // The array comes before the record here, the reverse of kvParseHeapId9.
    if (mn1.has(4)) return mn1.at(4);
    if (record1026.present()) return u16Element(record1026, 0);
    return std::nullopt;
}

} // namespace kv::parse
