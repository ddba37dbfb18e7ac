// What sets one engine built from the core apart from the others, as one
// constant record each engine keeps in its own folder: the core reads its
// records once, when an engine object is made, and the rest once per
// develop (the raw loading, the placement of the develop, the exposure
// table, the stages it builds and how it wires them), and never changes it,
// so nothing a develop does reaches the next one. Every value left at its
// default is the core's own behaviour.
#ifndef KV_IMG_CORE_ENGINE_PROFILE_H
#define KV_IMG_CORE_ENGINE_PROFILE_H

#include "core/camParamHolder.h"
#include "core/cashHolder.h"
#include "core/chromaSuppressNode.h"
#include "core/matrixNodes.h"
#include "core/pipelineBuilder.h"
#include "core/reducedPathNodes.h"
#include "core/stageTable.h"

#include <cstdint>

namespace kv::img::core {

// What the core's stages take from the engine when the graph is built.
struct StageRules {
    ChromaRounding chromaRounding = ChromaRounding::FullPathOnly;
    DecimationBodies decimation{};
    ScratchAtKeptScale scratchAtKeptScale = ScratchAtKeptScale::Released;
    NeutralMatrixSource neutralMatrix = fixedNeutralMatrix;
    PreWbSample preWhiteBalance = PreWbSample::Whole;
    // The 4x3 matrix stage's name where an engine names it otherwise (null:
    // the stage's own).
    const char *matrixName = nullptr;
};

// An engine's own reading of its camera records, for the engines that read
// them with their own code over the core's holder (each left null where the
// engine has none of its own).
struct RecordHooks {
    // Stores the payload of the file's packed record in the holder's area.
    void (*storePackedRecord)(ByteView payload, MutableByteView packed) = nullptr;
    // Unpacks the packed record into `count` values.
    Status (*unpackCamParams)(MutableByteView packed, int16_t *unpacked, size_t count) = nullptr;
    // The pipeline parameter block of a develop.
    Status (*buildPipelineParams)(const EngineDevParamBlock &resolved, const RawInfoBlock &info,
                                  ByteView packed, const int16_t *unpacked, size_t count,
                                  PipelineParamBlock &params) = nullptr;
    // Reads the engine's shot values into `info` from the file stream, open
    // for reading.
    Status (*readShotValues)(kvlStream *file, RawInfoBlock &info) = nullptr;
    // Whether the file's own develop parameters stand in for a block that is
    // not valid only when their first 32-bit word is not 0 (else whenever the
    // file holds them).
    bool fileParamsNeedLeadingWord = false;
    // Whether creation destroys the object when reading the file fails
    // (else it hands it out with the read's status).
    bool dropsObjectOfFailedRead = false;
};

struct EngineProfile {
    // The engine's records and its layout of the packed colour data (both
    // kept in its folder); an engine object is made only with records.
    const EngineRecordSizes *recordSizes = nullptr;
    PackedLayout camParamLayout{};
    // Subtracted from each green gain before the gains are scaled by the
    // colour temperature.
    int32_t greenGainOffset = 4;
    RawLoadRule rawLoad{};
    GeometryRule geometry{};
    ExposureTable exposureTable = coreExposureTable;
    StageRules stages{};
    GraphExtension graph{};
    RecordHooks records{};
};

} // namespace kv::img::core

#endif
