// Finding the trailer, its blocks and its records. Positions are formed in
// 64 bits and checked against the span that holds them before anything is
// read, so a short read is a failure of the stream, never the end of a scan.
#include "trailer/optionalData.h"

#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "support/byteView.h"

#include <cstring>

namespace kv::parse {

const char kvlTrailerText[20] = "TAVEX OPTIONAL DATA";

namespace {

constexpr uint16_t kTagTrailerOffset = 0xD0; // maker note, LONG
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
// Where the block area's length N lies in the header and in the footer.
constexpr uint32_t kHeaderAreaLengthAt = 24;
constexpr uint32_t kFooterAreaLengthAt = 20;

// Maker-note tag 0xD0 of an Exif TIFF or TR2 file, read through the stream;
// kNoOffset when the file has none or it cannot be read. Memory to read it
// that cannot be had is the answer: the file may hold the tag.
Status offsetTagOf(ProbedFile &file, uint32_t *offset) {
    *offset = kNoOffset;
    const Status probed = file.probe();
    if (!probed.ok() || (file.container != Container::ExifTiff && file.container != Container::Tr2))
        return kvParseNoMemoryOnly(probed);
    const uint8_t bigEndian = file.exif.bigEndian;
    kvlExifRequest note[] = {kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
                             kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote),
                             kvParseExifRequest(EXIF_REQ_LEAVE), kvParseExifRequest(EXIF_REQ_END)};
    Status walked = kvParseStreamProperty(file.source, file.exif.ifd0Offset, bigEndian, note);
    if (!walked.ok() || !note[1].found || note[1].dest == 0) return kvParseNoMemoryOnly(walked);
    uint32_t value = 0;
    kvlExifRequest tag[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kTagTrailerOffset, tiff::Long, &value, sizeof value),
        kvParseExifRequest(EXIF_REQ_END)};
    walked =
        kvParseStreamProperty(file.source, static_cast<uint32_t>(note[1].dest), bigEndian, tag);
    if (!walked.ok() || !tag[0].found) return kvParseNoMemoryOnly(walked);
    *offset = value;
    return Code::OK;
}

// The text (with its NUL) opens the bytes.
bool isTrailerText(ByteView bytes) {
    const ByteView text = bytes.sub(0, sizeof kvlTrailerText);
    return text.present() && std::memcmp(text.data(), kvlTrailerText, sizeof kvlTrailerText) == 0;
}

// A block head begins FF FF 00; zero padding never does.
bool isMarkedBlockHead(ByteView head) {
    return head.u8(0) == 0xFF && head.u8(1) == 0xFF && head.u8(2) == 0x00;
}

} // namespace

Status kvParseReadTrailerOffsetTag(ProbedFile &file, uint32_t *offset) {
    const Status status = file.source.hostFailureOr(offsetTagOf(file, offset));
    if (!status.ok()) *offset = kNoOffset;
    return status;
}

Status kvParseTrailerLocate(ProbedFile &file, kvlTrailerLocation *location) {
    *location = kvlTrailerLocation{};
    Source &source = file.source;
    uint32_t size = 0;
    Status status = source.size(&size);
    if (!status.ok()) return status;
    location->streamSize = size;
    uint32_t tagged = kNoOffset;
    status = kvParseReadTrailerOffsetTag(file, &tagged);
    if (!status.ok()) return status;

    // The header where tag 0xD0 says, when its text is there and its block
    // area lies inside the file.
    uint8_t headerBytes[kvlTrailerHeaderSize];
    const ByteView header(headerBytes, sizeof headerBytes, ByteOrder::Big);
    if (tagged != kNoOffset && uint64_t{tagged} + kvlTrailerHeaderSize <= size) {
        status = source.readAt(tagged, headerBytes, sizeof headerBytes);
        if (!status.ok()) return status;
        const uint32_t n = *header.u32(kHeaderAreaLengthAt);
        if (isTrailerText(header) && uint64_t{tagged} + kvlTrailerHeaderSize + n <= size) {
            location->headerOffset = tagged;
            location->areaStart = tagged + kvlTrailerHeaderSize;
            location->areaLength = n;
            return Code::OK;
        }
    }

    // Else the footer ends the file and the header lies N + 92 bytes before the end.
    constexpr uint32_t kFrame = kvlTrailerHeaderSize + kvlTrailerFooterSize;
    if (size < kFrame) return kTrailerMissing;
    uint8_t footerBytes[kvlTrailerFooterSize];
    const ByteView footer(footerBytes, sizeof footerBytes, ByteOrder::Big);
    status = source.readAt(size - sizeof footerBytes, footerBytes, sizeof footerBytes);
    if (!status.ok()) return status;
    if (!isTrailerText(footer)) return kTrailerMissing;
    const uint32_t n = *footer.u32(kFooterAreaLengthAt);
    if (n > size - kFrame) return kTrailerMissing;
    const uint64_t at = size - kFrame - n;
    status = source.readAt(at, headerBytes, sizeof headerBytes);
    if (!status.ok()) return status;
    if (!isTrailerText(header) || header.u32(kHeaderAreaLengthAt) != n) return kTrailerMissing;
    location->headerOffset = static_cast<uint32_t>(at);
    location->areaStart = static_cast<uint32_t>(at + kvlTrailerHeaderSize);
    location->areaLength = n;
    return Code::OK;
}

