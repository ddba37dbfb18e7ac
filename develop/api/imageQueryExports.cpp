// Queries and develops that work on a file's stream alone, without a raw
// object or an engine: the thin-image and extract sizes, the at-capture
// thumbnail, and the older develop entry that decodes a file's JPEG data into
// pixels, a BMP file, an Exif-TIFF or a JPEG carrying the source's heap.
#include "base/exportGuard.h"
#include "base/modelTable.h"
#include "base/rawObject.h"
#include "streams/embeddedDevelop.h"
#include "streams/embeddedSources.h"
#include "streams/filterStreams.h"
#include "streams/halveChain.h"
#include "streams/jpegSinks.h"
#include "tqDcd.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <cstring>

namespace kv::develop {
namespace {

constexpr uint32_t kThumbnailWidth = 160, kThumbnailHeight = 120;
constexpr uint32_t kThinWidthLimit = 720; // thin images are narrower than this
constexpr float kDevelopedCompression = 4.0f;

struct Size {
    uint32_t width, height;
};

// The size of the embedded JPEG by camera model, for files without record 134.
struct ModelJpegSize {
    uint32_t modelId;
    Size size;
};
constexpr ModelJpegSize kModelJpegSizes[] = {
    {0x0000B900, {2048, 1360}}, {0x01A52000, {2048, 1360}}, {0x71473253, {2048, 1360}},
    {0x01C30000, {1440, 960}},  {0x71473231, {1440, 960}},  {0x71473247, {288, 192}},
    {0x80000E01, {288, 192}},   {0x80000E31, {288, 192}},   {0x80000E42, {3072, 2048}},
    {0x80000E43, {3072, 2048}},
};

// Record 134 holds the embedded JPEG's width and height at payload offsets 6 and 8.
constexpr uint16_t kJpegSizeRecord = 134;
constexpr uint32_t kJpegSizeEnd = 10;
constexpr uint16_t kModelRecord = 58;

// A file stream the parser can walk: it must read, seek and tell.
Status checkFileStream(const kvlStream *file) {
    if (file == nullptr) return Error::InvalidPointer;
    if (file->Read == nullptr || file->Seek == nullptr || file->Tell == nullptr)
        return Error::InvalidFnPointer;
    return {};
}

// The smallest power-of-two reduction that brings the width below 720.
Size thinSize(Size image) {
    uint32_t factor = 1;
    for (uint32_t limit = kThinWidthLimit; image.width >= limit; limit *= 2) factor *= 2;
    return {image.width / factor, image.height / factor};
}

bool knownModel(const PropertyTable &properties) {
    int32_t type = 0, subtype = 0;
    return modelToEngine(propertyU32(properties, kModelRecord, 0), &type, &subtype).ok();
}

// The start of both size queries: the sizes cleared and the file parsed.
Status parseForSize(kvlStream *file, int32_t *width, int32_t *height, TemporaryFileInfo &parsed) {
    if (width == nullptr || height == nullptr) return Error::InvalidPointer;
    *width = *height = 0;
    if (Status s = checkFileStream(file); !s.ok()) return s;
    return parsed.parse(file);
}

Status thinImageSize(kvlStream *file, int32_t *width, int32_t *height) {
    TemporaryFileInfo parsed;
    if (Status s = parseForSize(file, width, height, parsed); !s.ok()) return s;
    const PixmapInfo &image = parsed.info().image;
    if (image.fileType == KVL_FILE_HEAP_RAW || image.fileType == KVL_FILE_EXIF_MODE4)
        return Error::NotSupported;
    const Size thin = thinSize({image.width2, image.height2});
    *width = static_cast<int32_t>(thin.width);
    *height = static_cast<int32_t>(thin.height);
    return {};
}

Status extractJpegSize(kvlStream *file, int32_t *width, int32_t *height) {
    TemporaryFileInfo parsed;
    if (Status s = parseForSize(file, width, height, parsed); !s.ok()) return s;
    const PropertyTable &properties = parsed.info().properties;
    // A record 134 too short to hold both values counts as absent.
    if (propertyPayload(properties, kJpegSizeRecord).size() >= kJpegSizeEnd) {
        *width = propertyU16(properties, kJpegSizeRecord, 6);
        *height = propertyU16(properties, kJpegSizeRecord, 8);
        return {};
    }
    const uint32_t modelId = propertyU32(properties, kModelRecord, 0);
    for (const ModelJpegSize &entry : kModelJpegSizes) {
        if (entry.modelId != modelId) continue;
        *width = static_cast<int32_t>(entry.size.width);
        *height = static_cast<int32_t>(entry.size.height);
        return {};
    }
    uint16_t previewWidth = 0, previewHeight = 0;
    if (Status s = previewSize(file, &previewWidth, &previewHeight); !s.ok()) return s;
    if (previewWidth == 0) return Error::NotSupported;
    *width = previewWidth;
    *height = previewHeight;
    return {};
}

// The picture inside a 160 x 120 thumbnail of a known camera: a 3:2 image
// between black bands of 7 rows (or columns, when the thumbnail stands).
void pictureRectangle(Size thumbnail, bool known, int32_t *rectangle) {
    const int32_t right = static_cast<int32_t>(thumbnail.width) - 1;
    const int32_t bottom = static_cast<int32_t>(thumbnail.height) - 1;
    int32_t r[4] = {0, right, 0, bottom};
    if (known && thumbnail.width == kThumbnailWidth && thumbnail.height == kThumbnailHeight) {
        r[2] = 7;
        r[3] = 112;
    } else if (known && thumbnail.width == kThumbnailHeight &&
               thumbnail.height == kThumbnailWidth) {
        r[0] = 7;
        r[1] = 112;
    }
    for (int i = 0; i < 4; ++i) rectangle[i] = r[i];
}

Status atCaptureThumbnail(kvlStream *file, uint32_t kind, int32_t *size, int32_t *rectangle,
                          kvlStream *output) {
    if (size == nullptr || rectangle == nullptr || output == nullptr) return Error::InvalidPointer;
    size[0] = size[1] = 0;
    for (int i = 0; i < 4; ++i) rectangle[i] = 0;
    if (Status s = checkFileStream(file); !s.ok()) return s;
    TemporaryFileInfo parsed;
    if (Status s = parsed.parse(file); !s.ok()) return s;
    const kvlPixmapHead &thumbnail = parsed.info().thumbnail;
    const bool known = knownModel(parsed.info().properties);
    // Kinds are the low byte of the word, as the image sources take them.
    const auto outputKind = static_cast<uint8_t>(kind);
    Size written{kThumbnailWidth, kThumbnailHeight};
    switch (thumbnail.fileType) {
    case 2:
    case 5:
    case 6: // the file carries a DCF thumbnail
        // Its described size is what the host learns; a thumbnail without
        // one would leave the host nothing to read the output by.
        if (thumbnail.width == 0 || thumbnail.height == 0) return Error::FileDataCorrupt;
        if (Status s = dcfThumbnailSource(file, outputKind, output); !s.ok()) return s;
        written = {thumbnail.width, thumbnail.height};
        break;
    default:
        if (Status s =
                developFromEmbedded(file, output, outputKind, kThumbnailWidth, kThumbnailHeight);
            !s.ok())
            return s;
        break;
    }
    size[0] = static_cast<int32_t>(written.width);
    size[1] = static_cast<int32_t>(written.height);
    // Made from the embedded image, an unknown camera's thumbnail is all picture.
    pictureRectangle(written, known, rectangle);
    return {};
}

// ---------------------------------------------------------------------------
// The older develop entry.

// The output kinds the entry can make: 2 and 5 a JPEG with the source's heap,
// 3 and 9 an Exif-TIFF (8 and 16 bits a sample), 4 RGB rows, 13 and 14 a BMP
// file; 8 is asked for as 3.
bool developKind(uint32_t kind) {
    switch (kind) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
    case pixmapKind::BmpBottomUp:
    case pixmapKind::BmpTopDown: return true;
    default: return false;
    }
}

// File types whose image data the entry hands to the decoder.
bool decodableFileType(uint8_t fileType) {
    switch (fileType) {
    case KVL_FILE_HEAP_JPEG:
    case KVL_FILE_HEAP_TIFF:
    case KVL_FILE_EXIF_JPEG:
    case 6:
    case KVL_FILE_EXIF_TIFF:
    case KVL_FILE_HEAP_TIFF16: return true;
    default: return false;
    }
}

constexpr uint32_t kReducedFlag = 1; // (flags >> 8) & 0xF: reduced output
uint32_t reductionOf(uint32_t flags) { return (flags >> 8) & 0xF; }

// The streams one decode writes through: the sink is disposed of first (an
// encoder completes its output then), the filters in front of it after,
// from the nearest to the sink on.
class DecodeChain {
public:
    explicit DecodeChain(uint8_t kind) : kind_(kind) {}
    DecodeChain(const DecodeChain &) = delete;
    DecodeChain &operator=(const DecodeChain &) = delete;
    ~DecodeChain() { (void)close(); }

