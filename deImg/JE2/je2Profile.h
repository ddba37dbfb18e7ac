// The JE2 engine's profile: the engine core as it stands, with its records,
// its layout of the packed colour data and the camera whose crop sits one
// column further right at reduced scales.
#ifndef KV_IMG_JE2_PROFILE_H
#define KV_IMG_JE2_PROFILE_H

#include "JE2/je2Layout.h"
#include "JE2/je2Records.h"
#include "core/engineProfile.h"

namespace kv::img::je2 {

// The camera whose reduced-scale columns sit one further right.
constexpr uint32_t kShiftedColumnsModel = 0x80000E90;

constexpr core::EngineProfile kProfile = [] {
    core::EngineProfile p;
    p.recordSizes = &kRecordSizes;
    p.camParamLayout = kCamParamLayout;
    p.greenGainOffset = 4;
    p.geometry.shiftedColumnsModel = kShiftedColumnsModel;
    return p;
}();

} // namespace kv::img::je2

#endif
