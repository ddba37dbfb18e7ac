// The develop stages of the core: resolution, white balance and colour and
// the pipeline parameters through the object's camera-parameter holder,
// written into the develop's context; the conversion of click
// coefficients; the raw plane as the object's cached one; and the run over
// the stage graph. JE2 and JE1 make one over their profile; JF1's stages
// and the JD engines' (jd::JdStages) hold one over their profile for the
// steps they share with the core.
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
