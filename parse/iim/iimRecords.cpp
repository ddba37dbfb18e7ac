/*
 * Reads, patches and builds IIM, a run of datasets that each carry a five-byte header and their
 * data. A single header reader serves the dataset search, and the search serves the in-place
 * rewriters, so the bounds checks on a block sit in one place. On the building side, facts
 * gathered from a file or a capture record are laid over a constant table to give the default
 * block. The APP13 and TIFF tag builders then wrap either that block or the IIM payload of a
 * property list. Blocks they hand out come from the kvl allocator and belong to the caller.
 */
#include "iim/iimRecords.h"

#include "exif/exifEntryPoints.h"
#include "exif/exifTime.h"
#include "exif/tiffTags.h"
#include "iim/iimLocate.h"
#include "probe/containerProbe.h"
#include "probe/probedFile.h"
#include "props/recordList.h"
#include "support/byteView.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kv::parse {

namespace {

// A builder's answer without the property record it needs.
constexpr Code kNoRecord = Code::INTERNAL_ERROR;
// Every number of IIM and of its APP13 segment is big-endian.
constexpr ByteOrder kIimOrder = ByteOrder::Big;
constexpr uint8_t kApp13 = 0xED;
// The resource size, a u32, in the head that opens the APP13 payload.
constexpr uint32_t kResourceSizeAt = 22;

// ---------------------------------------------------------------------------
// The default block.

struct DefaultDataset {
    uint8_t record;
    uint8_t dataset;
    uint16_t length;
    const uint8_t *content = nullptr; // zeros when null
    // Number of bytes taken from content. It must not exceed length; where it is smaller, the rest
    // of the field stays zero.
    uint8_t contentLength = 0;
};

// The version values serve both the default table and kvParseRewriteIimVersions, so changing one
// alters new blocks and rewritten files alike.
const uint8_t kV2[] = {0x00, 0x02};
const uint8_t kV3[] = {0x00, 0x03};
const uint8_t kV1[] = {0x00, 0x01};
const uint8_t kFive[] = {'5'};
// ISO 2022 escape sequences: ASCII, JIS X 0208-1990, JIS X 0208 to G1 and G2.
const uint8_t kCharacterSet[] = {0x1B, 0x28, 0x42, 0x1B, 0x26, 0x40, 0x1B,
                                 0x24, 0x29, 0x42, 0x1B, 0x21, 0x40};

// The table order is the order in the block. 2:55, 2:60 and 2:115 have no content here because
// kvParseBuildDefaultIim fills them by number; their lengths fit YYYYMMDD (8), hhmmss+0000 (11)
// and an owner name of up to 32 characters.
constexpr DefaultDataset kDefaultIim[] = {
    {1, 0, 2, kV2, 2},    {1, 5, 1024},
    {1, 20, 2, kV3, 2},   {1, 22, 2, kV2, 2},
    {1, 30, 10},          {1, 40, 8},
    {1, 60, 1, kFive, 1}, {1, 70, 8},
    {1, 80, 11},          {1, 90, 13, kCharacterSet, 13},
    {2, 0, 2, kV1, 2},    {2, 5, 64},
    {2, 15, 3},           {2, 20, 32},
    {2, 25, 32},          {2, 40, 256},
    {2, 55, 8},           {2, 60, 11},
    {2, 65, 32},          {2, 80, 32},
    {2, 85, 32},          {2, 90, 32},
    {2, 95, 32},          {2, 100, 3},
    {2, 101, 64},         {2, 103, 32},
    {2, 105, 256},        {2, 110, 32},
    {2, 115, 32},         {2, 120, 2000},
    {2, 122, 32},
};

constexpr uint32_t defaultSize() {
    uint32_t n = 0;
    // 31 headers of 5 bytes make 155, and the data lengths add up to 4100, which gives 4255. A
    // changed table entry must be matched in kvlDefaultIimSize or the build stops.
    for (const DefaultDataset &d : kDefaultIim) n += kvlIimHeaderSize + d.length;
    return n;
}
static_assert(defaultSize() == kvlDefaultIimSize, "the default IIM block is 4255 bytes");

// What the default block takes from a file or a capture record.
struct DefaultFacts {
    // Both arrays are one byte longer than what is read into them (20 and 32), so the last byte
    // stays zero and the text ends even when the file's value has no NUL.
    char date[21] = {};  // an Exif date text
    char owner[33] = {}; // the owner name
};

// Container::None counts as TIFF here because a plain TIFF is unknown to the probe. The byte order
// mark at the start of the file decides later whether it is one.
bool isTiffBased(Container container) {
    return container == Container::TiffHeap || container == Container::ExifTiff ||
           container == Container::Tiff16 || container == Container::Tr2 ||
           container == Container::None;
}

// IFD0 Make, Exif DateTimeOriginal and, for the maker's files, the owner
// name of maker-note tag 9. JPEGs are read from the probe's Exif block,
// TIFF-based files (also a TIFF the probe does not know) through the stream.
// What cannot be read is left empty; memory to read it that cannot be had
// is the answer (NO_MEMORY), since the file may hold it. A host's failure
// stays in the source.
Status gatherFromFile(ProbedFile &file, DefaultFacts *facts) {
    Source &source = file.source;
    // A file the probe does not know may still be a TIFF.
    if (const Status probed = file.probe(); probed.isNoMemory()) return probed;
    // The host's failure is not returned as a status here: kvParseBuildDefaultIim checks
    // hostError() itself after this call.
    if (source.hostError() != 0) return Code::OK;

    char make[65] = {};
    // The order matters: the date and the maker note are looked up between ENTER and LEAVE, thus
    // inside the Exif IFD, and the code below refers to the entries by index (2 for the date, 3
    // for the maker note).
    kvlExifRequest main[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kvlTagMake, tiff::Ascii, make, 64),
        kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
        kvParseExifRequest(EXIF_REQ_VALUE, 36867, tiff::Ascii, facts->date, 20),
        kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote),
        kvParseExifRequest(EXIF_REQ_LEAVE),
        kvParseExifRequest(EXIF_REQ_END)};
    // A second list, since the maker note can be read only once the first walk has found its
    // offset.
    kvlExifRequest notes[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, 0x0009, tiff::Ascii, facts->owner, 32),
        kvParseExifRequest(EXIF_REQ_END)};
    // A reference, not a copy: the two lambdas must see what the walk writes into the entry.
    const kvlExifRequest &note = main[3];
    const auto noteOffset = [&] { return static_cast<uint32_t>(note.dest); };
    const auto ofTheMaker = [&] {
        // Tag 9 is taken as the owner name only under this make, so a file of another make leaves
        // the owner empty.
        return note.found != 0 && noteOffset() != 0 && kvParseIsTavexMake(make, 64);
    };

    if (file.exif.block != nullptr) {
        // The walks leave the probe's buffer as it was.
        kvlExifBuffer exif = file.exif;
        if (const Status walked = walkExif(&exif, main); !walked.ok())
            return kvParseNoMemoryOnly(walked);
        if (ofTheMaker()) {
            const Status walked = kvParseReadMakerNoteList(&exif, noteOffset(), note.size, notes);
            // Only lack of memory ends the work. A maker note that fails in another way costs the
            // owner name but keeps the date already read.
            if (walked.isNoMemory()) return walked;
        }
    } else if (isTiffBased(file.container)) {
        uint8_t header[8];
        bool bigEndian;
        if (!source.readAt(0, header, sizeof header).ok() || !kvParseOrderMark(header, &bigEndian))
            return Code::OK;
        const uint8_t order = bigEndian ? 1 : 0;
        // The offset of IFD0 stands at byte 4 in the file's own byte order: 49 49 2A 00 08 00 00
        // 00 gives 8.
        const uint32_t ifd0 = *ByteView(header, sizeof header, byteOrderOf(bigEndian)).u32(4);
        if (const Status walked = kvParseStreamProperty(source, ifd0, order, main); !walked.ok())
            return kvParseNoMemoryOnly(walked);
        if (ofTheMaker()) {
            const Status walked = kvParseStreamProperty(source, noteOffset(), order, notes);
            if (walked.isNoMemory()) return walked;
        }
    }
    // An entry that was not found must not leave stray bytes, because the builder tests only the
    // first character of the date.
    if (main[2].found == 0) facts->date[0] = '\0';
    if (notes[0].found == 0) facts->owner[0] = '\0';
    return Code::OK;
}

