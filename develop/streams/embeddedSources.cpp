// The embedded-image sources: each takes one image out of a camera file
// with the parsing library, into a memory stream where it must be
// converted, and writes it in the kind asked for.
#include "streams/embeddedSources.h"
#include "streams/filterStreams.h"
#include "streams/jpegSinks.h"
#include "support/kvlMemStream.h"
#include "tqDcd.h"
#include "tqParse.h"

#include <algorithm>

namespace kv::develop {
namespace {

constexpr uint32_t kLcdBufferSize = 184320;
constexpr uint32_t kThumbnailBufferSize = 58624;
// A preview buffer is sized from the preview's dimensions, which come from
// the file: its first block is capped, and it grows as the JPEG needs.
constexpr uint32_t kPreviewBufferCap = 32u << 20;

bool wantsRgbRows(uint8_t kind) { return kind == pixmapKind::RgbRows; }
bool wantsBmp(uint8_t kind) {
    return kind == pixmapKind::BmpBottomUp || kind == pixmapKind::BmpTopDown;
}

// A growable memory stream that frees itself with its block.
class MemoryBuffer {
public:
    MemoryBuffer(uint32_t initialCapacity, const char *name)
        : stream_(kvlCreateGrowStream(initialCapacity, 0, nullptr, name)) {}
    ~MemoryBuffer() { kvlDisposeMemStream(stream_, 1); }
    MemoryBuffer(const MemoryBuffer &) = delete;
    MemoryBuffer &operator=(const MemoryBuffer &) = delete;

    kvlStream *stream() const { return stream_; }
    uint64_t size() const { return kvlMemStreamSize(stream_); }

private:
    kvlStream *stream_;
};

PixmapInfo rgbImage(uint8_t kind, uint16_t width, uint16_t height) {
    PixmapInfo info{};
    info.fileType = kind;
    info.bitsPerSample = 8;
    info.bitsPerPixel = 24;
    info.colour = 1;
    info.width = width;
    info.height = height;
    return info;
}

// A JPEG held in buffer, decoded as RGB rows into output, or into a BMP
// file when the kind asks for one.
Status decodeJpeg(kvlStream *buffer, uint8_t kind, kvlStream *output) {
    if (!wantsBmp(kind)) return Status::fromResult(KVCode_DecodeView(buffer, output, 0, 0, 0));

    PixmapInfo info{};
    KVCodeCoder *coder = nullptr;
    Status status = Status::fromResult(KVCode_Open(buffer, KVCODE_OPEN_DECODE, &info, 0, 0, 0, &coder));
    int32_t err = 0;
    kvlStreamSeek(buffer, KVL_SEEK_SET, 0, &err);
    if (coder != nullptr) (void)KVCode_Close(coder);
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

} // namespace

Status lcdImageSource(kvlStream *file, uint8_t kind, kvlStream *output) {
    uint16_t width = 0, height = 0;
    if (wantsRgbRows(kind))
        return Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, &width, &height, output));

    MemoryBuffer buffer(kLcdBufferSize, "buffer Strem");
    if (buffer.stream() == nullptr) return Error::NoMemory;
    Status status =
        Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, &width, &height, buffer.stream()));
    if (!status.ok()) return status;
    if (width == 0 || height == 0 || buffer.size() < uint64_t{width} * height * 3)
        return Error::FileDataCorrupt;
    if (wantsBmp(kind)) {
        const PixmapInfo info = rgbImage(kind, width, height);
        return writeBmpFromMemory(buffer.stream(), &info, output);
    }
    PixmapInfo info = rgbImage(KVL_FILE_HEAP_JPEG, width, height);
    info.bitsPerPixelOfFile = 3.5f;
    return Status::fromResult(KVCode_EncodeView(buffer.stream(), &info, output));
}

Status dcfThumbnailSource(kvlStream *file, uint8_t kind, kvlStream *output) {
    if (!wantsRgbRows(kind) && !wantsBmp(kind))
        return Status::fromResult(KVParseGetDCFThumbnail(file, output));

    MemoryBuffer buffer(kThumbnailBufferSize, wantsBmp(kind) ? "buffer Strem" : "DCF Buffer Strm");
    if (buffer.stream() == nullptr) return Error::NoMemory;
    const Status status = Status::fromResult(KVParseGetDCFThumbnail(file, buffer.stream()));
    if (!status.ok()) return status;
    return decodeJpeg(buffer.stream(), kind, output);
}

Status tiffPreviewSource(kvlStream *file, uint8_t kind, kvlStream *output) {
    if (!wantsRgbRows(kind) && !wantsBmp(kind))
        return Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, nullptr, nullptr, output));

    uint16_t width = 0, height = 0;
    Status status = Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, &width, &height, nullptr));
    if (!status.ok()) return status;
    const uint64_t wanted = uint64_t{width} * height * 3 + 1024;
    MemoryBuffer buffer(static_cast<uint32_t>(std::min<uint64_t>(wanted, kPreviewBufferCap)),
                        wantsBmp(kind) ? "buffer Strem" : "JPEG extract Buffer Strm");
    if (buffer.stream() == nullptr) return Error::NoMemory;
    status = Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, nullptr, nullptr, buffer.stream()));
    if (!status.ok()) return status;
    return decodeJpeg(buffer.stream(), kind, output);
}

} // namespace kv::develop
