// The JD2 unpacking of the packed colour data: a record of zeros behind its
// size word (only the constants and the +512 field), a record of all ones
// (every field at the all-ones value of its width), and single bits set at
// field boundaries, each naming every value it changes. Expected values are
// worked out by hand from the record's layout.
#include "JD2/jd2CamParams.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace kv::img;

namespace {

std::vector<int16_t> unpack(std::vector<uint8_t> packed) {
    packed.resize(jd2::kPackedColorDataSize);
    std::vector<int16_t> u(jd2::kUnpackedParams, int16_t(0x5555));
    EXPECT_TRUE(jd2::unpackCamParams(kv::MutableByteView(packed.data(), uint32_t(packed.size())),
                                     u.data(), u.size())
                    .ok());
    return u;
}

// A record of zeros but its size word (4960), so that no default replaces it.
std::vector<uint8_t> sizedZeros() {
    std::vector<uint8_t> b(jd2::kPackedColorDataSize, 0);
    b[0] = 0x60;
    b[1] = 0x13;
    return b;
}

// The values a record of zeros behind its size word unpacks to: everything
// is written (the array held other values before), and only the size, the
// constants and the +512 field are not 0.
std::vector<int16_t> sizedZeroValues() {
    std::vector<int16_t> v(jd2::kUnpackedParams, 0);
    v[0] = 4960;
    v[1935] = v[1936] = v[2023] = v[2024] = 2;
    v[3705] = 512;
    return v;
}

// Indices no field names keep what the array held: the gaps between the
// gain tables' parameters of both sets, six values after the difference
// curves, everything from 3741 to 4787 and the tone values (which the white
// balance writes), and one value of the last fixed group.
bool unnamed(uint32_t i) {
    return i == 1919 || i == 1920 || i == 1932 || i == 1933 || i == 2007 || i == 2008 ||
           i == 2020 || i == 2021 || (i >= 3719 && i <= 3724) || (i >= 3741 && i <= 4787) ||
           (i >= 4791 && i <= 4794) || i == 5978;
}

TEST(Jd2Unpack, ZerosBehindTheSizeWordGiveOnlyTheConstants) {
    const std::vector<int16_t> v = unpack(sizedZeros());
    const std::vector<int16_t> expected = sizedZeroValues();
    for (uint32_t i = 0; i < jd2::kUnpackedParams; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i], unnamed(i) ? int16_t(0x5555) : expected[i]);
    }
}

TEST(Jd2Unpack, AllOnesGiveEachFieldItsFullWidth) {
    const std::vector<int16_t> v = unpack(std::vector<uint8_t>(jd2::kPackedColorDataSize, 0xFF));
    const std::map<int, int16_t> expected = {
        {0, -1},      {1, -1}, // whole words, as i16
        {2, 15},      {3, 7},       {9, 31},     {18, 1},      {31, 1023},   {34, 63},
        {35, 0},      {1826, 0},               // set to 0 by the unpacker
        {1827, 1},    {1829, -1},   {1848, 7}, // rows of 7: the third row's last value
        {1852, -1},   {1940, -1},              // signed 4 bits, both sets
        {1856, 2047}, {1907, 1},    {1931, 31},  {1934, 0},    {1935, 2},    {1995, 1},
        {2019, 31},   {2022, 0},    {2024, 2},              // the second set
        {2025, 1},    {2026, 255},  {2060, 255},            // the gain pairs
        {2061, 127},  {2099, 7},    {2100, 0},   {2143, 0}, // rows of 13, then zeros
        {2144, 2047}, {2145, -1},   {2148, 3},   {2170, 2047}, {2182, 1},    {2183, 0},
        {3342, 1},    {3343, 0}, // the last row of 40
        {3344, -1},   {3346, 2047}, {3351, -1},  {3382, 2047}, {3697, 1},    {3698, 0},
        {3699, 3},    {3700, 15},   {3703, 127}, {3705, 1023}, // 511 + 512
        {3707, 1023}, {3718, 127},  {3725, 255}, {3728, 255},  {3733, 1023}, {3740, 31},
        {4788, 255},  {4795, 1023}, {4800, 3},   {4802, 3},    {4803, 255},  {4813, 3},
        {4814, 0},    {4826, 0},    {4827, 3},   {4842, 4095}, {4845, 1},    {4848, 255},
        {4849, 0},    {5079, 0},    {5080, -1},  {5916, -1}, // the colour tables, word by word
        {5917, 7},    {5939, 1},    {5944, 7},   {5962, 63},   {5975, 255},  {5981, 511},
        {5998, 31},   {6001, 127},  {6002, 31},
    };
    for (const auto &[index, value] : expected) {
        SCOPED_TRACE(index);
        EXPECT_EQ(v[index], value);
    }
}

