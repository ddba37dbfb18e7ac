// Finding the trailer, its blocks and its records. Positions are formed in
// 64 bits and checked against the span that holds them before anything is
// read, so a short read is a failure of the stream, never the end of a scan.
#include "trailer/optionalData.h"

#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "io/positionedIo.h"
#include "probe/probedFile.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"
#include "trailer/trailerScan.h"

#include <cstring>

namespace kv::parse {

const char kvlTrailerText[20] = "TAVEX OPTIONAL DATA";

namespace {

constexpr uint16_t kTagTrailerOffset = 0xD0; // maker note, LONG
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

// Maker-note tag 0xD0 of an Exif TIFF or TR2 file, read through the stream.
uint32_t offsetTagOf(kvlProbedFile &probed) {
    if (probed.probe() != Code::OK ||
        (probed.container != CONTAINER_EXIF_TIFF && probed.container != CONTAINER_TR2))
        return kNoOffset;
    kvParseInternalStream *istream = &probed.stream;
    const uint8_t bigEndian = probed.exif.bigEndian;
    kvlExifRequest note[] = {kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
                             kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote),
                             kvParseExifRequest(EXIF_REQ_LEAVE), kvParseExifRequest(EXIF_REQ_END)};
    if (kvParseStreamProperty(istream, probed.exif.ifd0Offset, bigEndian, note) != 0 ||
        !note[1].found || note[1].dest == 0)
        return kNoOffset;
    uint32_t offset = 0;
    kvlExifRequest tag[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kTagTrailerOffset, TIFF_LONG, &offset, sizeof offset),
        kvParseExifRequest(EXIF_REQ_END)};
    if (kvParseStreamProperty(istream, static_cast<uint32_t>(note[1].dest), bigEndian, tag) != 0 ||
        !tag[0].found)
        return kNoOffset;
    return offset;
}

bool isTrailerText(const uint8_t *bytes) {
    return std::memcmp(bytes, kvlTrailerText, sizeof kvlTrailerText) == 0;
}

} // namespace

kvlResult kvParseTrailerFailure(const kvParseInternalStream *istream, Status status) {
    if (status == Code::OK) return 0;
    return istream->keptError != 0 ? static_cast<kvlResult>(istream->keptError)
                                   : kvParseMapStatus(status);
}

kvlResult kvParseTrailerReadAt(kvParseInternalStream *istream, uint64_t position, void *buffer,
                               uint32_t n) {
    return kvParseTrailerFailure(istream, kvParseReadAt(istream, position, buffer, n));
}

kvlResult kvParseTrailerLocate(kvParseInternalStream *istream, kvlTrailerLocation *location) {
    *location = kvlTrailerLocation{};
    Status status = Code::OK;
    const uint64_t size = kvParseInternalSize(istream, &status);
    if (status != Code::OK) return kvParseTrailerFailure(istream, status);
    location->streamSize = size;
    int32_t err = 0;
    const uint32_t tagged = kvParseReadTrailerOffsetTag(istream->outer, &err);
    if (err != 0) return static_cast<kvlResult>(err);

    // The header where tag 0xD0 says, when its text is there and its block
    // area lies inside the file.
    uint8_t header[kvlTrailerHeaderSize];
    if (tagged != kNoOffset && uint64_t{tagged} + kvlTrailerHeaderSize <= size) {
        const kvlResult result = kvParseTrailerReadAt(istream, tagged, header, sizeof header);
        if (result != 0) return result;
        const uint32_t n = kvlGetU32BE(header + 24);
        if (isTrailerText(header) && uint64_t{tagged} + kvlTrailerHeaderSize + n <= size) {
            location->headerOffset = tagged;
            location->areaStart = tagged + kvlTrailerHeaderSize;
            location->areaLength = n;
            return 0;
        }
    }

    // Else the footer ends the file and the header lies N + 92 bytes before the end.
    constexpr kvlResult kMissing = kvParseResult(INVALID_PARAMETER);
    constexpr uint32_t kFrame = kvlTrailerHeaderSize + kvlTrailerFooterSize;
    if (size < kFrame) return kMissing;
    uint8_t footer[kvlTrailerFooterSize];
    kvlResult result = kvParseTrailerReadAt(istream, size - sizeof footer, footer, sizeof footer);
    if (result != 0) return result;
    if (!isTrailerText(footer)) return kMissing;
    const uint32_t n = kvlGetU32BE(footer + 20);
    if (n > size - kFrame) return kMissing;
    const uint64_t at = size - kFrame - n;
    result = kvParseTrailerReadAt(istream, at, header, sizeof header);
    if (result != 0) return result;
    if (!isTrailerText(header) || kvlGetU32BE(header + 24) != n) return kMissing;
    location->headerOffset = static_cast<uint32_t>(at);
    location->areaStart = static_cast<uint32_t>(at + kvlTrailerHeaderSize);
    location->areaLength = n;
    return 0;
}

kvlResult kvParseTrailerFindBlock(kvParseInternalStream *istream, uint8_t id, uint32_t areaStart,
                                  uint32_t areaLength, kvlTrailerSpan *block) {
    *block = kvlTrailerSpan{};
    bool seen = false, fits = false;
    kvlTrailerSpan first{};
    const kvlResult result = kvParseTrailerScanBlocks(istream, areaStart, areaLength,
                                                      [&](const kvlTrailerBlockHead &head) {
                                                          if (head.id != id) return true;
                                                          seen = true;
                                                          fits = head.fits;
                                                          first = head.data;
                                                          return false;
                                                      });
    if (result != 0) return result;
    // The first head with the id names the block; one whose data runs past
    // the area is damaged and counts as missing.
    if (!seen || !fits) return kvParseResult(INVALID_PARAMETER);
    *block = first;
    return 0;
}

