// The develop stages of an engine built from this core: resolution, white
// balance and colour, pipeline parameters and the conversion of click
// coefficients through the object's camera-parameter holder, the raw plane
// as the object's cached one, and the run over the stage graph. The engines
// differ only in what EngineTraits holds.
#ifndef KV_IMG_CORE_CORE_STAGES_H
#define KV_IMG_CORE_CORE_STAGES_H

#include "core/developStages.h"

namespace kv::img::core {

// What sets one engine built from the core apart from another.
struct EngineTraits {
    // Subtracted from each green gain before the gains are scaled by the
    // colour temperature.
    int32_t greenGainOffset;
};
constexpr EngineTraits kJe2Traits{4};
constexpr EngineTraits kJe1Traits{8};

class CoreStages final : public DevelopStages {
public:
    explicit CoreStages(EngineTraits traits) : traits_(traits) {}

    Status ResolveParams(CEngineRawObject &object, EngineDevParams &working) override;
    Status LoadRawPlane(CEngineRawObject &object, kvlStream **plane) override;
    Status CalcWhiteBalance(CEngineRawObject &object, kvlStream *rawPlane,
                            const PlaneGeometry &geometry, const CfaColorMap &colorMap) override;
    Status BuildPipelineParams(CEngineRawObject &object) override;
    Status ConvertClickWbCoefs(CEngineRawObject &object, ClickWbBlock &block,
                               ClickWbDirection direction) override;
    // The develop run over the stage graph of the develop's topology.
    Status BuildPipeline(CEngineRawObject &object, const PipelineRequest &request) override;

    const EngineTraits &traits() const { return traits_; }

private:
    EngineTraits traits_;
};

// The JE2 engine's stages, for code that needs an engine object of the core.
DevelopStages &coreStages();

} // namespace kv::img::core

#endif
