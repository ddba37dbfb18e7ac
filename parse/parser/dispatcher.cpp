#include "parser/dispatcher.h"

#include "exifbranch/exifBranch.h"
#include "heapbranch/heapBranch.h"
#include "probe/probedFile.h"

#include <cstring>

namespace kv::parse {

uint8_t kvParseFileTypeOfContainer(uint16_t container) {
    switch (container) {
    case CONTAINER_TIFF_HEAP: return KVL_FILE_HEAP_TIFF;
    case CONTAINER_JPEG_HEAP: return KVL_FILE_HEAP_JPEG;
    case CONTAINER_TRW: return KVL_FILE_HEAP_RAW;
    case CONTAINER_EXIF_JPEG: return KVL_FILE_EXIF_JPEG;
    case CONTAINER_EXIF_TIFF: return KVL_FILE_EXIF_TIFF;
    case CONTAINER_TIFF16: return KVL_FILE_HEAP_TIFF16;
    case CONTAINER_TR2: return KVL_FILE_TR2;
    case CONTAINER_JPEG_TR2: return KVL_FILE_EXIF_JPEG;
    default: return 0xFF;
    }
}

kvlResult kvParseFileStreamDispatch(kvlStream *stream, uint32_t size, kvlPixmapHead *thumbnail,
                                    PixmapInfo *image, kvlCaptureInfo *capture,
                                    kvlExposureInfo *exposure, kvlStream *properties1,
                                    kvlStream *properties2, kvlStream *properties3,
                                    uint8_t *fileType, kvlStream *imageOutput,
                                    kvlAuxImageInfo *aux) {
    if (thumbnail != nullptr) std::memset(thumbnail, 0, sizeof *thumbnail);
    if (image != nullptr) std::memset(image, 0, sizeof *image);
    if (capture != nullptr) {
        std::memset(capture, 0, sizeof *capture);
        capture->fileNumber = 0xFFFFFFFFu;
    }
    if (exposure != nullptr) kvParseClearExposure(exposure);

    kvlProbedFile probed(stream);
    kvlResult result = toLibraryResult(probed.probe());
    if (probed.stream.keptError != 0) result = static_cast<kvlResult>(probed.stream.keptError);

    if (probed.sof.found != 0) {
        // The frame header describes the image until a branch knows better.
        kvlPixmapHead head{};
        head.fileType = 2;
        head.width = probed.sof.width;
        head.height = probed.sof.height;
        if (thumbnail != nullptr) *thumbnail = head;
        if (image != nullptr) std::memcpy(image, &head, sizeof head);
    }
    if (result != 0) return result;

    uint8_t code = kvParseFileTypeOfContainer(probed.container);
    if (fileType == nullptr) fileType = &code;
    *fileType = code;
    switch (code) {
    case KVL_FILE_HEAP_RAW:
    case KVL_FILE_HEAP_JPEG:
    case KVL_FILE_HEAP_TIFF: {
        if (aux != nullptr) std::memset(aux, 0, sizeof *aux);
        const kvlHeapObject heap = probed.heap; // the branch releases it
        probed.heap = kvlHeapObject{};
        return static_cast<kvlResult>(kvParseTrwFile(
            stream, size, thumbnail, image, capture, exposure, properties2, properties3, heap,
            probed.sof, probed.appMarkers, probed.tiffInfo, fileType));
    }
    case KVL_FILE_EXIF_JPEG:
    case KVL_FILE_EXIF_TIFF:
    case KVL_FILE_HEAP_TIFF16:
    case KVL_FILE_TR2: {
        const kvlExifBuffer exif = probed.exif; // the branch releases it
        probed.exif = kvlExifBuffer{};
        result = kvParseExifFile(stream, size, thumbnail, image, capture, exposure, properties1,
                                 properties2, properties3, exif,
                                 code == KVL_FILE_EXIF_JPEG ? &probed.sof : nullptr,
                                 probed.appMarkers, imageOutput, code, aux, probed.container);
        if (probed.container == CONTAINER_JPEG_TR2) {
            *fileType = KVL_FILE_TR2;
            if (thumbnail != nullptr) thumbnail->fileType = KVL_FILE_TR2;
            if (image != nullptr) image->fileType = KVL_FILE_TR2;
        }
        return result;
    }
    default: return kvParseResult(FILE_FORMAT_UNRECOGNIZED);
    }
}

} // namespace kv::parse
