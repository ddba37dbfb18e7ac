// Develops from the embedded JPEG: the JPEG is read in place where the file
// says where it lies (a TR2 preview) and taken out of the file into memory
// otherwise, decoded through a chain of filters that reduce and fit it (halving
// stages, an area resampler, a fill stream), and the rows go to the output
// as they are or into a pixel buffer that becomes a BMP file or a JPEG.
#include "streams/embeddedDevelop.h"

#include "base/rawObject.h"
#include "streams/embeddedSources.h"
#include "streams/filterStreams.h"
#include "streams/halveChain.h"
#include "streams/memoryBuffer.h"
#include "streams/streamWatch.h"
#include "streams/windowStream.h"
#include "support/kvlStreamCalls.h"
#include "tqDcd.h"
#include "tqParse.h"

#include <algorithm>
#include <optional>

namespace kv::develop {
namespace {

constexpr uint32_t kBufferSize = 262144;
constexpr uint32_t kThumbnailWidth = 160, kThumbnailHeight = 120;
constexpr uint32_t kFillColour = 0; // black

// The filters and progress streams of one develop, disposed of in the
// reverse order of their making.
struct Pipeline {
    kvlStream *progress = nullptr;      // over the output
    kvlStream *pixelProgress = nullptr; // over the pixel buffer
    kvlStream *jpegProgress = nullptr;  // over the JPEG buffer
    kvlStream *fill = nullptr;
    kvlStream *resample = nullptr;
    kvlStream *halving = nullptr;
    kvlStream *window = nullptr; // the JPEG read in place

