// The statuses of a host's stream as the kit's readers drive it (support/
// source.h): the codes of the parsing library, whose numbering the stream
// wrapper and its window share, and the host's own error number when a
// host callback failed.
#ifndef KV_SUPPORT_STREAM_STATUS_H
#define KV_SUPPORT_STREAM_STATUS_H

#include "kvlTypes.h"

namespace kv {

// The component base of the parsing library's public results: the short
// transfers of a wrapped stream carry it.
constexpr int32_t kvParseComponentBase = static_cast<int32_t>(KVL_COMPONENT_PARSE) << 24;

// What went wrong, as the library's own 16-bit number. The buffered window's
// statuses have no base; the library's own logic carries the base 0x6000;
// STREAM_ERROR means a host callback stored an error.
enum class Code : uint16_t {
    OK = 0,
    BUF_NO_MEMORY = 0x15,   // the buffered window could not be allocated
    BUF_PAST_END = 0x22,    // a read beyond the data, or a stream that delivered short
    STREAM_ERROR = 64,      // a host stream callback stored an error
    IFD0_NOT_AT_8 = 0x6011, // a TIFF header's first directory is not at 8
    OUT_OF_RANGE = 0x6012,  // an offset or size lies outside the data
    NO_MEMORY = 0x6015,
    BAD_REQUEST = 0x6020,     // a null argument or a request kind out of range
    LENGTH_MISMATCH = 0x6022, // a length differs from what it must be
    NOT_THIS_FORMAT = 0x6044, // not the container a probe or reader looks for
    CORRUPT = 0x6045,         // inconsistent data: a record table, an offset, a length
    NOT_FOUND = 0x6900,       // a record or tag asked for is absent
    // Outcomes the library answers with a public number of their own.
    INTERNAL_ERROR = 0x6002,
    MEM_FREE_FAILED = 0x6004,
    NOT_SUPPORTED = 0x6007,
    PROPERTIES_UNAVAILABLE = 0x6050,
    PROPERTIES_MISMATCH = 0x6051,
    STREAM_READ_ERROR = 0x60A7,  // a transfer from a host stream delivered nothing or too much
    STREAM_WRITE_ERROR = 0x60A8, // a transfer to a host stream stored less
};

// A code, and the host's own error number when a host callback failed.
class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    constexpr Status(Code code) : code_(code) {}
    // A host callback stored err (not 0).
    static constexpr Status host(int32_t err) {
        Status s(Code::STREAM_ERROR);
        s.host_ = err;
        return s;
    }
    // The error slot of a kvlStream call: 0, the host's error, or the
    // library's number for a short transfer (component 4, 0xA7 or 0xA8).
    static Status fromSlot(int32_t err);
    // A code the exports answer as the bare internal number, unmapped: what
    // the image-file parser answers for an Exif-family file without an image
    // size, and kvParseExifProperty for a missing start directory.
    static constexpr Status unmapped(Code code) {
        Status s(code);
        s.unmapped_ = true;
        return s;
    }

    constexpr bool ok() const { return code_ == Code::OK; }
    constexpr Code code() const { return code_; }
    // The host's error number; 0 unless a host callback failed.
    constexpr int32_t hostError() const { return host_; }
    constexpr bool isUnmapped() const { return unmapped_; }
    // Memory could not be had: NO_MEMORY, or the window's BUF_NO_MEMORY.
    constexpr bool isNoMemory() const {
        return code_ == Code::NO_MEMORY || code_ == Code::BUF_NO_MEMORY;
    }
    // The same code without the host's number: answered with the library's
    // own number (INTERNAL_ERROR for a host's failure).
    constexpr Status withoutHostError() const {
        Status s = *this;
        s.host_ = 0;
        return s;
    }

    friend constexpr bool operator==(Status a, Code b) { return a.code_ == b; }
    friend constexpr bool operator!=(Status a, Code b) { return a.code_ != b; }
    friend constexpr bool operator==(Status a, Status b) {
        return a.code_ == b.code_ && a.host_ == b.host_ && a.unmapped_ == b.unmapped_;
    }
    friend constexpr bool operator!=(Status a, Status b) { return !(a == b); }

private:
    Code code_ = Code::OK;
    int32_t host_ = 0;
    bool unmapped_ = false;
};

} // namespace kv

#endif
