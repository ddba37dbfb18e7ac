// The remaining image conversions: developed rows written as an Exif-TIFF
// file through the coding library (with or without a thumbnail, and with a
// raw object's parameters in its properties), the thumbnail of such a file
// read back, an image reduced, a BMP file rotated.
#include "api/convertedProperties.h"
#include "base/exportGuard.h"
#include "streams/bmpRotate.h"
#include "streams/filterStreams.h"
#include "streams/imageReduction.h"
#include "streams/scratchBuffer.h"
#include "support/kvlStreamCalls.h"
#include "tqDcd.h"
#include "tqDvlp.h"

#include <cstring>

namespace kv::develop {
namespace {

constexpr uint32_t kExifPartOffset = 438; // of the information object
constexpr uint8_t kThumbnailRows = 4;     // the thumbnail stream's kind: 8-bit RGB rows
constexpr uint32_t kProgressStep = 7;

namespace exifTiffKind {
constexpr uint32_t Rgb8 = 3;
constexpr uint32_t Rgb8Alternate = 8; // accepted with a thumbnail
constexpr uint32_t Rgb16 = 9;
} // namespace exifTiffKind

// What one Exif-TIFF conversion is given. The property arguments go to the
// coding library as they are.
struct ExifTiffRequest {
    kvlStream *image;
    uint32_t kind;
    const PixmapInfo *info;
    const kvlCaptureInfo *capture;
    kvlPropertyRecord *const *records;
    const kvlExposureInfo *exposure;
    kvlStream *output;
    const PixmapInfo *source;
    // With a thumbnail (the eX forms).
    bool withThumbnail;
    kvlStream *thumbnail;
    uint32_t thumbnailKind;
    uint16_t thumbnailWidth;
    uint16_t thumbnailHeight;
};

// Keeps the first error of a sequence of steps.
struct FirstError {
    Status status;
    void add(Status s) {
        if (status.ok()) status = s;
    }
    void add(kvlResult r) { add(Status::fromResult(r)); }
};

// Opens a stream with the mode and closes it again.
Status openAndClose(kvlStream *stream, uint16_t mode) {
    int32_t err = 0;
    kvlStreamOpen(stream, mode, &err);
    if (err != 0) return Status::fromEngine(err);
    kvlStreamClose(stream, &err);
    return Status::fromEngine(err);
}

// The image's rows, one TransferData each, with progress: p when it passes
// the last report by more than 7, then 100.
Status transferRows(const ExifTiffRequest &r, KVCodeCoder *coder, uint8_t *row, uint32_t rowBytes,
                    uint32_t height, kvlStream *progress) {
    int32_t err = 0;
    kvlStreamOpen(r.image, KVL_OPEN_READ, &err);
    if (err != 0) return Status::fromEngine(err);
    FirstError result;
    uint32_t last = 0;
    for (uint32_t y = 0; y < height && result.status.ok(); ++y) {
        kvlStreamReadAll(r.image, row, rowBytes, 0, &err);
        if (err != 0) {
            result.add(Status::fromEngine(err));
            break;
        }
        result.add(KVCode_TransferData(coder, row, 1));
        const uint32_t p = y * 100 / height;
        if (result.status.ok() && progress->progressMode == KVL_PROGRESS_STEPS &&
            p > last + kProgressStep) {
            kvlStreamProgress(progress, static_cast<uint16_t>(p), &err);
            result.add(Status::fromEngine(err));
            last = p;
        }
    }
    if (result.status.ok()) {
        kvlStreamProgress(progress, 100, &err);
        result.add(Status::fromEngine(err));
    }
    kvlStreamClose(r.image, &err);
    result.add(Status::fromEngine(err));
    return result.status;
}

// From the information object on: the writer, the rows, and the object
// freed (the writer closed first).
Status writeExifTiff(const ExifTiffRequest &r, PixmapInfo &info, kvlStream *progress) {
    const bool wide = r.kind == exifTiffKind::Rgb16;
    info.bitsPerSample = wide ? 16 : 8;
    info.bitsPerPixel = wide ? 48 : 24;
    info.width = info.width2;
    info.height = info.height2;

    KVCodeExifTiffInfo *object = nullptr;
    KVCodeThumbnailDescription thumbnail{};
    if (r.withThumbnail) {
        thumbnail.version = 1;
        thumbnail.kind = kThumbnailRows;
        thumbnail.bitsPerSample = 8;
        thumbnail.bitsPerPixel = 24;
        thumbnail.colour = 1;
        thumbnail.width = r.thumbnailWidth;
        thumbnail.height = r.thumbnailHeight;
        thumbnail.aspect = info.aspect2;
        thumbnail.xResolution = info.xResolution2;
        thumbnail.yResolution = info.yResolution2;
    }
    const kvlResult created =
        r.withThumbnail
            ? KVCode_CreateExifTiffInfoObjectFromKivPropsEx(
                  r.kind, &info, r.capture, r.records, r.exposure, r.source, &object, &thumbnail)
            : KVCode_CreateExifTiffInfoObjectFromKivProps(r.kind, &info, r.capture, r.records,
                                                          r.exposure, r.source, &object);
    if (created != 0) return Status::fromResult(created);
    if (object == nullptr) return Error::Internal;

    FirstError result;
    KVCodeWriterThumbnail writerThumbnail{};
    writerThumbnail.version = 1;
    writerThumbnail.width = r.thumbnailWidth;
    writerThumbnail.height = r.thumbnailHeight;
    writerThumbnail.bitsPerSample = 8;
    KVCodeCoder *coder = nullptr;
    void *exifPart = reinterpret_cast<uint8_t *>(object) + kExifPartOffset;
    result.add(KVCode_ExifTiffWriterOpen(progress, r.withThumbnail ? r.thumbnail : nullptr, object,
                                         exifPart, r.withThumbnail ? &writerThumbnail : nullptr,
                                         &coder));
    if (result.status.ok() && coder == nullptr) result.add(Status(Error::Internal));
    if (result.status.ok()) {
        const uint64_t rowBytes = uint64_t{info.width} * info.bitsPerPixel / 8;
        ScratchBuffer row;
        if (row.allocate(rowBytes, false))
            result.add(transferRows(r, coder, row.get(), static_cast<uint32_t>(rowBytes),
                                    info.height, progress));
        else
            result.add(Status(Error::NoMemory));
    }
    if (coder != nullptr) result.add(KVCode_Close(coder));
    result.add(KVCode_FreeExifTiffInfoObject(object));
    return result.status;
}

Status convertToExifTiff(const ExifTiffRequest &r) {
    if (r.withThumbnail && r.thumbnailKind != kThumbnailRows) return Error::InvalidParameter;
    Status status;
    kvlStream *progress = createProgressStream(nullptr, r.output, 1, &status);
    if (progress == nullptr) return status;
    FirstError result;
    const bool kindAccepted = r.kind == exifTiffKind::Rgb8 || r.kind == exifTiffKind::Rgb16 ||
                              (r.withThumbnail && r.kind == exifTiffKind::Rgb8Alternate);
    if (!kindAccepted) {
        result.add(Status(Error::InvalidParameter));
    } else if (r.image == nullptr || r.info == nullptr) {
        result.add(Status(Error::InvalidPointer));
    } else {
        result.add(openAndClose(r.image, KVL_OPEN_READ));
        if (result.status.ok()) result.add(openAndClose(progress, KVL_OPEN_CREATE));
        if (result.status.ok()) {
            // The caller's description stays as it was given.
            PixmapInfo info;
            std::memcpy(&info, r.info, sizeof info);
            result.add(writeExifTiff(r, info, progress));
        }
    }
    result.add(disposeProgressStream(progress));
    return result.status;
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToExifTiff(
    kvlStream *image, uint32_t kind, const PixmapInfo *info, const kvlCaptureInfo *capture,
    kvlPropertyRecord *const *records, const kvlExposureInfo *exposure, kvlStream *output,
    const PixmapInfo *source) {
    const ExifTiffRequest r{image,  kind,  info,    capture, records, exposure, output,
                            source, false, nullptr, 0,       0,       0};
    return guardedExport([&] { return convertToExifTiff(r); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToExifTiffeX(
    kvlStream *image, uint32_t kind, kvlStream *thumbnail, uint32_t thumbnailKind,
    uint16_t thumbnailWidth, uint16_t thumbnailHeight, const PixmapInfo *info,
    const kvlCaptureInfo *capture, kvlPropertyRecord *const *records,
    const kvlExposureInfo *exposure, kvlStream *output, const PixmapInfo *source) {
    const ExifTiffRequest r{image,         kind,           info,           capture, records,
                            exposure,      output,         source,         true,    thumbnail,
                            thumbnailKind, thumbnailWidth, thumbnailHeight};
    return guardedExport([&] { return convertToExifTiff(r); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToExifTiffeX2(
    DevRawObject *raw, kvlStream *image, uint32_t kind, kvlStream *thumbnail,
    uint32_t thumbnailKind, uint16_t thumbnailWidth, uint16_t thumbnailHeight,
    const PixmapInfo *info, const kvlCaptureInfo *capture, kvlPropertyRecord *const *records,
    const kvlExposureInfo *exposure, kvlStream *output, const PixmapInfo *source) {
    if (raw != nullptr) {
        const Status s = guarded([&] { return updateConvertedProperties(*raw, records); });
        if (!s.ok()) return s.toResult();
    }
    return KVDevelopConvertToExifTiffeX(image, kind, thumbnail, thumbnailKind, thumbnailWidth,
                                        thumbnailHeight, info, capture, records, exposure, output,
                                        source);
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetThumbnailFromExifTiff(kvlStream *file,
                                                                   kvlStream *output,
                                                                   uint32_t *size,
                                                                   kvlPixmapHead *info) {
    return guardedExport([&] { return KVCode_GetExifTiffThumbnailRaw(file, info, output, size); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReduction(kvlStream *source, kvlPixmapHead sourceHead,
                                                    kvlStream *output, kvlPixmapHead outputHead) {
    return guardedExport([&] { return reduceImage(source, sourceHead, output, outputHead); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopRotateBMP(kvlStream *source, kvlStream *output,
                                                    uint16_t rotation) {
    return guardedExport([&] { return rotateBmpFile(source, output, rotation); });
}

} // extern "C"
