#include "base/rawObject.h"

namespace kv::develop {

DevParamSet *setOf(DevRawObject &raw, uint32_t which) {
    switch (which) {
    case KVDEV_SET_AT_CAPTURE: return &raw.atCapture;
    case KVDEV_SET_EDIT: return &raw.edit;
    case KVDEV_SET_REFLECTED: return &raw.reflected;
    default: return nullptr;
    }
}

} // namespace kv::develop
