// The JE2 engine's layout of the packed colour data, unpacked into the
// camera parameters: an all-zero record (only the constants and the +512 fields),
// an all-ones record (every field at the all-ones value of its width), and
// single bits set at field boundaries, each naming every value it changes.
#include "JE2/je2Layout.h"

#include "JE2/je2Records.h"
#include "core/camParamHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace kv::img::core;

namespace {

struct Unpacked {
    RawInfoBlock info;
    std::unique_ptr<CCamParamHolder> holder =
        CCamParamHolder::Create(&info, kv::img::je2::kRecordSizes, kv::img::je2::kCamParamLayout);

    std::vector<int16_t> of(const std::vector<uint8_t> &packed) {
        std::memcpy(info.packedColorData, packed.data(), kPackedColorDataSize);
        std::fill_n(holder->unpacked(), kUnpackedParams, int16_t(0));
        holder->UnpackCamParams();
        return {holder->unpacked(), holder->unpacked() + kUnpackedParams};
    }
};

std::vector<uint8_t> zeroRecord() { return std::vector<uint8_t>(kPackedColorDataSize, 0); }

// The values an all-zero record unpacks to.
std::vector<int16_t> zeroRecordValues() {
    std::vector<int16_t> v(kUnpackedParams, 0);
    v[130] = v[131] = 2;
    const int16_t preApc[] = {5, 7, 10, 9, 9, 30, 8, 31};
    for (int i = 0; i < 8; ++i) v[157 + i] = preApc[i];
    v[465] = 32;
    v[466] = v[468] = v[469] = v[470] = v[477] = 1;
    v[471] = v[472] = -256;
    v[300] = 512;
    for (int c = 0; c < 5; ++c) v[4269 + 31 * c] = 512;
    return v;
}

TEST(CamParamUnpack, ZeroRecordHoldsOnlyTheConstants) {
    Unpacked u;
    ASSERT_TRUE(u.holder);
    EXPECT_EQ(u.of(zeroRecord()), zeroRecordValues());
}

TEST(CamParamUnpack, AllOnesRecordGivesEachFieldsFullWidth) {
    Unpacked u;
    const std::vector<int16_t> v = u.of(std::vector<uint8_t>(kPackedColorDataSize, 0xFF));
    const std::map<int, int16_t> expected = {
        {0, -1},                                                        // a whole u16, as an i16
        {1, 0},                                                         // named by no field
        {2, 7},       {3, 1},       {12, 31},   {40, -1},     {46, -1}, // signed 4 bits
        {51, 2047},   {62, 2047},   {95, 2047}, {106, 31},              // the five-fold group at 51
        {129, 0},     {130, 2},     {157, 5},   {165, 0},     {195, -1},   // signed 9 bits
        {196, -1},    {198, 3},     {234, -1},  {236, 2047},  {300, 1023}, // 511 + 512
        {347, 255},   {349, 255},   {370, 0},   {382, 0},     {405, 0},     {412, 0},
        {413, 7},     {420, 1},     {428, 1},   {471, -256},  {492, 7},     {500, 1},
        {711, 1},     {739, 255},   {2567, 0},  {2568, 255},  {2571, 255},  {2601, 255},
        {2602, -1},   {2604, 2047}, {2660, 1},  {3192, 2047}, {3193, -1},   {3230, 1},
        {3231, 0},    {4191, 0},    {4190, 1},  {4199, 15},   {4256, 15},   {4262, 0},
        {4269, 1023}, {4393, 1023}, {4394, 15}, {4395, 0},    {4417, 255},  {4440, 63},
        {4477, 63},   {4484, 2047}, {4485, 0},  {4586, 0},    {4583, 2047}, {4587, 1},
        {4588, 255},  {4612, 255},  {4613, 1},  {4637, 1},
    };
    for (const auto &[index, value] : expected) {
        SCOPED_TRACE(index);
        EXPECT_EQ(v[index], value);
    }
}

TEST(CamParamUnpack, SingleBitsReachTheirFieldsOnly) {
    struct Case {
        const char *name;
        uint32_t byte;
        uint8_t bit;
        std::map<int, int16_t> changed; // every value that differs from the zero record's
    } cases[] = {
        {"lowest bit of a field inside a byte", 186, 5, {{12, 1}}},
        {"highest bit of a field across two bytes", 187, 1, {{12, 16}}},
        {"bit past that field", 187, 2, {}},
        {"sign bit of a 4-bit field", 279, 3, {{46, -8}}},
        {"top bit of a whole word read unsigned", 275, 7, {{40, -32768}}},
        {"+512 field", 227, 0, {{300, 768}}},
        {"group with a negative byte step", 62, 0, {{349, 1}}},
        {"repeated byte of two groups", 369, 0, {{114, 1}, {127, 1}}},
        {"seed bit copied into every category row",
         18,
         0,
         {{420, 1}, {499, 1}, {543, 1}, {587, 1}, {631, 1}, {675, 1}}},
        {"seed bit the category rows replace", 20, 3, {{414, 1}}},
        {"category row 4's own bit", 553, 5, {{523 + 176, 1}}},
        {"sign bit of the first row's fifth group", 1527, 0, {{3213, -256}}},
        {"last first-level row's single bit", 2694, 0, {{4190, 1}}},
        {"+512 field of the last category row", 2782, 0, {{4393, 513}}},
        {"second set's last row", 2971, 2, {{4583, 1024}}},
        {"last single-bit value", 3048, 0, {{4637, 1}}},
        {"byte that no field reads", 4000, 3, {}},
    };
    Unpacked u;
    const std::vector<int16_t> zero = zeroRecordValues();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = zeroRecord();
        packed[c.byte] = uint8_t(1u << c.bit);
        const std::vector<int16_t> v = u.of(packed);
        std::map<int, int16_t> changed;
        for (uint32_t i = 0; i < kUnpackedParams; ++i)
            if (v[i] != zero[i]) changed[int(i)] = v[i];
        std::map<int, int16_t> expected;
        for (const auto &[index, value] : c.changed)
            if (value != zero[index]) expected[index] = value;
        EXPECT_EQ(changed, expected);
    }
}

// The walker on its own: repeats in two levels, negative steps, bounds kept
// at run time for a table the compiler did not check.
TEST(PackedFieldWalker, RepeatsAndBounds) {
    using namespace field;
    static constexpr PackedFieldSpec table[] = {
        U(0, 0, 4, 7).times(2, 1, 1).rows(2, 4, 2), // 0, 1, 4, 5
        S(2, 5, 0, 2).times(2, 1, -1),              // 2 from byte 5, 3 from byte 4
        K(8, -7),
        Copy(9, 8, 1).times(2, 1, 0), // 9 and 10 copy 8
        U(11, 7, 0, 7),               // a word past the end reads 0
        U(99, 0, 0, 7),               // outside the array: skipped
    };
    static_assert(fieldValues(table) == 11, "ten fields and two copied values");
    static_assert(!fieldsFit(table, 12, 8), "the last field lies outside 12 values");
    const uint8_t packed[8] = {0x10, 0x20, 0x30, 0x40, 0x05, 0x06, 0x00, 0xAB};
    int16_t out[12] = {};
    unpackFields(kv::ByteView(packed, sizeof packed), table, out, 12);
    const int16_t expected[12] = {1, 2, -2, -3, 3, 4, 0, 0, -7, -7, -7, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

} // namespace