kvlResult kvParseTrailerScanBlocks(kvParseInternalStream *istream, uint32_t areaStart,
                                   uint32_t areaLength,
                                   const std::function<bool(const kvlTrailerBlockHead &)> &visit) {
    const uint64_t end = uint64_t{areaStart} + areaLength;
    uint64_t at = areaStart;
    // A head that reaches the area's end ends the scan.
    while (at + kvlTrailerBlockHeadSize < end) {
        uint8_t bytes[kvlTrailerBlockHeadSize];
        const kvlResult result = kvParseTrailerReadAt(istream, at, bytes, sizeof bytes);
        if (result != 0) return result;
        const uint32_t length = kvlGetU32BE(bytes + 4);
        const uint64_t data = at + kvlTrailerBlockHeadSize;
        kvlTrailerBlockHead head;
        head.id = bytes[3];
        head.data.position = static_cast<uint32_t>(data);
        head.data.length = length;
        head.fits = data + length <= end;
        head.marked = bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0x00;
        if (!visit(head)) return 0;
        // A length with its top bit set counts as negative and skips nothing.
        at = data + (length <= 0x7FFFFFFFu ? length : 0);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The functions over a host stream.

uint32_t kvParseReadTrailerOffsetTag(kvlStream *stream, int32_t *err) {
    kvlProbedFile probed(stream);
    const uint32_t offset = offsetTagOf(probed);
    *err = probed.stream.keptError;
    return *err != 0 ? kNoOffset : offset;
}

kvlResult kvParseLocateTrailer(kvlStream *stream, uint32_t *headerOffset) {
    kvParseInternalStream istream;
    kvlTrailerLocation location;
    const kvlResult result = kvParseTrailerLocate(kvParseWrapStream(stream, &istream), &location);
    *headerOffset = location.headerOffset;
    return result;
}

kvlResult kvParseLocateTrailerBlocks(kvlStream *stream, uint32_t *areaStart, uint32_t *areaLength) {
    kvParseInternalStream istream;
    kvlTrailerLocation location;
    const kvlResult result = kvParseTrailerLocate(kvParseWrapStream(stream, &istream), &location);
    *areaStart = location.areaStart;
    *areaLength = location.areaLength;
    return result;
}

kvlResult kvParseFindTrailerBlock(kvlStream *stream, uint8_t id, uint32_t areaStart,
                                  uint32_t areaLength, uint32_t *dataPosition,
                                  uint32_t *dataLength) {
    kvParseInternalStream istream;
    kvlTrailerSpan block;
    const kvlResult result = kvParseTrailerFindBlock(kvParseWrapStream(stream, &istream), id,
                                                     areaStart, areaLength, &block);
    *dataPosition = block.position;
    *dataLength = block.length;
    return result;
}

kvlResult kvParseFindTrailerRecord(kvlStream *stream, uint8_t blockId, uint16_t recordId,
                                   uint32_t *dataPosition, uint32_t *dataLength, uint16_t *stage) {
    kvParseInternalStream istream;
    return kvParseTrailerFindRecord(kvParseWrapStream(stream, &istream), blockId, recordId,
                                    dataPosition, dataLength, stage);
}

kvlResult kvParseTrailerFindRecord(kvParseInternalStream *istream, uint8_t blockId,
                                   uint16_t recordId, uint32_t *dataPosition, uint32_t *dataLength,
                                   uint16_t *stage) {
    constexpr kvlResult kMissing = kvParseResult(INVALID_PARAMETER);
    *dataPosition = 0;
    *dataLength = 0;
    *stage = TRAILER_STAGE_NONE;

    kvlTrailerLocation location;
    kvlResult result = kvParseTrailerLocate(istream, &location);
    if (result != 0) {
        *stage = TRAILER_STAGE_LOCATE;
        return result;
    }
    if (location.areaLength == 0) return 0;
    kvlTrailerSpan block;
    result =
        kvParseTrailerFindBlock(istream, blockId, location.areaStart, location.areaLength, &block);
    if (result != 0) {
        *stage = TRAILER_STAGE_BLOCK;
        return result;
    }
    *stage = TRAILER_STAGE_RECORD;
    if (blockId != kvlTrailerRecordBlockId) return kMissing;

    const uint64_t end = uint64_t{block.position} + block.length;
    uint64_t at = block.position;
    // A head that reaches the block's end ends the search.
    while (at + kvlTrailerRecordHeadSize < end) {
        uint8_t head[kvlTrailerRecordHeadSize];
        result = kvParseTrailerReadAt(istream, at, head, sizeof head);
        if (result != 0) return result;
        const uint32_t length = kvlGetU32BE(head + 2);
        const uint64_t data = at + kvlTrailerRecordHeadSize;
        if (kvlGetU16BE(head) == recordId) {
            // A record running past its block is damaged and counts as missing.
            if (data + length > end) return kMissing;
            *dataPosition = static_cast<uint32_t>(data);
            *dataLength = length;
            *stage = TRAILER_STAGE_NONE;
            return 0;
        }
        at = data + length;
    }
    return kMissing;
}

void kvParseSwapTrailerWords(void *bytes, uint32_t n) {
    auto *p = static_cast<uint8_t *>(bytes);
    for (uint32_t i = 0; i + 4 <= n; i += 4) {
        const uint32_t v = kvlGetU32BE(p + i);
        std::memcpy(p + i, &v, sizeof v);
    }
}

} // namespace kv::parse
