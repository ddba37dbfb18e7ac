// Calls of a host's kvlStream made by the exports themselves, answering
// what the export answers (0, or the error the call stored): the slot
// check, opening a stream, and opening a source for reading paired with
// closing it at the end of the call.
#ifndef KV_PARSE_HOST_CALLS_H
#define KV_PARSE_HOST_CALLS_H

#include "io/status.h"
#include "support/kvlStreamCalls.h"

namespace kv::parse {

// Opens the stream with a public mode when it has an Open slot.
inline kvlResult kvParseOpenStream(kvlStream *s, uint16_t mode) {
    int32_t err;
    kvlStreamOpen(s, mode, &err);
    return static_cast<kvlResult>(err);
}

// A stream the parser can read: Read, Seek and Tell present.
inline bool kvParseCanRead(const kvlStream *s) { return s && s->Read && s->Seek && s->Tell; }

// Opens the source for reading when it has an Open slot; the host's error,
// unchanged.
inline kvlResult kvParseOpenSource(kvlStream *source) {
    int32_t err;
    kvlStreamOpen(source, KVL_OPEN_READ, &err);
    return static_cast<kvlResult>(err);
}

// Closes the source when it has a Close slot; its error becomes the result
// only when the result is still 0.
inline kvlResult kvParseCloseSource(kvlStream *source, kvlResult result) {
    int32_t err;
    kvlStreamClose(source, &err);
    return result != 0 ? result : static_cast<kvlResult>(err);
}

// Writes length bytes as the whole content of target: Open with
// KVL_OPEN_CREATE, every byte written, Close. The first error stands; Close
// follows every successful Open.
Status kvParseWriteWhole(kvlStream *target, const void *block, uint32_t length);

} // namespace kv::parse

#endif
