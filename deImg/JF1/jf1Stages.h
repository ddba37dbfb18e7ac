// The develop stages of the JF1 engine: its own resolution of the develop
// record (with the check of the blocks the record lends), white balance and
// colour, pipeline parameters and click conversion, over the core's raw
// loading and stage graph with the engine's profile.
#ifndef KV_IMG_JF1_STAGES_H
#define KV_IMG_JF1_STAGES_H

#include "JF1/jf1Profile.h"
#include "core/coreStages.h"
#include "core/developStages.h"

namespace kv::img::jf1 {

class Jf1Stages final : public core::DevelopStages {
public:
    Jf1Stages() : core_(kProfile) {}

    // resolveParams, then the lent blocks: 96 for a grid or a LookSet
    // record the block lends that is shorter than it must be or missing
    // where LookSet -2 needs it.
    core::Status ResolveParams(core::CEngineRawObject &object, EngineDevParams &working) override;
    core::Status LoadRawPlane(core::CEngineRawObject &object, kvlStream **plane) override;
    core::Status CalcWhiteBalance(core::CEngineRawObject &object, core::DevelopContext &develop,
                                  EngineDevParamBlock &working, kvlStream *rawPlane,
                                  const core::PlaneGeometry &geometry,
                                  const core::CfaColorMap &colorMap) override;
    core::Status BuildPipelineParams(core::CEngineRawObject &object,
                                     core::DevelopContext &develop) override;
    core::Status ConvertClickWbCoefs(core::CEngineRawObject &object, ClickWbBlock &block,
                                     core::ClickWbDirection direction) override;
    core::Status BuildPipeline(core::CEngineRawObject &object, core::DevelopContext &develop,
                               const core::PipelineRequest &request) override;
    const core::EngineRecordSizes *RecordSizes() const override { return kProfile.recordSizes; }
    core::PackedLayout CamParamLayout() const override { return kProfile.camParamLayout; }

private:
    core::CoreStages core_;
};

// The stages every engine object of the JF1 module is made with.
core::DevelopStages &jf1Stages();

} // namespace kv::img::jf1

#endif
