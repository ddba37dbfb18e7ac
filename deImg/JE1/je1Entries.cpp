// The five entry points of the JE1 engine module over the engine core.
#include "JE1/je1Engine.h"
#include "core/coreStages.h"
#include "core/engineEntries.h"

namespace kv::img::je1 {

core::DevelopStages &engineStages() {
    static core::CoreStages stages(core::kJe1Traits);
    return stages;
}

} // namespace kv::img::je1

KV_CORE_ENGINE_ENTRIES(JE1, kv::img::je1::engineStages())
