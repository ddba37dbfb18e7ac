#include "core/developStages.h"

#include "core/engineRawObject.h"

namespace kv::img::core {

namespace {

class PendingStages final : public DevelopStages {
public:
    Status ResolveParams(CEngineRawObject &, EngineDevParams &) override { return {}; }
    Status LoadRawPlane(CEngineRawObject &object, kvlStream **plane) override {
        return object.cash.LoadRawIntoCash(object.source, object.info, plane);
    }
    Status CalcWhiteBalance(CEngineRawObject &, kvlStream *, const PlaneGeometry &,
                            const CfaColorMap &) override {
        return {};
    }
    Status BuildPipelineParams(CEngineRawObject &) override { return {}; }
    Status ConvertClickWbCoefs(CEngineRawObject &, ClickWbBlock &, ClickWbDirection) override {
        return {};
    }
    Status BuildPipeline(CEngineRawObject &, const PipelineRequest &) override {
        return Error::NotSupported;
    }
};

} // namespace

DevelopStages &pendingStages() {
    static PendingStages stages;
    return stages;
}

} // namespace kv::img::core
