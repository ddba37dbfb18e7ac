// What parameter resolution shares with the white-balance calculation (the
// shot's ISO category) and with the resolution of other engines (the
// camera's values at capture).
#ifndef KV_IMG_CORE_PARAM_RESOLVE_H
#define KV_IMG_CORE_PARAM_RESOLVE_H

#include "core/rawInfo.h"
#include "deImg.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::core {

// The ISO category 0 to 4 of an ISO code (maker-note tag 4 entry 2, signed):
// v = code / 4 + 32; 1 for v 80 to 88, 2, 3 and 4 for v 96, 104 and 112
// exactly, 0 for every other v.
uint32_t shotCategory(int32_t isoCode);
uint32_t shotCategory(const RawInfoBlock &info);

// Replaces each setting of the block that asks for the value at capture
// (-10) by the camera's value from the raw information: white-balance mode,
// colour temperature, both shifts, style mode, the three levels, colour
// space, tone level, both options of the alternative style, and the three
// tone curves together, counts and points, when any one count asks for it.
// Nothing is bounded here.
void takeValuesAtCapture(const RawInfoBlock &info, EngineDevParamBlock &block);

// A develop record not marked valid: every setting asks for the value at
// capture (-10), the preset is 1, and the click gains, click point,
// exposure and switches are 0.
void takeAllAtCapture(EngineDevParamBlock &block);

// The range checks every engine of the core makes alike: colour
// temperature held to 2800..10000 K, both shifts -9..9, first level, tone
// level and matrix level -2..2, colour space 1..2 (else 1), exposure
// -20..20, and each tone curve's count held to 0..12; any other value
// outside its range becomes 0.
void boundSharedSettings(EngineDevParamBlock &block);

// Word n (host order) of a record payload of `size` bytes; 0 past its end.
uint16_t payloadWord(const uint8_t *payload, size_t size, uint32_t n);

} // namespace kv::img::core

#endif
