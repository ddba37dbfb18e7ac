// What the exports that read a host's source stream share: the slot check,
// and opening for reading paired with closing at the end of the call.
#ifndef KV_PARSE_HOST_SOURCE_H
#define KV_PARSE_HOST_SOURCE_H

#include "kvlStreamCalls.h"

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

#endif
