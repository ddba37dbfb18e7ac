/*
 * Supplies stages that compute nothing themselves: the phases before the run are forwarded to the
 * object's camera-parameter holder or its raw-plane cache, and the run itself is refused. The
 * modes that end after the white balance never reach that refusal.
 */
#include "core/developStages.h"

#include "core/engineRawObject.h"

namespace kv::img::core {

namespace {

class PendingStages final : public DevelopStages {
public:
    Status ResolveParams(CEngineRawObject &object, EngineDevParams &working) override {
        return object.camParams().ResolveParams(working);
    }
    Status LoadRawPlane(CEngineRawObject &object, kvlStream **plane) override {
        return object.cash.LoadRawIntoCash(object.source, object.info, plane);
    }
    // Both the working and the resolved block are dereferenced here, so the object must have them
    // set before the white balance is asked for. The colour temperature is handed over by address,
    // next to the blocks.
    Status CalcWhiteBalance(CEngineRawObject &object, kvlStream *rawPlane,
                            const PlaneGeometry &geometry, const CfaColorMap &colorMap) override {
        return object.camParams().CalcWhiteBalance(rawPlane, geometry, colorMap, object.mode,
                                                   *object.workingBlock, *object.resolvedBlock,
                                                   &object.colorTemperature);
    }
    Status BuildPipelineParams(CEngineRawObject &object) override {
        return object.camParams().BuildPipelineParams(*object.resolvedBlock, object.pipelineParams);
    }
    Status ConvertClickWbCoefs(CEngineRawObject &object, ClickWbBlock &block,
                               ClickWbDirection direction) override {
        return object.camParams().ConvertClickWbCoefs(direction, block);
    }
    // Refuses before touching the request's stream, so no rows are written. On the margin-crop
    // path the driver then disposes of its memory stream and returns this status without opening
    // the caller's output.
    Status BuildPipeline(CEngineRawObject &, const PipelineRequest &) override {
        return Error::NotSupported;
    }
};

} // namespace

// The instance is built on the first call, which C++ makes safe across threads, and lives until
// the program ends. It has no fields, so one instance can serve every object.
DevelopStages &pendingStages() {
    static PendingStages stages;
    return stages;
}

} // namespace kv::img::core