TEST(Jd2Unpack, SingleBitsReachTheirFieldsOnly) {
    struct Case {
        const char *name;
        uint32_t byte;
        uint8_t bit;
        std::map<int, int16_t> changed; // every value that differs from the zero record's
    } cases[] = {
        {"top bit of the second word", 3, 7, {{1, -32768}}},
        {"top bit of a field across two bytes", 189, 1, {{9, 16}}},
        {"bit past that field", 189, 2, {}},
        {"third copy of a group of three", 187, 7, {{18, 1}}},
        {"row of 7 of ISO class 2", 2477, 0, {{1844, 1}}},
        {"sign bit of the R-APC blend, first set", 2479, 3, {{1852, -8}}},
        {"sign bit of the R-APC blend, second set", 2569, 3, {{1940, -8}}},
        {"last curve's last bit, second set", 2629, 6, {{1995, 1}}},
        {"negative-sum gain table, second set", 2653, 4, {{2019, 16}}},
        {"last gain pair's gain", 2692, 7, {{2060, 128}}},
        {"last gain pair's flag", 2693, 0, {{2059, 1}}},
        {"row of 13 of ISO class 2", 2453, 6, {{2099, 4}}},
        {"first row of 40, first value", 920, 0, {{2144, 1}}},
        {"first row of 40, sign of the fifth segment's offset", 951, 0, {{2165, -256}}},
        {"last row of 40, breakpoint flag", 2368, 0, {{3342, 1}}},
        {"first row of 59, sign of the lowest input", 535, 3, {{3344, -2048}}},
        {"last row of 59, last value", 913, 7, {{3697, 1}}},
        {"+512 field", 228, 0, {{3705, 513}}},
        {"chroma gain of a group with a byte step of one", 47, 0, {{3727, 1}}},
        {"second difference curve's base", 488, 6, {{3718, 64}}},
        {"first word of the colour tables", 2710, 0, {{5080, 1}}},
        {"top bit of the last scalar", 4383, 7, {{5916, -32768}}},
        {"interpolation bit of a group with an index step of 8", 21, 7, {{5939, 1}}},
        {"last value", 515, 4, {{6002, 16}}},
        {"a shot-class threshold, read directly", 2694, 0, {}},
        {"the zero tail", 4400, 0, {}},
    };
    const std::vector<int16_t> zero = sizedZeroValues();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = sizedZeros();
        packed[c.byte] = uint8_t(1u << c.bit);
        const std::vector<int16_t> v = unpack(packed);
        std::map<int, int16_t> changed;
        for (uint32_t i = 0; i < jd2::kUnpackedParams; ++i)
            if (!unnamed(i) && v[i] != zero[i]) changed[int(i)] = v[i];
        EXPECT_EQ(changed, c.changed);
    }
}

