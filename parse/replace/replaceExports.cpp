// The exports of property replacement and the dispatcher that chooses the
// rewrite by container. Every change is planned before the first byte is
// written: the records are located and changed in memory, the trailer is
// built and placed, and where the changes go in the file is checked; a file
// whose rewrite fails on the way is left as it was. Only a failure of the
// host's stream while writing can stop half-way, and that is the result.
#include "exif/exifEntryPoints.h"
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "jpeg/jpegMarkers.h"
#include "jpeg/jpegScan.h"
#include "probe/probedFile.h"
#include "probe/tiffProbes.h"
#include "probe/trwFile.h"
#include "props/recordList.h"
#include "replace/developTrailer.h"
#include "replace/exifReplace.h"
#include "replace/heapReplace.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"
#include "trailer/optionalData.h"

#include <cstring>
#include <utility>

namespace kv::parse {

namespace {

// From the APP1 marker to its payload: marker and length.
constexpr uint32_t kApp1Head = 4;
// From the payload to the TIFF header: identifier, NUL and pad byte.
constexpr uint32_t kPayloadToTiff = 6;
// The largest APP1 payload a segment's 16-bit length can announce.
constexpr uint32_t kMaxApp1Payload = 0xFFFF - 2;

// The Exif APP1 that the probe read must still stand where it read it: its
// marker, a length that holds the whole block, and the identifier and pad
// the block begins with.
Status checkExifSegment(Source &source, const kvlExifBuffer &exif) {
    const uint32_t blockSize = kvlBlockSize(exif.block);
    uint8_t head[kApp1Head + kPayloadToTiff];
    if (blockSize < kPayloadToTiff) return Code::NOT_THIS_FORMAT;
    const Status status = source.readAt(exif.fileOffset, head, sizeof head);
    if (!status.ok()) return source.hostFailureOr(status);
    const uint32_t segmentLength = kvlGetU16BE(head + 2);
    if (head[0] != 0xFF || head[1] != jpeg::App1 || segmentLength < 2 ||
        segmentLength - 2 < blockSize ||
        std::memcmp(head + kApp1Head, exif.block, kPayloadToTiff) != 0)
        return Code::NOT_THIS_FORMAT;
    return Code::OK;
}

// The Exif block over the payload of its APP1; it has the size it was read with.
Status writeExifSegment(Source &source, const kvlExifBuffer &exif) {
    const Status status =
        source.writeAt(uint64_t{exif.fileOffset} + kApp1Head, exif.block, kvlBlockSize(exif.block));
    return source.hostFailureOr(status);
}

Status replaceHeapFile(ProbedFile &file, const PixmapInfo *description,
                       const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                       kvlPropertyRecord *const *list) {
    Status status = kvParseReplaceHeapRecords(&file.heap, description, capture, exposure, list);
    if (!status.ok()) return status;
    // Each write-back checks where the heap goes before it writes it whole.
    switch (file.container) {
    case Container::TiffHeap: status = kvParseTiffHeapWriteBack(file.source, &file.heap); break;
    case Container::Trw: status = kvParseTrwWriteProps(file.source, &file.heap); break;
    default: status = kvParseWriteHeapApp0(file.source, &file.appMarkers, &file.heap); break;
    }
    return status.ok() ? status : file.source.hostFailureOr(status);
}

Status replaceExifFile(ProbedFile &file, const PixmapInfo *description,
                       const PixmapInfo *description2, const kvlCaptureInfo *capture,
                       const kvlExposureInfo *exposure, kvlPropertyRecord *const *list) {
    const Container container = file.container;
    const bool streamMode = container == Container::ExifTiff || container == Container::Tr2;
    kvlExifStreamRef ref{&file.source, nullptr, 0, file.exif.bigEndian, file.exif.ifd0Offset};
    kvParseExifRewrite rewrite(streamMode ? nullptr : &file.exif, streamMode ? &ref : nullptr,
                               container);
    Status status = rewrite.locate();
    if (!status.ok()) return status;
    rewrite.apply(&file.sof, description, description2, capture, exposure, list);

    kvParseTrailerPlan trailer;
    if (container != Container::ExifJpeg) {
        status = kvParsePlanDevelopTrailer(file, list, &trailer);
        if (!status.ok()) return status;
        // Readers find the trailer through maker-note tag 0xD0: it gets the
        // position the trailer is written at.
        if (trailer.trailer != nullptr) rewrite.setTrailerOffset(trailer.position);
    }
    if (!streamMode) status = checkExifSegment(file.source, file.exif);
    // A read that failed while locating counts, even where a walk passed over it.
    if (status.ok()) status = file.source.checked(status);

    // Everything is planned: the trailer first, then the values that point at it.
    if (status.ok()) status = kvParseWriteDevelopTrailer(file.source, &trailer);
    if (status.ok())
        status = streamMode ? rewrite.writeBack() : writeExifSegment(file.source, file.exif);
    kvParseFreeTrailerPlan(&trailer);
    return status;
}

// Where the new thumbnail goes in the copied block, from the TIFF header.
struct ThumbnailPlace {
    uint32_t offset = 0;    // tag 513's new value
    uint32_t copied = 0;    // bytes of the old block kept, from the block's start
    uint64_t blockSize = 0; // the new block's size
};

// A thumbnail that ends the block is replaced where it stands, so the block
// shrinks or grows with it. Cameras often keep data or padding behind IFD1's
// thumbnail: there the new one is appended at the block's end (at an even
// offset, as TIFF places values) and tags 513 and 514 are pointed at it; the
// old bytes stay, unused, and nothing that other values point at moves.
ThumbnailPlace placeThumbnail(uint32_t tiffStart, uint32_t tiffSize, uint32_t oldOffset,
                              uint32_t oldLength, uint32_t newLength) {
    ThumbnailPlace place;
    if (uint64_t{oldOffset} + oldLength == tiffSize) {
        place.offset = oldOffset;
        place.copied = tiffStart + oldOffset;
    } else {
        place.offset = tiffSize + (tiffSize & 1u);
        place.copied = tiffStart + tiffSize;
    }
    place.blockSize = uint64_t{tiffStart} + place.offset + newLength;
    return place;
}

// The probe's Exif block copied into `out`, its IFD1 thumbnail replaced by
// the payload of id 5 when the list has one. A block that would pass what
// one APP1 segment holds is refused.
Status copyExifBlock(ProbedFile &file, kvlPropertyRecord *const *list, kvlExifBuffer *out) {
    kvlExifBuffer exif = file.exif; // the walk leaves the probe's buffer as it was
    uint32_t thumbnailLength = 0, thumbnailOffset = 0;
    kvlExifRequest where[4] = {kvParseExifRequest(EXIF_REQ_NEXT_IFD),
                               kvParseExifRequest(EXIF_REQ_VALUE, 514, tiff::Long, &thumbnailLength,
                                                  sizeof thumbnailLength),
                               kvParseExifRequest(EXIF_REQ_VALUE, 513, tiff::Long, &thumbnailOffset,
                                                  sizeof thumbnailOffset),
                               kvParseExifRequest(EXIF_REQ_END)};
    Status status = walkExif(&exif, where);
    if (!status.ok()) return status;

    const uint32_t oldSize = kvlBlockSize(exif.block);
    const uint32_t tiffStart =
        static_cast<uint32_t>(exif.tiffHeader - static_cast<uint8_t *>(exif.block));
    kvParseRecordView thumbnail{};
    const bool hasThumbnail =
        where[1].found && where[2].found && thumbnailLength != 0 && thumbnailOffset != 0;
    const bool swap = kvParseFirstRecord(list, PROP_THUMBNAIL_JPEG, &thumbnail) &&
                      thumbnail.length != 0 && hasThumbnail;
    ThumbnailPlace place;
    place.copied = oldSize;
    place.blockSize = oldSize;
    if (swap) {
        place = placeThumbnail(tiffStart, exif.tiffSize, thumbnailOffset, thumbnailLength,
                               thumbnail.length);
        if (place.blockSize > kMaxApp1Payload) return Code::NOT_SUPPORTED;
    }

    auto *block = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(place.blockSize)));
    if (block == nullptr) return Code::NO_MEMORY;
    std::memcpy(block, exif.block, place.copied);
    out->block = block;
    out->fileOffset = exif.fileOffset;
    out->tiffHeader = block + tiffStart;
    out->tiffSize = static_cast<uint32_t>(place.blockSize) - tiffStart;
    out->bigEndian = exif.bigEndian;
    out->ifd0Offset = exif.ifd0Offset;
    if (!swap) return Code::OK;

