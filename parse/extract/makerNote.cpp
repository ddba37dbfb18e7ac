// The maker note of an Exif-family file, handed out as it is stored.
#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "extract/cropStream.h"
#include "io/hostCalls.h"
#include "probe/probedFile.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kMakeCapacity = 64;

// Where the maker note lies, read from the Exif block in memory (JPEG
// containers) or through the stream (TIFF-based containers). A missing Make
// or maker note gives 0x04000050, another maker's Make 0x04000007.
kvlResult locateMakerNote(kvlProbedFile &file, bool inBlock, kvlMakerNoteInfo *info) {
    char make[kMakeCapacity] = {};
    kvlExifRequest list[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kvlTagMake, TIFF_ASCII, make, sizeof make),
        kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
        kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote), kvParseExifRequest(EXIF_REQ_LEAVE),
        kvParseExifRequest(EXIF_REQ_END)};
    kvlResult result;
    if (inBlock) {
        result = kvParseExifProperty(&file.exif, list);
        // The memory walk reports a missing start directory unmapped.
        if (result == Code::NOT_THIS_FORMAT) result = toLibraryResult(result);
    } else {
        result =
            kvParseStreamProperty(&file.stream, file.exif.ifd0Offset, file.exif.bigEndian, list);
    }
    result = file.checked(result);
    if (result != 0) return result;
    const kvlExifRequest &makeRequest = list[0], &note = list[2];
    if (!makeRequest.found || !note.found) return kvParseResult(PROPERTIES_UNAVAILABLE);
    if (!kvParseIsTavexMake(make, makeRequest.size)) return kvParseResult(NOT_SUPPORTED);
    info->size = note.size;
    info->bigEndian = file.exif.bigEndian;
    info->offset = static_cast<uint32_t>(note.dest);
    return 0;
}

// Reads the maker note into block: from the Exif block, whose TIFF data it
// must lie in, or from the stream.
kvlResult readMakerNote(kvlProbedFile &file, bool inBlock, uint32_t offset, uint32_t size,
                        void *block) {
    if (inBlock) {
        if (uint64_t{offset} + size > file.exif.tiffSize) return kvParseResult(PROPERTIES_MISMATCH);
        if (size != 0) std::memcpy(block, file.exif.tiffHeader + offset, size);
        return 0;
    }
    // The stream walk leaves the maker note unbounded: a note running past
    // the end of the file is refused rather than written short.
    Status status = Code::OK;
    const uint32_t streamSize = kvParseInternalSize(&file.stream, &status);
    if (!status.ok()) return toLibraryResult(status);
    return kvParseReadRange(file.source, streamSize, offset, size, block);
}

kvlResult copyMakerNote(kvlProbedFile &file, bool inBlock, const kvlMakerNoteInfo &info,
                        kvlStream *output) {
    const uint32_t size = info.size, offset = info.offset;
    void *block = kvlAlloc(size);
    if (block == nullptr) return kvParseResult(MEM_ALLOC_FAILED);
    kvlResult result = readMakerNote(file, inBlock, offset, size, block);
    if (result == 0) result = kvParseWriteWhole(output, block, size);
    const int32_t freed = kvlFree(block);
    return result != 0 ? result : static_cast<kvlResult>(freed);
}

kvlResult makerNoteBranch(kvlProbedFile &file, kvlMakerNoteInfo *info, kvlStream *output) {
    const uint16_t container = file.container;
    const bool inBlock = container == CONTAINER_EXIF_JPEG || container == CONTAINER_JPEG_TR2;
    if (!inBlock && container != CONTAINER_EXIF_TIFF && container != CONTAINER_TR2)
        return kvParseResult(PROPERTIES_UNAVAILABLE);
    kvlResult result = locateMakerNote(file, inBlock, info);
    if (result != 0 || output == nullptr) return result;
    if (!output->Open || !output->Write || !output->Close) return kvParseResult(INVALID_PARAMETER);
    return copyMakerNote(file, inBlock, *info, output);
}

} // namespace

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetDCFMakerNote(kvlStream *source,
                                                                   kvlMakerNoteInfo *info,
                                                                   kvlStream *output) {
    if (!kvParseCanRead(source) || info == nullptr) return kvParseResult(INVALID_PARAMETER);
    kvlResult result = kvParseOpenSource(source);
    if (result != 0) return result;
    {
        kvlProbedFile file(source);
        const Status status = file.probe();
        if (!status.ok()) {
            // The host learns of its own failure.
            result = file.stream.keptError != 0 ? static_cast<kvlResult>(file.stream.keptError)
                                                : toLibraryResult(status);
        } else {
            result = makerNoteBranch(file, info, output);
        }
        result = kvParseCloseSource(source, result);
    }
    return result;
}

} // namespace kv::parse
