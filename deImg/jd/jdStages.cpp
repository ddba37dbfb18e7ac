/*
 * Runs the develop stages of a JD engine by handing each one to its owner. Raw-plane loading and
 * the stage graph go to the core, record handling goes to the engine's hooks, and white balance
 * and click conversion use a calculator built afresh for each call. ReadRawInfo comes first,
 * because it unpacks the camera parameters that the white balance and the pipeline parameter block
 * are later given.
 */
#include "jd/jdStages.h"

#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "jd/paramResolve.h"
#include "support/fixedWidth.h"
#include "support/kvlStreamCalls.h"

#include <new>

namespace kv::img::jd {

namespace {

// The view borrows the object's memory, and its length comes from the engine's record sizes, not
// from the record itself.
ByteView cameraRecordOf(core::CEngineRawObject &object) {
    return {object.info.cameraRecord, object.camParams().sizes().cameraRecord};
}

MutableByteView packedRecordOf(core::CEngineRawObject &object) {
    return {object.info.packedColorData, object.camParams().sizes().packedColorData};
}

} // namespace

Status JdStages::ReadEngineShotValues(core::CEngineRawObject &object, kvlStream *file) const {
    int32_t err = 0;
    kvlStreamOpen(file, 1, &err);
    // A failed open returns here, before the close below.
    if (err != 0) return Status::passOn(err);
    const Status read = records_.readShotValues(file, object.info);
    // Closed before the read's status is looked at, so a failed read does not leave the file open.
    // The close's own error is reported only when the read succeeded.
    kvlStreamClose(file, &err);
    if (!read.ok()) return read;
    return Status::passOn(err);
}

Status JdStages::ResolveParams(core::CEngineRawObject &object, EngineDevParams &working) {
    return resolveParamsJD(object.info, working);
}

Status JdStages::LoadRawPlane(core::CEngineRawObject &object, kvlStream **plane) {
    return core_.LoadRawPlane(object, plane);
}

std::unique_ptr<CWbCalculatorJD> JdStages::Calculator(core::CEngineRawObject &object) const {
    if (engine_.makeCalculator != nullptr) return engine_.makeCalculator(cameraRecordOf(object));
    // The nothrow form turns a failed allocation into null, which both callers report as NoMemory.
    return std::unique_ptr<CWbCalculatorJD>(new (std::nothrow)
                                                CWbCalculatorJD(cameraRecordOf(object)));
}

Status JdStages::CalcWhiteBalance(core::CEngineRawObject &object, core::DevelopContext &develop,
                                  EngineDevParamBlock &working, kvlStream *rawPlane,
                                  const core::PlaneGeometry &geometry,
                                  const core::CfaColorMap &colorMap) {
    const std::unique_ptr<CWbCalculatorJD> made = Calculator(object);
    if (!made) return core::Error::NoMemory;
    const CWbCalculatorJD &calculator = *made;
    // Gathers what the calculation reads from the object, the plane and the caller. The resolved
    // parameters and the unpacked array are passed beside it.
    WbSources sources;
    sources.packed = packedRecordOf(object);
    sources.isoCode = kvParseSigned16(object.info.shot[2]);
    sources.plane = rawPlane;
    sources.geometry = geometry;
    sources.colorMap = colorMap;
    const WbOutcome outcome = calcWhiteBalanceJD(
        calculator, engine_.colorPlaces, sources, develop.mode, working, develop.Resolved(),
        object.camParams().unpacked(), object.camParams().sizes().unpackedParams);
    // The click's status is tested first, so a failed click reading hides whatever the outcome's
    // general status holds.
    if (!outcome.click.ok()) return outcome.click;
    return outcome.status;
}

Status JdStages::BuildPipelineParams(core::CEngineRawObject &object,
                                     core::DevelopContext &develop) {
    return records_.buildPipelineParams(
        develop.Resolved(), object.info, packedRecordOf(object), object.camParams().unpacked(),
        object.camParams().sizes().unpackedParams, develop.pipelineParams);
}

Status JdStages::ConvertClickWbCoefs(core::CEngineRawObject &object, ClickWbBlock &block,
                                     core::ClickWbDirection direction) {
    const std::unique_ptr<CWbCalculatorJD> calculator = Calculator(object);
    if (!calculator) return core::Error::NoMemory;
    return convertClickWbCoefs(*calculator, direction, block);
}

Status JdStages::BuildPipeline(core::CEngineRawObject &object, core::DevelopContext &develop,
                               const core::PipelineRequest &request) {
    return core_.BuildPipeline(object, develop, request);
}

Status JdStages::ReadRawInfo(core::CEngineRawObject &object, kvlStream *file) {
    core::RawInfoRule rule;
    rule.requireMainImageStrip = true;
    rule.storePackedRecord = records_.storePackedRecord;
    Status read = object.camParams().ReadRawInfo(file, rule);
    // The engine's hook is optional, and it is skipped after a failed core read so that the first
    // error is kept.
    if (read.ok() && records_.readShotValues != nullptr) read = ReadEngineShotValues(object, file);
    // Runs even when the read failed, since an object may be kept after a failed read. It must
    // follow the core's read, which stores the packed record through the rule's hook.
    const Status unpacked =
        records_.unpackCamParams(packedRecordOf(object), object.camParams().unpacked(),
                                 object.camParams().sizes().unpackedParams);
    return read.ok() ? unpacked : read;
}

bool JdStages::TakesFileParams(ByteView payload) const {
    // Without the flag every payload is accepted. With it, a first word that is 0 or cannot be
    // read refuses the payload.
    return !records_.fileParamsNeedLeadingWord || payload.u32(0).value_or(0) != 0;
}

} // namespace kv::img::jd
