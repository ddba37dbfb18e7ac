// A JC1 develop written from synthetic records: a property block holding
// every record the pipeline reads and a resolved develop record, set up so
// that a grey flat field stays grey and flat through every stage:
// - record 0x10C2: the neutral colour matrix, no cross-mix, saturation
//   1.0, luminance mix 64 / 128 / 64, chroma gains 1.0, two rows (3000 K
//   and 7000 K) in every group;
// - record 0x10A8: 5000 K for every mode; record 0x102A: ISO code 160;
// - the develop-parameter table: valid codes in every level row and
//   aperture-correction row, detail tables whose entry 0 is 0, identity
//   luminance and colour tone curves, a unity chroma-gain curve, no black
//   offsets and no saturated-colour step;
// - the develop record: NEUTRAL 0, every level 0, median on, gains 1.0.
#ifndef KV_TESTS_OLDER_JC1_DEVELOP_SUPPORT_H
#define KV_TESTS_OLDER_JC1_DEVELOP_SUPPORT_H

#include "JC1/jc1Plane.h"
#include "JC1/jc1Properties.h"
#include "deImg.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace older_tests {

// JC1's property block holding only a sensor-information record.
inline kv::img::jc1::RawPropertyBlock blockWithSensor(const std::array<uint16_t, 17> &words) {
    kv::img::jc1::RawPropertyBlock block;
    const kv::MutableByteView sensor =
        kv::img::older::propertySlot(block, 0x1031).withOrder(kv::hostByteOrder);
    for (uint32_t i = 0; i < 17; ++i) sensor.putU16(2 * i, words[i]);
    return block;
}

struct Jc1Develop {
    kv::img::jc1::RawPropertyBlock block;
    EngineDevParamsJC1 params;
};

// Writes a signed 16-bit word of the develop-parameter table (little-endian
// as the file stores it).
inline void putParamWord(kv::img::jc1::RawPropertyBlock &block, uint32_t at, int32_t v) {
    (void)kv::img::older::propertySlot(block, 0x0036)
        .withOrder(kv::ByteOrder::Little)
        .putU16(at, uint16_t(v));
}

// Record 0x10C2 in host order: the scalars, then the matrix, cross-mix,
// saturation and luminance-mix rows.
inline void putEngineRecord(kv::img::jc1::RawPropertyBlock &block) {
    const kv::MutableByteView r =
        kv::img::older::propertySlot(block, 0x10C2).withOrder(kv::hostByteOrder);
    uint32_t at = 0;
    auto word = [&](int32_t v) {
        (void)r.putU16(at, uint16_t(v));
        at += 2;
    };
    auto key = [&](int32_t k) {
        word(int32_t(uint32_t(k) & 0xFFFF));
        word(int32_t(uint32_t(k) >> 16));
    };
    auto rowKey = [](int32_t row) { return row == 0 ? 3000 : row == 1 ? 7000 : -1; };
    word(0); // not read
    for (int32_t v : {0, 16, 0, 0, 128, 128, 128, 0, 0}) word(v);
    for (int32_t g = 0; g < 3; ++g) { // m0, m3, m4, m5, m6, m7, m8, m11 of the neutral matrix
        for (int32_t row = 0; row < 7; ++row) {
            key(rowKey(row));
            word(g - 1);
            for (int32_t v : {717, 113, 307, 205, 113, 399, -307, -911}) word(v);
            word(0);
        }
    }
    for (int32_t g = 0; g < 3; ++g) {
        for (int32_t row = 0; row < 7; ++row) {
            key(rowKey(row));
            word(g - 1);
            for (int32_t k = 0; k < 5; ++k) word(0);
        }
    }
    for (int32_t g = 0; g < 3; ++g) { // flat at 128: start, knee gain, knee 1, slopes, knee 2
        for (int32_t row = 0; row < 7; ++row) {
            key(rowKey(row));
            word(g - 1);
            for (int32_t v : {128, 128, 0, 0, 0, 255, 0}) word(v);
        }
    }
    for (int32_t row = 0; row < 7; ++row) {
        key(rowKey(row));
        for (int32_t v : {64, 128, 64, 0}) word(v);
    }
}

