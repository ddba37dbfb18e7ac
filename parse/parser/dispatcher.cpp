/*
 * Resets the caller's records, probes the file, then looks the container up in a constant table
 * that gives its file-type code and the branch to run. Two small adapters give the heap and Exif
 * readers one signature, so that the table can hold either. The ProbedFile carries the probe's
 * findings on to the chosen branch.
 */
#include "parser/dispatcher.h"

#include "exifbranch/exifBranch.h"
#include "heapbranch/heapBranch.h"

#include <cstring>

namespace kv::parse {

namespace {

// Aux is cleared here because the dispatcher does not touch it with the other records.
Status runHeapBranch(ProbedFile &file, const ParseOutputs &out, uint8_t *fileType) {
    if (out.aux != nullptr) std::memset(out.aux, 0, sizeof *out.aux);
    return kvParseTrwFile(file, out, fileType);
}

Status runExifBranch(ProbedFile &file, const ParseOutputs &out, uint8_t *fileType) {
    return kvParseExifFile(file, out, *fileType);
}

// Each container, the file-type code it reports and the branch that reads it.
struct Branch {
    Container container;
    uint8_t fileType;
    Status (*run)(ProbedFile &file, const ParseOutputs &out, uint8_t *fileType);
};

constexpr Branch kBranches[] = {
    {Container::TiffHeap, KVL_FILE_HEAP_TIFF, runHeapBranch},
    {Container::JpegHeap, KVL_FILE_HEAP_JPEG, runHeapBranch},
    {Container::Trw, KVL_FILE_HEAP_RAW, runHeapBranch},
    {Container::ExifJpeg, KVL_FILE_EXIF_JPEG, runExifBranch},
    {Container::ExifTiff, KVL_FILE_EXIF_TIFF, runExifBranch},
    {Container::Tiff16, KVL_FILE_HEAP_TIFF16, runExifBranch},
    {Container::Tr2, KVL_FILE_TR2, runExifBranch},
    // A JPEG carrying a TR2 structure is read as an Exif JPEG and reported as a TR2.
    {Container::JpegTr2, KVL_FILE_EXIF_JPEG, runExifBranch},
};

// A container without a table row, such as None, gives null, which the dispatcher turns into code
// 0xFF and NOT_THIS_FORMAT.
const Branch *branchOf(Container container) {
    for (const Branch &b : kBranches)
        if (b.container == container) return &b;
    return nullptr;
}

} // namespace

Status kvParseFileStreamDispatch(ProbedFile &file, const ParseOutputs &out, uint8_t *fileType) {
    if (out.thumbnail != nullptr) std::memset(out.thumbnail, 0, sizeof *out.thumbnail);
    if (out.image != nullptr) std::memset(out.image, 0, sizeof *out.image);
    if (out.capture != nullptr) {
        std::memset(out.capture, 0, sizeof *out.capture);
        out.capture->fileNumber = 0xFFFFFFFFu;
    }
    if (out.exposure != nullptr) kvParseClearExposure(out.exposure);

    const Status probed = file.source.hostFailureOr(file.probe());
    // This comes before the probe's status is checked, so a frame header that was found still
    // delivers width and height when the probe failed.
    if (file.sof.found != 0) {
        // The frame header describes the image until a branch knows better.
        kvlPixmapHead head{};
        head.fileType = 2;
        head.width = file.sof.width;
        head.height = file.sof.height;
        if (out.thumbnail != nullptr) *out.thumbnail = head;
        // Only the leading bytes of the image record are overwritten; the rest keeps the zeros set
        // above.
        if (out.image != nullptr) std::memcpy(out.image, &head, sizeof head);
    }
    if (!probed.ok()) return probed;

    const Branch *branch = branchOf(file.container);
    uint8_t code = branch != nullptr ? branch->fileType : 0xFF;
    // With no output from the caller, the local code stands in, so the writes below and the branch
    // have a valid target.
    if (fileType == nullptr) fileType = &code;
    *fileType = code;
    if (branch == nullptr) return Code::NOT_THIS_FORMAT;
    const Status status = branch->run(file, out, fileType);
    // The branch ran with the Exif JPEG code, so the TR2 code can go in only after it returns. It
    // replaces the code whatever the branch's status is.
    if (file.container == Container::JpegTr2) {
        *fileType = KVL_FILE_TR2;
        if (out.thumbnail != nullptr) out.thumbnail->fileType = KVL_FILE_TR2;
        if (out.image != nullptr) out.image->fileType = KVL_FILE_TR2;
    }
    return status;
}

} // namespace kv::parse
