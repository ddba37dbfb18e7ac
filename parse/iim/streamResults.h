// Calls of a host's kvlStream that answer a public result (0, or the error
// the call stored), shared by the IIM and ICC exports. Transfers go through
// kvlStreamReadAll / kvlStreamWriteAll, so a host may deliver in pieces.
#ifndef KV_PARSE_STREAM_RESULTS_H
#define KV_PARSE_STREAM_RESULTS_H

#include "kvlStreamCalls.h"
#include "parseStatus.h"

// Opens the stream with a public mode when it has an Open slot.
inline kvlResult kvParseOpenStream(kvlStream *s, uint16_t mode) {
    int32_t err;
    kvlStreamOpen(s, mode, &err);
    return static_cast<kvlResult>(err);
}

// Seeks to an absolute position; one beyond the reach of the 32-bit signed
// seek gives 0x0400002D.
inline kvlResult kvParseSeekStream(kvlStream *s, uint64_t position) {
    if (position > 0x7FFFFFFFu) return kvParseResult(FILE_DATA_CORRUPT);
    int32_t err;
    kvlStreamSeek(s, KVL_SEEK_SET, static_cast<int32_t>(position), &err);
    return static_cast<kvlResult>(err);
}

// Exactly n bytes (none for n = 0).
inline kvlResult kvParseReadBytes(kvlStream *s, void *data, uint32_t n) {
    int32_t err;
    kvlStreamReadAll(s, data, n, kvParseComponentBase, &err);
    return static_cast<kvlResult>(err);
}
inline kvlResult kvParseWriteBytes(kvlStream *s, const void *data, uint32_t n) {
    int32_t err;
    kvlStreamWriteAll(s, data, n, kvParseComponentBase, &err);
    return static_cast<kvlResult>(err);
}

// Size of the stream's content; the position is restored.
inline kvlResult kvParseStreamLength(kvlStream *s, uint32_t *size) {
    int32_t err;
    *size = kvlStreamSize(s, &err);
    return static_cast<kvlResult>(err);
}

#endif
