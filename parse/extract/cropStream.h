// Byte-range copies out of a host's source stream, shared by every export
// that hands out a part of a file as it is stored (the extraction exports,
// the thumbnail copies of the Exif-family parser).
#ifndef KV_PARSE_CROP_STREAM_H
#define KV_PARSE_CROP_STREAM_H

#include "kvlTypes.h"

// Reads length bytes at offset of an open source whose size is known into
// block: 0x0400002D when the range is not wholly inside the source; the
// host's Seek or Read error unchanged; 0x040000A7 when the source delivers
// nothing before the range is complete.
kvlResult kvParseReadRange(kvlStream *source, uint32_t sourceSize, uint32_t offset, uint32_t length,
                           void *block);

// Writes length bytes as the whole content of target: Open with
// KVL_OPEN_CREATE, every byte written, Close. The first error stands; Close
// follows every successful Open.
kvlResult kvParseWriteWhole(kvlStream *target, const void *block, uint32_t length);

// Copies length bytes from offset of an open source into target (opened
// with KVL_OPEN_CREATE and closed) and puts the source back where it was.
// What _cropStream exports.
kvlResult kvParseCropStream(kvlStream *source, uint32_t offset, uint32_t length, kvlStream *target);

#endif
