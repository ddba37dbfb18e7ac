// The byte-range copy out of a host's source stream that _cropStream exports.
#ifndef KV_PARSE_CROP_STREAM_H
#define KV_PARSE_CROP_STREAM_H

#include "io/source.h"

namespace kv::parse {

// Copies length bytes from offset of an open source into target (opened
// with KVL_OPEN_CREATE and closed) and puts the source back where it was.
// What _cropStream exports.
Status kvParseCropStream(Source &source, uint32_t offset, uint32_t length, kvlStream *target);

} // namespace kv::parse

#endif
