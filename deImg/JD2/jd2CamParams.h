// The JD2 engine's camera parameters: the unpacking of the packed record
// (property record 68) into the 6003 unpacked values, with the built-in
// default record standing in for a missing one, and the pipeline parameter
// block that every develop builds from them and the host's levels.
#ifndef KV_IMG_JD2_CAM_PARAMS_H
#define KV_IMG_JD2_CAM_PARAMS_H

#include "JD2/jd2Records.h"
#include "core/pipelineParams.h"
#include "core/rawInfo.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::jd2 {

// What the JD2 block holds where the core's block ends in zeros: a group of
// five values, one value, and four more values of which the last is the
// value behind the 484 (the block's trailing word). No node reads them.
namespace pp {
constexpr uint16_t FifteenthGroup = core::pp::TrailingZeros; // 5 values
constexpr uint16_t LoneValue = FifteenthGroup + 5;
constexpr uint16_t LastValues = LoneValue + 1; // 4 values
static_assert(LastValues + 3 == core::kPipelineParams, "the last value is the trailing word");
} // namespace pp

// Stores the file's record 68 payload into the first 4960 bytes of the
// holder's block: a payload of fewer than 4960 bytes (or none) counts as
// missing and leaves them zero. True when the file's record was stored;
// false, with nothing stored, for a block smaller than JD2's.
bool storeColorData(ByteView payload, MutableByteView packed);
// storeColorData as the engine's record hook.
inline void storePackedColorData(ByteView payload, MutableByteView packed) {
    (void)storeColorData(payload, packed);
}

// Unpacks the packed record: a record whose first word is 0 (a missing one
// included) is first replaced by the default record, in place; then every
// field of the JD2 layout is written into `unpacked`. Internal error (2)
// when the record or the array is smaller than JD2's, else 0.
core::Status unpackCamParams(MutableByteView packed, int16_t *unpacked, size_t count);

// The block of one develop from the resolved parameters (both user levels),
// the shot settings of `info`, the thresholds of the packed record (absent:
// no record attached, the largest classes) and the unpacked values (as
// unpacked and completed by the develop's white balance). Every value,
// the trailing word included, is written. Internal error (2) when the
// array is smaller than JD2's, else 0.
core::Status buildPipelineParams(const EngineDevParamBlock &resolved,
                                 const core::RawInfoBlock &info, ByteView packed,
                                 const int16_t *unpacked, size_t count,
                                 core::PipelineParamBlock &params);

} // namespace kv::img::jd2

#endif