void gatherFromCapture(const kvlCaptureInfo *capture, DefaultFacts *facts) {
    // The sum is made in 64 bits, so adding the zone offset cannot wrap a 32-bit time.
    const int64_t local = int64_t{capture->captureTime} + kvParseLocalZoneOffset();
    if (!kvParseExifDateText(local, facts->date)) facts->date[0] = '\0';
    // The name may fill its array without a NUL, hence strnlen. Copying at most 32 bytes keeps the
    // zero at owner[32].
    const size_t n = strnlen(capture->ownerName, sizeof capture->ownerName);
    std::memcpy(facts->owner, capture->ownerName, std::min<size_t>(n, 32));
}

// Copies a text into a dataset's field, cut to the field.
void putText(MutableByteView field, const char *text) {
    // No NUL is copied, and the tail of the field is not touched. The caller must have zeroed the
    // field first.
    field.copyFrom(0, text, std::min<uint64_t>(std::strlen(text), field.size()));
}

// The IIM bytes of the builders: the default block (handed out in *owned)
// or the payload of the list's record 263.
Status iimBytes(ProbedFile *file, const kvlCaptureInfo *capture, kvlPropertyRecord *const *list,
                IimSource origin, ByteView *iim, void **owned) {
    *owned = nullptr;
    if (origin == IimSource::Records) {
        kvParseRecordView record;
        if (!kvParseFirstRecord(list, PROP_IIM, &record)) return kNoRecord;
        *iim = viewOf(record.payload, record.length, kIimOrder);
        return Code::OK;
    }
    if (origin != IimSource::Default) return Code::BAD_REQUEST;
    const int32_t length = kvParseBuildDefaultIim(file, capture, owned);
    if (file != nullptr && file->source.hostError() != 0)
        return Status::host(file->source.hostError());
    // The length -1 stands for both a host failure and lack of memory. The host's error was ruled
    // out above, so what remains is reported as NO_MEMORY.
    if (length < 0) return Code::NO_MEMORY;
    *iim = viewOf(*owned, static_cast<uint32_t>(length), kIimOrder);
    return Code::OK;
}

