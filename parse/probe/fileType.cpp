// Exports that classify a camera file: its file-type code with its make and
// model, and the heap of a heap-bearing file.
#include "probe/fileType.h"

#include "exif/exifBuffer.h"
#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "heap/heapObject.h"
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "probe/containerProbe.h"
#include "probe/tiffProbes.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kTextSize = 32;      // make and model outputs, NUL included
constexpr uint32_t kTagValueSize = 64;  // Make and Model read from a directory
constexpr uint32_t kShotCapacity = 92;  // bytes of maker-note tag 1 read
constexpr size_t kLongestHeapMake = 62; // the model must still fit in record 0x080A

constexpr uint16_t kHeapFormat = 0x1803;     // u32 words; the high half of the first is the format
constexpr uint16_t kHeapImageInfo = 0x1810;  // u32 words; the fifth holds the bit depth
constexpr uint16_t kHeapCameraInfo = 0x2807; // sub-heap
constexpr uint16_t kHeapMakeModel = 0x080A;  // make and model, two NUL-terminated texts

constexpr uint16_t kMakerNoteShot = 1;

constexpr Code kUnavailable = Code::PROPERTIES_UNAVAILABLE;

// What kvParseGetFileType found, copied to the caller's outputs at the end.
struct FileType {
    kvlFileTypeCode code = KVL_FILE_UNKNOWN;
    char model[kTextSize] = {};
    char make[kTextSize] = {};
};

struct Wanted {
    bool code;
    bool model;
    bool make;
};

// Copies a text of at most n bytes up to its first NUL, cut to 31
// characters; out is zero-filled.
void setText(char *out, const char *text, size_t n) {
    const size_t length = strnlen(text, std::min<size_t>(n, kTextSize - 1));
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Heap files: the format record decides the code, record 0x080A gives make
// and model.
Status heapFileType(const kvlHeapObject &heap, const Wanted &want, FileType *ft) {
    uint32_t format[2] = {};
    uint32_t image[7] = {};
    char names[kTagValueSize] = {};
    kvlHeapRequest list[] = {{kHeapFormat, 0, format, sizeof format},
                             {kHeapImageInfo, 0, image, sizeof image},
                             {kHeapCameraInfo, 0, nullptr, 0},
                             {kHeapMakeModel, 0, names, sizeof names},
                             {0, 0, nullptr, 0},
                             {0, 0, nullptr, 0}};
    kvlHeapRequest *cursor = list;
    const Status walked = kvParseHeapWalk(heap, &cursor);
    if (!walked.ok()) return walked;
    const kvlHeapRequest &formatRecord = list[0], &imageRecord = list[1], &namesRecord = list[3];

    Status result;
    if (want.model || want.make) {
        // The model follows the make's NUL; both stay inside the record.
        names[sizeof names - 1] = '\0';
        const size_t makeLength = std::strlen(names);
        if (!namesRecord.found) {
            result = kUnavailable;
        } else if (makeLength > kLongestHeapMake) {
            result = Code::NOT_THIS_FORMAT;
        } else {
            setText(ft->make, names, makeLength);
            setText(ft->model, names + makeLength + 1, sizeof names - makeLength - 1);
        }
    }
    if (want.code) {
        if (formatRecord.found) {
            switch (format[0] >> 16) {
            case 1: ft->code = KVL_FILE_HEAP_JPEG; break;
            case 2: ft->code = KVL_FILE_HEAP_RAW; break;
            case 3:
                ft->code = imageRecord.found && (image[4] & 0xFFu) == 16 ? KVL_FILE_HEAP_TIFF16
                                                                         : KVL_FILE_HEAP_TIFF;
                break;
            default: ft->code = KVL_FILE_UNKNOWN;
            }
        } else if (want.model && std::strncmp(ft->model, "Kivra Zeta 80", 13) == 0) {
            ft->code = KVL_FILE_HEAP_JPEG;
        } else {
            result = kUnavailable;
        }
    }
    return result;
}

// Exif files: make and model from the first directory, the code from
// maker-note tag 1 of the maker's own files. Containers with an Exif block
// read it in memory, the TIFF-based ones through the stream.
Status exifFileType(Source &source, Container container, kvlExifBuffer *exif, FileType *ft) {
    const bool inBlock = container == Container::ExifJpeg || container == Container::JpegTr2;
    char make[kTagValueSize] = {};
    char model[kTagValueSize] = {};
    kvlExifRequest list[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kvlTagMake, tiff::Ascii, make, sizeof make),
        kvParseExifRequest(EXIF_REQ_VALUE, kvlTagModel, tiff::Ascii, model, sizeof model),
        kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
        kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote),
        kvParseExifRequest(EXIF_REQ_LEAVE),
        kvParseExifRequest(EXIF_REQ_END)};
    Status result = inBlock
                        ? walkExif(exif, list)
                        : kvParseStreamProperty(source, exif->ifd0Offset, exif->bigEndian, list);
    if (!result.ok()) return result;
    const kvlExifRequest &makeRequest = list[0], &modelRequest = list[1], &note = list[3];
    if (makeRequest.found) setText(ft->make, make, makeRequest.size);
    if (modelRequest.found) setText(ft->model, model, modelRequest.size);

    const kvlFileTypeCode standard = inBlock ? KVL_FILE_EXIF_JPEG : KVL_FILE_EXIF_TIFF;
    ft->code = standard;
    if (!makeRequest.found || !note.found || !kvParseIsTavexMake(make, makeRequest.size))
        return Code::OK;

    uint16_t shot[kShotCapacity / 2] = {};
    kvlExifRequest shotList[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kMakerNoteShot, tiff::Short, shot, kShotCapacity),
        kvParseExifRequest(EXIF_REQ_END)};
    const auto noteAt = static_cast<uint32_t>(note.dest);
    result = inBlock ? kvParseReadMakerNoteList(exif, noteAt, note.size, shotList)
                     : kvParseStreamProperty(source, noteAt, exif->bigEndian, shotList);
    if (!result.ok()) {
        ft->code = KVL_FILE_UNKNOWN;
        return result;
    }
    if (!shotList[0].found || shot[0] < 20) return Code::OK;
    switch (shot[9]) {
    case 1: ft->code = KVL_FILE_EXIF_JPEG; break;
    case 3: ft->code = KVL_FILE_EXIF_MODE3; break;
    case 4: ft->code = KVL_FILE_EXIF_MODE4; break;
    case 5:
        ft->code = container == Container::ExifTiff ? KVL_FILE_EXIF_MODE4 : KVL_FILE_EXIF_JPEG;
        break;
    default: break;
    }
    return Code::OK;
}

