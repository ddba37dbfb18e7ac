// Lossless rotation of a DCF JPEG: the main image and the thumbnail turned
// by the coding library, the records that depend on orientation rewritten,
// and the file written again through the DCF conversion with its own Exif
// block replaced. Also the rotation of a property list alone.
#include "api/dcfConversion.h"
#include "base/exportGuard.h"
#include "base/propertyTable.h"
#include "streams/embeddedSources.h"
#include "streams/filterStreams.h"
#include "streams/memoryBuffer.h"
#include "streams/streamWatch.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "tqDcd.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace kv::develop {
namespace {

constexpr uint32_t kPropertyStreamSize = 2048;
constexpr uint32_t kThumbnailStreamSize = 0x80000;
constexpr uint32_t kRotatedSourceChunk = 0x100000;
constexpr uint32_t kMaxRecords = 100;
// The thumbnails of one generation are 168 x 112 pixels and not rotated
// losslessly (their sides are not whole blocks): decoded, turned, encoded.
constexpr uint16_t kPixelThumbnailWidth = 168, kPixelThumbnailHeight = 112;
// Room beyond a thumbnail's pixels in its decode buffers.
constexpr uint32_t kPixelSlack = 1024;
// A thumbnail turned through its pixels is encoded at this compression factor.
constexpr float kThumbnailFactor = 3.5f;
// Thumbnails larger than this many pixels are not decoded to be turned whole.
constexpr uint32_t kMaxPixelThumbnail = 1u << 20;

uint16_t quarterTurns(uint16_t rotation) { return rotation <= 3 ? rotation : 0; }
bool turnsSideways(uint16_t rotation) { return rotation == 1 || rotation == 3; }

// u16 values at payload offsets a and b of the record exchanged, when it
// holds them.
void swapU16(kvlPropertyRecord *record, uint32_t a, uint32_t b) {
    if (record == nullptr || recordPayloadLength(record) < std::max(a, b) + 2) return;
    uint8_t *p = recordPayload(record);
    std::swap_ranges(p + a, p + a + 2, p + b);
}

} // namespace

void rotateRgbPixels(const uint8_t *source, uint8_t *target, uint32_t width, uint32_t height,
                     uint16_t rotation) {
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint64_t at; // the target pixel of source pixel (x, y)
            switch (rotation) {
            case 1: at = uint64_t{x} * height + (height - 1 - y); break;
            case 2: at = uint64_t{height - 1 - y} * width + (width - 1 - x); break;
            case 3: at = uint64_t{width - 1 - x} * height + y; break;
            default: at = uint64_t{y} * width + x; break;
            }
            std::memcpy(target + at * 3, source + (uint64_t{y} * width + x) * 3, 3);
        }
}

// Rewrites what a rotation changes in a property list and its description:
// the orientation record becomes 0 degrees, the rotation record grows by the
// turn (one is appended when the list has none: the list must have room for
// one more pointer and its terminator), and a sideways turn exchanges the
// sides and resolutions of the description and of the records that hold them.
Status rotatePropertyList(PixmapInfo *info, int32_t *count, kvlPropertyRecord **records,
                          uint16_t rotation, kvlStream *memory) {
    if (info == nullptr || count == nullptr || records == nullptr) return Error::InvalidPointer;
    const uint32_t turn = quarterTurns(rotation) * 90u;
    if (kvlPropertyRecord *orientation = findFirstPropertyRecord(records, PROP_ORIENTATION);
        orientation != nullptr && recordPayloadLength(orientation) >= 4)
        std::memset(recordPayload(orientation), 0, 4);

    if (kvlPropertyRecord *r = findFirstPropertyRecord(records, PROP_ROTATION)) {
        if (recordPayloadLength(r) >= 4) {
            uint32_t angle;
            std::memcpy(&angle, recordPayload(r), 4);
            angle = static_cast<uint32_t>((uint64_t{angle} + turn) % 360);
            std::memcpy(recordPayload(r), &angle, 4);
        }
    } else {
        if (memory == nullptr || !kvlIsMemStream(memory)) return Error::InvalidPointer;
        uint8_t record[kPropertyHeadSize + 4];
        const uint16_t id = PROP_ROTATION;
        const uint32_t length = 4;
        std::memcpy(record, &id, 2);
        std::memcpy(record + 2, &length, 4);
        std::memcpy(record + kPropertyHeadSize, &turn, 4);
        int32_t err = 0;
        int32_t at = 0;
        if (memory->Tell != nullptr) at = static_cast<int32_t>(memory->Tell(memory->context, &err));
        if (err == 0)
            kvlStreamWriteAll(memory, record, sizeof record,
                              KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0), &err);
        if (err != 0) return Status::fromEngine(err);
        const int32_t n = std::max(*count, 0);
        records[n] = reinterpret_cast<kvlPropertyRecord *>(
            static_cast<uint8_t *>(kvlMemStreamData(memory)) + at);
        records[n + 1] = nullptr;
        *count = n + 1;
    }

    if (turnsSideways(rotation)) {
        swapU16(findFirstPropertyRecord(records, PROP_MN0012), 4, 6);
        swapU16(findFirstPropertyRecord(records, PROP_MN0002), 4, 6);
        if (kvlPropertyRecord *focal = findFirstPropertyRecord(records, PROP_FOCAL);
            focal != nullptr && recordPayloadLength(focal) >= 24) {
            uint8_t *p = recordPayload(focal);
            std::swap_ranges(p + 8, p + 16, p + 16);
        }
        // The record is packed: its fields are exchanged by value.
        const uint16_t width = info->width, xResolution = info->xResolution, width2 = info->width2;
        info->width = info->height;
        info->height = width;
        info->xResolution = info->yResolution;
        info->yResolution = xResolution;
        info->width2 = info->height2;
        info->height2 = width2;
        const float aspect = info->aspect, aspect2 = info->aspect2;
        if (aspect != 0.0f) info->aspect = 1.0f / aspect;
        if (aspect2 != 0.0f) info->aspect2 = 1.0f / aspect2;
    }
    return {};
}

