// Where the JF1 engine's develop differs from the core's pipeline: its
// exposure table, the matrix of a neutral develop, the "Pre Pelko Procs"
// stage in every topology (built last in each set and pulled first by the
// output stage), and the loans a develop block carries by handle, which are
// checked before anything reads through them.
#ifndef KV_IMG_JF1_PIPELINE_H
#define KV_IMG_JF1_PIPELINE_H

#include "JF1/lut3DNode.h"
#include "core/engineRawObject.h"
#include "core/stageTable.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jf1 {

// The brightness table and exposure gain of an exposure in tenths of a
// stop, by the core's rule (every entry and the gain 0 at exposure 0 or out
// of range): 0, or 96 for an exposure outside -20..20.
core::Status buildExposureLut(int32_t exposure, int32_t *table, float *gain);
// The engine's exposure step of the pipeline: buildExposureLut into the
// develop's context. Its status is not used: resolution has already bounded
// the exposure.
void exposureLut(core::DevelopContext &develop, int32_t exposure);

// The matrix of a neutral develop: the one the colour calculation stored
// in the raw information when it set the flag, else the core's fixed one.
const int16_t *neutralMatrixOf(const core::CEngineRawObject &object);

// The stage rows, wiring and patch that add "Pre Pelko Procs": built after
// the core's stages, reading the colour-system stage and "YComp Procs", and
// put into the output stage's first slot.
inline constexpr core::StageRow kLutStages[] = {{core::StageId::Extra0, core::StageKind::PrePelko,
                                                 core::StageGeometry::Lines, makeLut3D8,
                                                 makeLut3D16}};
inline constexpr core::WiringRow kLutWiring[] = {
    {core::StageId::Extra0, {core::StageId::ColourSystem, core::StageId::YComp}}};
inline constexpr core::InputPatch kLutFirst[] = {{core::StageId::Last, 0, core::StageId::Extra0}};

// Checks the blocks a develop block lends by handle before a develop reads
// through them: with a non-zero +620, a +624 that resolves must carry at
// least the grid's 8748 bytes (a +624 of 0, or one that does not resolve,
// is no grid); with LookSet -2, +628 must resolve to at least the 1460 bytes
// of a LookSet record. 0, or 96.
core::Status checkLentBlocks(const EngineDevParamBlock &block);
// The external LookSet record the block lends for LookSet -2 (its first
// 1460 bytes); absent for any other LookSet or a handle that does not
// resolve to a record.
ByteView lentLookSetRecord(const EngineDevParamBlock &block);

} // namespace kv::img::jf1

#endif