    std::memcpy(out->tiffHeader + place.offset, thumbnail.payload, thumbnail.length);
    kvlExifRequest tags[4] = {
        kvParseExifRequest(EXIF_REQ_NEXT_IFD), kvParseExifRequest(EXIF_REQ_VALUE, 514, tiff::Long),
        kvParseExifRequest(EXIF_REQ_VALUE, 513, tiff::Long), kvParseExifRequest(EXIF_REQ_END)};
    status = kvParseExifLocate(out, tags);
    if (!status.ok()) return status;
    const bool bigEndian = out->bigEndian != 0;
    for (const auto &[request, value] :
         {std::pair{&tags[1], thumbnail.length}, std::pair{&tags[2], place.offset}}) {
        if (!request->found || request->size != 4) return Code::CORRUPT;
        kvlPutU32Order(reinterpret_cast<uint8_t *>(request->dest), value, bigEndian);
    }
    return Code::OK;
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL
KVParseReplaceProperties2(kvlStream *stream, const PixmapInfo *description,
                          const PixmapInfo *description2, const kvlCaptureInfo *capture,
                          const kvlExposureInfo *exposure, kvlPropertyRecord *const *list) {
    if (!kvParseCanRead(stream) || stream->Write == nullptr)
        return kvParseResult(INVALID_PARAMETER);
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READWRITE, &err);
    if (err != 0) return static_cast<kvlResult>(err);

