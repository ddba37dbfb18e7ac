// The develop stages of an engine built from the core: resolution, white
// balance and colour, pipeline parameters and the conversion of click
// coefficients through the object's camera-parameter holder, the raw plane
// as the object's cached one, and the run over the stage graph. An engine
// makes one over its profile; the engines differ only in what the profile
// holds.
#ifndef KV_IMG_CORE_CORE_STAGES_H
#define KV_IMG_CORE_CORE_STAGES_H

#include "core/developStages.h"
#include "core/engineProfile.h"

namespace kv::img::core {

class CoreStages final : public DevelopStages {
public:
    explicit constexpr CoreStages(const EngineProfile &profile) : profile_(profile) {}

    Status ResolveParams(CEngineRawObject &object, EngineDevParams &working) override;
    Status LoadRawPlane(CEngineRawObject &object, kvlStream **plane) override;
    Status CalcWhiteBalance(CEngineRawObject &object, DevelopContext &develop,
                            EngineDevParamBlock &working, kvlStream *rawPlane,
                            const PlaneGeometry &geometry, const CfaColorMap &colorMap) override;
    Status BuildPipelineParams(CEngineRawObject &object, DevelopContext &develop) override;
    Status ConvertClickWbCoefs(CEngineRawObject &object, ClickWbBlock &block,
                               ClickWbDirection direction) override;
    // The develop run over the stage graph of the develop's topology.
    Status BuildPipeline(CEngineRawObject &object, DevelopContext &develop,
                         const PipelineRequest &request) override;
    // The profile's records and its layout of the packed colour data.
    const EngineRecordSizes *RecordSizes() const override { return profile_.recordSizes; }
    PackedLayout CamParamLayout() const override { return profile_.camParamLayout; }

    const EngineProfile &profile() const { return profile_; }

private:
    const EngineProfile &profile_;
};

} // namespace kv::img::core

#endif
