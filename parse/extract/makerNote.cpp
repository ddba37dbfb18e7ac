// The maker note of an Exif-family file, handed out as it is stored.
#include "exif/exifEntryPoints.h"
#include "exif/ifdWalk.h"
#include "exif/tiffTags.h"
#include "extract/cropStream.h"
#include "io/exportGuard.h"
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
// or maker note gives PROPERTIES_UNAVAILABLE, another maker's Make
// NOT_SUPPORTED. A host's failure while the walk passed over it answers the
// library's INTERNAL_ERROR.
Status locateMakerNote(ProbedFile &file, bool inBlock, kvlMakerNoteInfo *info) {
    char make[kMakeCapacity] = {};
    kvlExifRequest list[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kvlTagMake, tiff::Ascii, make, sizeof make),
        kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
        kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote), kvParseExifRequest(EXIF_REQ_LEAVE),
        kvParseExifRequest(EXIF_REQ_END)};
    kvlExifBuffer exif = file.exif; // the walks leave the probe's buffer as it was
    const Status walked =
        inBlock ? walkExif(&exif, list)
                : kvParseStreamProperty(file.source, exif.ifd0Offset, exif.bigEndian, list);
    const Status status = file.source.checked(walked).withoutHostError();
    if (!status.ok()) return status;
    const kvlExifRequest &makeRequest = list[0], &note = list[2];
    if (!makeRequest.found || !note.found) return Code::PROPERTIES_UNAVAILABLE;
    if (!kvParseIsTavexMake(make, makeRequest.size)) return Code::NOT_SUPPORTED;
    info->size = note.size;
    info->bigEndian = exif.bigEndian;
    info->offset = static_cast<uint32_t>(note.dest);
    return Code::OK;
}

// Reads the maker note into block: from the Exif block, whose TIFF data it
// must lie in, or from the stream.
Status readMakerNote(ProbedFile &file, bool inBlock, uint32_t offset, uint32_t size, void *block) {
    if (inBlock) {
        const ByteView note = kvParseTiffView(&file.exif).sub(offset, size);
        if (!note.present()) return Code::PROPERTIES_MISMATCH;
        note.copyTo(0, block, size);
        return Code::OK;
    }
    // The stream walk leaves the maker note unbounded: a note running past
    // the end of the file is refused rather than written short.
    uint32_t streamSize = 0;
    const Status status = file.source.size(&streamSize);
    if (!status.ok()) return status.withoutHostError();
    if (uint64_t{offset} + size > streamSize || offset > kMaxSeekPosition) return Code::CORRUPT;
    return file.source.readAt(offset, block, size, Code::STREAM_READ_ERROR);
}

Status copyMakerNote(ProbedFile &file, bool inBlock, const kvlMakerNoteInfo &info,
                     kvlStream *output) {
    const uint32_t size = info.size, offset = info.offset;
    void *block = kvlAlloc(size);
    if (block == nullptr) return Code::NO_MEMORY;
    Status status = readMakerNote(file, inBlock, offset, size, block);
    if (status.ok()) status = kvParseWriteWhole(output, block, size);
    const int32_t freed = kvlFree(block);
    return !status.ok() ? status : Status::fromSlot(freed);
}

Status makerNoteBranch(ProbedFile &file, kvlMakerNoteInfo *info, kvlStream *output) {
    const Container container = file.container;
    const bool inBlock = container == Container::ExifJpeg || container == Container::JpegTr2;
    if (!inBlock && container != Container::ExifTiff && container != Container::Tr2)
        return Code::PROPERTIES_UNAVAILABLE;
    const Status status = locateMakerNote(file, inBlock, info);
    if (!status.ok() || output == nullptr) return status;
    if (!output->Open || !output->Write || !output->Close) return Code::BAD_REQUEST;
    return copyMakerNote(file, inBlock, *info, output);
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetDCFMakerNote(kvlStream *source,
                                                                   kvlMakerNoteInfo *info,
                                                                   kvlStream *output) {
    if (!kvParseCanRead(source) || info == nullptr) return kvParseResult(INVALID_PARAMETER);
    kvlResult result = kvParseOpenSource(source);
    if (result != 0) return result;
    result = guardedExport([&] {
        ProbedFile file(source);
        // The host learns of its own failure while the file is probed.
        const Status status = file.probe();
        return status.ok() ? makerNoteBranch(file, info, output) : status;
    });
    return kvParseCloseSource(source, result);
}
