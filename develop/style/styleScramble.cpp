// The one place that fixes the scrambler's tables, constant and seeds.
//
// Both tables are the successive states of the 32-bit linear congruential
// generator x := x * 1103515245 + 12345 (mod 2^32), taking bits 16 to 23 of
// each new state: the first table (512 entries) from x = 0x4B565331, the
// second (513 entries) from x = 0x4B565332. The constant byte is 0x5C. The
// seeds spell their part in ASCII, read big-endian. Style data scrambled with
// other values cannot be read by this library; everything it writes itself
// reads back exactly.
#include "style/styleScramble.h"

#include <array>

namespace kv::develop {

namespace {

template <std::size_t N> constexpr std::array<uint8_t, N> generatorTable(uint32_t start) {
    std::array<uint8_t, N> table{};
    uint32_t x = start;
    for (std::size_t i = 0; i < N; ++i) {
        x = x * 1103515245u + 12345u;
        table[i] = static_cast<uint8_t>(x >> 16);
    }
    return table;
}

constexpr auto kFirstTable = generatorTable<512>(0x4B565331u);
constexpr auto kSecondTable = generatorTable<513>(0x4B565332u);
constexpr uint8_t kConstant = 0x5C;

} // namespace

uint32_t styleSeedValue(StyleSeed seed) {
    switch (seed) {
    case StyleSeed::LookSetFile: return 0x4C535046u;  // "LSPF"
    case StyleSeed::Lut: return 0x524C5554u;          // "RLUT"
    case StyleSeed::PelkoTable1: return 0x504B5431u;  // "PKT1"
    case StyleSeed::PelkoTable2: return 0x504B5432u;  // "PKT2"
    case StyleSeed::PresetTable1: return 0x50525431u; // "PRT1"
    case StyleSeed::PresetTable2: return 0x50525432u; // "PRT2"
    }
    return 0;
}

void styleScramble(uint8_t *bytes, uint32_t length, uint32_t seed) {
    uint32_t first = seed % kFirstTable.size();
    uint32_t second = seed % kSecondTable.size();
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] =
            static_cast<uint8_t>(bytes[i] ^ kFirstTable[first] ^ kSecondTable[second] ^ kConstant);
        if (++first == kFirstTable.size()) first = 0;
        if (++second == kSecondTable.size()) second = 0;
    }
}

} // namespace kv::develop