// Walks the datasets of the block [start, end) to the first with the record
// and dataset numbers: its position and header.
Status findDataset(uint8_t record, uint8_t dataset, Source &source, uint64_t end, uint64_t start,
                   uint64_t *at, kvParseIimHeader *header) {
    // Each step moves on by at least the 5 header bytes, so the walk ends. A dataset at 100 with 2
    // data bytes puts the next one at 107. Positions are 64-bit so that a large length cannot wrap
    // back into the block.
    for (uint64_t position = start;;
         position += uint64_t{header->headerLength} + header->dataLength) {
        const Status status = kvParseReadIimHeader(source, position, end, header);
        if (!status.ok()) return status;
        if (header->record == record && header->dataset == dataset) {
            *at = position;
            return Code::OK;
        }
    }
}

} // namespace

Status kvParseIimStatus(const Source &source, Status status) {
    if (status.ok()) return status;
    // The host's error goes first, since the status at hand may be no more than its consequence.
    if (source.hostError() != 0) return Status::host(source.hostError());
    switch (status.code()) {
    case Code::BUF_PAST_END:
    case Code::OUT_OF_RANGE: return Code::CORRUPT;
    case Code::BUF_NO_MEMORY: return Code::NO_MEMORY;
    default: return status;
    }
}

Status kvParseReadIimHeader(Source &source, uint64_t position, uint64_t end,
                            kvParseIimHeader *header) {
    // A remainder shorter than a header is the normal end of the datasets, not damage, so a lone
    // pad byte after the last dataset does no harm.
    if (position + kvlIimHeaderSize > end) return Code::NOT_FOUND;
    uint8_t bytes[kvlIimHeaderSize + kvlIimMaxLengthBytes];
    const MutableByteView head(bytes, sizeof bytes, kIimOrder);
    Status status = source.readAt(position, bytes, kvlIimHeaderSize);
    if (!status.ok()) return status;
    if (head.u8(0) != kvlIimTagMarker) return Code::NOT_FOUND;
    header->record = *head.u8(1);
    header->dataset = *head.u8(2);
    const uint16_t field = *head.u16(3);
    // The top bit tells the two forms apart: 0x07D0 is a plain length of 2000, while 0x8004 says
    // that the next 4 bytes hold the length.
    header->extended = (field & 0x8000u) != 0;
    header->headerLength = kvlIimHeaderSize;
    uint64_t length = field;
    if (header->extended) {
        // The low 15 bits count the bytes that hold the length.
        const uint32_t n = field & 0x7FFFu;
        // This limit must come before the read below, because bytes has room for just 4 length
        // bytes after the header.
        if (n == 0 || n > kvlIimMaxLengthBytes) return Code::CORRUPT;
        if (position + kvlIimHeaderSize + n > end) return Code::CORRUPT;
        const MutableByteView lengthBytes = head.sub(kvlIimHeaderSize, n);
        status = source.readAt(position + kvlIimHeaderSize, lengthBytes.data(), lengthBytes.size());
        if (!status.ok()) return status;
        length = 0;
        // Big-endian, most significant byte first: 00 01 00 00 gives 65536.
        for (uint32_t i = 0; i < lengthBytes.size(); ++i)
            length = (length << 8) | *lengthBytes.u8(i);
        header->headerLength += n;
    }
    // At most 4 length bytes were read, so the 64-bit sum cannot wrap and the cast below loses
    // nothing.
    if (position + header->headerLength + length > end) return Code::CORRUPT;
    header->dataLength = static_cast<uint32_t>(length);
    return Code::OK;
}

