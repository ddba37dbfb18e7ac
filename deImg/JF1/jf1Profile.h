// The JF1 engine's profile: its records and its layout of the packed
// colour data, the camera whose crop sits one column further right at
// reduced scales, its own exposure step, the neutral develop's matrix from
// its colour calculation, and the "Pre Pelko Procs" stage in every
// topology.
#ifndef KV_IMG_JF1_PROFILE_H
#define KV_IMG_JF1_PROFILE_H

#include "JF1/jf1PackedLayout.h"
#include "JF1/jf1Pipeline.h"
#include "JF1/jf1Records.h"
#include "core/engineProfile.h"

namespace kv::img::jf1 {

// The camera whose reduced-scale columns sit one further right.
constexpr uint32_t kShiftedColumnsModel = 0x80000E67;

constexpr core::EngineProfile kProfile = [] {
    core::EngineProfile p;
    p.recordSizes = &kRecordSizes;
    p.camParamLayout = kPackedLayout;
    p.geometry.shiftedColumnsModel = kShiftedColumnsModel;
    p.exposureTable = exposureLut;
    p.stages.neutralMatrix = neutralMatrixOf;
    p.graph = {kLutStages, kLutWiring, kLutFirst};
    return p;
}();

} // namespace kv::img::jf1

#endif
