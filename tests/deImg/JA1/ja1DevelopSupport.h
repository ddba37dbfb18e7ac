// What the JA1 develop tests share: a develop-parameter table whose every
// code is in its table and whose saturation records have a slope, written
// field by field into the develop information.
#ifndef KV_TESTS_JA1_DEVELOP_SUPPORT_H
#define KV_TESTS_JA1_DEVELOP_SUPPORT_H

#include "deImg.h"

#include <array>
#include <cstdint>

namespace ja1_tests {

inline void putTableField(TRWDevelopInfo &info, uint32_t offset, int32_t v) {
    info.developParamTable[offset] = uint8_t(v & 0xFF);
    info.developParamTable[offset + 1] = uint8_t((v >> 8) & 0xFF);
}

// Identity luminance codes (fields 40 and 42), detail and edge horizontal
// codes 64 in the three sharpness records, and a saturation slope of 512
// (field 2) in every saturation record.
inline void putUsableDevelopTable(TRWDevelopInfo &info) {
    putTableField(info, 40, 128);
    putTableField(info, 42, 255);
    for (uint32_t s : {56u, 148u, 240u}) {
        putTableField(info, s + 12, 64);
        putTableField(info, s + 4, 64);
    }
    for (uint32_t r : {1868u, 1878u, 1888u}) putTableField(info, r + 2, 512);
    for (uint32_t cls = 0; cls < 4; ++cls)
        for (uint32_t step : {0u, 10u, 20u}) putTableField(info, 1898 + 30 * cls + step + 2, 512);
}

// A shot record that the develop takes: 276, 1, the rest 0.
inline void putUsableShotRecord(TRWDevelopInfo &info) {
    for (uint16_t &w : info.shotRecord) w = 0;
    info.shotRecord[0] = 276;
    info.shotRecord[1] = 1;
}

} // namespace ja1_tests

#endif
