// The sinks the DCF conversion builds in place: the DCF JPEG sink, which
// puts an Exif APP1 (and the ICC and IIM segments) where the encoder wrote
// its JFIF header, and the memory JPEG sink, which keeps an encoded
// thumbnail in a block without that header.
#include "streams/jpegSinks.h"

#include <cstring>

namespace kv::develop {
namespace {

using Forward = filter::Forward<DcfSinkContext, &DcfSinkContext::output>;
constexpr int32_t kDevelopCode = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0);
// The encoder's SOI and JFIF APP0, which both sinks drop.
constexpr uint32_t kEncoderHeaderSize = 20;
// The APP1 segment holds the Exif block and two bytes more (see below).
constexpr uint32_t kApp1Extra = 4;

void writeSegment(kvlStream *output, const kvlAppMarkerData *segment, int32_t *err) {
    if (*err != 0 || segment == nullptr || segment->size == 0 || segment->segment == nullptr)
        return;
    kvlStreamWriteAll(output, segment->segment, segment->size, kDevelopCode, err);
}

// The first write: SOI and the APP1 marker and length, the Exif block, the
// encoder's first two bytes (counted in the APP1 length, so they close the
// segment's payload), the APP2 and APP13 segments, the data after the
// encoder's header.
void KVL_STDCALL dcfWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    DcfSinkContext &c = *static_cast<DcfSinkContext *>(context);
    const auto *data = static_cast<const uint8_t *>(buffer);
    *err = 0;
    if (c.started) {
        kvlStreamWriteAll(c.output, data, *length, kDevelopCode, err);
        return;
    }
    if (*length < kEncoderHeaderSize) {
        *length = 0;
        *err = INVALID_LENGTH;
        return;
    }
    kvlStreamWriteAll(c.output, c.app1Prefix, sizeof c.app1Prefix, kDevelopCode, err);
    if (*err == 0) kvlStreamWriteAll(c.output, c.exif, c.exifLength, kDevelopCode, err);
    if (*err == 0) kvlStreamWriteAll(c.output, data, 2, kDevelopCode, err);
    writeSegment(c.output, c.app2, err);
    writeSegment(c.output, c.app13, err);
    if (*err != 0) return;
    c.started = 1;
    if (*length > kEncoderHeaderSize)
        kvlStreamWriteAll(c.output, data + kEncoderHeaderSize, *length - kEncoderHeaderSize,
                          kDevelopCode, err);
}

void KVL_STDCALL dcfReadAll(void *context, void *buffer, uint32_t *length, int32_t *err) {
    kvlStreamReadAll(static_cast<DcfSinkContext *>(context)->output, buffer, *length,
                     kDevelopCode, err);
}

// ---------------------------------------------------------------------------

void store(MemoryJpegSinkContext &c, const uint8_t *data, uint32_t n, int32_t *err) {
    if (uint64_t{c.position} + n > c.capacity) {
        *err = INVALID_LENGTH;
        return;
    }
    std::memcpy(c.block + c.position, data, n);
    c.position += n;
}

void KVL_STDCALL memoryWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    MemoryJpegSinkContext &c = *static_cast<MemoryJpegSinkContext *>(context);
    const auto *data = static_cast<const uint8_t *>(buffer);
    *err = 0;
    if (c.started) {
        store(c, data, *length, err);
    } else if (*length < kEncoderHeaderSize) {
        *err = INVALID_LENGTH;
    } else {
        static const uint8_t kSoi[] = {0xFF, 0xD8};
        // Both parts must fit before either is stored.
        if (uint64_t{c.position} + 2 + (*length - kEncoderHeaderSize) > c.capacity) {
            *err = INVALID_LENGTH;
        } else {
            store(c, kSoi, 2, err);
            store(c, data + kEncoderHeaderSize, *length - kEncoderHeaderSize, err);
            c.started = 1;
        }
    }
    if (*err != 0) *length = 0;
}

} // namespace

Status initDcfSink(DcfSink &sink, kvlStream *output, const uint8_t *exif, uint32_t exifLength,
                   const kvlAppMarkerData *app2, const kvlAppMarkerData *app13) {
    sink = DcfSink{};
    if (output == nullptr || exif == nullptr) return Error::InvalidPointer;
    // The APP1 length counts itself, the Exif block and the two bytes after it.
    if (exifLength + uint64_t{kApp1Extra} > 0xFFFF) return Error::InvalidLength;
    const uint32_t app1Length = exifLength + kApp1Extra;
    DcfSinkContext &c = sink.context;
    c.output = output;
    c.exif = exif;
    c.exifLength = static_cast<uint16_t>(exifLength);
    c.app2 = app2;
    c.app13 = app13;
    const uint8_t prefix[] = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(app1Length >> 8),
                              static_cast<uint8_t>(app1Length)};
    std::memcpy(c.app1Prefix, prefix, sizeof prefix);
    kvlStream &s = sink.stream;
    s.context = &c;
    s.version = 2;
    s.progressMode = output->progressMode;
    filter::Callbacks callbacks = Forward::all();
    callbacks.read = dcfReadAll;
    callbacks.write = dcfWrite;
    filter::setCallbacks(s, callbacks);
    return {};
}

void initMemoryJpegSink(MemoryJpegSink &sink, uint8_t *block, uint32_t capacity) {
    sink = MemoryJpegSink{};
    sink.context.block = block;
    sink.context.capacity = block != nullptr ? capacity : 0;
    kvlStream &s = sink.stream;
    s.context = &sink.context;
    s.version = 2;
    filter::setCallbacks(s, {filter::noOpen, filter::noClose, filter::noRead, memoryWrite,
                             filter::noSeek, filter::noTell, filter::noProgress});
}

} // namespace kv::develop
