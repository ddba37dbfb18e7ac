// The property records of a file converted from a raw object's develop.
#ifndef KV_DEVELOP_API_CONVERTED_PROPERTIES_H
#define KV_DEVELOP_API_CONVERTED_PROPERTIES_H

#include "base/rawObject.h"
#include "base/status.h"

namespace kv::develop {

// Writes the raw object's reflected parameters into the records (a
// null-terminated list, or null) through its engine's adapter, and the
// colour-space record (PROP_COLOR_SPACE) 0xFFFF for a develop into colour
// space 2 (uncalibrated), else 1. NotSupported for an engine type without
// an adapter.
Status updateConvertedProperties(const DevRawObject &raw, kvlPropertyRecord *const *records);

} // namespace kv::develop

#endif
