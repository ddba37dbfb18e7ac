// The adapter through which the parsing library drives a host's kvlStream:
// 16-bit statuses, origins counted from 0, and the host's own error number
// kept for the export.
#ifndef KV_PARSE_INTERNAL_STREAM_H
#define KV_PARSE_INTERNAL_STREAM_H

#include "io/parseStatus.h"

namespace kv::parse {

// Internal open modes (note: 1 and 2 are swapped against the public modes).
enum : uint16_t { PARSE_OPEN_READ = 0, PARSE_OPEN_CREATE = 1, PARSE_OPEN_READWRITE = 2 };
// Internal seek origins.
enum : uint16_t { PARSE_SEEK_SET = 0, PARSE_SEEK_CUR = 1, PARSE_SEEK_END = 2 };

struct kvParseInternalStream {
    kvParseInternalStream *context; // the record itself
    void (*Open)(kvParseInternalStream *, uint16_t mode, kvParseStatus *status);
    void (*Close)(kvParseInternalStream *, kvParseStatus *status);
    void (*Read)(kvParseInternalStream *, void *buffer, uint32_t *length, kvParseStatus *status);
    void (*Write)(kvParseInternalStream *, const void *buffer, uint32_t *length,
                  kvParseStatus *status);
    void (*Seek)(kvParseInternalStream *, uint16_t origin, int32_t offset, kvParseStatus *status);
    uint32_t (*Tell)(kvParseInternalStream *, kvParseStatus *status);
    void (*Progress)(kvParseInternalStream *, uint16_t percent, kvParseStatus *status);
    uint32_t (*Size)(kvParseInternalStream *, kvParseStatus *status);
    kvlStream *outer;  // the host's stream
    int32_t keptError; // last non-zero error a host callback stored
};

// Fills the record over a host stream (keptError 0) and returns it.
kvParseInternalStream *kvParseWrapStream(kvlStream *outer, kvParseInternalStream *record);

// Reads exactly length bytes; a stream that delivers fewer gives
// PARSE_ST_BUF_PAST_END, so that no caller works on stale bytes.
void kvParseInternalRead(kvParseInternalStream *istream, void *buffer, uint32_t length,
                         kvParseStatus *status);
// Writes exactly length bytes; a stream that stores fewer gives PARSE_ST_STREAM_ERROR.
void kvParseInternalWrite(kvParseInternalStream *istream, const void *buffer, uint32_t length,
                          kvParseStatus *status);
kvParseStatus kvParseInternalOpen(kvParseInternalStream *istream, uint16_t mode);
kvParseStatus kvParseInternalClose(kvParseInternalStream *istream);
void kvParseInternalSeek(kvParseInternalStream *istream, uint16_t origin, int32_t offset,
                         kvParseStatus *status);
uint32_t kvParseInternalTell(kvParseInternalStream *istream, kvParseStatus *status);
// Size of the host stream; the position is restored.
uint32_t kvParseInternalSize(kvParseInternalStream *istream, kvParseStatus *status);

} // namespace kv::parse

#endif