    kvlStream *sink = nullptr; // null: the rows go to the progress stream itself
    kvlStream *widening = nullptr;
    kvlStream *halving = nullptr;
    kvlStream *grey = nullptr;
    bool rowDepth = false;

    // Disposes of everything; the sink's status (an encoder completes its
    // output here).
    Status close() {
        Status status;
        if (sink != nullptr) {
            switch (kind_) {
            case 2:
            case 5: status = disposeDevelopedFileSink(sink); break;
            case 3:
            case 9: status = disposeEncoderSink(sink); break;
            case pixmapKind::BmpBottomUp:
            case pixmapKind::BmpTopDown: status = disposeBmpWriterStream(sink); break;
            default:
                if (rowDepth) disposeRowDepthSink(sink);
                break;
            }
            sink = nullptr;
        }
        disposeRowDepthSink(widening);
        if (halving != nullptr) (void)disposeHalveChain(halving);
        if (grey != nullptr) (void)disposeGrayExpandStream(grey);
        widening = halving = grey = nullptr;
        return status;
    }

private:
    uint8_t kind_;
};

// Decodes the input's JPEG data through the sink of the kind into progress.
// source describes the file's image (type, depth, colour, compression);
// info the output (kind, size), whose size may be a reduction of source's
// by a power of two.
Status decodeInto(kvlStream *input, const PixmapInfo &source, PixmapInfo info,
                  kvlStream *progress) {
    const uint8_t kind = info.fileType;
    if (info.width2 == 0 || info.height2 == 0) return Error::FileDataCorrupt;
    // The decoder gives 8-bit RGB rows of a colour image; a grey one is
    // expanded to RGB before any sink sees it.
    const bool grey = source.colour == 0;
    if (grey) {
        info.colour = 1;
        info.bitsPerPixel = 24;
    }
    DecodeChain chain(kind);
    Status status;
    switch (kind) {
    case 2:
    case 5:
        info.bitsPerPixelOfFile =
            source.fileType == KVL_FILE_HEAP_JPEG || source.fileType == KVL_FILE_EXIF_JPEG
                ? source.bitsPerPixelOfFile
                : kDevelopedCompression;
        chain.sink = createDevelopedFileSink(input, progress, &info, &status);
        break;
    case 3:
    case 9:
        info.bitsPerSample = kind == 3 ? 8 : 16;
        info.bitsPerPixel = kind == 3 ? 24 : 48;
        chain.sink = createEncoderSink(input, progress, &info, &status);
        break;
    case pixmapKind::BmpBottomUp:
    case pixmapKind::BmpTopDown:
        chain.sink =
            createBmpWriterStream(progress, &info, kind == pixmapKind::BmpTopDown, &status);
        break;
    default: // 4: RGB rows; 16-bit rows of a 16-bit source are narrowed first
        if (source.fileType != KVL_FILE_HEAP_TIFF16) break;
        chain.rowDepth = true;
        chain.sink = createRowDepthSink(progress, &info, &status);
        break;
    }
    if (!status.ok()) return status;
    kvlStream *first = chain.sink != nullptr ? chain.sink : progress;
    // The 16-bit Exif-TIFF of an 8-bit source takes the decoder's rows
    // widened, after the halving and the grey expansion, which work on them
    // as they come.
    if (kind == 9 && source.fileType != KVL_FILE_HEAP_TIFF16) {
        chain.widening = createRowWidenSink(first, &info, &status);
        if (!status.ok()) return status;
        first = chain.widening;
    }
    // The filters take these sizes and depths (a power of two no larger
    // than either side, the decoder's 8-bit rows): one that cannot be made
    // had no memory.
    const uint32_t factor = uint32_t{source.width2} / info.width2;
    if (factor > 1) {
        chain.halving =
            createHalveChain(first, source.width2, source.height2, static_cast<int32_t>(factor));
        if ((first = chain.halving) == nullptr) return Error::NoMemory;
    }
    if (grey) {
        if (source.bitsPerSample != 8) return Error::NotSupported;
        chain.grey = createGrayExpandStream(first, source.width2, source.bitsPerSample);
        if ((first = chain.grey) == nullptr) return Error::NoMemory;
    }
    status = Status::fromResult(KVCode_DecodeView(input, first, 0, 0, 0));
    const Status closed = chain.close();
    return status.ok() ? closed : status;
}

// The decode path of a file the parser described: the output is the image's
// size, or its thin size when reduced output is asked for.
Status decodeFile(kvlStream *input, uint8_t kind, uint32_t flags, PixmapInfo image,
                  kvlStream *progress) {
    // The rows come at the JPEG's own size and depth, and the sink and the
    // written file are sized by its frame: cameras record their sensor's
    // size, or a landscape size for a portrait frame, in the Exif block.
    // The parser's records stay as they are.
    PixmapInfo head{};
    if (Status s = readJpegHead(input, &head); !s.ok()) return s;
    if (head.width == 0 || head.height == 0) return Error::FileDataCorrupt;
    image.width = image.width2 = head.width;
    image.height = image.height2 = head.height;
    image.colour = head.colour;
    image.bitsPerSample = head.bitsPerSample;
    PixmapInfo info = image;
    info.fileType = kind;
    if (reductionOf(flags) == kReducedFlag) {
        const Size thin = thinSize({image.width2, image.height2});
        info.width2 = static_cast<uint16_t>(thin.width);
        info.height2 = static_cast<uint16_t>(thin.height);
    }
    info.width = info.width2;
    info.height = info.height2;
    return decodeInto(input, image, info, progress);
}

// The input as a plain JPEG: its own head describes it; reduced output
// divides both sides by the smallest power of two that leaves the width
// under 720 (the height under 480 for a picture wider than 3:2), so a
// 4032 x 3024 picture comes out 504 x 378.
Status decodePlainJpeg(kvlStream *input, uint8_t kind, uint32_t flags, kvlStream *progress) {
    PixmapInfo head{};
    if (Status s = readJpegHead(input, &head); !s.ok()) return s;
    if (head.width == 0 || head.height == 0) return Error::FileDataCorrupt;
    PixmapInfo source{};
    source.fileType = KVL_FILE_HEAP_JPEG;
    source.bitsPerSample = 8;
    source.bitsPerPixel = 24;
    source.colour = head.colour;
    source.bitsPerPixelOfFile = head.bitsPerPixelOfFile;
    source.width = source.width2 = head.width;
    source.height = source.height2 = head.height;
    source.xResolution = source.xResolution2 = head.xResolution;
    source.yResolution = source.yResolution2 = head.yResolution;

    PixmapInfo info = source;
    info.fileType = kind;
    const uint32_t reduction = reductionOf(flags);
    if (reduction != 0) {
        if (reduction != kReducedFlag) return Error::NotSupported;
        const uint64_t w = head.width, h = head.height;
        uint64_t factor = 1;
        if (w * 240 > h * 360) {
            while (h >= 480 * factor) factor *= 2;
        } else {
            while (w >= 720 * factor) factor *= 2;
        }
        info.width = info.width2 = static_cast<uint16_t>(w / factor);
        info.height = info.height2 = static_cast<uint16_t>(h / factor);
    }
    return decodeInto(input, source, info, progress);
}

// The thumbnail stands for the image of a heap raw file (and of an Exif
// file of mode 3 the parser could not type): its head, size and
// resolutions, and its kind as the file type.
void thumbnailAsImage(PixmapInfo &image, const kvlPixmapHead &thumbnail) {
    image = PixmapInfo{};
    std::memcpy(&image, &thumbnail, sizeof thumbnail);
    image.width2 = thumbnail.width;
    image.height2 = thumbnail.height;
    image.aspect2 = thumbnail.aspect;
    image.xResolution2 = thumbnail.xResolution;
    image.yResolution2 = thumbnail.yResolution;
}

Status developThrough(kvlStream *input, uint32_t kind, uint16_t option, kvlStream *progress,
                      uint32_t flags) {
    if (kind == 8) kind = 3;
    if (Status s = checkFileStream(input); !s.ok()) return s;
    if (kind != pixmapKind::RgbRows && option != 0) return Error::NotSupported;
    if (!developKind(kind)) return Error::NotSupported;
    const auto outputKind = static_cast<uint8_t>(kind);

    TemporaryFileInfo parsed;
    kvlAuxImageInfo aux{};
    const Status parse = parsed.parse(input, &aux);
    // The parser does not take a plain JPEG: the coder reads it itself. A
    // parse that ran out of memory is the answer: the plain path would
    // write the file without what the parser reads (its resolution).
    if (!parse.ok())
        return parse.carriesComponent() && !parse.isNoMemory()
                   ? decodePlainJpeg(input, outputKind, flags, progress)
                   : parse;
    PixmapInfo &image = parsed.info().image;
    const kvlPixmapHead &thumbnail = parsed.info().thumbnail;
    const bool thumbnailStands =
        image.fileType == KVL_FILE_HEAP_RAW ||
        (image.fileType == KVL_FILE_UNKNOWN && aux.head.fileType == KVL_FILE_EXIF_MODE3);
    if (thumbnailStands && thumbnail.fileType != 0) thumbnailAsImage(image, thumbnail);

    const uint32_t target = flags & 0xF0;
    if (target == 0x30 || target == 0x40) return Error::NotSupported;
    if (!decodableFileType(image.fileType)) return Error::NotSupported;
    return decodeFile(input, outputKind, flags, image, progress);
}

Status developOlder(kvlStream *input, uint32_t kind, uint16_t option, kvlStream *output,
                    uint32_t flags) {
    Status status;
    kvlStream *progress = createProgressStream(nullptr, output, 1, &status);
    if (progress == nullptr) return status;
    status = developThrough(input, kind, option, progress, flags);
    (void)disposeProgressStream(progress);
    return status;
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetThinImageSize(kvlStream *file, int32_t *width,
                                                           int32_t *height) {
    return guardedExport([&] { return thinImageSize(file, width, height); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetExtractJpegSize(kvlStream *file, int32_t *width,
                                                             int32_t *height) {
    return guardedExport([&] { return extractJpegSize(file, width, height); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetAtCaptureThumbnail(kvlStream *file, uint32_t kind,
                                                                int32_t *size, int32_t *rectangle,
                                                                kvlStream *output) {
    return guardedExport([&] { return atCaptureThumbnail(file, kind, size, rectangle, output); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelop(kvlStream *input, uint32_t, uint32_t kind, uint32_t,
                                           uint16_t option, uint32_t, uint32_t, kvlStream *output,
                                           uint32_t, uint32_t flags, uint32_t, uint32_t, uint32_t) {
    return guardedExport([&] { return developOlder(input, kind, option, output, flags); });
}

} // extern "C"
