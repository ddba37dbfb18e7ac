// The encoder sink, which hands the rows written to it to a coder of the
// coding library (a JPEG encoder or an Exif-TIFF writer), and the
// developed-file sink, which puts it in front of the heap JPEG sink.
#include "streams/jpegSinks.h"

#include <cstring>

namespace kv::develop {
namespace {

using EncoderBlock = filter::Block<EncoderSinkContext>;
using DevelopedBlock = filter::Block<DevelopedFileSinkContext>;

// File types that the encoder sink writes as Exif-TIFF (8-bit and 16-bit samples).
constexpr uint8_t kExifTiff8 = KVL_FILE_HEAP_TIFF;
constexpr uint8_t kExifTiff16 = KVL_FILE_HEAP_TIFF16;
// Where the develop library describes the output in an information object.
constexpr size_t kInfoWidthAt = 2, kInfoHeightAt = 4, kInfoBitsAt = 6, kInfoExifPartAt = 438;

EncoderSinkContext *encoderOf(void *context) { return static_cast<EncoderSinkContext *>(context); }

void KVL_STDCALL readRow(void *context, void *buffer, uint32_t *length, int32_t *err) {
    const EncoderSinkContext &c = *encoderOf(context);
    if (*length < c.rowSize) {
        *length = 0;
        *err = INVALID_LENGTH;
        return;
    }
    *err = static_cast<int32_t>(KVCode_TransferData(c.coder, buffer, 1));
    *length = *err == 0 ? c.rowSize : 0;
}

void KVL_STDCALL writeRows(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    const EncoderSinkContext &c = *encoderOf(context);
    const uint32_t rows = *length / c.rowSize;
    *err = rows == 0 ? 0 : static_cast<int32_t>(KVCode_TransferData(c.coder, buffer, rows));
    *length = *err == 0 ? rows * c.rowSize : 0;
}

void KVL_STDCALL forwardProgress(void *context, uint16_t percent, int32_t *err) {
    kvlStreamProgress(encoderOf(context)->output, percent, err);
}

bool isEncoderSink(const kvlStream *stream) {
    return stream != nullptr && stream->Write == writeRows;
}

void putU16(KVCodeExifTiffInfo *object, size_t at, uint16_t value) {
    std::memcpy(reinterpret_cast<uint8_t *>(object) + at, &value, sizeof value);
}

Status openCoder(kvlStream *sourceFile, kvlStream *output, const PixmapInfo &info,
                 EncoderSinkContext &c) {
    if (info.fileType != kExifTiff8 && info.fileType != kExifTiff16) {
        PixmapInfo copy = info; // the coder takes a writable record
        return Status::fromResult(KVCode_Open(output, KVCODE_OPEN_ENCODE, &copy, 0, 0, 0, &c.coder));
    }
    Status status =
        Status::fromResult(KVCode_CreateExifTiffInfoObject(&info, sourceFile, &c.exifInfo));
    if (!status.ok()) return status;
    putU16(c.exifInfo, kInfoWidthAt, info.width2);
    putU16(c.exifInfo, kInfoHeightAt, info.height2);
    if (info.fileType == kExifTiff16) putU16(c.exifInfo, kInfoBitsAt, 16);
    status = Status::fromResult(KVCode_ExifTiffWriterOpen(
        output, nullptr, c.exifInfo, reinterpret_cast<uint8_t *>(c.exifInfo) + kInfoExifPartAt,
        nullptr, &c.coder));
    if (!status.ok()) {
        (void)KVCode_FreeExifTiffInfoObject(c.exifInfo);
        c.exifInfo = nullptr;
    }
    return status;
}

// ---------------------------------------------------------------------------

using ToEncoder = filter::Forward<DevelopedFileSinkContext, &DevelopedFileSinkContext::encoder>;

bool isDevelopedFileSink(const kvlStream *stream) {
    return stream != nullptr && stream->Write == ToEncoder::write &&
           stream->Progress == ToEncoder::progress;
}

} // namespace

kvlStream *createEncoderSink(kvlStream *sourceFile, kvlStream *output, const PixmapInfo *info,
                             Status *status) {
    *status = {};
    if (output == nullptr) return nullptr;
    if (info == nullptr) {
        *status = Error::InvalidPointer;
        return nullptr;
    }
    // The coder takes the source width when the record gives no output size.
    const uint16_t width = info->width2 != 0 && info->height2 != 0 ? info->width2 : info->width;
    const uint32_t rowSize = uint32_t{width} * info->bitsPerPixel / 8;
    if (rowSize == 0) {
        *status = Error::InvalidParameter;
        return nullptr;
    }
    EncoderBlock *block = filter::newBlock<EncoderSinkContext>();
    if (block == nullptr) {
        *status = Error::NoMemory;
        return nullptr;
    }
    EncoderSinkContext &c = block->context;
    *status = openCoder(sourceFile, output, *info, c);
    if (!status->ok()) {
        (void)kvlFree(block);
        return nullptr;
    }
    c.rowSize = rowSize;
    c.output = output;
    kvlStream &s = block->stream;
    s.progressMode = output->progressMode;
    filter::setCallbacks(s, {filter::noOpen, filter::noClose, readRow, writeRows, filter::noSeek,
                             filter::noTell, forwardProgress});
    return &s;
}

Status disposeEncoderSink(kvlStream *stream) {
    EncoderBlock *block = filter::blockOf<EncoderSinkContext>(stream, isEncoderSink(stream));
    if (block == nullptr) return Error::InvalidPointer;
    const Status closed = Status::fromResult(KVCode_Close(block->context.coder));
    if (block->context.exifInfo != nullptr)
        (void)KVCode_FreeExifTiffInfoObject(block->context.exifInfo);
    (void)kvlFree(block);
    return closed;
}

kvlStream *createDevelopedFileSink(kvlStream *sourceFile, kvlStream *output,
                                   const PixmapInfo *info, Status *status) {
    *status = {};
    if (output == nullptr || info == nullptr) {
        *status = Error::InvalidPointer;
        return nullptr;
    }
    PixmapInfo copy = *info;
    DevelopedBlock *block = filter::newBlock<DevelopedFileSinkContext>();
    if (block == nullptr) {
        *status = Error::NoMemory;
        return nullptr;
    }
    DevelopedFileSinkContext &c = block->context;
    c.heap = createHeapJpegSink(sourceFile, output, &copy, status);
    if (c.heap != nullptr) {
        copy.bitsPerPixel = 24;
        copy.bitsPerSample = 8;
        c.encoder = createEncoderSink(sourceFile, c.heap, &copy, status);
    }
    if (c.encoder == nullptr) {
        if (c.heap != nullptr) (void)disposeHeapJpegSink(c.heap);
        (void)kvlFree(block);
        return nullptr;
    }
    kvlStream &s = block->stream;
    s.progressMode = c.encoder->progressMode;
    filter::setCallbacks(s, ToEncoder::all());
    return &s;
}

Status disposeDevelopedFileSink(kvlStream *stream) {
    DevelopedBlock *block =
        filter::blockOf<DevelopedFileSinkContext>(stream, isDevelopedFileSink(stream));
    if (block == nullptr) return Error::InvalidPointer;
    Status last;
    const Status encoder = disposeEncoderSink(block->context.encoder);
    if (!encoder.ok()) last = encoder;
    const Status heap = disposeHeapJpegSink(block->context.heap);
    if (!heap.ok()) last = heap;
    (void)kvlFree(block);
    return last;
}

} // namespace kv::develop
