// What the older engines' entry-point tests share: the region record, the
// size word that leads every raw object, and the checks every older develop
// entry makes of a request, in the order it makes them.
#ifndef KV_TESTS_OLDER_ENTRY_SUPPORT_H
#define KV_TESTS_OLDER_ENTRY_SUPPORT_H

#include "deImg.h"

#include <cstdint>

namespace older_tests {

inline EngineRegionOld region(int32_t left, int32_t right, int32_t top, int32_t bottom,
                              int16_t scale) {
    EngineRegionOld r{};
    r.left = left;
    r.right = right;
    r.top = top;
    r.bottom = bottom;
    r.scale = scale;
    return r;
}

// The raw object's first word, its record's size (24), to spoil it.
inline uint32_t &recordSizeWord(DEImgRawObject *object) {
    return *reinterpret_cast<uint32_t *>(object);
}

// One request to an older develop entry and its answer, before anything is
// opened: a null object first, then the output kind, the size mode, 16-bit
// output at a scaled size and a null output; the white balance alone needs
// no output.
struct RequestCheck {
    const char *what;
    bool nullObject;
    uint32_t mode, kind;
    bool withOutput;
    int32_t expected;
};
inline constexpr RequestCheck kRequestChecks[] = {
    {"null object before everything", true, 99, 5, false, 98},
    {"output kind before size mode", false, 99, 5, true, 96},
    {"size mode before output", false, 99, 4, false, 7},
    {"16-bit at a scaled mode before output", false, 32, 7, false, 96},
    {"16-bit quarter", false, 256, 0x107, true, 96},
    {"16-bit thumbnail", false, 512, 7, true, 96},
    {"null output", false, 0, 4, false, 98},
    {"white balance needs no output, 16-bit or not", false, 7, 7, false, 0},
};

} // namespace older_tests

#endif