namespace {

// A thumbnail of width x height colour pixels turned through its pixels and
// encoded again.
Status rotatePixelThumbnail(kvlStream *thumbnail, uint16_t width, uint16_t height,
                            const PixmapInfo &fileInfo, uint16_t rotation, kvlStream *target) {
    const uint32_t bytes = uint32_t{width} * height * 3;
    MemoryBuffer pixels(bytes + kPixelSlack, "buffer Strem", kNoProgress);
    MemoryBuffer turned(bytes + kPixelSlack, "buffer Strem", kNoProgress);
    if (!pixels || !turned) return Error::NoMemory;
    if (Status s = pixels.answer(
            Status::fromResult(KVCode_DecodeView(thumbnail, pixels.fillStream(), 0, 0, 0)));
        !s.ok())
        return s;
    if (pixels.size() < bytes) return Error::FileDataCorrupt;
    (void)kvlMemStreamSetSize(turned.stream(), bytes);
    rotateRgbPixels(static_cast<const uint8_t *>(kvlMemStreamData(pixels.stream())),
                    static_cast<uint8_t *>(kvlMemStreamData(turned.stream())), width, height,
                    rotation);
    const bool sideways = turnsSideways(rotation);
    PixmapInfo info = fileInfo;
    info.fileType = KVL_FILE_HEAP_JPEG;
    info.bitsPerSample = 8;
    info.bitsPerPixel = 24;
    info.colour = 1;
    info.width = sideways ? height : width;
    info.height = sideways ? width : height;
    info.width2 = info.height2 = 0; // the encoder takes the source size
    info.bitsPerPixelOfFile = kThumbnailFactor;
    return Status::fromResult(KVCode_EncodeView(turned.stream(), &info, target));
}

// The file's thumbnail turned whole into `turned` (through its progress
// stream): losslessly where its sides let the turn keep every pixel, else
// (the turn would trim partial blocks at its edge, or keep nothing of a
// thumbnail smaller than one block) decoded, turned and encoded again. The
// thumbnails of one generation (168 x 112) always take the second way.
Status rotateThumbnail(kvlStream *thumbnail, const kvlPixmapHead &described,
                       const PixmapInfo &fileInfo, uint16_t rotation, MemoryBuffer &turned,
                       kvlStream *turnedProgress) {
    if (described.width == kPixelThumbnailWidth && described.height == kPixelThumbnailHeight)
        return rotatePixelThumbnail(thumbnail, kPixelThumbnailWidth, kPixelThumbnailHeight,
                                    fileInfo, rotation, turnedProgress);
    PixmapInfo head{};
    if (Status s = readJpegHead(thumbnail, &head); !s.ok()) return s;
    const kvlResult lossless = KVCode_RotateJPEG(thumbnail, turnedProgress, rotation, 0);
    const bool keptNothing = lossless == KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, UNIMPLEMENTED);
    if (lossless != 0 && !keptNothing) return Status::fromResult(lossless);
    if (lossless == 0) {
        PixmapInfo kept{};
        if (Status s = readJpegHead(turned.stream(), &kept); !s.ok()) return s;
        const bool sideways = turnsSideways(rotation);
        if (kept.width == (sideways ? head.height : head.width) &&
            kept.height == (sideways ? head.width : head.height))
            return {};
    }
    // A grey or oversized thumbnail keeps its trimmed turn.
    if (head.bitsPerPixel != 24 || uint32_t{head.width} * head.height > kMaxPixelThumbnail)
        return Status::fromResult(lossless);
    MemoryBuffer whole(kThumbnailStreamSize, "RotThumb", kNoProgress);
    if (!whole) return Error::NoMemory;
    if (Status s = whole.answer(rotatePixelThumbnail(thumbnail, head.width, head.height, fileInfo,
                                                     rotation, whole.fillStream()));
        !s.ok())
        return s;
    // The whole thumbnail takes the place of what the lossless turn wrote.
    int32_t err = 0;
    kvlStreamSeek(turned.stream(), KVL_SEEK_SET, 0, &err);
    if (err == 0)
        kvlStreamWriteAll(turned.fillStream(), whole.data(), static_cast<uint32_t>(whole.size()),
                          KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0), &err);
    if (err == 0) err = kvlMemStreamSetSize(turned.stream(), static_cast<uint32_t>(whole.size()));
    return Status::fromEngine(err);
}

