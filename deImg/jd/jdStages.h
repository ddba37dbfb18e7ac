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

// What one JD engine brings besides its profile (whose record hooks store
// and unpack its record 68, build its pipeline parameter block and, where
// it has one, read maker-note tag 4): where its colour goes and, where it
// differs from the family, the white-balance calculator over its camera
// record.
struct JdEngine {
    const core::EngineProfile *profile;
    ColorPlaces colorPlaces;
    // The engine's calculator over the camera record (null when it cannot be
    // allocated); none: the family's.
    std::unique_ptr<CWbCalculatorJD> (*makeCalculator)(ByteView cameraRecord) = nullptr;
};

class JdStages final : public core::DevelopStages {
public:
    explicit JdStages(const JdEngine &engine)
        : engine_(engine), records_(engine.profile->records), core_(*engine.profile) {}

    // The core's resolution with the JD differences (resolveParamsJD).
    Status ResolveParams(core::CEngineRawObject &object, EngineDevParams &working) override;
    Status LoadRawPlane(core::CEngineRawObject &object, kvlStream **plane) override;
    // The JD calculator over the camera record; a click that cannot be read
    // ends the develop with the reading's status (96, 3 or the stream's
    // error), as the core's engines' develops do.
    Status CalcWhiteBalance(core::CEngineRawObject &object, core::DevelopContext &develop,
                            EngineDevParamBlock &working, kvlStream *rawPlane,
                            const core::PlaneGeometry &geometry,
                            const core::CfaColorMap &colorMap) override;
    Status BuildPipelineParams(core::CEngineRawObject &object,
                               core::DevelopContext &develop) override;
    Status ConvertClickWbCoefs(core::CEngineRawObject &object, ClickWbBlock &block,
                               core::ClickWbDirection direction) override;
    Status BuildPipeline(core::CEngineRawObject &object, core::DevelopContext &develop,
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
    bool KeepsObjectOfFailedRead() const override { return !records_.dropsObjectOfFailedRead; }

private:
    // The engine's calculator, or the family's, over the object's camera
    // record; null when it cannot be allocated.
    std::unique_ptr<CWbCalculatorJD> Calculator(core::CEngineRawObject &object) const;
    // The engine's read of its shot values over the file, opened for it and
    // closed again: the read's status, else the stream's.
    Status ReadEngineShotValues(core::CEngineRawObject &object, kvlStream *file) const;

    const JdEngine &engine_;
    const core::RecordHooks &records_;
    core::CoreStages core_;
};

} // namespace kv::img::jd

#endif