// Probes the file and finds its code, make and model. A host error wins over
// every other outcome, so the host learns of its own failure.
Status classify(Source &source, const Wanted &want, FileType *ft, Container *container) {
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    Status result = source.hostFailureOr(kvParseProbeContainer(
        source, container, &heap, &exif, &sof, &appMarkers, &tiffInfo, nullptr));
    if (result.ok()) {
        switch (*container) {
        case Container::TiffHeap:
        case Container::JpegHeap:
        case Container::Trw: result = heapFileType(heap, want, ft); break;
        case Container::ExifJpeg:
        case Container::ExifTiff:
        case Container::Tr2:
        case Container::JpegTr2: result = exifFileType(source, *container, &exif, ft); break;
        default: result = kUnavailable; ft->code = KVL_FILE_UNKNOWN;
        }
    }
    freeHeapObject(heap);
    freeExifBuffer(&exif);
    if (*container == Container::Tr2) ft->code = KVL_FILE_TR2;

    // A file of no known container may still be one of the old TIFF raw
    // files, named by their model. A failing host stream is not retried,
    // nor a probe that ran out of memory: that is the answer.
    if (!result.ok() && !result.isNoMemory() && *container == Container::None &&
        source.hostError() == 0) {
        FileType plain;
        if (const Status read = kvParseReadTiffMakeModel(source, plain.model, plain.make);
            !read.ok()) {
            plain = FileType{};
            result = read.isNoMemory() ? read : kUnavailable;
        } else {
            result = Code::OK;
            if (std::strcmp(plain.model, "ORV M3300K") == 0 ||
                std::strcmp(plain.model, "ORV M7700K") == 0)
                plain.code = KVL_FILE_OLD_TIFF_RAW;
        }
        *ft = plain;
    }
    return source.hostFailureOr(result);
}

} // namespace

Status getPropHeapObject(Source &source, uint8_t *kind, kvlHeapObject *heap, kvlSofInfo *sof,
                         kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo) {
    std::memset(heap, 0, sizeof *heap);
    Container container = Container::None;
    const Status status = kvParseProbeForHeap(source, &container, heap, sof, appMarkers, tiffInfo);
    if (source.hostError() != 0) {
        freeHeapObject(*heap);
        std::memset(heap, 0, sizeof *heap);
        return source.hostFailureOr(status);
    }
    uint8_t heapKind = 0;
    if (status.ok()) {
        if (container == Container::TiffHeap)
            heapKind = 3;
        else if (container == Container::JpegHeap)
            heapKind = 2;
        else if (container == Container::Trw)
            heapKind = 1;
    }
    *kind = heapKind;
    return status;
}

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetFileType(kvlStream *stream,
                                                               kvlFileTypeCode *code, char *model,
                                                               char *make) {
    if (!kvParseCanRead(stream) || (code == nullptr && model == nullptr && make == nullptr))
        return kvParseResult(INVALID_PARAMETER);
    kvlResult result = kvParseOpenSource(stream);
    if (result != 0) return result;
    FileType ft;
    Container container = Container::None;
    result = guardedExport([&] {
        Source source(stream);
        return classify(source, Wanted{code != nullptr, model != nullptr, make != nullptr}, &ft,
                        &container);
    });
    result = kvParseCloseSource(stream, result);
    // A JPEG carrying a TR2 structure is a TR2 file, whatever its maker note says.
    if (container == Container::JpegTr2) ft.code = KVL_FILE_TR2;
    if (code != nullptr) *code = ft.code;
    if (model != nullptr) std::memcpy(model, ft.model, kTextSize);
    if (make != nullptr) std::memcpy(make, ft.make, kTextSize);
    return result;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL
kvParseGetPropHeapObject(kvlStream *stream, uint8_t *kind, kvlHeapObject *heap, kvlSofInfo *sof,
                         kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo) {
    if (!kvParseCanRead(stream) || kind == nullptr || heap == nullptr || sof == nullptr ||
        appMarkers == nullptr || tiffInfo == nullptr)
        return kvParseResult(INVALID_PARAMETER);
    return guardedExport([&] {
        Source source(stream);
        return getPropHeapObject(source, kind, heap, sof, appMarkers, tiffInfo);
    });
}
