// The parameter value calls behind KVDevelopGetParamValue and
// KVDevelopSetParamValue, for the exports that work through them.
#ifndef KV_DEVELOP_PARAM_VALUES_H
#define KV_DEVELOP_PARAM_VALUES_H

#include "base/rawObject.h"
#include "base/status.h"

namespace kv::develop {

// An item's value in a set (KVDEV_SET_*) or a bound (KVDEV_VALUE_*).
Status getParamValue(DevRawObject &raw, uint32_t which, int32_t item, void *value);
// Writes an item of the edit set after the support check.
Status setParamValue(DevRawObject &raw, int32_t item, intptr_t value);

} // namespace kv::develop

#endif
