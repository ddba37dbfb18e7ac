// The sinks that rewrite the encoder's JFIF header on its way to the
// output: the JFIF header sink stamps the caller's resolution into it, the
// heap JPEG sink also makes it JFIF 1.02 and follows it with a second APP0
// holding the source file's heap (the developed-file format).
#include "streams/jpegSinks.h"
#include "support/kvlStreamCalls.h"
#include "tqParse.h"

#include <cstring>

namespace kv::develop {
namespace {

using Block = filter::Block<JfifSinkContext>;
using Forward = filter::Forward<JfifSinkContext, &JfifSinkContext::output>;

constexpr uint32_t kJfifHeaderSize = 20; // SOI and an APP0 of length 16
constexpr int32_t kDevelopCode = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0);

JfifSinkContext *contextOf(void *context) { return static_cast<JfifSinkContext *>(context); }

// SOI, APP0 of length 16, "JFIF", and the version the header starts with.
bool isJfifHeader(const uint8_t *data, uint32_t length) {
    static const uint8_t kStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    return length >= kJfifHeaderSize && std::memcmp(data, kStart, sizeof kStart) == 0;
}

// The header written in place of the encoder's: the JFIF APP0 (version 1.01,
// or 1.02 in front of a heap) and, with a heap, the marker and length of the
// APP0 that holds it.
uint32_t buildHeader(const JfifSinkContext &c, uint8_t *out) {
    const bool withHeap = c.heap != nullptr;
    const uint8_t header[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
                              static_cast<uint8_t>(withHeap ? 0x02 : 0x01), c.units,
                              static_cast<uint8_t>(c.xDensity >> 8),
                              static_cast<uint8_t>(c.xDensity),
                              static_cast<uint8_t>(c.yDensity >> 8),
                              static_cast<uint8_t>(c.yDensity), 0x00, 0x00};
    std::memcpy(out, header, sizeof header);
    if (!withHeap) return sizeof header;
    const uint32_t segmentLength = uint32_t{c.extraLength} + 2;
    const uint8_t heapSegment[] = {0xFF, 0xE0, static_cast<uint8_t>(segmentLength >> 8),
                                   static_cast<uint8_t>(segmentLength)};
    std::memcpy(out + sizeof header, heapSegment, sizeof heapSegment);
    return sizeof header + sizeof heapSegment;
}

void KVL_STDCALL readAll(void *context, void *buffer, uint32_t *length, int32_t *err) {
    kvlStreamReadAll(contextOf(context)->output, buffer, *length, kDevelopCode, err);
}

void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    JfifSinkContext &c = *contextOf(context);
    const auto *data = static_cast<const uint8_t *>(buffer);
    *err = 0;
    if (c.headerDone || *length == 0) {
        kvlStreamWriteAll(c.output, data, *length, kDevelopCode, err);
        return;
    }
    const bool atStart = Forward::tell(&c, err) == 0;
    if (*err != 0) return; // the header stays to do
    if (!atStart || !isJfifHeader(data, *length)) {
        kvlStreamWriteAll(c.output, data, *length, kDevelopCode, err);
        if (*err == 0) c.headerDone = 1;
        return;
    }
    uint8_t header[kJfifHeaderSize + 4];
    kvlStreamWriteAll(c.output, header, buildHeader(c, header), kDevelopCode, err);
    if (*err == 0 && c.extraLength != 0)
        kvlStreamWriteAll(c.output, c.extra, c.extraLength, kDevelopCode, err);
    if (*err == 0) c.headerDone = 1;
    if (*err == 0 && *length > kJfifHeaderSize)
        kvlStreamWriteAll(c.output, data + kJfifHeaderSize, *length - kJfifHeaderSize,
                          kDevelopCode, err);
}

bool isHeaderSink(const kvlStream *stream) { return stream != nullptr && stream->Write == write; }

Block *newSink(kvlStream *output) {
    Block *block = filter::newBlock<JfifSinkContext>();
    if (block == nullptr) return nullptr;
    block->context.output = output;
    block->context.units = 1;
    kvlStream &s = block->stream;
    s.progressMode = output->progressMode;
    filter::Callbacks callbacks = Forward::all();
    callbacks.read = readAll;
    callbacks.write = write;
    filter::setCallbacks(s, callbacks);
    return block;
}

} // namespace

kvlStream *createJfifHeaderSink(kvlStream *output, uint16_t xDensity, uint16_t yDensity,
                                Status *status) {
    *status = {};
    if (output == nullptr) {
        *status = Error::InvalidPointer;
        return nullptr;
    }
    Block *block = newSink(output);
    if (block == nullptr) {
        *status = Error::NoMemory;
        return nullptr;
    }
    block->context.xDensity = xDensity;
    block->context.yDensity = yDensity;
    return &block->stream;
}

Status disposeJfifHeaderSink(kvlStream *stream) {
    Block *block = filter::blockOf<JfifSinkContext>(stream, isHeaderSink(stream));
    if (block == nullptr || block->context.heap != nullptr) return Error::InvalidPointer;
    (void)kvlFree(block);
    return {};
}

kvlStream *createHeapJpegSink(kvlStream *sourceFile, kvlStream *output, const PixmapInfo *info,
                              Status *status) {
    *status = {};
    if (output == nullptr || info == nullptr || sourceFile == nullptr) {
        *status = Error::InvalidPointer;
        return nullptr;
    }
    Block *block = newSink(output);
    auto *heap = static_cast<kvlHeapObject *>(kvlAlloc(sizeof(kvlHeapObject)));
    if (block == nullptr || heap == nullptr) {
        (void)kvlFree(block);
        (void)kvlFree(heap);
        *status = Error::NoMemory;
        return nullptr;
    }
    *heap = {};
    int32_t err = 0;
    kvlStreamOpen(sourceFile, KVL_OPEN_READ, &err);
    Status answer = Status::fromEngine(err);
    if (answer.ok()) {
        answer = Status::fromResult(kvParseGetHeapObjectDeveloped(sourceFile, info, 1, 1, heap));
        int32_t closeErr = 0;
        kvlStreamClose(sourceFile, &closeErr);
        if (answer.ok()) answer = Status::fromEngine(closeErr);
    }
    // The heap goes into one APP0 segment behind the header that precedes
    // it in the block; a larger one cannot be written.
    const uint64_t extraLength = uint64_t{heap->headerLength} + heap->heapLength;
    if (answer.ok() && (heap->block == nullptr || extraLength > kSegmentPayloadLimit))
        answer = Error::InvalidLength;
    if (!answer.ok()) {
        if (heap->block != nullptr) (void)kvParseFreeHeapObject(*heap);
        (void)kvlFree(heap);
        (void)kvlFree(block);
        *status = answer;
        return nullptr;
    }
    JfifSinkContext &c = block->context;
    c.xDensity = info->xResolution2;
    c.yDensity = info->yResolution2;
    c.extra = static_cast<const uint8_t *>(heap->block);
    c.extraLength = static_cast<uint16_t>(extraLength);
    c.heap = heap;
    return &block->stream;
}

Status disposeHeapJpegSink(kvlStream *stream) {
    Block *block = filter::blockOf<JfifSinkContext>(stream, isHeaderSink(stream));
    if (block == nullptr || block->context.heap == nullptr) return Error::InvalidPointer;
    const Status freed = Status::fromResult(kvParseFreeHeapObject(*block->context.heap));
    (void)kvlFree(block->context.heap);
    (void)kvlFree(block);
    return freed;
}

} // namespace kv::develop
