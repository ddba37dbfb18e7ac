// The resolution of a JD engine's develop record against the camera's
// settings: the core's, but for the processing preset, whose triple in
// property record 69 gives the colour space, tone level and matrix level
// asked for at capture, the second user level from the white-balance record
// at capture, and the style mode and its options, which stay as the host
// gave them.
#ifndef KV_IMG_JD_PARAM_RESOLVE_H
#define KV_IMG_JD_PARAM_RESOLVE_H

#include "core/rawInfo.h"
#include "deImg.h"
#include "records/engineStatus.h"

#include <cstdint>

namespace kv::img::jd {

constexpr int32_t kFirstPreset = 1, kLastPreset = 7;

// The processing preset's triple in record 69: word 0, then for preset p
// (1 to 7) the matrix level (signed), the tone level (signed) and the colour
// space (unsigned) at words 3p - 2, 3p - 1 and 3p.
struct PresetTriple {
    int32_t matrixLevel, toneLevel, colorSpace;
};
PresetTriple presetTriple(const core::RawInfoBlock &info, int32_t preset);

// Completes the develop record in place. A record not marked valid takes
// the values at capture everywhere, with the style mode and both options 0.
// A preset of -10 takes the white-balance record's word 10; any preset
// outside 1..7 then counts as 1 (a host's too, so that record 69 is never
// read past its seven triples). Colour space, tone level and matrix level of
// -10 take the preset's triple; the second user level of -10 takes the
// white-balance record's word 2 and is held to 0..5 (else 0). Every other
// setting is resolved and bounded as the core does it. Always 0.
core::Status resolveParamsJD(const core::RawInfoBlock &info, EngineDevParams &record);

} // namespace kv::img::jd

#endif
