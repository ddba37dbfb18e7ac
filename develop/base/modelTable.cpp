#include "base/modelTable.h"

namespace kv::develop {

Status modelToEngine(uint32_t modelId, int32_t *type, int32_t *subtype) {
    *type = 0;
    *subtype = 0;
    for (const ModelEngine &entry : kModelEngines) {
        if (entry.modelId != modelId) continue;
        *type = entry.type;
        *subtype = entry.subtype;
        return {};
    }
    return Error::NotSupported;
}

} // namespace kv::develop
