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

std::unique_ptr<jd::CWbCalculatorJD> makeCalculator(ByteView cameraRecord) {
    return std::unique_ptr<jd::CWbCalculatorJD>(new (std::nothrow) CWbCalculatorJD1(cameraRecord));
}

} // namespace

const jd::JdEngine kEngine{&kProfile, kColorPlaces, makeCalculator};

core::DevelopStages &engineStages() {
    static jd::JdStages stages(kEngine);
    return stages;
}

} // namespace kv::img::jd1

KV_CORE_ENGINE_ENTRIES(JD1, kv::img::jd1::engineStages())
