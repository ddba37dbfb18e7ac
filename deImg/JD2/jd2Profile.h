// The JD2 engine's profile: the engine core with its records, one black
// level of 128 and the sliced plane always moved down a line, the reduced
// crop one row and one column on for every camera, the full-scale window
// without the rounding form, the sparse decimation bodies at every scale
// and the scratch planes kept at 512. Its packed record is unpacked by the
// engine itself (no layout for the core's walker).
#ifndef KV_IMG_JD2_PROFILE_H
#define KV_IMG_JD2_PROFILE_H

#include "JD2/jd2CamParams.h"
#include "JD2/jd2Records.h"
#include "core/engineProfile.h"

namespace kv::img::jd2 {

constexpr uint16_t kBlackLevel = 128;

constexpr core::EngineProfile kProfile = [] {
    core::EngineProfile p;
    p.recordSizes = &kRecordSizes;
    p.rawLoad = {core::BlackSource::Fixed, kBlackLevel, core::SlicedMove::Always};
    p.geometry.shift = core::ReducedCropShift::OneRowOneColumn;
    p.geometry.window = core::FullScaleWindow::Plain;
    constexpr core::DecimationBody sparse = core::DecimationBody::Sparse;
    p.stages.decimation = {sparse, sparse, sparse, sparse};
    p.stages.scratchAtKeptScale = core::ScratchAtKeptScale::Kept;
    p.records.storePackedRecord = storePackedColorData;
    p.records.unpackCamParams = unpackCamParams;
    p.records.buildPipelineParams = buildPipelineParams;
    return p;
}();

} // namespace kv::img::jd2

#endif