// Here end comes before start, unlike in the replace functions. Both are uint32_t, so the compiler
// does not notice a swap.
Status kvParseFindIimDataset(uint8_t record, uint8_t dataset, Source &source, uint32_t end,
                             uint32_t start) {
    uint64_t at = 0;
    kvParseIimHeader header;
    const Status status = findDataset(record, dataset, source, end, start, &at, &header);
    return !status.ok() ? status : source.seek(at);
}

Status kvParseReplaceIimDataset(Source &source, uint32_t start, uint32_t end, uint8_t record,
                                uint8_t dataset, const uint8_t *data, uint32_t length) {
    uint64_t at = 0;
    kvParseIimHeader header;
    Status status = findDataset(record, dataset, source, end, start, &at, &header);
    // A missing dataset counts as success, which lets callers apply a fixed list to any block.
    // When a dataset occurs more than once, only the first is rewritten.
    if (status == Code::NOT_FOUND) return Code::OK;
    if (!status.ok()) return kvParseIimStatus(source, status);
    if (header.extended || header.dataLength == 0) return Code::OK;

    // The data cut or padded to the dataset's own length.
    void *block = kvlAlloc(header.dataLength);
    if (block == nullptr) return Code::NO_MEMORY;
    const MutableByteView field = mutableViewOf(block, header.dataLength);
    field.copyFrom(0, data, std::min(length, field.size()));
    // Exactly dataLength bytes are written, so the datasets that follow keep their places. Two
    // bytes given for a field of 8 are written with 6 zeros after them.
    status = source.writeAt(at + header.headerLength, field.data(), field.size());
    kvlFree(block);
    return kvParseIimStatus(source, status);
}

