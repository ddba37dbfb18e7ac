// The JD1 engine's stage passes: the core's stage classes with JD1's hooks.
// - "Pre WB Procs" drops the two low bits of every sample before its gain:
//   o = 4 (g x (s >> 2) / 1024) + 512, or 4 (g x LUT[s >> 2] / 1024) + 512
//   through the brightness table, 16383 from 4 x 3968 + 512 on.
// - "Pre Mabiki Procs" decimates by the JD family's sparse bodies above 512
//   and by the 7 x 7 binomial filter at 512 and below, its reads held to the
//   interpolated columns.
// - "Chroma Suppress" rounds its two colour differences to multiples of 4
//   on every 8-bit path (thumbnail, reduced and full size); the 16-bit set
//   does not round.
// - The brightness table of an exposure e (-20..20, not 0) is the core's:
//   entry i = i x 2^(e/10) (a single-precision factor), the exact product
//   truncated toward zero.
#ifndef KV_IMG_JD1_STAGE_PASSES_H
#define KV_IMG_JD1_STAGE_PASSES_H

#include "JD1/jd1RawDecoder.h"
#include "core/engineProfile.h"

namespace kv::img::jd1 {

constexpr core::DecimationBodies kDecimationBodies = {
    core::DecimationBody::Sparse, core::DecimationBody::Sparse, core::DecimationBody::Sparse,
    core::DecimationBody::Binomial};

// What JD1's stages take from the engine when the graph is built.
constexpr core::StageRules kStageRules = [] {
    core::StageRules r;
    r.chromaRounding = core::ChromaRounding::EveryEightBitPath;
    r.decimation = kDecimationBodies;
    r.preWhiteBalance = core::PreWbSample::TwoLowBitsDropped;
    return r;
}();

constexpr core::ExposureTable kExposureTable = core::coreExposureTable;

// Puts JD1's raw loading, stage rules and brightness table into a profile;
// everything else of it is left as it stands.
constexpr void applyJd1Passes(core::EngineProfile &profile) {
    profile.rawLoad = kRawLoadRule;
    profile.stages.chromaRounding = kStageRules.chromaRounding;
    profile.stages.decimation = kStageRules.decimation;
    profile.stages.preWhiteBalance = kStageRules.preWhiteBalance;
    profile.exposureTable = kExposureTable;
}

} // namespace kv::img::jd1

#endif
