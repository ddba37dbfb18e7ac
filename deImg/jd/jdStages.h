// The develop stages of a JD engine: the core's raw loading and stage graph
// over the engine's profile, with the family's record reading, parameter
// resolution, white balance and click conversion, and the engine's own
// packed record and pipeline parameter block.
#ifndef KV_IMG_JD_JD_STAGES_H
#define KV_IMG_JD_JD_STAGES_H

#include "core/coreStages.h"
#include "core/developStages.h"
#include "core/engineProfile.h"
#include "jd/calcWhiteBalance.h"
#include "support/byteView.h"

#include <cstddef>
#include <memory>

namespace kv::img::jd {

// What one JD engine brings besides its profile: where its colour goes, how
// its record 68 is stored and unpacked, and how its pipeline parameter
// block is built; and, where it differs from the family, the white-balance
// calculator over its camera record and its read of maker-note tag 4.
struct JdEngine {
    const core::EngineProfile *profile;
    ColorPlaces colorPlaces;
    void (*storePackedRecord)(ByteView payload, MutableByteView packed);
    core::Status (*unpackCamParams)(MutableByteView packed, int16_t *unpacked, size_t count);
    core::Status (*buildPipelineParams)(const EngineDevParamBlock &resolved,
                                        const core::RawInfoBlock &info, ByteView packed,
                                        const int16_t *unpacked, size_t count,
                                        core::PipelineParamBlock &params);
    // The engine's calculator over the camera record (null when it cannot be
    // allocated); none: the family's.
    std::unique_ptr<CWbCalculatorJD> (*makeCalculator)(ByteView cameraRecord) = nullptr;
    // Reads the engine's shot values into `info` from the file stream, open
    // for reading; none: the core's read stands.
    core::Status (*readShotValues)(kvlStream *file, core::RawInfoBlock &info) = nullptr;
    // Whether the file's own develop parameters stand in for a block that is
    // not valid only when their first 32-bit word is not 0 (else whenever the
    // file holds them).
    bool fileParamsNeedLeadingWord = false;
    // Whether creation destroys the object when reading the file fails
    // (else it hands it out with the read's status).
    bool dropsObjectOfFailedRead = false;
};

class JdStages final : public core::DevelopStages {
public:
    explicit JdStages(const JdEngine &engine) : engine_(engine), core_(*engine.profile) {}

    // The core's resolution with the JD differences (resolveParamsJD).
    Status ResolveParams(core::CEngineRawObject &object, EngineDevParams &working) override;
    Status LoadRawPlane(core::CEngineRawObject &object, kvlStream **plane) override;
    // The JD calculator over the camera record; a click that cannot be read
    // ends the develop with 96.
    Status CalcWhiteBalance(core::CEngineRawObject &object, kvlStream *rawPlane,
                            const core::PlaneGeometry &geometry,
                            const core::CfaColorMap &colorMap) override;
    Status BuildPipelineParams(core::CEngineRawObject &object) override;
    Status ConvertClickWbCoefs(core::CEngineRawObject &object, ClickWbBlock &block,
                               core::ClickWbDirection direction) override;
    Status BuildPipeline(core::CEngineRawObject &object,
                         const core::PipelineRequest &request) override;
    const core::EngineRecordSizes *RecordSizes() const override {
        return engine_.profile->recordSizes;
    }
    // The core's read without black levels, refusing (2) a main image strip
    // of offset or length 0, storing record 68 by the engine's rule, and the
    // engine's own read of its shot values when it has one; then the engine
    // unpacks its record (the default standing in for a missing one). The
    // read's status, else the unpacking's.
    Status ReadRawInfo(core::CEngineRawObject &object, kvlStream *file) override;
    bool TakesFileParams(ByteView payload) const override;
    bool KeepsObjectOfFailedRead() const override { return !engine_.dropsObjectOfFailedRead; }

private:
    // The engine's calculator, or the family's, over the object's camera
    // record; null when it cannot be allocated.
    std::unique_ptr<CWbCalculatorJD> Calculator(core::CEngineRawObject &object) const;
    // The engine's read of its shot values over the file, opened for it and
    // closed again: the read's status, else the stream's.
    Status ReadEngineShotValues(core::CEngineRawObject &object, kvlStream *file) const;

    const JdEngine &engine_;
    core::CoreStages core_;
};

} // namespace kv::img::jd

#endif
