/*
 * Drives a kvlStream through its callback pointers and builds sizing, exact-count transfers and
 * whole-stream copying on them. No state is kept between calls: the position lives in the stream,
 * and failures travel through the error slot. The transfer loops repeat partial transfers until
 * the count is met, while the copy works buffer by buffer and calls the callbacks directly.
 */
#include "support/kvlStreamCalls.h"

#include "support/kvlAlloc.h"

void kvlStreamOpen(kvlStream *stream, uint16_t mode, int32_t *err) {
    *err = 0;
    if (stream->Open) stream->Open(stream->context, mode, err);
}

void kvlStreamClose(kvlStream *stream, int32_t *err) {
    *err = 0;
    if (stream->Close) stream->Close(stream->context, err);
}

void kvlStreamSeek(kvlStream *stream, uint16_t origin, int32_t offset, int32_t *err) {
    *err = 0;
    // Seek has no presence test, so the stream must supply it. The position it returns is dropped.
    stream->Seek(stream->context, origin, offset, err);
}

void kvlStreamProgress(kvlStream *stream, uint16_t percent, int32_t *err) {
    *err = 0;
    if (stream->Progress) stream->Progress(stream->context, percent, err);
}

// Measures by seeking to the end and asking Tell. From position 40 in a stream of 100 bytes it
// returns 100 and seeks back to 40. If only that last seek fails, the size is still returned, so
// check the slot as well.
uint32_t kvlStreamSize(kvlStream *stream, int32_t *err) {
    uint32_t position = stream->Tell(stream->context, err);
    if (*err != 0) return 0;
    stream->Seek(stream->context, KVL_SEEK_END, 0, err);
    if (*err != 0) return 0;
    uint32_t size = stream->Tell(stream->context, err);
    if (*err != 0) return 0;
    stream->Seek(stream->context, KVL_SEEK_SET, static_cast<int32_t>(position), err);
    return size;
}

void kvlStreamReadAll(kvlStream *stream, void *buffer, uint32_t n, int32_t code, int32_t *err) {
    auto *cursor = static_cast<unsigned char *>(buffer);
    uint32_t remaining = n;
    *err = 0;
    while (remaining != 0) {
        uint32_t length = remaining;
        stream->Read(stream->context, cursor, &length, err);
        if (*err != 0) return;
        // A transfer of 0 would repeat forever, and one above remaining would wrap the subtraction
        // below.
        if (length == 0 || length > remaining) {
            *err = code | STREAM_READ_ERROR;
            return;
        }
        remaining -= length;
        cursor += length;
    }
}

void kvlStreamWriteAll(kvlStream *stream, const void *buffer, uint32_t n, int32_t code,
                       int32_t *err) {
    const auto *cursor = static_cast<const unsigned char *>(buffer);
    uint32_t remaining = n;
    *err = 0;
    while (remaining != 0) {
        uint32_t length = remaining;
        stream->Write(stream->context, cursor, &length, err);
        if (*err != 0) return;
        // With 10 bytes of room in a fixed memory stream and n of 16, the first pass stores 10 and
        // the second 0, which ends here with those 10 already written.
        if (length == 0 || length > remaining) {
            *err = code | STREAM_WRITE_ERROR;
            return;
        }
        remaining -= length;
        cursor += length;
    }
}

int32_t kvlCopyStream(kvlStream *target, kvlStream *source, uint32_t bufferSize) {
    int32_t err = 0;
    if (source == nullptr || !source->Open || !source->Read || !source->Close)
        return INVALID_POINTER;
    // The source is tried before the target is touched, so a source that cannot be opened never
    // causes an existing target to be created anew.
    source->Open(source->context, KVL_OPEN_READ, &err);
    if (err != 0) return STREAM_OPEN_ERROR;
    source->Close(source->context, &err);

    if (target == nullptr || !target->Open || !target->Write || !target->Close)
        return INVALID_POINTER;
    err = 0;
    target->Open(target->context, KVL_OPEN_CREATE, &err);
    if (err != 0) return STREAM_OPEN_ERROR;
    target->Close(target->context, &err);

    void *buffer = kvlAlloc(bufferSize);
    if (buffer == nullptr) return MEM_ALLOC_FAILED;

    int32_t status = 0;
    source->Open(source->context, KVL_OPEN_READ, &status);
    if (status == 0) target->Open(target->context, KVL_OPEN_CREATE, &status);
    while (status == 0 && bufferSize != 0) {
        uint32_t length = bufferSize;
        source->Read(source->context, buffer, &length, &status);
        if (status != 0 || length == 0) break;
        if (length > bufferSize) {
            status = STREAM_READ_ERROR;
            break;
        }
        uint32_t written = length;
        target->Write(target->context, buffer, &written, &status);
        if (status == 0 && written != length) status = STREAM_WRITE_ERROR;
        // A short read is taken as the end of the source. With a 4096-byte buffer, 10000 bytes
        // arrive as 4096, 4096 and 1808, and the last ends the loop without another read.
        if (length < bufferSize) break;
    }
    // Close both; the first error stands.
    int32_t closeErr = 0;
    source->Close(source->context, &closeErr);
    if (status == 0) status = closeErr;
    // Cleared so that an error from closing the source is not mistaken for one from the target.
    closeErr = 0;
    target->Close(target->context, &closeErr);
    if (status == 0) status = closeErr;
    kvlFree(buffer);
    return status;
}
