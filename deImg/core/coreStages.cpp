#include "core/coreStages.h"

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

Status CoreStages::CalcWhiteBalance(CEngineRawObject &object, kvlStream *rawPlane,
                                    const PlaneGeometry &geometry, const CfaColorMap &colorMap) {
    return object.camParams().CalcWhiteBalance(rawPlane, geometry, colorMap, object.mode,
                                               *object.workingBlock, *object.resolvedBlock,
                                               profile_.greenGainOffset, &object.colorTemperature);
}

Status CoreStages::BuildPipelineParams(CEngineRawObject &object) {
    return object.camParams().BuildPipelineParams(*object.resolvedBlock, object.pipelineParams);
}

Status CoreStages::ConvertClickWbCoefs(CEngineRawObject &object, ClickWbBlock &block,
                                       ClickWbDirection direction) {
    return object.camParams().ConvertClickWbCoefs(direction, block);
}

Status CoreStages::BuildPipeline(CEngineRawObject &object, const PipelineRequest &request) {
    return runPipeline(object, request, profile_, buildStageGraph);
}

} // namespace kv::img::core
