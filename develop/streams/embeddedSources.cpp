// The embedded-image sources: each takes one image out of a camera file
// with the parsing library, into a memory stream where it must be
// converted (a TR2 preview is read in place), and writes it in the kind
// asked for.
#include "streams/embeddedSources.h"

#include "streams/filterStreams.h"
#include "streams/jpegSinks.h"
#include "streams/memoryBuffer.h"
#include "streams/windowStream.h"
#include "support/kvlStreamCalls.h"
#include "tqDcd.h"
#include "tqParse.h"

namespace kv::develop {
namespace {

constexpr uint32_t kLcdBufferSize = 184320;
constexpr uint32_t kThumbnailBufferSize = 58624;

bool wantsRgbRows(uint8_t kind) { return kind == pixmapKind::RgbRows; }
bool wantsBmp(uint8_t kind) {
    return kind == pixmapKind::BmpBottomUp || kind == pixmapKind::BmpTopDown;
}

} // namespace

Status writePixelsAs(kvlStream *pixels, uint8_t kind, uint16_t width, uint16_t height,
                     kvlStream *output) {
    if (wantsBmp(kind)) {
        const PixmapInfo info = rgbPixmap(kind, width, height);
        return writeBmpFromMemory(pixels, &info, output);
    }
    PixmapInfo info = rgbPixmap(KVL_FILE_HEAP_JPEG, width, height);
    info.bitsPerPixelOfFile = 3.5f;
    return Status::fromResult(KVCode_EncodeView(pixels, &info, output));
}

Status readJpegHead(kvlStream *jpeg, PixmapInfo *info) {
    KVCodeCoder *coder = nullptr;
    const Status status =
        Status::fromResult(KVCode_Open(jpeg, KVCODE_OPEN_DECODE, info, 0, 0, 0, &coder));
    int32_t err = 0;
    kvlStreamSeek(jpeg, KVL_SEEK_SET, 0, &err);
    if (coder != nullptr) (void)KVCode_Close(coder);
    return status;
}

Status decodeJpegAs(kvlStream *buffer, uint8_t kind, kvlStream *output) {
    if (!wantsBmp(kind)) return Status::fromResult(KVCode_DecodeView(buffer, output, 0, 0, 0));

    PixmapInfo info{};
    Status status = readJpegHead(buffer, &info);
    if (!status.ok()) return status;
    // The BMP writer takes RGB rows; a grey JPEG would give one byte a pixel.
    if (info.bitsPerPixel != 24) return Error::NotSupported;
    kvlStream *writer =
        createBmpWriterStream(output, &info, kind == pixmapKind::BmpTopDown, &status);
    if (writer == nullptr) return status;
    status = Status::fromResult(KVCode_DecodeView(buffer, writer, 0, 0, 0));
    (void)disposeBmpWriterStream(writer);
    return status;
}

Status lcdImageSource(kvlStream *file, uint8_t kind, kvlStream *output) {
    uint16_t width = 0, height = 0;
    if (wantsRgbRows(kind))
        return Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, &width, &height, output));

    MemoryBuffer buffer(kLcdBufferSize, "buffer Strem");
    if (buffer.stream() == nullptr) return Error::NoMemory;
    Status status = buffer.answer(Status::fromResult(
        kvParseGetLCDDataFromTiffRAW(file, &width, &height, buffer.fillStream())));
    if (!status.ok()) return status;
    if (width == 0 || height == 0 || buffer.size() < uint64_t{width} * height * 3)
        return Error::FileDataCorrupt;
    return writePixelsAs(buffer.stream(), kind, width, height, output);
}

Status dcfThumbnailSource(kvlStream *file, uint8_t kind, kvlStream *output) {
    if (!wantsRgbRows(kind) && !wantsBmp(kind))
        return Status::fromResult(KVParseGetDCFThumbnail(file, output));

    MemoryBuffer buffer(kThumbnailBufferSize, wantsBmp(kind) ? "buffer Strem" : "DCF Buffer Strm");
    if (buffer.stream() == nullptr) return Error::NoMemory;
    const Status status =
        buffer.answer(Status::fromResult(KVParseGetDCFThumbnail(file, buffer.fillStream())));
    if (!status.ok()) return status;
    return decodeJpegAs(buffer.stream(), kind, output);
}

Status tiffPreviewSource(kvlStream *file, uint8_t kind, kvlStream *output) {
    if (!wantsRgbRows(kind) && !wantsBmp(kind))
        return Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, nullptr, nullptr, output));

    if (kvlStream *window = tiffPreviewWindow(file)) {
        const Status status = decodeJpegAs(window, kind, output);
        (void)disposeWindowStream(window);
        return status;
    }
    uint16_t width = 0, height = 0;
    Status status =
        Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, &width, &height, nullptr));
    if (!status.ok()) return status;
    MemoryBuffer buffer(imageBufferSize(width, height),
                        wantsBmp(kind) ? "buffer Strem" : "JPEG extract Buffer Strm");
    if (buffer.stream() == nullptr) return Error::NoMemory;
    status = buffer.answer(Status::fromResult(
        kvParseGetLCDDataFromTiffRAW(file, nullptr, nullptr, buffer.fillStream())));
    if (!status.ok()) return status;
    return decodeJpegAs(buffer.stream(), kind, output);
}

kvlStream *tiffPreviewWindow(kvlStream *file) {
    uint32_t at = 0, length = 0;
    if (kvParseGetLCDLocationFromTiffRAW(file, &at, &length) != 0) return nullptr;
    return createWindowStream(file, at, length);
}

} // namespace kv::develop
