/*
 * Routes each develop stage to the part of the raw object that does the work, adding the engine
 * profile's settings where a stage depends on them. Parameter work goes to the object's
 * camParams(), the raw plane comes through its cash, and the final run goes to runPipeline. Each
 * stage hands back the callee's status unchanged.
 */
#include "core/coreStages.h"

#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "core/pipelineBuilder.h"
#include "core/stageGraph.h"

namespace kv::img::core {

Status CoreStages::ResolveParams(CEngineRawObject &object, EngineDevParams &working) {
    return object.camParams().ResolveParams(working);
}

Status CoreStages::LoadRawPlane(CEngineRawObject &object, kvlStream **plane) {
    return object.cash.LoadRawIntoCash(object.source, object.info, plane, profile_.rawLoad);
}

Status CoreStages::CalcWhiteBalance(CEngineRawObject &object, DevelopContext &develop,
                                    EngineDevParamBlock &working, kvlStream *rawPlane,
                                    const PlaneGeometry &geometry, const CfaColorMap &colorMap) {
    return object.camParams().CalcWhiteBalance(rawPlane, geometry, colorMap, develop.mode, working,
                                               develop.Resolved(), profile_.greenGainOffset);
}

Status CoreStages::BuildPipelineParams(CEngineRawObject &object, DevelopContext &develop) {
    // Works from the same develop.Resolved() that CalcWhiteBalance is given, so that stage belongs
    // before this one.
    return object.camParams().BuildPipelineParams(develop.Resolved(), develop.pipelineParams);
}

Status CoreStages::ConvertClickWbCoefs(CEngineRawObject &object, ClickWbBlock &block,
                                       ClickWbDirection direction) {
    return object.camParams().ConvertClickWbCoefs(direction, block);
}

Status CoreStages::BuildPipeline(CEngineRawObject &object, DevelopContext &develop,
                                 const PipelineRequest &request) {
    // buildStageGraph is handed over as a function, leaving the call to runPipeline.
    return runPipeline(object, develop, request, profile_, buildStageGraph);
}

} // namespace kv::img::core
