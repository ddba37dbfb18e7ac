// The five entry points of the JE2 engine module over the engine core.
#include "JE2/je2Engine.h"
#include "JE2/je2Profile.h"
#include "core/coreStages.h"
#include "core/engineEntries.h"

namespace kv::img::je2 {

core::DevelopStages &engineStages() {
    static core::CoreStages stages(kProfile);
    return stages;
}

} // namespace kv::img::je2

KV_CORE_ENGINE_ENTRIES(JE2, kv::img::je2::engineStages())
