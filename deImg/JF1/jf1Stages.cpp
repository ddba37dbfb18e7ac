/*
 * Connects the develop stages to this engine's own calculations, and passes raw loading and the
 * building of the stage graph on to core_. ResolveParams settles the working record and checks its
 * loans; the white-balance and parameter stages then read from the develop's resolved block.
 */
#include "JF1/jf1Stages.h"

#include "JF1/jf1ColorCalc.h"
#include "JF1/jf1Params.h"
#include "JF1/jf1Pipeline.h"
#include "core/developContext.h"
#include "core/engineRawObject.h"

namespace kv::img::jf1 {

core::Status Jf1Stages::ResolveParams(core::CEngineRawObject &object, EngineDevParams &working) {
    // The check comes second so that it sees the LookSet and handles as resolveParams left them;
    // if resolution fails, no handle is looked at.
    if (core::Status s = resolveParams(object.info, working); !s.ok()) return s;
    return checkLentBlocks(working.block);
}

core::Status Jf1Stages::LoadRawPlane(core::CEngineRawObject &object, kvlStream **plane) {
    return core_.LoadRawPlane(object, plane);
}

core::Status Jf1Stages::CalcWhiteBalance(core::CEngineRawObject &object,
                                         core::DevelopContext &develop,
                                         EngineDevParamBlock &working, kvlStream *rawPlane,
                                         const core::PlaneGeometry &geometry,
                                         const core::CfaColorMap &colorMap) {
    // The lent record is looked up from the resolved block, as in BuildPipelineParams, so both
    // stages take it by the same LookSet and handle.
    EngineDevParamBlock &resolved = develop.Resolved();
    return calcWhiteBalance(object.camParams(), rawPlane, geometry, colorMap, develop.mode, working,
                            resolved, lentLookSetRecord(resolved));
}

core::Status Jf1Stages::BuildPipelineParams(core::CEngineRawObject &object,
                                            core::DevelopContext &develop) {
    // The values the block adds after the core's are read by no stage.
    PipelineParamTail tail{};
    const EngineDevParamBlock &resolved = develop.Resolved();
    // Unless the LookSet is External the view is empty, and the builder turns to a user style's
    // record or the camera's selector table.
    return buildPipelineParams(object.camParams(), resolved, lentLookSetRecord(resolved),
                               develop.pipelineParams, tail);
}

core::Status Jf1Stages::ConvertClickWbCoefs(core::CEngineRawObject &object, ClickWbBlock &block,
                                            core::ClickWbDirection direction) {
    return convertClickWbCoefs(object.camParams(), direction, block);
}

core::Status Jf1Stages::BuildPipeline(core::CEngineRawObject &object, core::DevelopContext &develop,
                                      const core::PipelineRequest &request) {
    return core_.BuildPipeline(object, develop, request);
}

core::DevelopStages &jf1Stages() {
    // Built on the first call and shared by every caller after it.
    static Jf1Stages stages;
    return stages;
}

} // namespace kv::img::jf1
