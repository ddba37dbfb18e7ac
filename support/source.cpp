/*
 * Turns a host stream's error slots into Status values and builds a buffered read window on top.
 * Failures the host stores are remembered by the Source, first one kept, while short transfers
 * become the code the caller chose. The Window measures the stream once, then serves reads from
 * its buffer and seeks the Source before each host read, so the host position may be moved by
 * others in between.
 */
#include "support/source.h"

#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv {

Status Status::fromSlot(int32_t err) {
    if (err == 0) return Code::OK;
    // Only short transfers carrying the parsing library's base are recognised; one made with
    // another component base comes out as a host error.
    if (err == kvParseComponentBase + STREAM_READ_ERROR) return Code::STREAM_READ_ERROR;
    if (err == kvParseComponentBase + STREAM_WRITE_ERROR) return Code::STREAM_WRITE_ERROR;
    return host(err);
}

Status Source::open(uint16_t mode) {
    int32_t err;
    kvlStreamOpen(host_, mode, &err);
    return afterCall(err);
}

Status Source::close() {
    int32_t err;
    kvlStreamClose(host_, &err);
    return afterCall(err);
}

Status Source::seek(uint64_t position) {
    // Checked before the cast, since 0x80000000 would turn into a negative offset.
    if (position > kMaxSeekPosition) return Code::BUF_PAST_END;
    int32_t err;
    kvlStreamSeek(host_, KVL_SEEK_SET, static_cast<int32_t>(position), &err);
    return afterCall(err);
}

Status Source::tell(uint32_t *position) {
    int32_t err = 0;
    *position = host_->Tell(host_->context, &err);
    return afterCall(err);
}

Status Source::size(uint32_t *size) {
    int32_t err;
    *size = kvlStreamSize(host_, &err);
    return afterCall(err);
}

Status Source::read(void *destination, uint32_t n, Code shortfall) {
    int32_t err;
    // What the transfer loop stores for a host that moved nothing, or more
    // than asked, before the count was reached.
    kvlStreamReadAll(host_, destination, n, componentBase_, &err);
    // A shortfall bypasses afterCall, so hostError() does not report it.
    return err == (componentBase_ | STREAM_READ_ERROR) ? Status(shortfall) : afterCall(err);
}

Status Source::write(const void *data, uint32_t n, Code shortfall) {
    int32_t err;
    kvlStreamWriteAll(host_, data, n, componentBase_, &err);
    return err == (componentBase_ | STREAM_WRITE_ERROR) ? Status(shortfall) : afterCall(err);
}

Status Source::readAt(uint64_t position, void *destination, uint32_t n, Code shortfall) {
    Status status = seek(position);
    // With n of 0 the seek still happens and can fail, but nothing is transferred.
    if (status.ok() && n != 0) status = read(destination, n, shortfall);
    return status;
}

Status Source::writeAt(uint64_t position, const void *data, uint32_t n, Code shortfall) {
    Status status = seek(position);
    if (status.ok() && n != 0) status = write(data, n, shortfall);
    return status;
}

Window::Window(Source &source, uint32_t bufferSize) : source_(source), bufferSize_(bufferSize) {
    // When measuring fails, buffer_ stays null, which is what makes read() answer openStatus_.
    openStatus_ = source.size(&total_);
    if (!openStatus_.ok()) return;
    buffer_ = static_cast<uint8_t *>(kvlAlloc(bufferSize));
    if (buffer_ == nullptr) openStatus_ = Code::BUF_NO_MEMORY;
}

Window::~Window() { kvlFree(buffer_); }

Status Window::seekTo(uint32_t position) {
    // The end is formed in 64 bits because base_ + valid_ could wrap. With base_ 1000 and valid_
    // 1024, position 1500 only sets cursor_ to 500, while 2024 leaves the window.
    if (position >= base_ && uint64_t{position} < uint64_t{base_} + valid_) {
        cursor_ = position - base_;
        return Code::OK;
    }
    // Beyond the data there is nothing to position the host on: the next
    // read fails.
    if (position <= total_) {
        const Status status = source_.seek(position);
        if (!status.ok()) return status;
    }
    base_ = position;
    cursor_ = 0;
    valid_ = 0;
    return Code::OK;
}

Status Window::read(void *destination, uint32_t n) {
    if (buffer_ == nullptr) return openStatus_.ok() ? Status(Code::BUF_NO_MEMORY) : openStatus_;
    const uint64_t position = uint64_t{base_} + cursor_;
    // The first test keeps the subtraction from wrapping. With total_ 100 and position 90, n of 10
    // passes and 11 fails.
    if (position > total_ || n > total_ - position) return Code::BUF_PAST_END;
    const auto at = static_cast<uint32_t>(position);

    if (n > bufferSize_) {
        // Straight into the destination; the window is left empty.
        Status status = source_.seek(at);
        if (status.ok()) status = source_.read(destination, n);
        // After a failure the position stays at the start of the read.
        base_ = status.ok() ? at + n : at;
        cursor_ = 0;
        valid_ = 0;
        return status;
    }
    // A refill starts at the current position and drops any unread tail. With a 1024-byte buffer,
    // cursor_ 1020 and n of 8, base_ advances by 1020 and the tail is read again. valid_ is
    // cleared first, so a failed transfer leaves no stale bytes to serve.
    if (uint64_t{cursor_} + n > valid_) {
        const uint32_t count = std::min(total_ - at, bufferSize_);
        base_ = at;
        cursor_ = 0;
        valid_ = 0;
        if (count != 0) {
            Status status = source_.seek(at);
            if (status.ok()) status = source_.read(buffer_, count);
            if (!status.ok()) return status;
            valid_ = count;
        }
    }
    if (n != 0) std::memcpy(destination, buffer_ + cursor_, n);
    cursor_ += n;
    return Code::OK;
}

Status Window::readAt(uint64_t position, void *destination, uint32_t n) {
    if (position > 0xFFFFFFFFu) return Code::BUF_PAST_END;
    const Status status = seekTo(static_cast<uint32_t>(position));
    return status.ok() ? read(destination, n) : status;
}

Status Window::readU16BE(uint16_t *value) {
    uint8_t bytes[2];
    const Status status = read(bytes, 2);
    if (status.ok()) *value = kvlGetU16BE(bytes);
    return status;
}

} // namespace kv
