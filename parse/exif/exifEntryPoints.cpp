/*
 * Prepares an Exif buffer or a stream for the directory walkers and hands them the caller's
 * request list. The memory forms meet in walkMemory, which settles the start directory before it
 * picks the copying or the in-place walker. Maker notes pass through walkMakerNote first, where
 * the footer check may change the buffer's byte order and yields the correction for moved offsets.
 * The buffer carries state between these steps: bigEndian and ifd0Offset must be settled before a
 * walk reads them.
 */
#include "exif/exifEntryPoints.h"

#include "io/exportGuard.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

namespace kv::parse {

namespace {

constexpr uint16_t kFooterTag = 25; // SHORT 1 when the maker note carries a footer
constexpr uint32_t kFooterSize = 8;
constexpr uint32_t kMinFooterNote = 10;

bool isOrderMark(uint8_t a, uint8_t b) { return a == b && (a == 'I' || a == 'M'); }

Status walkMemory(kvlExifBuffer *buffer, kvlExifRequest *list, int64_t correction, bool inPlace) {
    // The walkers open ifd0Offset as it stands, so this must come first. When the field is 0,
    // offset and byte order are filled in from the TIFF header and stay in the caller's buffer.
    const Status status = kvParseFindStartIfd(buffer);
    if (!status.ok()) return status;
    return inPlace ? kvParseIfdLocate(buffer, list, correction)
                   : kvParseIfdWalk(buffer, list, correction);
}

Status walkMakerNote(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                     uint32_t noteLength, bool inPlace) {
    if (buffer == nullptr || list == nullptr) return Code::BAD_REQUEST;
    int64_t correction = 0;
    // Without an offset or a length there is no footer to look for: the buffer's byte order stands
    // and nothing is corrected.
    if (noteOffset != 0 && noteLength != 0) {
        const Status status = kvParseMakerNoteFooter(buffer, noteOffset, noteLength, &correction);
        if (!status.ok()) return status;
    }
    return walkMemory(buffer, list, correction, inPlace);
}

} // namespace

Status kvParseMakerNoteFooter(kvlExifBuffer *buffer, uint32_t noteOffset, uint32_t noteLength,
                              int64_t *correction) {
    *correction = 0;
    const ByteView tiff = kvParseTiffView(buffer);
    const uint64_t noteEnd = uint64_t{noteOffset} + noteLength;
    ByteView footer;
    if (noteLength >= kMinFooterNote && noteEnd <= tiff.size()) {
        // The footer is the note's last eight bytes: a note at 1000 with 500 bytes has it at 1492.
        const ByteView f = tiff.sub(noteEnd - kFooterSize, kFooterSize);
        if (isOrderMark(f.data()[0], f.data()[1]) && f.data()[2] == 0x2A && f.data()[3] == 0)
            footer = f;
    }

    if (!footer.present()) {
        // Without a footer the first entry's tag, as stored, tells the order:
        // tags are small, so its high byte comes first in "MM" data.
        const ByteView tag = tiff.sub(uint64_t{noteOffset} + 2, 2);
        // Tag 1 is stored as 00 01 in big-endian data, and 0 < 1 gives 1; stored as 01 00 it gives
        // 0.
        if (tag.present()) buffer->bigEndian = tag.data()[0] < tag.data()[1] ? 1 : 0;
        return Code::OK;
    }

    const uint8_t footerBigEndian = footer.data()[0] == 'M' ? 1 : 0;
    // The footer's byte order is tried on a copy, so that the buffer keeps its own unless the
    // marker entry confirms the footer.
    kvlExifBuffer note = *buffer;
    note.bigEndian = footerBigEndian;
    if (!kvParseFindStartIfd(&note).ok()) return Code::NOT_THIS_FORMAT;
    uint16_t marker = 0;
    kvlExifRequest requests[2] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kFooterTag, tiff::Short, &marker, sizeof marker),
        kvParseExifRequest(EXIF_REQ_END)};
    const Status status = kvParseIfdWalk(&note, requests, 0);
    if (!status.ok()) return status;
    if (requests[0].found && marker == 1) {
        // A footer offset of 900 for a note now at 1000 gives -100; the walkers subtract it, so a
        // stored offset of 950 is read at 1050.
        buffer->bigEndian = footerBigEndian;
        *correction = int64_t{*footer.withOrder(ByteOrder::Little).u32(4)} - noteOffset;
    }
    return Code::OK;
}

Status walkExif(kvlExifBuffer *buffer, kvlExifRequest *list) {
    if (buffer == nullptr || list == nullptr) return Code::BAD_REQUEST;
    return walkMemory(buffer, list, 0, false);
}

// The two note arguments serve the footer check alone; the directory walked is the one at
// buffer->ifd0Offset, which the caller must have set.
Status kvParseMakerNoteProperty(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                                uint32_t noteLength) {
    return walkMakerNote(buffer, list, noteOffset, noteLength, false);
}

Status kvParseExifLocate(kvlExifBuffer *buffer, kvlExifRequest *list) {
    if (buffer == nullptr || list == nullptr) return Code::BAD_REQUEST;
    return walkMemory(buffer, list, 0, true);
}

Status kvParseMakerNoteLocate(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                              uint32_t noteLength) {
    return walkMakerNote(buffer, list, noteOffset, noteLength, true);
}

Status kvParseStreamProperty(Source &source, uint32_t ifdPosition, uint8_t bigEndian,
                             kvlExifRequest *list) {
    return kvParseStreamPropertyAt(source, ifdPosition, bigEndian, list, 0);
}

Status kvParseStreamPropertyAt(Source &source, uint32_t ifdPosition, uint8_t bigEndian,
                               kvlExifRequest *list, uint32_t headerPosition) {
    if (list == nullptr) return Code::BAD_REQUEST;
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    return kvParseIfdWalkStream(window, ifdPosition, headerPosition, bigEndian, list);
}

Status kvParseStreamLocate(kvlExifStreamRef *ref, kvlExifRequest *list) {
    if (ref == nullptr || ref->window == nullptr || list == nullptr) return Code::BAD_REQUEST;
    return kvParseIfdLocateStream(*ref->window, ref->headerPosition, ref->bigEndian, ref->ifdOffset,
                                  ref->window->size(), list);
}

Status kvParseReadMakerNoteList(const kvlExifBuffer *exif, uint32_t noteOffset, uint32_t noteLength,
                                kvlExifRequest *list) {
    // The TIFF header lies at offset 0: no maker note starts there.
    if (noteOffset == 0) return Code::NOT_THIS_FORMAT;
    // The footer check and the start search write to the buffer they are given, hence the copy.
    kvlExifBuffer note = *exif;
    // A nonzero start offset also keeps kvParseFindStartIfd from going back to the TIFF header's
    // IFD0.
    note.ifd0Offset = noteOffset;
    return kvParseMakerNoteProperty(&note, list, noteOffset, noteLength);
}

} // namespace kv::parse

// A start directory that cannot be found is answered with the library's
// own number, unmapped, as the callers of this export expect it.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseExifProperty(kvlExifBuffer *buffer,
                                                                kvlExifRequest *list) {
    using namespace kv::parse;
    return guardedExport([&] {
        const Status status = walkExif(buffer, list);
        return toLibraryResult(status == Code::NOT_THIS_FORMAT ? Status::unmapped(status.code())
                                                               : status);
    });
}
