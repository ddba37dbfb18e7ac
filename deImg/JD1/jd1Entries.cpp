// The five entry points of the JD1 engine module over the engine core.
#include "JD1/jd1CamParams.h"
#include "JD1/jd1Engine.h"
#include "JD1/jd1PipelineParams.h"
#include "JD1/jd1Profile.h"
#include "JD1/jd1ShotValues.h"
#include "JD1/jd1WhiteBalance.h"
#include "core/engineEntries.h"

#include <new>

namespace kv::img::jd1 {

namespace {

void storePackedRecord(ByteView payload, MutableByteView packed) {
    (void)storeColorData(payload, packed);
}

// The JD1 block of the develop, then the core's block the stages read.
core::Status buildParams(const EngineDevParamBlock &resolved, const core::RawInfoBlock &info,
                         ByteView packed, const int16_t *unpacked, size_t count,
                         core::PipelineParamBlock &params) {
    PipelineParamBlock block;
    return buildCoreParams(resolved, info, packed, unpacked, count, block, params);
}

std::unique_ptr<jd::CWbCalculatorJD> makeCalculator(ByteView cameraRecord) {
    return std::unique_ptr<jd::CWbCalculatorJD>(new (std::nothrow) CWbCalculatorJD1(cameraRecord));
}

} // namespace

// The file's develop parameters stand in for a block that is not valid only
// when they begin with a word that is not 0; a file that cannot be read
// leaves no object behind.
const jd::JdEngine kEngine{&kProfile,
                           kColorPlaces,
                           storePackedRecord,
                           unpackCamParams,
                           buildParams,
                           makeCalculator,
                           readShotValues,
                           /*fileParamsNeedLeadingWord=*/true,
                           /*dropsObjectOfFailedRead=*/true};

core::DevelopStages &engineStages() {
    static jd::JdStages stages(kEngine);
    return stages;
}

} // namespace kv::img::jd1

KV_CORE_ENGINE_ENTRIES(JD1, kv::img::jd1::engineStages())
