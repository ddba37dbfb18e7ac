// libjpeg over host streams: a source manager that reads a kvlStream in
// chunks, a destination manager that writes one in chunks, and an error
// manager that returns a result to the call that started the libjpeg step
// (longjmp) instead of printing and exiting. The JPEG decoder and encoder
// share them.
//
// Every libjpeg call runs inside `guarded`, which holds the jump target for
// the duration of that one call. The frames a jump leaves are libjpeg's own
// and the callbacks below, none of which holds an object with a destructor.
#ifndef KV_OUTSIDE_TQDCD_JPEG_STREAMS_H
#define KV_OUTSIDE_TQDCD_JPEG_STREAMS_H

#include "coder.h"
#include "support/kvlStreamCalls.h"

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h: the message codes as an enumeration.
#include <jerror.h>

namespace kv::dcd {

// Bytes a source or destination manager moves per host call.
constexpr size_t kJpegStreamChunk = 64 * 1024;

// Whose errors libjpeg reports: a decoder reads a file (its faults are the
// file's), an encoder is configured by the caller.
enum class JpegRole { Decode, Encode };

// libjpeg's error manager with the jump target and the result to answer.
// `base` comes first, so libjpeg's pointer to it is a pointer to the whole.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    kvlResult result;
    JpegRole role;
};

inline JpegErrors &errorsOf(j_common_ptr cinfo) {
    return *reinterpret_cast<JpegErrors *>(cinfo->err);
}

// Ends the running libjpeg step with a result.
[[noreturn]] inline void failJpegStep(j_common_ptr cinfo, kvlResult result) {
    JpegErrors &errors = errorsOf(cinfo);
    errors.result = result;
    std::longjmp(errors.jump, 1);
}

// libjpeg's own errors as results. A decoder: no memory, not a JPEG (no SOI,
// or nothing at all), a valid JPEG of a kind libjpeg does not decode here
// (12-bit samples, lossless or hierarchical frames), and every other fault
// of the file. An encoder: no memory, else the caller's description.
inline kvlResult resultOfJpegError(int code, JpegRole role) {
    if (code == JERR_OUT_OF_MEMORY) return resultOf(MEM_ALLOC_FAILED);
    if (role == JpegRole::Encode) return resultOf(INVALID_PARAMETER);
    switch (code) {
    case JERR_NO_SOI:
    case JERR_INPUT_EMPTY: return resultOf(FILE_FORMAT_UNRECOGNIZED);
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED:
    case JERR_CONVERSION_NOTIMPL: return resultOf(UNIMPLEMENTED);
    default: return resultOf(FILE_DATA_CORRUPT);
    }
}

// Warnings that leave the image whole: an unknown JFIF revision or Adobe
// transform code, a bad ICC marker. Every other warning of libjpeg means
// damaged entropy-coded data (a bad code, data ending early or running on
// past the scan, extraneous bytes before a marker, a lost restart marker), a
// bogus progression or a premature end of file: a decode that meets one
// ends with FILE_DATA_CORRUPT rather than deliver rows libjpeg made up.
inline bool isHarmlessWarning(int code) {
    return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC;
}

inline void jpegErrorExit(j_common_ptr cinfo) {
    failJpegStep(cinfo, resultOfJpegError(cinfo->err->msg_code, errorsOf(cinfo).role));
}

inline void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return; // trace messages
    if (isHarmlessWarning(cinfo->err->msg_code)) {
        ++cinfo->err->num_warnings;
        return;
    }
    // An encoder warns only of rows beyond the height, which it never hands on.
    const bool decoding = errorsOf(cinfo).role == JpegRole::Decode;
    failJpegStep(cinfo, resultOf(decoding ? FILE_DATA_CORRUPT : INVALID_PARAMETER));
}

// Nothing is printed.
inline void jpegOutputMessage(j_common_ptr) {}

inline jpeg_error_mgr *installJpegErrors(JpegErrors &errors, JpegRole role) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegEmitMessage;
    errors.base.output_message = jpegOutputMessage;
    errors.result = 0;
    errors.role = role;
    return &errors.base;
}

// Runs one libjpeg step; answers 0, or the result the step ended with.
template <typename Step> [[nodiscard]] kvlResult guarded(JpegErrors &errors, Step &&step) {
    if (setjmp(errors.jump) != 0) return errors.result;
    step();
    return 0;
}

// ---- Source: the host stream from its current position, read in chunks.

struct StreamSource {
    jpeg_source_mgr base; // first, as libjpeg's pointer
    kvlStream *stream;
    JOCTET *buffer;
    bool startOfFile;
};

inline void sourceInit(j_decompress_ptr cinfo) {
    reinterpret_cast<StreamSource *>(cinfo->src)->startOfFile = true;
}

