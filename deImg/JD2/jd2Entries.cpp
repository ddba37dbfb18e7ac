// The five entry points of the JD2 engine module over the engine core.
#include "JD2/jd2CamParams.h"
#include "JD2/jd2Engine.h"
#include "JD2/jd2Profile.h"
#include "core/engineEntries.h"

namespace kv::img::jd2 {

const jd::JdEngine kEngine{&kProfile, kColorPlaces};

core::DevelopStages &engineStages() {
    static jd::JdStages stages(kEngine);
    return stages;
}

} // namespace kv::img::jd2

KV_CORE_ENGINE_ENTRIES(JD2, kv::img::jd2::engineStages())
