/*
 * Converts between signed exposure codes, where 32 steps double the speed, and ISO speeds. Two
 * functions decode, by table index or by a power of two; the third encodes, trying exact rows
 * before a logarithm.
 */
#include "props/isoSpeed.h"

#include "support/fixedWidth.h"

#include <cmath>

namespace kv::parse {

namespace {

constexpr uint16_t kSpeeds[] = {6,    8,    10,   12,   16,   20,   25,   32,   40,  50,  64,
                                80,   100,  125,  160,  200,  250,  320,  400,  500, 640, 800,
                                1000, 1250, 1600, 2000, 2500, 3200, 4000, 5000, 6400};
constexpr int32_t kSpeedCount = sizeof kSpeeds / sizeof kSpeeds[0];

// Third steps within a whole step: remainders 8, 12, 16 count one, 20 and 24
// two, 28 three.
int32_t thirdSteps(int32_t remainder) {
    switch (remainder) {
    case 8:
    case 12:
    case 16: return 1;
    case 20:
    case 24: return 2;
    case 28: return 3;
    default: return 0;
    }
}

} // namespace

uint16_t kvParseIsoFromCodeTable(uint16_t code) {
    // Code 172 is 5 x 32 + 12, so the index is 15 - 3 + 1 = 13 and the speed 125. A negative code
    // has no positive remainder, so its index stays at -3 or below and gives 0.
    const int32_t v = kvParseSigned16(code);
    // Division and remainder truncate towards zero, as C++ defines them.
    const int32_t index = 3 * (v / 32) - 3 + thirdSteps(v % 32);
    return index >= 0 && index < kSpeedCount ? kSpeeds[index] : 0;
}

uint32_t kvParseIsoFromCode(uint16_t code) {
    const double steps = kvParseSigned16(code) / 32.0;
    // Code 268 gives about 1037.47, cut to 1037 and then rounded to 1000 below. The largest codes
    // overflow to infinity, which becomes 0xFFFFFFFF.
    const uint32_t iso = kvParseTruncU32(3.125 * std::exp2(steps));
    if (iso == 12800) return 12500;
    if (iso == 993 || iso == 1037) return 1000;
    return iso;
}

uint16_t kvParseIsoCodeFromSpeed(uint16_t speed) {
    static const struct {
        uint16_t speed;
        uint16_t code;
    } kTable[] = {{3, 0},      {6, 32},     {12, 64},    {25, 96},   {50, 128},
                  {100, 160},  {200, 192},  {400, 224},  {800, 256}, {1600, 288},
                  {3200, 320}, {6400, 352}, {12500, 384}};
    if (speed == 0) return 0;
    // Exact rows go first because kScale is slightly below 0.32: the formula would put 100 just
    // under 160 and truncate it to 159.
    for (const auto &row : kTable)
        if (row.speed == speed) return row.code;
    constexpr float kScale = 0.32f;
    const double code = 32.0 * std::log2(speed * static_cast<double>(kScale));
    // At most 32 x log2(65535 x 0.32), about 459.
    return code > 0.0 ? static_cast<uint16_t>(code) : 0;
}

} // namespace kv::parse
