// The five entry points of the JE1 engine module: the engine core with
// JE1's green offset in the temperature scaling of the white balance.
#include "core/coreStages.h"
#include "core/engineEntries.h"

namespace {

kv::img::core::DevelopStages &je1Stages() {
    static kv::img::core::CoreStages stages(kv::img::core::kJe1Traits);
    return stages;
}

} // namespace

KV_CORE_ENGINE_ENTRIES(JE1, je1Stages())
