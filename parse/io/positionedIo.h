// Positioned reads and writes over an internal stream at positions formed in
// 64 bits from file values.
#ifndef KV_PARSE_POSITIONED_IO_H
#define KV_PARSE_POSITIONED_IO_H

#include "io/internalStream.h"

namespace kv::parse {

// Seeks to an absolute position; one beyond the reach of the stream's 32-bit
// signed seek gives Code::BUF_PAST_END.
inline Status kvParseSeekTo(kvParseInternalStream *istream, uint64_t position) {
    if (position > 0x7FFFFFFFu) return Code::BUF_PAST_END;
    Status status;
    kvParseInternalSeek(istream, PARSE_SEEK_SET, static_cast<int32_t>(position), &status);
    return status;
}

// Reads exactly n bytes at a position.
inline Status kvParseReadAt(kvParseInternalStream *istream, uint64_t position, void *buffer,
                                   uint32_t n) {
    Status status = kvParseSeekTo(istream, position);
    if (status == Code::OK && n != 0) kvParseInternalRead(istream, buffer, n, &status);
    return status;
}

// Writes exactly n bytes at a position.
inline Status kvParseWriteAt(kvParseInternalStream *istream, uint64_t position,
                                    const void *buffer, uint32_t n) {
    Status status = kvParseSeekTo(istream, position);
    if (status == Code::OK && n != 0) kvParseInternalWrite(istream, buffer, n, &status);
    return status;
}

} // namespace kv::parse

#endif