    ~Pipeline() {
        if (window != nullptr) (void)disposeWindowStream(window);
        if (halving != nullptr) (void)disposeHalveChain(halving);
        if (resample != nullptr) (void)disposeAreaResampleStream(resample);
        if (fill != nullptr) disposeFillStream(fill);
        for (kvlStream *p : {jpegProgress, pixelProgress, progress})
            if (p != nullptr) (void)disposeProgressStream(p);
    }
};

struct Size {
    uint32_t width, height;
    bool operator!=(const Size &o) const { return width != o.width || height != o.height; }
};

// Reduced by a power of two to `reduced`, the image is fitted inside the
// request with its aspect ratio kept; an image no larger than the request
// is left as it is (it is centred, never enlarged).
Size fittedSize(Size reduced, Size request) {
    if (reduced.width <= request.width && reduced.height <= request.height) return reduced;
    Size fitted;
    if (uint64_t{reduced.width} * request.height < uint64_t{reduced.height} * request.width)
        fitted = {static_cast<uint32_t>(uint64_t{reduced.width} * request.height / reduced.height),
                  request.height};
    else
        fitted = {request.width,
                  static_cast<uint32_t>(uint64_t{reduced.height} * request.width / reduced.width)};
    fitted.width = std::max<uint32_t>(fitted.width, 1);
    fitted.height = std::max<uint32_t>(fitted.height, 1);
    return fitted;
}

// Builds the filters from the JPEG's size to the request in front of
// target; the first stream of the chain, or null when a filter cannot be
// made: the sizes are ones the filters take (sides of 1 to 65535, halves
// of even widths, a fit inside the reduced image), so only a filter whose
// memory could not be had is missing.
kvlStream *buildChain(Pipeline &p, kvlStream *target, Size jpeg, Size request) {
    const uint32_t ratio = std::min(jpeg.width / request.width, jpeg.height / request.height);
    uint32_t factor = 1;
    while (factor * 2 <= ratio) factor *= 2;
    kvlStream *first = target;
    if (uint64_t{factor} * request.width != jpeg.width ||
        uint64_t{factor} * request.height != jpeg.height) {
        const Size reduced{jpeg.width / factor, jpeg.height / factor};
        const Size fitted = fittedSize(reduced, request);
        if (fitted != request) {
            p.fill = createFillStream(first, fitted.width, fitted.height, request.width,
                                      request.height, kFillColour);
            if ((first = p.fill) == nullptr) return nullptr;
        }
        if (fitted != reduced) {
            p.resample = createAreaResampleStream(first, reduced.width, reduced.height,
                                                  fitted.width, fitted.height);
            if ((first = p.resample) == nullptr) return nullptr;
        }
    }
    if (factor > 1) {
        p.halving = createHalveChain(first, jpeg.width, jpeg.height, static_cast<int32_t>(factor));
        first = p.halving;
    }
    return first;
}

// The embedded JPEG of the file: read in place (*window) where the file
// says where its preview lies, otherwise copied into the JPEG buffer, by
// file type. A TR2 file's DCF thumbnail serves a 160 x 120 request
// directly (*served says so); the preview serves only when the file has no
// thumbnail that can: a failing call of the file's stream or of the output,
// and a lack of memory, are the answer, never a reason to write another
// picture.
Status extractJpeg(StreamWatch &file, uint8_t fileType, uint8_t kind, Size request,
                   StreamWatch &output, kvlStream *jpeg, kvlStream **window, bool *served) {
    *served = false;
    switch (fileType) {
    case KVL_FILE_EXIF_MODE4: return lcdImageSource(file.stream(), KVL_FILE_HEAP_JPEG, jpeg);
    case KVL_FILE_TR2: {
        if (request.width == kThumbnailWidth && request.height == kThumbnailHeight) {
            const Status status = dcfThumbnailSource(file.stream(), kind, output.stream());
            *served =
                status.ok() || status.isNoMemory() || file.failure() != 0 || output.failure() != 0;
            if (*served) return status;
        }
        if ((*window = tiffPreviewWindow(file.stream())) != nullptr) return {};
        return tiffPreviewSource(file.stream(), KVL_FILE_HEAP_JPEG, jpeg);
    }
    default: return Status::fromResult(kvParseGetJpegDataFromKvRAW(file.stream(), 1, jpeg));
    }
}

// developFromEmbedded over the watches of the file's stream and the output.
Status reduceEmbedded(StreamWatch &file, StreamWatch &output, uint8_t kind, Size request) {
    Pipeline p;
    Status status;
    if ((p.progress = createProgressStream(nullptr, output.stream(), 1, &status)) == nullptr)
        return status;

    // Kind 4 rows go to the output; any other kind collects them first.
    const bool rows = kind == pixmapKind::RgbRows;
    std::optional<MemoryBuffer> pixels;
    kvlStream *target = p.progress;
    if (!rows) {
        pixels.emplace(kBufferSize, "pixmap Buffer Strm", KVL_PROGRESS_STEPS);
        if (!*pixels) return Error::NoMemory;
        p.pixelProgress = createProgressStream(p.progress, pixels->fillStream(), 1, &status);
        if ((target = p.pixelProgress) == nullptr) return status;
    }
    uint32_t jpegBufferSize = 0;
    if (Status s = previewBufferSize(file.stream(), kBufferSize, &jpegBufferSize); !s.ok())
        return s;
    MemoryBuffer jpeg(jpegBufferSize, "JPEG extract Buffer Strm");
    if (!jpeg) return Error::NoMemory;
    p.jpegProgress = createProgressStream(p.progress, jpeg.fillStream(), 1, &status);
    if (p.jpegProgress == nullptr) return status;

    uint8_t fileType = 0;
    {
        TemporaryFileInfo parsed;
        if (Status s = parsed.parse(file.stream()); !s.ok()) return s;
        fileType = parsed.info().image.fileType;
    }
    bool served = false;
    status = jpeg.answer(
        extractJpeg(file, fileType, kind, request, output, p.jpegProgress, &p.window, &served));
    if (!status.ok() || served) return status;
    kvlStream *source = p.window != nullptr ? p.window : jpeg.stream();
    int32_t err = 0;
    kvlStreamProgress(p.jpegProgress, 100, &err);
    if (err != 0) return Status::fromEngine(err);

    PixmapInfo head{};
    if (Status s = readJpegHead(source, &head); !s.ok()) return s;
    if (head.width == 0 || head.height == 0) return Error::FileDataCorrupt;
    if (head.bitsPerPixel != 24) return Error::NotSupported;
    kvlStream *first = buildChain(p, target, {head.width, head.height}, request);
    if (first == nullptr) return Error::NoMemory;
    status = Status::fromResult(KVCode_DecodeView(source, first, 0, 0, 0));
    if (pixels) status = pixels->answer(status);
    if (!status.ok() || rows) return status;
    return writePixelsAs(pixels->stream(), kind, static_cast<uint16_t>(request.width),
                         static_cast<uint16_t>(request.height), p.progress);
}

} // namespace

Status previewSize(kvlStream *file, uint16_t *width, uint16_t *height) {
    *width = *height = 0;
    const Status read =
        Status::fromResult(kvParseGetLCDDataFromTiffRAW(file, width, height, nullptr));
    if (read.isNoMemory()) return read;
    if (!read.ok() || *width == 0 || *height == 0) *width = *height = 0;
    return {};
}

Status previewBufferSize(kvlStream *file, uint32_t otherwise, uint32_t *size) {
    uint16_t width = 0, height = 0;
    const Status measured = previewSize(file, &width, &height);
    *size = width != 0 ? imageBufferSize(width, height) : otherwise;
    return measured;
}

Status developFromEmbedded(kvlStream *file, kvlStream *output, uint8_t kind, uint32_t width,
                           uint32_t height) {
    if (file == nullptr || output == nullptr) return Error::InvalidPointer;
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return Error::InvalidParameter;
    StreamWatch in(file), out(output);
    const Status status = reduceEmbedded(in, out, kind, {width, height});
    return out.finish(in.finish(status));
}

Status embeddedJpegOutput(kvlStream *file, uint8_t kind, kvlStream *output) {
    if (file == nullptr || output == nullptr) return Error::InvalidPointer;
    kvlFileTypeCode fileType = 0;
    if (Status s = Status::fromResult(kvParseGetFileType(file, &fileType, nullptr, nullptr));
        !s.ok())
        return s;
    const bool tr2 = fileType == KVL_FILE_TR2;
    auto extract = [&](kvlStream *to) {
        return Status::fromResult(tr2 ? kvParseGetLCDDataFromTiffRAW(file, nullptr, nullptr, to)
                                      : kvParseGetJpegDataFromKvRAW(file, 1, to));
    };
    const bool decoded = kind == pixmapKind::RgbRows || kind == pixmapKind::BmpBottomUp ||
                         kind == pixmapKind::BmpTopDown;
    if (!decoded) return extract(output);
    if (kvlStream *window = tr2 ? tiffPreviewWindow(file) : nullptr) {
        const Status status = decodeJpegAs(window, kind, output);
        (void)disposeWindowStream(window);
        return status;
    }

    uint32_t jpegBufferSize = kBufferSize;
    if (tr2)
        if (Status s = previewBufferSize(file, kBufferSize, &jpegBufferSize); !s.ok()) return s;
    MemoryBuffer jpeg(jpegBufferSize, "JPEG extract Buffer Strm");
    if (!jpeg) return Error::NoMemory;
    if (Status s = jpeg.answer(extract(jpeg.fillStream())); !s.ok()) return s;
    return decodeJpegAs(jpeg.stream(), kind, output);
}

} // namespace kv::develop
