// The scrambler of style data: parts of every style form (LookSet files, the
// style block of a JF1 raw file, a camera's style image and the engine form
// of style items) are XOR-ed with two byte tables and a constant byte, from
// a starting point given by a 32-bit seed per part. Applying it twice with
// the same seed restores the data.
#ifndef KV_DEVELOP_STYLE_SCRAMBLE_H
#define KV_DEVELOP_STYLE_SCRAMBLE_H

#include <cstdint>

namespace kv::develop {

// The seed of each scrambled part.
enum class StyleSeed : uint32_t {
    LookSetFile,  // the payload of a LookSet file
    Lut,          // the RVW LUT of a user style, a camera image and the engine form
    PelkoTable1,  // Pelko table 1 of a user style, a camera image and the engine form
    PelkoTable2,  // Pelko table 2 of the same
    PresetTable1, // Pelko table 1 of a preset style in a style block
    PresetTable2, // Pelko table 2 of a preset style in a style block
};

uint32_t styleSeedValue(StyleSeed seed);

// Scrambles (or restores) length bytes in place.
void styleScramble(uint8_t *bytes, uint32_t length, uint32_t seed);
inline void styleScramble(uint8_t *bytes, uint32_t length, StyleSeed seed) {
    styleScramble(bytes, length, styleSeedValue(seed));
}

} // namespace kv::develop

#endif