Status kvParseReplaceIimDatasets(Source &source, uint32_t start, uint32_t end,
                                 kvlIimDataset *const *datasets) {
    for (; datasets != nullptr && *datasets != nullptr; ++datasets) {
        const kvlIimDataset *d = *datasets;
        const Status status =
            kvParseReplaceIimDataset(source, start, end, d->record, d->dataset, d->data, d->length);
        // The first failure stops the loop; datasets already written stay changed.
        if (!status.ok()) return status;
    }
    return Code::OK;
}

Status kvParseRewriteIimVersions(Source &source, uint32_t start, uint32_t end) {
    // Every value is two bytes long, which the fixed length 2 in the call below relies on.
    static const struct {
        uint8_t record, dataset;
        const uint8_t *value;
    } kVersions[] = {{1, 0, kV2}, {1, 20, kV3}, {1, 22, kV2}, {2, 0, kV1}};
    for (const auto &v : kVersions) {
        const Status status =
            kvParseReplaceIimDataset(source, start, end, v.record, v.dataset, v.value, 2);
        if (!status.ok()) return status;
    }
    return Code::OK;
}

void kvParseSplitDateTime(const char *text, char year[5], char month[3], char day[3], char hour[3],
                          char minute[3], char second[3]) {
    char *parts[6] = {year, month, day, hour, minute, second};
    for (char *p : parts) p[0] = '\0';
    size_t part = 0, used = 0;
    for (const char *c = text; *c != '\0' && part < 6; ++c) {
        // Each separator opens the next part, so two in a row leave an empty one. "2024:05:17
        // 08:09:30" gives 2024, 05, 17, 08, 09 and 30, and a sixth separator ends the loop.
        if (*c == ':' || *c == ' ') {
            ++part;
            used = 0;
            continue;
        }
        // Characters beyond the capacity are dropped. The NUL then falls at index 4 or 2 at the
        // latest, the last byte of the caller's arrays.
        const size_t capacity = part == 0 ? 4 : 2;
        if (used < capacity) {
            parts[part][used++] = *c;
            parts[part][used] = '\0';
        }
    }
}

int32_t kvParseBuildDefaultIim(ProbedFile *file, const kvlCaptureInfo *capture, void **block) {
    *block = nullptr;
    DefaultFacts facts;
    // A file takes precedence over the capture record. With neither, the date, time and owner
    // fields stay zero and only the table's content is written.
    if (file != nullptr) {
        Source &source = file->source;
        uint32_t saved = 0;
        if (!source.tell(&saved).ok()) return -1;
        const Status gathered = gatherFromFile(*file, &facts);
        // hostError() is asked as well because gatherFromFile answers OK after some host failures.
        if (!gathered.ok() || source.hostError() != 0 || !source.seek(saved).ok()) return -1;
    } else if (capture != nullptr) {
        gatherFromCapture(capture, &facts);
    }

    // Sized for the longest texts and a NUL: 8 + 1 and 11 + 1. The date 2024:05:17 08:09:30
    // becomes 20240517 and 080930+0000, the zone part being fixed text.
    char created[9] = {}, time[12] = {};
    if (facts.date[0] != '\0') {
        char y[5], mo[3], d[3], h[3], mi[3], s[3];
        kvParseSplitDateTime(facts.date, y, mo, d, h, mi, s);
        std::snprintf(created, sizeof created, "%s%s%s", y, mo, d);
        std::snprintf(time, sizeof time, "%s%s%s%s%s", h, mi, s, "+", "0000");
    }

    // Uninitialised memory will do, since the loop writes every header and zeroes every field, and
    // the static_assert ties the table's total to this size.
    void *out = kvlAllocUninit(kvlDefaultIimSize);
    if (out == nullptr) return -1;
    const MutableByteView iim = mutableViewOf(out, kvlDefaultIimSize, kIimOrder);
    uint64_t at = 0;
    for (const DefaultDataset &d : kDefaultIim) {
        const MutableByteView dataset = iim.sub(at, kvlIimHeaderSize + d.length);
        dataset.putU8(0, kvlIimTagMarker);
        dataset.putU8(1, d.record);
        dataset.putU8(2, d.dataset);
        dataset.putU16(3, d.length);
        const MutableByteView field = dataset.from(kvlIimHeaderSize);
        // The zeros must come before the content and the texts, which may be shorter than the
        // field.
        field.fill(0, field.size(), 0);
        if (d.content != nullptr) field.copyFrom(0, d.content, d.contentLength);
        if (d.record == 2 && d.dataset == 55) putText(field, created);
        if (d.record == 2 && d.dataset == 60) putText(field, time);
        if (d.record == 2 && d.dataset == 115) putText(field, facts.owner);
        at += dataset.size();
    }
    *block = out;
    return static_cast<int32_t>(kvlDefaultIimSize);
}

