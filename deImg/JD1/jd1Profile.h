// The JD1 engine's profile: the engine core with its records, one black
// level of 128, the reduced crop two rows down as the core places it, the
// full-scale window without the rounding form, chroma rounded to multiples
// of 4 on every 8-bit path, the family's sparse decimation bodies above
// 512 and the 7 x 7 binomial filter at 512 and below, and the scratch
// planes kept at 512. Its packed record is unpacked by the engine itself
// (no layout for the core's walker); the stage graph is the core's.
#ifndef KV_IMG_JD1_PROFILE_H
#define KV_IMG_JD1_PROFILE_H

#include "JD1/jd1Records.h"
#include "core/engineProfile.h"

namespace kv::img::jd1 {

constexpr uint16_t kBlackLevel = 128;

constexpr core::EngineProfile kProfile = [] {
    core::EngineProfile p;
    p.recordSizes = &kRecordSizes;
    p.rawLoad = {core::BlackSource::Fixed, kBlackLevel, core::SlicedMove::FromSecondLine};
    p.geometry.window = core::FullScaleWindow::Plain;
    p.stages.chromaRounding = core::ChromaRounding::EveryEightBitPath;
    constexpr core::DecimationBody sparse = core::DecimationBody::Sparse;
    p.stages.decimation = {sparse, sparse, sparse, core::DecimationBody::Binomial};
    p.stages.scratchAtKeptScale = core::ScratchAtKeptScale::Kept;
    return p;
}();

} // namespace kv::img::jd1

#endif