Status rotateJpeg(kvlStream *source, uint16_t rotation, kvlStream *output) {
    if (source == nullptr || output == nullptr) return Error::InvalidPointer;
    std::array<std::optional<MemoryBuffer>, 4> properties;
    for (auto &p : properties) p.emplace(kPropertyStreamSize, "RttPropStrm", kNoProgress);
    MemoryBuffer normalThumbnail(kThumbnailStreamSize, "NormalThumb", kNoProgress);
    for (auto &p : properties)
        if (!*p) return Error::NoMemory;
    if (!normalThumbnail) return Error::NoMemory;

    kvlPixmapHead thumbnailInfo{};
    PixmapInfo info{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    const kvlResult parsed = KVParseThumbnailFileStreamEx2(
        source, 0, &thumbnailInfo, &info, nullptr, &capture, &exposure, properties[0]->fillStream(),
        properties[1]->fillStream(), properties[2]->fillStream(), normalThumbnail.fillStream());
    for (auto &p : properties)
        if (p->ranOut()) return Error::NoMemory;
    if (normalThumbnail.ranOut()) return Error::NoMemory;

    // A file the parser does not take, or one without a thumbnail, turns as it is.
    if (parsed != 0 || normalThumbnail.size() == 0) {
        if (parsed != 0 && KVL_RESULT_NUMBER(parsed) != FILE_FORMAT_UNRECOGNIZED)
            return Status::fromResult(parsed);
        return Status::fromResult(KVCode_RotateJPEG(source, output, rotation, 2));
    }

    std::array<kvlPropertyRecord *, kMaxRecords + 2> records{};
    uint32_t count = 0;
    for (int i = 0; i < 3; ++i) {
        const ByteView held(static_cast<const uint8_t *>(kvlMemStreamData(properties[i]->stream())),
                            static_cast<uint32_t>(properties[i]->size()));
        count += splitPropertyRecords(held, records.data() + count, kMaxRecords - count);
    }

    const std::unique_ptr<kvlStream, kvlMemStreamDispose> rotatedSourceHolder(
        kvlCreateChunkStream(kRotatedSourceChunk, KVL_PROGRESS_STEPS, nullptr, "RotSrc"));
    kvlStream *rotatedSource = rotatedSourceHolder.get();
    MemoryBuffer rotatedThumbnail(kThumbnailStreamSize, "RotThumb", KVL_PROGRESS_STEPS);
    if (rotatedSource == nullptr || !rotatedThumbnail) return Status::fromEngine(STREAM_IO_ERROR);
    // The turned image is written by the coding library, which passes a
    // block that cannot grow on as the stream's bare number.
    StreamWatch rotatedSourceWatch(rotatedSource);
    Status status;
    kvlStream *progress = createProgressStream(nullptr, output, 7, &status);
    if (progress == nullptr) return status;
    kvlStream *sourceProgress =
        createProgressStream(progress, rotatedSourceWatch.stream(), 7, &status);
    kvlStream *thumbnailProgress =
        sourceProgress != nullptr
            ? createProgressStream(progress, rotatedThumbnail.fillStream(), 7, &status)
            : nullptr;
    if (thumbnailProgress != nullptr) {
        status =
            rotatedThumbnail.answer(rotateThumbnail(normalThumbnail.stream(), thumbnailInfo, info,
                                                    rotation, rotatedThumbnail, thumbnailProgress));
        // No turn is a copy, without the source's own segments (its Exif
        // block, an XMP packet) that the new Exif block replaces.
        if (status.ok())
            status =
                quarterTurns(rotation) == 0
                    ? copyWithoutApplicationSegments(source, sourceProgress)
                    : Status::fromResult(KVCode_RotateJPEG(source, sourceProgress, rotation, 0));
        if (rotatedSourceWatch.failure() == kvlGrowStreamNoMemory) status = Error::NoMemory;
        int32_t n = static_cast<int32_t>(count);
        if (status.ok())
            status =
                rotatePropertyList(&info, &n, records.data(), rotation, properties[3]->stream());
        if (status.ok())
            status =
                convertToDcf({rotatedSource, rotatedThumbnail.stream(), thumbnailInfo.fileType,
                              &info, &capture, &exposure, records.data(), progress, 1, source});
    }
    if (thumbnailProgress != nullptr) (void)disposeProgressStream(thumbnailProgress);
    if (sourceProgress != nullptr) (void)disposeProgressStream(sourceProgress);
    (void)disposeProgressStream(progress);
    return status;
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopRotateJPEG(kvlStream *source, uint16_t rotation,
                                                     kvlStream *output) {
    return guardedExport([&] { return rotateJpeg(source, rotation, output); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopRotatePropertiesWithRttArray(PixmapInfo *info,
                                                                       int32_t *count,
                                                                       kvlPropertyRecord **records,
                                                                       uint16_t rotation,
                                                                       kvlStream *memory) {
    return guardedExport(
        [&] { return rotatePropertyList(info, count, records, rotation, memory); });
}

} // extern "C"