inline void putDevelopTable(kv::img::jc1::RawPropertyBlock &block) {
    // Level rows of LEVEL_B -1, 0, 1, 3: weight shift 4, weight start 16,
    // threshold 10, YMIX shares 4 and 4, interpolation code 24, vertical
    // kernel 8.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t row = 20 + 16 * k;
        const int32_t words[][2] = {{2, 4}, {4, 16}, {6, 10}, {8, 4}, {10, 4}, {12, 24}, {14, 8}};
        for (const auto &w : words) putParamWord(block, row + uint32_t(w[0]), w[1]);
    }
    // Aperture-correction rows: the checks, band-pass codes, weight 4,
    // detail tables coring below 16 and 0 at entry 0, gain curve rise 4,
    // fall 1 to index 1024, negative details by 192 / 1024, plateau 8.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t row = 84 + 124 * k;
        const int32_t words[][2] = {{4, 32},  {6, 5},   {8, 6},   {12, 0},  {14, 0}, {16, 4},
                                    {102, 1}, {104, 1}, {106, 0}, {110, 1}, {112, 1}};
        for (const auto &w : words) putParamWord(block, row + uint32_t(w[0]), w[1]);
        for (uint32_t spec : {20u, 36u, 52u, 68u, 84u}) {
            const int32_t s[8] = {4, 256, 3, 5, 5, 0, -4, 251};
            for (uint32_t i = 0; i < 8; ++i) putParamWord(block, row + spec + 2 * i, s[i]);
        }
        for (uint32_t set = 0; set < 5; ++set) putParamWord(block, row + 114 + 2 * set, 8);
    }
    for (uint32_t g = 0; g < 3; ++g) {
        for (uint32_t set = 0; set < 5; ++set) {
            // Luminance curve x: the first segment to 8188, the last from 0.
            const uint32_t luma = 580 + 320 * g + 64 * set;
            putParamWord(block, luma, 2047);
            putParamWord(block, luma + 4, 64);
            putParamWord(block, luma + 56, 64);
            // Colour tone curve x from -512 on: s0 -128, s1 -16, s2 64, s7
            // 2047, s9 64, s40 64.
            const uint32_t tone = 1540 + 450 * g + 90 * set;
            const int32_t words[][2] = {{0, -128}, {1, -16}, {2, 64}, {7, 2047}, {9, 64}, {40, 64}};
            for (const auto &w : words) putParamWord(block, tone + 2 * uint32_t(w[0]), w[1]);
        }
    }
    // Chroma-suppress rows: every code 0, knee gain 128, tail start 1023.
    for (uint32_t set = 0; set < 5; ++set) {
        putParamWord(block, 2890 + 18 * set + 10, 128);
        putParamWord(block, 2890 + 18 * set + 14, 1023);
    }
}

inline Jc1Develop jc1Develop() {
    Jc1Develop d;
    const kv::MutableByteView temperatures =
        kv::img::older::propertySlot(d.block, 0x10A8).withOrder(kv::hostByteOrder);
    for (uint32_t i = 0; i < 8; ++i) (void)temperatures.putU16(2 * i, 5000);
    (void)kv::img::older::propertySlot(d.block, 0x102A).withOrder(kv::hostByteOrder).putU16(4, 160);
    putEngineRecord(d.block);
    putDevelopTable(d.block);
    std::memset(&d.params, 0, sizeof d.params);
    d.params.valid = 1;
    d.params.wb.valid = 1;
    for (uint32_t i = 0; i < 4; ++i) d.params.wb.gains[i] = 1024;
    return d;
}

} // namespace older_tests

#endif
