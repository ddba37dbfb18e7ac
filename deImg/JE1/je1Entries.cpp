// The five entry points of the JE1 engine module over the engine core, with
// its profile.
#include "JE1/je1Profile.h"
#include "core/coreStages.h"
#include "core/engineEntries.h"

namespace {

kv::img::core::DevelopStages &je1Stages() {
    static kv::img::core::CoreStages stages(kv::img::je1::kProfile);
    return stages;
}

} // namespace

KV_CORE_ENGINE_ENTRIES(JE1, je1Stages())
