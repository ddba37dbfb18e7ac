#include "exif/exifEntryPoints.h"

#include "support/kvlByteOrder.h"
#include "tqParse.h"

namespace kv::parse {

namespace {

constexpr uint16_t kFooterTag = 25; // SHORT 1 when the maker note carries a footer
constexpr uint32_t kFooterSize = 8;
constexpr uint32_t kMinFooterNote = 10;

bool isOrderMark(uint8_t a, uint8_t b) { return a == b && (a == 'I' || a == 'M'); }

kvlResult walkMemory(kvlExifBuffer *buffer, kvlExifRequest *list, int64_t correction,
                     bool inPlace) {
    Status status = kvParseFindStartIfd(buffer);
    if (status != Code::OK) return status; // unmapped, as callers expect it
    return kvParseMapStatus(inPlace ? kvParseIfdLocate(buffer, list, correction)
                                    : kvParseIfdWalk(buffer, list, correction));
}

kvlResult walkMakerNote(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                        uint32_t noteLength, bool inPlace) {
    if (buffer == nullptr || list == nullptr) return kvParseMapStatus(Code::BAD_REQUEST);
    int64_t correction = 0;
    if (noteOffset != 0 && noteLength != 0) {
        kvlResult result = kvParseMakerNoteFooter(buffer, noteOffset, noteLength, &correction);
        if (result != 0) return result;
    }
    return walkMemory(buffer, list, correction, inPlace);
}

} // namespace

kvlResult kvParseMakerNoteFooter(kvlExifBuffer *buffer, uint32_t noteOffset, uint32_t noteLength,
                                 int64_t *correction) {
    *correction = 0;
    const uint8_t *tiff = buffer->tiffHeader;
    uint64_t size = tiff != nullptr ? buffer->tiffSize : 0;
    uint64_t noteEnd = uint64_t{noteOffset} + noteLength;
    const uint8_t *footer = nullptr;
    if (noteLength >= kMinFooterNote && noteEnd <= size) {
        const uint8_t *f = tiff + noteEnd - kFooterSize;
        if (isOrderMark(f[0], f[1]) && f[2] == 0x2A && f[3] == 0) footer = f;
    }

    if (footer == nullptr) {
        // Without a footer the first entry's tag, as stored, tells the order:
        // tags are small, so its high byte comes first in "MM" data.
        if (uint64_t{noteOffset} + 4 <= size)
            buffer->bigEndian = tiff[noteOffset + 2] < tiff[noteOffset + 3] ? 1 : 0;
        return 0;
    }

    const uint8_t footerBigEndian = footer[0] == 'M' ? 1 : 0;
    kvlExifBuffer note = *buffer;
    note.bigEndian = footerBigEndian;
    if (kvParseFindStartIfd(&note) != Code::OK) return Code::NOT_THIS_FORMAT;
    uint16_t marker = 0;
    kvlExifRequest requests[2] = {};
    requests[0].kind = EXIF_REQ_VALUE;
    requests[0].tag = kFooterTag;
    requests[0].type = TIFF_SHORT;
    requests[0].dest = reinterpret_cast<uintptr_t>(&marker);
    requests[0].size = sizeof marker;
    requests[1].kind = EXIF_REQ_END;
    Status status = kvParseIfdWalk(&note, requests, 0);
    if (status != Code::OK) return kvParseMapStatus(status);
    if (requests[0].found && marker == 1) {
        buffer->bigEndian = footerBigEndian;
        *correction = int64_t{kvlGetU32(footer + 4)} - noteOffset;
    }
    return 0;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseExifProperty(kvlExifBuffer *buffer,
                                                                kvlExifRequest *list) {
    if (buffer == nullptr || list == nullptr) return kvParseMapStatus(Code::BAD_REQUEST);
    return walkMemory(buffer, list, 0, false);
}

kvlResult kvParseMakerNoteProperty(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                                   uint32_t noteLength) {
    return walkMakerNote(buffer, list, noteOffset, noteLength, false);
}

kvlResult kvParseExifLocate(kvlExifBuffer *buffer, kvlExifRequest *list) {
    if (buffer == nullptr || list == nullptr) return kvParseMapStatus(Code::BAD_REQUEST);
    return walkMemory(buffer, list, 0, true);
}

kvlResult kvParseMakerNoteLocate(kvlExifBuffer *buffer, kvlExifRequest *list, uint32_t noteOffset,
                                 uint32_t noteLength) {
    return walkMakerNote(buffer, list, noteOffset, noteLength, true);
}

kvlResult kvParseStreamProperty(kvParseInternalStream *stream, uint32_t ifdPosition,
                                uint8_t bigEndian, kvlExifRequest *list) {
    return kvParseStreamPropertyAt(stream, ifdPosition, bigEndian, list, 0);
}

kvlResult kvParseStreamPropertyAt(kvParseInternalStream *stream, uint32_t ifdPosition,
                                  uint8_t bigEndian, kvlExifRequest *list,
                                  uint32_t headerPosition) {
    if (stream == nullptr || list == nullptr) return kvParseMapStatus(Code::BAD_REQUEST);
    kvlScopedBufReader reader(stream);
    if (reader.openStatus() != Code::OK) return kvParseMapStatus(reader.openStatus());
    return kvParseMapStatus(
        kvParseIfdWalkStream(reader.get(), ifdPosition, headerPosition, bigEndian, list));
}

kvlResult kvParseStreamLocate(kvlExifStreamRef *ref, kvlExifRequest *list) {
    if (ref == nullptr || ref->reader == nullptr || list == nullptr)
        return kvParseMapStatus(Code::BAD_REQUEST);
    return kvParseMapStatus(kvParseIfdLocateStream(ref->reader, ref->headerPosition, ref->bigEndian,
                                                   ref->ifdOffset, kvlBufSize(ref->reader), list));
}

kvlResult kvParseReadMakerNoteList(const kvlExifBuffer *exif, uint32_t noteOffset,
                                   uint32_t noteLength, kvlExifRequest *list) {
    // The TIFF header lies at offset 0: no maker note starts there.
    if (noteOffset == 0) return kvParseMapStatus(Code::NOT_THIS_FORMAT);
    kvlExifBuffer note = *exif;
    note.ifd0Offset = noteOffset;
    const kvlResult result = kvParseMakerNoteProperty(&note, list, noteOffset, noteLength);
    // The memory walk reports a missing start directory unmapped.
    return result == Code::NOT_THIS_FORMAT ? kvParseMapStatus(result) : result;
}

} // namespace kv::parse