Status kvParseTrailerReadBlockHead(Source &source, uint64_t at, uint64_t end,
                                   kvlTrailerBlockHead *head, uint64_t *next) {
    uint8_t bytes[kvlTrailerBlockHeadSize];
    const ByteView stored(bytes, sizeof bytes, ByteOrder::Big);
    const Status status = source.readAt(at, bytes, sizeof bytes);
    if (!status.ok()) return status;
    const uint32_t length = *stored.u32(4);
    const uint64_t data = at + kvlTrailerBlockHeadSize;
    head->id = *stored.u8(3);
    head->data.position = static_cast<uint32_t>(data);
    head->data.length = length;
    head->fits = data + length <= end;
    head->marked = isMarkedBlockHead(stored);
    // A length with its top bit set counts as negative and skips nothing.
    *next = data + (length <= 0x7FFFFFFFu ? length : 0);
    return Code::OK;
}

Status kvParseTrailerFindBlock(Source &source, uint8_t id, uint32_t areaStart, uint32_t areaLength,
                               kvlTrailerSpan *block) {
    *block = kvlTrailerSpan{};
    bool seen = false, fits = false;
    kvlTrailerSpan first{};
    const Status status = kvParseTrailerScanBlocks(source, areaStart, areaLength,
                                                   [&](const kvlTrailerBlockHead &head) {
                                                       if (head.id != id) return true;
                                                       seen = true;
                                                       fits = head.fits;
                                                       first = head.data;
                                                       return false;
                                                   });
    if (!status.ok()) return status;
    // The first head with the id names the block; one whose data runs past
    // the area is damaged and counts as missing.
    if (!seen || !fits) return kTrailerMissing;
    *block = first;
    return Code::OK;
}

Status kvParseTrailerFindRecord(ProbedFile &file, uint8_t blockId, uint16_t recordId,
                                uint32_t *dataPosition, uint32_t *dataLength, TrailerStage *stage) {
    *dataPosition = 0;
    *dataLength = 0;
    *stage = TrailerStage::NONE;

    kvlTrailerLocation location;
    Status status = kvParseTrailerLocate(file, &location);
    if (!status.ok()) {
        *stage = TrailerStage::LOCATE;
        return status;
    }
    if (location.areaLength == 0) return Code::OK;
    kvlTrailerSpan block;
    status = kvParseTrailerFindBlock(file.source, blockId, location.areaStart, location.areaLength,
                                     &block);
    if (!status.ok()) {
        *stage = TrailerStage::BLOCK;
        return status;
    }
    *stage = TrailerStage::RECORD;
    if (blockId != kvlTrailerRecordBlockId) return kTrailerMissing;

    const uint64_t end = uint64_t{block.position} + block.length;
    uint64_t at = block.position;
    // A head that reaches the block's end ends the search.
    while (at + kvlTrailerRecordHeadSize < end) {
        uint8_t bytes[kvlTrailerRecordHeadSize];
        const ByteView head(bytes, sizeof bytes, ByteOrder::Big);
        status = file.source.readAt(at, bytes, sizeof bytes);
        if (!status.ok()) return status;
        const uint32_t length = *head.u32(2);
        const uint64_t data = at + kvlTrailerRecordHeadSize;
        if (head.u16(0) == recordId) {
            // A record running past its block is damaged and counts as missing.
            if (data + length > end) return kTrailerMissing;
            *dataPosition = static_cast<uint32_t>(data);
            *dataLength = length;
            *stage = TrailerStage::NONE;
            return Code::OK;
        }
        at = data + length;
    }
    return kTrailerMissing;
}

Status kvParseLocateTrailer(kvlStream *stream, uint32_t *headerOffset) {
    ProbedFile file(stream);
    kvlTrailerLocation location;
    const Status status = kvParseTrailerLocate(file, &location);
    *headerOffset = location.headerOffset;
    return status;
}

Status kvParseLocateTrailerBlocks(kvlStream *stream, uint32_t *areaStart, uint32_t *areaLength) {
    ProbedFile file(stream);
    kvlTrailerLocation location;
    const Status status = kvParseTrailerLocate(file, &location);
    *areaStart = location.areaStart;
    *areaLength = location.areaLength;
    return status;
}

Status kvParseFindTrailerBlock(kvlStream *stream, uint8_t id, uint32_t areaStart,
                               uint32_t areaLength, uint32_t *dataPosition, uint32_t *dataLength) {
    Source source(stream);
    kvlTrailerSpan block;
    const Status status = kvParseTrailerFindBlock(source, id, areaStart, areaLength, &block);
    *dataPosition = block.position;
    *dataLength = block.length;
    return status;
}

Status kvParseFindTrailerRecord(kvlStream *stream, uint8_t blockId, uint16_t recordId,
                                uint32_t *dataPosition, uint32_t *dataLength, TrailerStage *stage) {
    ProbedFile file(stream);
    return kvParseTrailerFindRecord(file, blockId, recordId, dataPosition, dataLength, stage);
}

void kvParseSwapTrailerWords(void *bytes, uint32_t n) {
    const MutableByteView host = mutableViewOf(bytes, n, hostByteOrder);
    const ByteView stored = ByteView(host).withOrder(ByteOrder::Big);
    for (uint64_t at = 0; host.fits(at, 4); at += 4) host.putU32(at, *stored.u32(at));
}

} // namespace kv::parse
