// The JD1 engine's profile: the engine core with its records, its raw
// loading (one black level of 128, a sliced image moved from its second
// line) and its stage passes (Pre WB without the two low bits, chroma rounded to
// multiples of 4 on every 8-bit path, the family's sparse decimation bodies
// above 512 and the 7 x 7 binomial filter at 512 and below), the reduced
// crop two rows down as the core places it, the full-scale window without
// the rounding form, and the scratch planes kept at 512. Its packed record is unpacked by the
// engine itself (no layout for the core's walker); the stage graph is the core's.
#ifndef KV_IMG_JD1_PROFILE_H
#define KV_IMG_JD1_PROFILE_H

#include "JD1/jd1CamParams.h"
#include "JD1/jd1PipelineParams.h"
#include "JD1/jd1Records.h"
#include "JD1/jd1ShotValues.h"
#include "JD1/jd1StagePasses.h"
#include "core/engineProfile.h"

namespace kv::img::jd1 {

// The 4x3 matrix stage's name in this engine: "4x3" and the katakana word
// for matrix, in Shift-JIS.
inline constexpr char kMatrixName[] = "4x3\x83}\x83g\x83\x8A\x83N\x83X";

constexpr core::EngineProfile kProfile = [] {
    core::EngineProfile p;
    p.recordSizes = &kRecordSizes;
    applyJd1Passes(p);
    p.geometry.window = core::FullScaleWindow::Plain;
    p.stages.scratchAtKeptScale = core::ScratchAtKeptScale::Kept;
    p.stages.matrixName = kMatrixName;
    p.records.storePackedRecord = storePackedColorData;
    p.records.unpackCamParams = unpackCamParams;
    p.records.buildPipelineParams = buildPipelineBlock;
    p.records.readShotValues = readShotValues;
    // The file's develop parameters stand in for a block that is not valid
    // only when they begin with a word that is not 0; a file that cannot be
    // read leaves no object behind.
    p.records.fileParamsNeedLeadingWord = true;
    p.records.dropsObjectOfFailedRead = true;
    return p;
}();

} // namespace kv::img::jd1

#endif
