/*
 * Serves small reads from one memory window over a host stream, so the host sees fewer calls. The
 * current position is base plus cursor: a seek inside the window moves only the cursor, while any
 * other seek empties it and the next read refills it from there. Reads larger than the window go
 * straight into the caller's memory. kvlBufClose frees the window but leaves the host stream open.
 */
#include "io/bufReader.h"

#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kMaxSeekable = 0x7FFFFFFFu;

// Positions the host stream at an absolute offset.
kvParseStatus seekStream(kvlBufReader *r, uint32_t position) {
    // Seek takes a signed 32-bit offset, so 0x80000000 and above would turn negative in the cast
    // below.
    if (position > kMaxSeekable) return PARSE_ST_BUF_PAST_END;
    kvParseStatus status = PARSE_ST_OK;
    r->Seek(r->context, PARSE_SEEK_SET, static_cast<int32_t>(position), &status);
    return status;
}

// One host read of exactly `count` bytes; a short or overlong delivery fails.
kvParseStatus readStream(kvlBufReader *r, void *destination, uint32_t count, uint32_t *delivered) {
    kvParseStatus status = PARSE_ST_OK;
    uint32_t length = count;
    // length goes in as the request and comes back as the host's count; capping it at count keeps
    // valid within the buffer.
    r->Read(r->context, destination, &length, &status);
    *delivered = std::min(length, count);
    if (status != PARSE_ST_OK) return status;
    return length == count ? PARSE_ST_OK : PARSE_ST_BUF_PAST_END;
}

} // namespace

kvParseStatus kvlBufOpen(kvParseInternalStream *istream, uint32_t bufferSize, kvlBufReader *r) {
    std::memset(r, 0, sizeof *r);
    // For a record filled by kvParseWrapStream, context is that record, so host errors met here
    // land in its keptError and it must outlive the reader.
    r->context = istream->context;
    r->Open = istream->Open;
    r->Close = istream->Close;
    r->Read = istream->Read;
    r->Write = istream->Write;
    r->Seek = istream->Seek;
    r->Tell = istream->Tell;
    r->Progress = istream->Progress;
    r->Size = istream->Size;

    kvParseStatus status = PARSE_ST_OK;
    r->total = r->Size(r->context, &status);
    if (status != PARSE_ST_OK) return status;
    r->buffer = static_cast<uint8_t *>(kvlAlloc(bufferSize));
    if (r->buffer == nullptr) return PARSE_ST_BUF_NO_MEMORY;
    r->bufferSize = bufferSize;
    return PARSE_ST_OK;
}

kvParseStatus kvlBufSeek(kvlBufReader *r, int32_t offset, uint16_t origin) {
    int64_t target;
    if (origin == BUF_SEEK_SET) {
        target = offset;
    } else if (origin == BUF_SEEK_CUR) {
        target = int64_t{r->base} + r->cursor + offset;
    } else {
        return PARSE_ST_BUF_BAD_ORIGIN;
    }
    // With base 1024 and cursor 10, a relative offset of -2000 gives -966, which becomes 0.
    target = std::clamp<int64_t>(target, 0, 0xFFFFFFFF);
    return kvlBufSeekTo(r, static_cast<uint32_t>(target));
}

kvParseStatus kvlBufSeekTo(kvlBufReader *r, uint32_t position) {
    // The sum is formed in 64 bits because base + valid can pass 0xFFFFFFFF. The position just
    // after the last held byte counts as outside.
    if (position >= r->base && uint64_t{position} < uint64_t{r->base} + r->valid) {
        r->cursor = position - r->base;
        return PARSE_ST_OK;
    }
    // Beyond the data there is nothing to position the host on: the next read fails.
    if (position <= r->total) {
        kvParseStatus status = seekStream(r, position);
        if (status != PARSE_ST_OK) return status;
    }
    r->base = position;
    r->cursor = 0;
    r->valid = 0;
    return PARSE_ST_OK;
}

kvParseStatus kvlBufRead(kvlBufReader *r, uint32_t n, void *destination) {
    uint64_t position = uint64_t{r->base} + r->cursor;
    // The first test keeps total - position from wrapping, and comparing n with the remainder
    // avoids an overflowing position + n.
    if (position > r->total || n > r->total - position) return PARSE_ST_BUF_PAST_END;
    uint32_t at = static_cast<uint32_t>(position);

    if (n > r->bufferSize) {
        kvParseStatus status = seekStream(r, at);
        if (status != PARSE_ST_OK) return status;
        uint32_t delivered = 0;
        status = readStream(r, destination, n, &delivered);
        // On failure base stays at the old position, so kvlBufTell still answers where the read
        // began.
        r->base = status == PARSE_ST_OK ? at + delivered : at;
        r->cursor = 0;
        r->valid = 0;
        return status;
    }

    // The refill starts at the current position, not at the window's end. With a full 1024-byte
    // window at base 0, cursor 1020 and n 8, the new base is 1020 and the 4 unread bytes are
    // fetched again.
    if (uint64_t{r->cursor} + n > r->valid) {
        uint32_t count = std::min(r->total - at, r->bufferSize);
        r->base = at;
        r->cursor = 0;
        r->valid = 0;
        if (count != 0) {
            kvParseStatus status = seekStream(r, at);
            if (status != PARSE_ST_OK) return status;
            uint32_t delivered = 0;
            status = readStream(r, r->buffer, count, &delivered);
            r->valid = delivered;
            if (status != PARSE_ST_OK) return status;
        }
    }
    if (n != 0) std::memcpy(destination, r->buffer + r->cursor, n);
    r->cursor += n;
    return PARSE_ST_OK;
}

uint32_t kvlBufTell(const kvlBufReader *r) { return r->base + r->cursor; }

uint32_t kvlBufSize(const kvlBufReader *r) { return r->total; }

kvParseStatus kvlBufClose(kvlBufReader *r) {
    int32_t result = kvlFree(r->buffer);
    r->buffer = nullptr;
    return static_cast<kvParseStatus>(result);
}

kvParseStatus kvlBufReadU16BE(kvlBufReader *r, uint16_t *value) {
    uint8_t bytes[2];
    kvParseStatus status = kvlBufRead(r, 2, bytes);
    if (status == PARSE_ST_OK) *value = kvlGetU16BE(bytes);
    return status;
}

} // namespace kv::parse
