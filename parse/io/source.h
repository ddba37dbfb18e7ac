// The parsing library's names for the stream wrapper and its window
// (support/source.h), with the library's statuses.
#ifndef KV_PARSE_SOURCE_H
#define KV_PARSE_SOURCE_H

#include "io/status.h"
#include "support/source.h"

namespace kv::parse {

using kv::kMaxSeekPosition;
using kv::kTiffProbeWindowSize;
using kv::kWindowSize;
using kv::Source;
using kv::Window;

} // namespace kv::parse

#endif
