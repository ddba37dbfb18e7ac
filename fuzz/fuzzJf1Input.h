// The input form of the JF1 targets that damage a JF1 file's camera records
// under a develop record of the input's settings:
//   byte 0, bit k (0 to 2) cuts record 66 + k to the patch's length, bit 3
//   marks the develop record valid, bit 4 sets the neutral switch (bits 5 to
//   7 are the target's own);
//   bytes 1 and 2, the patch's offset into the three records (little-endian);
//   20 i16 settings (little-endian, in the order of kJf1Settings);
//   a u16 length and that many bytes of external LookSet record;
//   the rest, the patch.
#ifndef KV_FUZZ_JF1_INPUT_H
#define KV_FUZZ_JF1_INPUT_H

#include "deImg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace fuzzing {

// The block fields the settings fill, in input order.
constexpr size_t kJf1Settings[] = {
    offsetof(EngineDevParamBlock, wbMode),
    offsetof(EngineDevParamBlock, colorTemperature),
    offsetof(EngineDevParamBlock, wbShiftCross),
    offsetof(EngineDevParamBlock, wbShiftTemp),
    offsetof(EngineDevParamBlock, styleMode),
    offsetof(EngineDevParamBlock, levelA),
    offsetof(EngineDevParamBlock, preset),
    offsetof(EngineDevParamBlock, colorSpace),
    offsetof(EngineDevParamBlock, toneLevel),
    offsetof(EngineDevParamBlock, matrixLevel),
    offsetof(EngineDevParamBlock, levelB),
    offsetof(EngineDevParamBlock, exposure),
    offsetof(EngineDevParamBlock, toneCurves[0].count),
    offsetof(EngineDevParamBlock, toneCurves[1].count),
    offsetof(EngineDevParamBlock, toneCurves[2].count),
    offsetof(EngineDevParamBlock, altOption1),
    offsetof(EngineDevParamBlock, altOption2),
    offsetof(EngineDevParamBlock, lookSet),
    offsetof(EngineDevParamBlock, selectedLookSet),
    offsetof(EngineDevParamBlock, clickWb.valid),
};
constexpr size_t kJf1SettingCount = sizeof kJf1Settings / sizeof kJf1Settings[0];

// One input read in that form.
struct Jf1Input {
    uint8_t flags = 0;
    size_t offset = 0;                 // the patch's offset into the three records
    EngineDevParams params{};          // valid, neutral and the settings
    const uint8_t *external = nullptr; // the external LookSet record's bytes
    size_t externalLength = 0;
    const uint8_t *patch = nullptr;
    size_t patchSize = 0;
};

// The input, none when it is shorter than its head.
inline std::optional<Jf1Input> readJf1Input(const uint8_t *data, size_t size) {
    constexpr size_t kHead = 3 + 2 * kJf1SettingCount + 2;
    if (size < kHead) return std::nullopt;
    Jf1Input in;
    in.flags = data[0];
    in.offset = size_t{data[1]} | size_t{data[2]} << 8;
    in.params.valid = (in.flags & 8) != 0 ? 1 : 0;
    in.params.block.neutral = (in.flags >> 4) & 1;
    for (size_t k = 0; k < kJf1SettingCount; ++k) {
        int16_t v;
        std::memcpy(&v, data + 3 + 2 * k, 2);
        const int32_t word = v;
        std::memcpy(reinterpret_cast<uint8_t *>(&in.params.block) + kJf1Settings[k], &word,
                    sizeof word);
    }
    size_t left = size - kHead;
    in.external = data + kHead;
    in.externalLength =
        std::min<size_t>(left, size_t{data[kHead - 2]} | size_t{data[kHead - 1]} << 8);
    in.patch = in.external + in.externalLength;
    in.patchSize = left - in.externalLength;
    return in;
}

} // namespace fuzzing

#endif