// Fields of every group of the layout, copies of repeated groups and rows
// included (their places worked out by hand), read by a reader of the
// test's own from a record of pseudo-random bytes: each value must come
// from exactly its bits.
TEST(Jd2Unpack, SpotFieldsOfARandomRecordComeFromTheirBits) {
    struct Field {
        int index;
        uint32_t byte;
        uint8_t low, high;
        char kind = 'u'; // 'u' unsigned, 's' signed, 'p' unsigned + 512
    };
    const Field fields[] = {
        {0, 0, 0, 15},
        {1, 2, 0, 15},
        {2, 11, 4, 7},
        {4, 10, 0, 2},
        {9, 188, 5, 9},
        {16, 187, 0, 3},
        {17, 186, 0, 4},
        {20, 190, 4, 5},
        {27, 192, 4, 5},
        {28, 204, 0, 3},
        {31, 200, 0, 9},
        {34, 198, 0, 5},
        {1827, 238, 0, 0},
        {1828, 2457, 0, 4},
        {1829, 2458, 0, 15},
        {1836, 2466, 0, 15},
        {1838, 2468, 0, 2},
        {1846, 2470, 0, 0},
        {1847, 2477, 4, 7},
        {1849, 2478, 6, 7},
        {1850, 2478, 0, 1},
        {1851, 2478, 4, 5},
        {1852, 2479, 0, 3, 's'},
        {1864, 2492, 0, 5},
        {1876, 2514, 0, 3},
        {1902, 2532, 0, 8},
        {1913, 2540, 5, 6},
        {1914, 2540, 0, 2},
        {1915, 2544, 0, 9},
        {1929, 2560, 0, 9},
        {1937, 2568, 6, 7},
        {1940, 2569, 0, 3, 's'},
        {1944, 2576, 0, 10},
        {2000, 2630, 3, 4},
        {2017, 2650, 0, 9},
        {2025, 2659, 0, 0},
        {2026, 2658, 0, 7},
        {2045, 2679, 0, 0},
        {2046, 2678, 0, 7},
        {2061, 2418, 0, 6},
        {2064, 2422, 4, 7},
        {2069, 2424, 0, 5},
        {2071, 2428, 0, 7},
        {2074, 2430, 0, 6},
        {2086, 2441, 4, 6},
        {2092, 2447, 0, 3},
        // Rows of 40: rows 0, 7 and 29.
        {2144, 920, 0, 10},
        {2145, 926, 0, 8, 's'},
        {2146, 922, 0, 11, 's'},
        {2147, 924, 0, 10, 's'},
        {2148, 923, 4, 5},
        {2149, 923, 7, 7},
        {2150, 932, 0, 8, 's'},
        {2170, 952, 0, 10},
        {2171, 958, 0, 8, 's'},
        {2176, 960, 0, 10},
        {2181, 963, 7, 7},
        {2182, 918, 0, 0},
        {2424, 1270, 0, 10},
        {2443, 1291, 4, 5},
        {2452, 1304, 0, 11, 's'},
        {2462, 1268, 0, 0},
        {3305, 2376, 0, 8, 's'},
        {3333, 2406, 0, 10, 's'},
        {3341, 2413, 7, 7},
        // Rows of 59: rows 0, 3 and 5.
        {3344, 534, 0, 11, 's'},
        {3345, 540, 0, 9, 's'},
        {3346, 536, 0, 10},
        {3347, 538, 0, 8, 's'},
        {3348, 539, 4, 4},
        {3349, 537, 4, 5},
        {3350, 537, 7, 7},
        {3351, 542, 0, 10, 's'},
        {3352, 548, 0, 9, 's'},
        {3358, 554, 0, 9, 's'},
        {3365, 556, 0, 10},
        {3376, 572, 0, 9, 's'},
        {3381, 569, 7, 7},
        {3382, 574, 0, 10},
        {3383, 580, 0, 9, 's'},
        {3389, 582, 0, 10},
        {3397, 596, 0, 9, 's'},
        {3402, 593, 7, 7},
        {3521, 726, 0, 11, 's'},
        {3559, 766, 0, 10},
        {3639, 854, 0, 11, 's'},
        {3690, 905, 7, 7},
        // Chroma suppression and chroma gains.
        {3699, 224, 2, 3},
        {3700, 226, 0, 3},
        {3701, 226, 4, 7},
        {3702, 224, 4, 7},
        {3703, 227, 0, 6},
        {3704, 225, 1, 1},
        {3705, 228, 0, 8, 'p'},
        {3706, 229, 4, 7},
        {3707, 474, 0, 9},
        {3709, 481, 0, 3},
        {3713, 482, 0, 9},
        {3717, 487, 0, 4},
        {3725, 46, 0, 7},
        {3726, 48, 0, 7},
        {3727, 47, 0, 7},
        {3728, 49, 0, 7},
        {3729, 209, 0, 0},
        {3730, 206, 0, 1},
        {3731, 206, 4, 5},
        {3732, 208, 0, 0},
        {3735, 214, 0, 9},
        {3736, 223, 0, 0},
        {3737, 222, 0, 1},
        {3740, 220, 0, 4},
        // Around the white balance's values.
        {4788, 50, 0, 7},
        {4790, 54, 0, 7},
        {4797, 234, 0, 9},
        {4800, 235, 4, 5},
        {4801, 236, 0, 0},
        {4802, 249, 0, 1},
        {4803, 248, 0, 7},
        {4808, 255, 0, 1},
        {4813, 259, 0, 1},
        {4827, 29, 4, 5},
        {4828, 28, 0, 11},
        {4841, 43, 4, 5},
        {4843, 44, 2, 2},
        {4844, 44, 1, 1},
        {4845, 44, 0, 0},
        {4846, 240, 0, 7},
        {4848, 244, 0, 7},
        // The colour tables, word by word.
        {5080, 2710, 0, 15},
        {5500, 3550, 0, 15},
        {5916, 4382, 0, 15},
        // The last fixed values.
        {5917, 22, 0, 2},
        {5918, 22, 3, 3},
        {5920, 23, 4, 4},
        {5924, 20, 0, 0},
        {5935, 21, 3, 3},
        {5940, 23, 0, 0},
        {5944, 26, 2, 4},
        {5946, 26, 0, 1},
        {5947, 27, 0, 1},
        {5952, 25, 1, 1},
        {5958, 24, 1, 1},
        {5960, 24, 2, 2},
        {5961, 490, 0, 0},
        {5962, 492, 0, 5},
        {5963, 491, 0, 0},
        {5967, 504, 3, 3},
        {5968, 505, 0, 0},
        {5969, 5, 0, 2},
        {5970, 4, 4, 4},
        {5971, 4, 0, 2},
        {5972, 468, 0, 0},
        {5975, 520, 0, 7},
        {5976, 517, 0, 1},
        {5979, 522, 0, 1},
        {5983, 528, 0, 8},
        {5986, 529, 4, 7},
        {5987, 523, 4, 4},
        {5990, 531, 0, 2},
        {5992, 533, 0, 5},
        {5993, 471, 7, 7},
        {5994, 471, 0, 3},
        {5995, 470, 0, 4},
        {5996, 473, 0, 3},
        {5997, 472, 0, 4},
        {5998, 510, 5, 9},
        {6001, 514, 0, 6},
        {6002, 515, 0, 4},
    };
    std::vector<uint8_t> packed(jd2::kPackedColorDataSize);
    uint32_t seed = 61;
    for (uint8_t &b : packed) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    packed[1] |= 0x80; // a first word that is not 0
    const std::vector<int16_t> v = unpack(packed);
    for (const Field &f : fields) {
        SCOPED_TRACE(f.index);
        const uint32_t word = packed[f.byte] | uint32_t(packed[f.byte + 1]) << 8;
        const uint32_t width = f.high - f.low + 1u;
        const uint32_t bits = (word >> f.low) & ((1u << width) - 1u);
        int32_t expected = int32_t(bits);
        if (f.kind == 's' && (bits >> (width - 1)) != 0) expected -= int32_t(1u << width);
        if (f.kind == 'p') expected += 512;
        if (width == 16 && expected > 32767) expected -= 65536;
        EXPECT_EQ(v[f.index], expected);
    }
}

TEST(Jd2Unpack, RefusesRecordsAndArraysSmallerThanJd2s) {
    std::vector<uint8_t> packed = sizedZeros();
    std::vector<int16_t> u(jd2::kUnpackedParams);
    const kv::MutableByteView whole(packed.data(), uint32_t(packed.size()));
    EXPECT_EQ(jd2::unpackCamParams(whole.sub(0, 4959), u.data(), u.size()).number(), 2);
    EXPECT_EQ(jd2::unpackCamParams(whole, u.data(), u.size() - 1).number(), 2);
    EXPECT_EQ(jd2::unpackCamParams(whole, nullptr, u.size()).number(), 2);
}

} // namespace
