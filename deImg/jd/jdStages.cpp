#include "jd/jdStages.h"

#include "core/engineRawObject.h"
#include "jd/paramResolve.h"
#include "support/fixedWidth.h"

namespace kv::img::jd {

namespace {

ByteView cameraRecordOf(core::CEngineRawObject &object) {
    return {object.info.cameraRecord, object.camParams().sizes().cameraRecord};
}

MutableByteView packedRecordOf(core::CEngineRawObject &object) {
    return {object.info.packedColorData, object.camParams().sizes().packedColorData};
}

} // namespace

Status JdStages::ResolveParams(core::CEngineRawObject &object, EngineDevParams &working) {
    return resolveParamsJD(object.info, working);
}

Status JdStages::LoadRawPlane(core::CEngineRawObject &object, kvlStream **plane) {
    return core_.LoadRawPlane(object, plane);
}

Status JdStages::CalcWhiteBalance(core::CEngineRawObject &object, kvlStream *rawPlane,
                                  const core::PlaneGeometry &geometry,
                                  const core::CfaColorMap &colorMap) {
    const CWbCalculatorJD calculator(cameraRecordOf(object));
    WbSources sources;
    sources.packed = packedRecordOf(object);
    sources.isoCode = kvParseSigned16(object.info.shot[2]);
    sources.plane = rawPlane;
    sources.geometry = geometry;
    sources.colorMap = colorMap;
    const WbOutcome outcome = calcWhiteBalanceJD(
        calculator, engine_.colorPlaces, sources, object.mode, *object.workingBlock,
        *object.resolvedBlock, object.camParams().unpacked(),
        object.camParams().sizes().unpackedParams);
    object.colorTemperature = outcome.temperature;
    if (!outcome.click.ok()) return core::Error::BadArgument;
    return outcome.status;
}

Status JdStages::BuildPipelineParams(core::CEngineRawObject &object) {
    return engine_.buildPipelineParams(
        *object.resolvedBlock, object.info, packedRecordOf(object), object.camParams().unpacked(),
        object.camParams().sizes().unpackedParams, object.pipelineParams);
}

Status JdStages::ConvertClickWbCoefs(core::CEngineRawObject &object, ClickWbBlock &block,
                                     core::ClickWbDirection direction) {
    const CWbCalculatorJD calculator(cameraRecordOf(object));
    return convertClickWbCoefs(calculator, direction, block);
}

Status JdStages::BuildPipeline(core::CEngineRawObject &object,
                               const core::PipelineRequest &request) {
    return core_.BuildPipeline(object, request);
}

Status JdStages::ReadRawInfo(core::CEngineRawObject &object, kvlStream *file) {
    core::RawInfoRule rule;
    rule.requireMainImageStrip = true;
    rule.storePackedRecord = engine_.storePackedRecord;
    const Status read = object.camParams().ReadRawInfo(file, rule);
    const Status unpacked =
        engine_.unpackCamParams(packedRecordOf(object), object.camParams().unpacked(),
                                object.camParams().sizes().unpackedParams);
    return read.ok() ? unpacked : read;
}

} // namespace kv::img::jd
