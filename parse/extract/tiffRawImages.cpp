// The images of TIFF-based raw files, handed out as stored: the small
// thumbnail strip, the preview image, and the compressed raw strip of a TR2
// file with its location.
#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "extract/cropStream.h"
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "probe/probedFile.h"
#include "tqParse.h"

namespace kv::parse {

namespace {

constexpr uint16_t kTagRawPrivate = 50648;    // LONG, passed on unread
constexpr uint16_t kTagThumbnailKind = 50649; // LONG, 2 on the small thumbnail of a TR2 structure
constexpr uint16_t kTagCfaPattern = 50656;    // LONG
constexpr uint16_t kTagSlices = 50752;        // three SHORTs: count, width, last width
constexpr uint32_t kSmallThumbnail = 2;

constexpr Code kCorrupt = Code::CORRUPT;
constexpr Code kInvalid = Code::BAD_REQUEST;

// A directory to read: where the walk starts, in which byte order, where
// the TIFF header its offsets count from lies, and how many directories of
// its chain the walk moves past first.
struct Directory {
    uint32_t position;
    uint8_t bigEndian;
    uint32_t header;
    int skips;
};

// A directory of the file's own TIFF structure, reached from IFD0, which
// must start inside the stream.
bool fileDirectory(const ProbedFile &file, int skips, Directory *d) {
    if (file.exif.ifd0Offset >= file.size) return false;
    *d = {file.exif.ifd0Offset, file.exif.bigEndian, 0, skips};
    return true;
}

// The first or second directory of the TR2 structure embedded in a JPEG. A
// structure the probe could not read has no first directory; a second one
// at the header's own position means the first has no successor.
bool embeddedDirectory(const ProbedFile &file, bool second, Directory *d) {
    const kvlEmbeddedTiffInfo &e = file.embedded;
    const uint32_t header = e.headerOffset;
    const uint32_t position = second ? e.ifd1Offset : e.ifd0Offset;
    if (e.ifd0Offset == 0 || position >= file.size || (second && position == header)) return false;
    *d = {position, static_cast<uint8_t>(e.bigEndian), header, 0};
    return true;
}

// A request list: moves past the directory's skips, then reads values.
class RequestList {
public:
    explicit RequestList(int skips) {
        for (int i = 0; i < skips; ++i) add(kvParseExifRequest(EXIF_REQ_NEXT_IFD));
    }
    size_t value(uint16_t tag, uint16_t type, void *dest, uint32_t size) {
        return add(kvParseExifRequest(EXIF_REQ_VALUE, tag, type, dest, size));
    }
    // A host's failure, also one the walk passed over, answers the library's
    // INTERNAL_ERROR.
    Status run(ProbedFile &file, const Directory &d) {
        add(kvParseExifRequest(EXIF_REQ_END));
        return file.source
            .checked(kvParseStreamPropertyAt(file.source, d.position, d.bigEndian, list_, d.header))
            .withoutHostError();
    }
    bool found(size_t i) const { return list_[i].found != 0; }

private:
    size_t add(const kvlExifRequest &r) {
        list_[count_] = r;
        return count_++;
    }
    kvlExifRequest list_[12] = {};
    size_t count_ = 0;
};

// The image values of a thumbnail or preview directory.
struct StripDirectory {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t stripOffset = 0;
    uint32_t stripByteCount = 0;
    uint32_t kind = 0;
    bool hasWidth = false;
    bool hasHeight = false;
    bool hasStrip = false; // both strip tags
    bool hasKind = false;
};

Status readStripDirectory(ProbedFile &file, const Directory &d, bool withKind, StripDirectory *s) {
    RequestList list(d.skips);
    const size_t width = list.value(kvlTagImageWidth, tiff::Short, &s->width, sizeof s->width);
    const size_t height = list.value(kvlTagImageLength, tiff::Short, &s->height, sizeof s->height);
    const size_t offset =
        list.value(kvlTagStripOffsets, tiff::Long, &s->stripOffset, sizeof s->stripOffset);
    const size_t count =
        list.value(kvlTagStripByteCounts, tiff::Long, &s->stripByteCount, sizeof s->stripByteCount);
    const size_t kind =
        withKind ? list.value(kTagThumbnailKind, tiff::Long, &s->kind, sizeof s->kind) : 0;
    const Status status = list.run(file, d);
    if (!status.ok()) return status;
    s->hasWidth = list.found(width);
    s->hasHeight = list.found(height);
    s->hasStrip = list.found(offset) && list.found(count);
    s->hasKind = withKind && list.found(kind);
    return Code::OK;
}

void storeSize(const StripDirectory &s, uint16_t *width, uint16_t *height) {
    if (width != nullptr && s.hasWidth) *width = s.width;
    if (height != nullptr && s.hasHeight) *height = s.height;
}

// Copies a strip whose offset counts from the TIFF header at base.
Status copyStrip(ProbedFile &file, uint32_t base, const StripDirectory &s, kvlStream *output) {
    const uint64_t at = uint64_t{base} + s.stripOffset;
    if (at > 0xFFFFFFFFu) return kCorrupt;
    return kvParseCropStream(file.source, static_cast<uint32_t>(at), s.stripByteCount, output);
}

// A directory whose size is answered without its strip, which only a copy
// needs.
Status sizeThenStrip(ProbedFile &file, const Directory &d, uint16_t *width, uint16_t *height,
                     kvlStream *output) {
    StripDirectory s;
    const Status status = readStripDirectory(file, d, false, &s);
    if (!status.ok()) return status;
    storeSize(s, width, height);
    if (output == nullptr) return Code::OK;
    return s.hasStrip ? copyStrip(file, d.header, s, output) : kCorrupt;
}

Status smallThumbnail(ProbedFile &file, uint16_t *width, uint16_t *height, kvlStream *output) {
    Directory d;
    switch (file.container) {
    case Container::ExifTiff: // IFD1
        return fileDirectory(file, 1, &d) ? sizeThenStrip(file, d, width, height, output)
                                          : kCorrupt;
    case Container::Tr2: // IFD2
        if (!fileDirectory(file, 2, &d)) return kCorrupt;
        break;
    case Container::JpegTr2: // the embedded structure's first directory
        if (!embeddedDirectory(file, false, &d)) return kCorrupt;
        break;
    default: return kInvalid;
    }
    // A TR2 thumbnail directory names itself with tag 50649 and always has
    // its strip.
    StripDirectory s;
    const Status status = readStripDirectory(file, d, true, &s);
    if (!status.ok()) return status;
    if (!s.hasKind || s.kind != kSmallThumbnail) return kCorrupt;
    storeSize(s, width, height);
    if (!s.hasStrip) return kCorrupt;
    return output == nullptr ? Status(Code::OK) : copyStrip(file, d.header, s, output);
}

// The size of the preview image and, where a copy or its location is
// asked for, where it lies: the strip of IFD0, or the JPEG in front of an
// embedded TR2 structure (all of the file when the structure was not
// located). *range stays unset for a call that asks the size alone, which a
// directory without its strip still answers.
struct Range {
    uint32_t at = 0;
    uint32_t length = 0;
};

Status previewImageRange(ProbedFile &file, uint16_t *width, uint16_t *height, Range *range) {
    switch (file.container) {
    case Container::ExifTiff:
    case Container::Tr2: { // IFD0
        Directory d;
        if (!fileDirectory(file, 0, &d)) return kCorrupt;
        StripDirectory s;
        const Status status = readStripDirectory(file, d, false, &s);
        if (!status.ok()) return status;
        storeSize(s, width, height);
        if (range == nullptr) return Code::OK;
        const uint64_t at = uint64_t{d.header} + s.stripOffset;
        if (!s.hasStrip || at > 0xFFFFFFFFu) return kCorrupt;
        *range = {static_cast<uint32_t>(at), s.stripByteCount};
        return Code::OK;
    }
    case Container::JpegTr2: {
        // Its frame size answers a call without an output stream.
        if (file.sof.found) {
            if (width != nullptr) *width = file.sof.width;
            if (height != nullptr) *height = file.sof.height;
        }
        const uint32_t base = file.embedded.headerOffset;
        if (range != nullptr) *range = {0, base != 0 ? base : file.size};
        return Code::OK;
    }
    default: return kInvalid;
    }
}

Status previewImage(ProbedFile &file, uint16_t *width, uint16_t *height, kvlStream *output) {
    Range range;
    const Status status =
        previewImageRange(file, width, height, output != nullptr ? &range : nullptr);
    if (!status.ok() || output == nullptr) return status;
    return kvParseCropStream(file.source, range.at, range.length, output);
}

// Where the preview image lies, wholly inside the file.
Status previewImageLocation(ProbedFile &file, uint32_t *offset, uint32_t *length) {
    Range range;
    const Status status = previewImageRange(file, nullptr, nullptr, &range);
    if (!status.ok()) return status;
    if (uint64_t{range.at} + range.length > file.size) return kCorrupt;
    *offset = range.at;
    *length = range.length;
    return Code::OK;
}

Status rawStrip(ProbedFile &file, kvlMainImageInfo *info, kvlStream *output) {
    Directory d;
    if (file.container == Container::Tr2) {
        if (!fileDirectory(file, 3, &d)) return kCorrupt; // IFD3
    } else if (file.container == Container::JpegTr2) {
        if (!embeddedDirectory(file, true, &d)) return kCorrupt;
    } else {
        return kInvalid;
    }
    uint16_t compression = 0;
    uint32_t offset = 0, length = 0, rawPrivate = 0, cfaPattern = 0;
    uint16_t slices[3] = {}; // values the tag does not hold count as 0
    RequestList list(d.skips);
    const size_t compressionAt =
        list.value(kvlTagCompression, tiff::Short, &compression, sizeof compression);
    const size_t offsetAt = list.value(kvlTagStripOffsets, tiff::Long, &offset, sizeof offset);
    const size_t lengthAt = list.value(kvlTagStripByteCounts, tiff::Long, &length, sizeof length);
    const size_t privateAt = list.value(kTagRawPrivate, tiff::Long, &rawPrivate, sizeof rawPrivate);
    const size_t cfaAt = list.value(kTagCfaPattern, tiff::Long, &cfaPattern, sizeof cfaPattern);
    const size_t slicesAt = list.value(kTagSlices, tiff::Short, slices, sizeof slices);
    const Status status = list.run(file, d);
    if (!status.ok()) return status;

    // The strip's file position: the embedded structure's offsets count
    // from its header.
    const uint64_t stripAt = uint64_t{d.header} + offset;
    if (list.found(offsetAt) && stripAt > 0xFFFFFFFFu) return kCorrupt;
    if (list.found(compressionAt)) info->compression = compression;
    if (list.found(offsetAt)) info->stripOffset = static_cast<uint32_t>(stripAt);
    if (list.found(lengthAt)) info->stripByteCount = length;
    if (list.found(privateAt)) info->tag50648 = rawPrivate;
    if (list.found(cfaAt)) info->cfaPattern = cfaPattern;
    if (list.found(slicesAt)) {
        info->sliceCount = slices[0];
        info->sliceWidth = slices[1];
        info->lastSliceWidth = slices[2];
    }
    if (!list.found(offsetAt) || !list.found(lengthAt)) return kCorrupt;
    // Without an output the call asks where the strip lies, and every value
    // found is the answer; its readers bound their reads by the data really
    // there. A copy needs the whole strip inside the file.
    if (output == nullptr) return Code::OK;
    if (stripAt + length > file.size) return kCorrupt;
    return kvParseCropStream(file.source, static_cast<uint32_t>(stripAt), length, output);
}

// Opens and probes the source, runs the container's branch, closes the
// source and releases what the probe found.
// A host's failure while the file is measured or probed answers the library's
// INTERNAL_ERROR; one while a strip is copied, the host's own number.
template <class Branch> kvlResult onTiffRaw(kvlStream *source, Branch branch) {
    const kvlResult opened = kvParseOpenSource(source);
    if (opened != 0) return opened;
    const kvlResult result = guardedExport([&] {
        ProbedFile file(source);
        Status status = file.measureAndProbe().withoutHostError();
        if (status.ok()) status = branch(file);
        return status;
    });
    return kvParseCloseSource(source, result);
}

bool usableOutput(const kvlStream *output) { return output == nullptr || output->Write != nullptr; }

} // namespace

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetTWAINThumbnailDataFromTiffRAW(
    kvlStream *source, uint16_t *width, uint16_t *height, kvlStream *output) {
    if (!kvParseCanRead(source) || !usableOutput(output)) return kvParseResult(INVALID_PARAMETER);
    return onTiffRaw(source,
                     [&](ProbedFile &file) { return smallThumbnail(file, width, height, output); });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetLCDDataFromTiffRAW(kvlStream *source,
                                                                         uint16_t *width,
                                                                         uint16_t *height,
                                                                         kvlStream *output) {
    if (!kvParseCanRead(source) || !usableOutput(output)) return kvParseResult(INVALID_PARAMETER);
    return onTiffRaw(source,
                     [&](ProbedFile &file) { return previewImage(file, width, height, output); });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetLCDLocationFromTiffRAW(kvlStream *source,
                                                                             uint32_t *offset,
                                                                             uint32_t *length) {
    if (!kvParseCanRead(source) || offset == nullptr || length == nullptr)
        return kvParseResult(INVALID_PARAMETER);
    *offset = *length = 0;
    return onTiffRaw(source,
                     [&](ProbedFile &file) { return previewImageLocation(file, offset, length); });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetMainImageFromTR2(kvlStream *source,
                                                                       kvlMainImageInfo *info,
                                                                       kvlStream *output) {
    if (!kvParseCanRead(source) || !usableOutput(output) || info == nullptr)
        return kvParseResult(INVALID_PARAMETER);
    return onTiffRaw(source, [&](ProbedFile &file) { return rawStrip(file, info, output); });
}