Status kvParseBuildIimApp13(ProbedFile *file, const kvlCaptureInfo *capture,
                            kvlPropertyRecord *const *list, kvlAppMarkerData *out,
                            IimSource origin) {
    ByteView iim;
    void *owned = nullptr;
    Status result = iimBytes(file, capture, list, origin, &iim, &owned);
    // Marker, length field, resource head and pad byte around the IIM; the
    // whole segment's size must fit the record's u16 (and so its length field).
    constexpr uint32_t kAround = 2 + 2 + kvlIimApp13HeadSize + 1;
    // For the default block, 4255 + 31 = 4286 bytes. The largest IIM that fits is 65504 bytes,
    // which makes 65535.
    const uint64_t size = uint64_t{iim.size()} + kAround;
    if (result.ok() && size > 0xFFFFu) result = Code::BAD_REQUEST;
    void *segment = nullptr;
    if (result.ok()) {
        segment = kvlAllocUninit(static_cast<uint32_t>(size));
        if (segment == nullptr) result = Code::NO_MEMORY;
    }
    if (result.ok()) {
        const MutableByteView app13 =
            mutableViewOf(segment, static_cast<uint32_t>(size), kIimOrder);
        app13.putU8(0, 0xFF);
        app13.putU8(1, kApp13);
        // A JPEG segment length counts its own two bytes but not the marker, so 4286 bytes give
        // 4284.
        app13.putU16(2, static_cast<uint16_t>(size - 2));
        const MutableByteView head = app13.sub(4, kvlIimApp13HeadSize);
        head.copyFrom(0, kvlIimApp13Signature, sizeof kvlIimApp13Signature);
        // This overwrites the signature's last two zeros with the high half of the size. That half
        // is zero because the size is below 64 KiB, so the head still matches the signature that
        // kvParseLocateIim compares.
        head.putU32(kResourceSizeAt, iim.size());
        app13.copyFrom(4 + kvlIimApp13HeadSize, iim.data(), iim.size());
        // The pad byte is written for even and odd lengths alike and is not counted in the
        // resource size.
        app13.putU8(size - 1, 0); // the pad byte
        out->size = static_cast<uint16_t>(size);
        out->segment = static_cast<uint8_t *>(segment);
    }
    // The segment holds its own copy, so the default block is released on success and failure
    // alike. For a list record owned is null, and the payload stays with the list.
    kvlFree(owned);
    return result;
}

Status kvParseBuildIimTiffTag(ProbedFile *file, const kvlCaptureInfo *capture,
                              kvlPropertyRecord *const *list, kvlTiffTagData *out,
                              IimSource origin) {
    ByteView iim;
    void *owned = nullptr;
    const Status result = iimBytes(file, capture, list, origin, &iim, &owned);
    if (!result.ok()) return result;
    // Null means the bytes still belong to the list. They are copied so that out->data is a
    // separate allocation for either origin; a default block is handed over without a copy.
    if (owned == nullptr) {
        owned = kvlAllocUninit(iim.size());
        if (owned == nullptr) return Code::NO_MEMORY;
        iim.copyTo(0, owned, iim.size());
    }
    out->length = iim.size();
    out->data = static_cast<uint8_t *>(owned);
    return Code::OK;
}

} // namespace kv::parse
