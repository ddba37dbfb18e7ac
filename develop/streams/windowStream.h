// A read-only stream over a range of another stream: a file's embedded
// image read in place, without copying it out first.
#ifndef KV_DEVELOP_WINDOW_STREAM_H
#define KV_DEVELOP_WINDOW_STREAM_H

#include "base/status.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::develop {

// Bytes [start, start + length) of file as a stream of their own: Open
// opens file for reading (when it can be opened) and moves to start, Read
// ends at the range's end, Seek and Tell count from start, Close closes
// file. It writes nothing. Null when file cannot read or seek, when the
// range does not fit a seek, or without memory.
kvlStream *createWindowStream(kvlStream *file, uint32_t start, uint32_t length);
Status disposeWindowStream(kvlStream *stream);

} // namespace kv::develop

#endif
