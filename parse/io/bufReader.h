// A read-only window over an internal stream, for readers that walk a file in
// small steps: one host Read per window, seeks inside the window cost nothing,
// and reads larger than the window bypass it.
#ifndef KV_PARSE_BUF_READER_H
#define KV_PARSE_BUF_READER_H

#include "io/internalStream.h"

namespace kv::parse {

enum : uint16_t { BUF_SEEK_SET = 0, BUF_SEEK_CUR = 1 };

constexpr uint32_t kvlBufDefaultSize = 1024;
constexpr uint32_t kvlBufTiffProbeSize = 1536;

struct kvlBufReader {
    uint8_t *buffer; // SDK block
    uint32_t total;  // size of the stream, taken at open
    uint32_t bufferSize;
    uint32_t base;   // stream offset of the window's first byte
    uint32_t cursor; // offset of the next byte inside the window
    uint32_t valid;  // bytes of the stream held in the window
    // Copy of the internal stream's context and function slots.
    kvParseInternalStream *context;
    decltype(kvParseInternalStream::Open) Open;
    decltype(kvParseInternalStream::Close) Close;
    decltype(kvParseInternalStream::Read) Read;
    decltype(kvParseInternalStream::Write) Write;
    decltype(kvParseInternalStream::Seek) Seek;
    decltype(kvParseInternalStream::Tell) Tell;
    decltype(kvParseInternalStream::Progress) Progress;
    decltype(kvParseInternalStream::Size) Size;
};

kvParseStatus kvlBufOpen(kvParseInternalStream *istream, uint32_t bufferSize, kvlBufReader *reader);
// origin BUF_SEEK_SET (absolute) or BUF_SEEK_CUR (relative; a negative result
// becomes 0). A target beyond the stream is accepted; the next read fails.
kvParseStatus kvlBufSeek(kvlBufReader *reader, int32_t offset, uint16_t origin);
// Absolute seek to any 32-bit stream position.
kvParseStatus kvlBufSeekTo(kvlBufReader *reader, uint32_t position);
// Delivers exactly n bytes or fails with PARSE_ST_BUF_PAST_END without moving.
kvParseStatus kvlBufRead(kvlBufReader *reader, uint32_t n, void *destination);
uint32_t kvlBufTell(const kvlBufReader *reader);
uint32_t kvlBufSize(const kvlBufReader *reader);
kvParseStatus kvlBufClose(kvlBufReader *reader);

// Reads one byte; inline from the window, since marker walks read byte by byte.
inline kvParseStatus kvlBufReadU8(kvlBufReader *reader, uint8_t *value) {
    if (reader->cursor < reader->valid) {
        *value = reader->buffer[reader->cursor++];
        return PARSE_ST_OK;
    }
    return kvlBufRead(reader, 1, value);
}
// Reads a big-endian u16.
kvParseStatus kvlBufReadU16BE(kvlBufReader *reader, uint16_t *value);

// A buffered reader that is closed when it goes out of scope.
class kvlScopedBufReader {
public:
    kvlScopedBufReader(kvParseInternalStream *istream, uint32_t bufferSize = kvlBufDefaultSize)
        : status_(kvlBufOpen(istream, bufferSize, &reader_)) {}
    ~kvlScopedBufReader() {
        if (reader_.buffer != nullptr) kvlBufClose(&reader_);
    }
    kvlScopedBufReader(const kvlScopedBufReader &) = delete;
    kvlScopedBufReader &operator=(const kvlScopedBufReader &) = delete;

    kvParseStatus openStatus() const { return status_; }
    kvlBufReader *get() { return &reader_; }
    uint32_t size() const { return kvlBufSize(&reader_); }
    // Reads n bytes at an absolute position given in 64 bits.
    kvParseStatus readAt(uint64_t position, uint32_t n, void *destination) {
        if (position > 0xFFFFFFFFu) return PARSE_ST_BUF_PAST_END;
        kvParseStatus status = kvlBufSeekTo(&reader_, static_cast<uint32_t>(position));
        return status == PARSE_ST_OK ? kvlBufRead(&reader_, n, destination) : status;
    }

private:
    kvlBufReader reader_{};
    kvParseStatus status_;
};

} // namespace kv::parse

#endif