    const kvlResult result = guardedExport([&] {
        ProbedFile file(stream);
        Status status = file.probe();
        if (!status.ok()) {
            // A probe that failed answers the library's own number.
            status = status.withoutHostError();
        } else {
            switch (file.container) {
            case Container::TiffHeap:
            case Container::JpegHeap:
            case Container::Trw:
                status = replaceHeapFile(file, description, capture, exposure, list);
                break;
            case Container::ExifJpeg:
            case Container::ExifTiff:
            case Container::Tr2:
            case Container::JpegTr2:
                status = replaceExifFile(file, description, description2, capture, exposure, list);
                break;
            default: status = Code::NOT_SUPPORTED; break;
            }
        }
        return status;
    }); // the probe's heap object and Exif buffer are released in there
    return kvParseCloseSource(stream, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseReplaceProperties(
    kvlStream *stream, const PixmapInfo *description, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list) {
    return KVParseReplaceProperties2(stream, description, nullptr, capture, exposure, list);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetExifPropBufferWithReplace(
    kvlStream *stream, const PixmapInfo *description, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlExifBuffer *out) {
    if (out == nullptr) return kvParseResult(INVALID_PARAMETER);
    std::memset(out, 0, sizeof *out);
    if (!kvParseCanRead(stream)) return kvParseResult(INVALID_PARAMETER);
    const kvlResult opened = kvParseOpenSource(stream);
    if (opened != 0) return opened;

    const kvlResult result = guardedExport([&] {
        ProbedFile file(stream);
        Status status = file.probe();
        if (!status.ok()) {
            status = status.withoutHostError();
        } else if (file.container != Container::ExifJpeg && file.container != Container::JpegTr2) {
            status = Code::NOT_THIS_FORMAT;
        } else {
            status = copyExifBlock(file, list, out);
            if (status.ok() && (list != nullptr || description != nullptr)) {
                kvlSofInfo size{};
                if (description != nullptr) {
                    size.found = 1;
                    size.width = description->width;
                    size.height = description->height;
                }
                status = kvParseReplaceExifTags(out, nullptr, Container::ExifJpeg,
                                                description != nullptr ? &size : nullptr,
                                                description, nullptr, capture, exposure, list);
            }
        }
        return status;
    });
    return kvParseCloseSource(stream, result);
}
