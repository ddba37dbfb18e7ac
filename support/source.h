// A host's stream as the kit's readers drive it: wrapped once per call, it
// keeps the first error a host callback stored, reads and writes at
// positions formed in 64 bits, and opens buffered windows for readers that
// walk a file in small steps. A short transfer carries the component base
// the wrapper was made with (the parsing library's unless told).
#ifndef KV_SUPPORT_SOURCE_H
#define KV_SUPPORT_SOURCE_H

#include "support/streamStatus.h"

namespace kv {

// The furthest position the 32-bit signed seek of kvlStream reaches.
constexpr uint32_t kMaxSeekPosition = 0x7FFFFFFFu;

class Source {
public:
    explicit Source(kvlStream *host, int32_t componentBase = kvParseComponentBase)
        : host_(host), componentBase_(componentBase) {}
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    kvlStream *host() const { return host_; }
    // The first error a host callback stored since the wrap; 0 when none did.
    // Readers that pass over a failed read leave it here for the export.
    int32_t hostError() const { return hostError_; }
    // A status of 0 becomes the host's failure when one happened.
    Status checked(Status status) const {
        return status.ok() && hostError_ != 0 ? Status::host(hostError_) : status;
    }
    // The host's failure, when one happened, wins over any status.
    Status hostFailureOr(Status status) const {
        return hostError_ != 0 ? Status::host(hostError_) : status;
    }

    // Open with a public mode (KVL_OPEN_*) and Close; a stream without the
    // slot is taken as opened or closed.
    Status open(uint16_t mode);
    Status close();

    // Absolute seek; a position beyond the 32-bit signed seek gives
    // BUF_PAST_END without a call.
    Status seek(uint64_t position);
    Status tell(uint32_t *position);
    // Size of the content: Tell, Seek to the end, Tell, Seek back. 0 when
    // one of the measuring calls fails.
    Status size(uint32_t *size);

    // Exactly n bytes at the current position. The host may deliver them in
    // pieces; one that delivers nothing (or more than asked) before n is
    // reached gives `shortfall`.
    Status read(void *destination, uint32_t n, Code shortfall = Code::BUF_PAST_END);
    // Exactly n bytes stored at the current position; `shortfall` when the
    // host stores fewer.
    Status write(const void *data, uint32_t n, Code shortfall = Code::STREAM_ERROR);
    Status readAt(uint64_t position, void *destination, uint32_t n,
                  Code shortfall = Code::BUF_PAST_END);
    Status writeAt(uint64_t position, const void *data, uint32_t n,
                   Code shortfall = Code::STREAM_ERROR);

private:
    // The status of a host call that left err in its slot.
    Status afterCall(int32_t err) {
        if (err == 0) return Code::OK;
        if (hostError_ == 0) hostError_ = err;
        return Status::host(err);
    }

    kvlStream *host_;
    int32_t componentBase_;
    int32_t hostError_ = 0;
};

// Window sizes: the heap-in-TIFF probe, the generic TIFF probes and the
// make-and-model reader use the larger one.
constexpr uint32_t kWindowSize = 1024;
constexpr uint32_t kTiffProbeWindowSize = 1536;

// A read-only window over a source for readers that walk a file in small
// steps: one host Read fills the window, a seek inside it costs nothing, and
// reads larger than the window bypass it. The stream's size is taken when
// the window opens; nothing beyond it is ever read.
class Window {
public:
    Window(Source &source, uint32_t bufferSize = kWindowSize);
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // BUF_NO_MEMORY when the window could not be allocated, or the failure
    // of the size measurement. Nothing can be read after a failed open.
    Status openStatus() const { return openStatus_; }
    Source &source() const { return source_; }
    // The stream's size taken at open.
    uint32_t size() const { return total_; }
    // The position of the next byte.
    uint32_t tell() const { return base_ + cursor_; }

    // To any 32-bit position; one beyond the data is accepted and the next
    // read fails.
    Status seekTo(uint32_t position);
    // Exactly n bytes, or BUF_PAST_END without moving when they are not
    // all there.
    Status read(void *destination, uint32_t n);
    Status readAt(uint64_t position, void *destination, uint32_t n);
    Status readU16BE(uint16_t *value);
    // One byte, straight from the window when it holds it: marker walks
    // read byte by byte.
    Status readU8(uint8_t *value) {
        if (cursor_ < valid_) {
            *value = buffer_[cursor_++];
            return Code::OK;
        }
        return read(value, 1);
    }

private:
    Source &source_;
    uint8_t *buffer_ = nullptr;
    uint32_t bufferSize_;
    uint32_t total_ = 0;
    uint32_t base_ = 0;   // stream position of the window's first byte
    uint32_t cursor_ = 0; // offset of the next byte inside the window
    uint32_t valid_ = 0;  // bytes of the stream the window holds
    Status openStatus_;
};

} // namespace kv

#endif
