// The JF1 engine's develop parameters against the camera: the host's
// develop record completed from the camera's settings at capture and
// bounded to this engine's ranges, and the 504 pipeline parameters of a
// develop selected from the unpacked camera parameters by the levels, the
// LookSet style and the shot's ISO speed.
#ifndef KV_IMG_JF1_PARAMS_H
#define KV_IMG_JF1_PARAMS_H

#include "JF1/jf1Records.h"
#include "core/camParamHolder.h"
#include "core/pipelineParams.h"
#include "core/rawInfo.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jf1 {

// Completes the develop record in place: a record not marked valid takes
// the values at capture, with the style at capture, no tone curves, no 3D
// table and no exposure; a setting of -10 takes the camera's value (the
// LookSet style the one of the white-balance record at capture; the preset
// word keeps -10); out-of-range settings take their defaults (levels A, tone
// and matrix -4..4, level B 0..7, a LookSet style other than -2, 65..67 and
// 129..134 becomes 129). Always 0.
core::Status resolveParams(const core::RawInfoBlock &info, EngineDevParams &record);

// The block has 504 values: the first 485 are the core's block, which the
// stages read by their names; the last 19 are this engine's own, read by no
// stage.
constexpr uint32_t kPipelineParams = 504;
constexpr uint32_t kTailValues = kPipelineParams - (core::kPipelineParams + 1);
struct PipelineParamTail {
    int16_t v[kTailValues];
};

// The pipeline parameters of one develop from the resolved block and the
// camera's records in the holder (of this engine's sizes). A LookSet style
// 65 to 67 takes the user style's record in the packed colour data, -2 the
// external record (`externalLookSet`, at least 1460 bytes; without one the
// develop takes preset style 129). 0, or 2 for a holder of other sizes.
core::Status buildPipelineParams(const core::CCamParamHolder &camera,
                                 const EngineDevParamBlock &resolved, ByteView externalLookSet,
                                 core::PipelineParamBlock &params, PipelineParamTail &tail);

} // namespace kv::img::jf1

#endif