inline boolean sourceFill(j_decompress_ptr cinfo) {
    auto *source = reinterpret_cast<StreamSource *>(cinfo->src);
    uint32_t length = kJpegStreamChunk;
    int32_t err = 0;
    source->stream->Read(source->stream->context, source->buffer, &length, &err);
    const auto common = reinterpret_cast<j_common_ptr>(cinfo);
    if (err != 0) failJpegStep(common, static_cast<kvlResult>(err));
    if (length > kJpegStreamChunk) failJpegStep(common, resultOf(STREAM_READ_ERROR));
    if (length == 0) {
        if (source->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // Should the warning pass: a fake end of image, as libjpeg's own
        // sources insert.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        length = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = length;
    source->startOfFile = false;
    return TRUE;
}

inline void sourceSkip(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr *base = cinfo->src;
    if (count <= 0) return;
    auto remaining = static_cast<unsigned long>(count);
    while (remaining > base->bytes_in_buffer) {
        remaining -= base->bytes_in_buffer;
        (void)sourceFill(cinfo);
    }
    base->next_input_byte += remaining;
    base->bytes_in_buffer -= remaining;
}

inline void sourceTerm(j_decompress_ptr) {}

// Sets the source up in libjpeg's permanent pool (freed with the object).
// Runs inside a guarded step: the allocation may fail.
inline void installStreamSource(j_decompress_ptr cinfo, kvlStream *stream) {
    const auto common = reinterpret_cast<j_common_ptr>(cinfo);
    auto *source = static_cast<StreamSource *>(
        cinfo->mem->alloc_small(common, JPOOL_PERMANENT, sizeof(StreamSource)));
    source->buffer =
        static_cast<JOCTET *>(cinfo->mem->alloc_small(common, JPOOL_PERMANENT, kJpegStreamChunk));
    source->stream = stream;
    source->startOfFile = true;
    source->base.init_source = sourceInit;
    source->base.fill_input_buffer = sourceFill;
    source->base.skip_input_data = sourceSkip;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = sourceTerm;
    source->base.next_input_byte = nullptr;
    source->base.bytes_in_buffer = 0;
    cinfo->src = &source->base;
}

// ---- Destination: the host stream, written in whole chunks.

struct StreamDestination {
    jpeg_destination_mgr base; // first, as libjpeg's pointer
    kvlStream *stream;
    JOCTET *buffer;
};

inline void destinationWrite(j_compress_ptr cinfo, size_t count) {
    auto *destination = reinterpret_cast<StreamDestination *>(cinfo->dest);
    int32_t err = 0;
    kvlStreamWriteAll(destination->stream, destination->buffer, static_cast<uint32_t>(count),
                      kTransferBase, &err);
    if (err != 0) failJpegStep(reinterpret_cast<j_common_ptr>(cinfo), static_cast<kvlResult>(err));
}

inline void destinationInit(j_compress_ptr cinfo) {
    auto *destination = reinterpret_cast<StreamDestination *>(cinfo->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kJpegStreamChunk;
}

inline boolean destinationEmpty(j_compress_ptr cinfo) {
    destinationWrite(cinfo, kJpegStreamChunk);
    destinationInit(cinfo);
    return TRUE;
}

inline void destinationTerm(j_compress_ptr cinfo) {
    const size_t count = kJpegStreamChunk - cinfo->dest->free_in_buffer;
    if (count != 0) destinationWrite(cinfo, count);
}

// Sets the destination up in libjpeg's permanent pool. Runs inside a guarded
// step.
inline void installStreamDestination(j_compress_ptr cinfo, kvlStream *stream) {
    const auto common = reinterpret_cast<j_common_ptr>(cinfo);
    auto *destination = static_cast<StreamDestination *>(
        cinfo->mem->alloc_small(common, JPOOL_PERMANENT, sizeof(StreamDestination)));
    destination->buffer =
        static_cast<JOCTET *>(cinfo->mem->alloc_small(common, JPOOL_PERMANENT, kJpegStreamChunk));
    destination->stream = stream;
    destination->base.init_destination = destinationInit;
    destination->base.empty_output_buffer = destinationEmpty;
    destination->base.term_destination = destinationTerm;
    cinfo->dest = &destination->base;
}

// ---- Host streams around a coding call.

// Opens a stream with the mode when it has an Open callback; remembers
// whether it did, so that the close matches.
class StreamOpening {
public:
    explicit StreamOpening(kvlStream *stream) : stream_(stream) {}
    StreamOpening(const StreamOpening &) = delete;
    StreamOpening &operator=(const StreamOpening &) = delete;
    // Closes a stream still open; its error is lost (a failure path).
    ~StreamOpening() { (void)close(); }

    [[nodiscard]] kvlResult open(uint16_t mode) {
        if (stream_->Open == nullptr) return 0;
        int32_t err = 0;
        stream_->Open(stream_->context, mode, &err);
        if (err != 0) return static_cast<kvlResult>(err);
        open_ = true;
        return 0;
    }
    [[nodiscard]] kvlResult close() {
        if (!open_) return 0;
        open_ = false;
        int32_t err = 0;
        kvlStreamClose(stream_, &err);
        return static_cast<kvlResult>(err);
    }

private:
    kvlStream *stream_;
    bool open_ = false;
};

// Progress reports of a coding call to its output stream: in mode 3 an
// opening 0, every percentage reached once in rising order and 100 at the
// end; in mode 2 the 100 alone; in any other mode, or without a Progress
// callback, none. A report that stores an error ends the call with it.
class ProgressReports {
public:
    explicit ProgressReports(kvlStream *output)
        : output_(output->Progress != nullptr ? output : nullptr),
          steps_(output->progressMode == KVL_PROGRESS_STEPS),
          end_(steps_ || output->progressMode == KVL_PROGRESS_END) {}

    [[nodiscard]] kvlResult start() { return steps_ ? report(0) : 0; }
    // Rows done of the total; 100 waits for the end.
    [[nodiscard]] kvlResult rows(uint32_t done, uint32_t total) {
        if (!steps_ || total == 0) return 0;
        const uint32_t percent = static_cast<uint32_t>(uint64_t{done} * 100 / total);
        return report(percent < 100 ? percent : 99);
    }
    [[nodiscard]] kvlResult end() { return end_ ? report(100) : 0; }

private:
    kvlResult report(uint32_t percent) {
        if (output_ == nullptr || int32_t(percent) <= last_) return 0;
        last_ = int32_t(percent);
        int32_t err = 0;
        output_->Progress(output_->context, static_cast<uint16_t>(percent), &err);
        return static_cast<kvlResult>(err);
    }

    kvlStream *output_;
    bool steps_;
    bool end_;
    int32_t last_ = -1;
};

} // namespace kv::dcd

#endif
