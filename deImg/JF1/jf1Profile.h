// The JF1 engine's profile as far as the engine is built: its records and
// its layout of the packed colour data, by which the core makes an engine
// object's holder of camera records and unpacks them. Every other value is
// still the core's own.
#ifndef KV_IMG_JF1_PROFILE_H
#define KV_IMG_JF1_PROFILE_H

#include "JF1/jf1PackedLayout.h"
#include "JF1/jf1Records.h"
#include "core/engineProfile.h"

namespace kv::img::jf1 {

constexpr core::EngineProfile kProfile = [] {
    core::EngineProfile p;
    p.recordSizes = &kRecordSizes;
    p.camParamLayout = kPackedLayout;
    return p;
}();

} // namespace kv::img::jf1

#endif
