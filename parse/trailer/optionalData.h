// The optional-data trailer that TIFF-based camera files may carry after
// their own data: a 28-byte header ("TAVEX OPTIONAL DATA", 00 01 00 00,
// u32 N), N bytes of blocks and zero padding, and a 64-byte footer (the text,
// u32 N, 36 zero bytes, a 4-byte tail). A block is FF FF 00 id, u32 length
// L and L data bytes; block 0xF1 holds records {u16 id, u32 length, data},
// whose complete 32-bit words are stored big-endian. Every number of the
// trailer is big-endian.
//
// A missing trailer, block or record is kTrailerMissing (public
// INVALID_PARAMETER); a failed host callback carries the host's error. Every
// length and skip read from the file is checked in 64 bits against the span
// that holds it: blocks lie inside the block area, records inside their
// block, the area inside the file. The functions leave the stream where
// their last step left it.
#ifndef KV_PARSE_OPTIONAL_DATA_H
#define KV_PARSE_OPTIONAL_DATA_H

#include "probe/probedFile.h"

namespace kv::parse {

constexpr uint32_t kvlTrailerHeaderSize = 28;
constexpr uint32_t kvlTrailerFooterSize = 64;
constexpr uint32_t kvlTrailerBlockHeadSize = 8;
constexpr uint32_t kvlTrailerRecordHeadSize = 6;
constexpr uint8_t kvlTrailerRecordBlockId = 0xF1;
constexpr uint16_t kvlTrailerDevelopRecord = 1;
// The text that opens header and footer, with its NUL.
extern const char kvlTrailerText[20];

// What a search answers when there is no trailer, block or record.
constexpr Code kTrailerMissing = Code::BAD_REQUEST;

// Where kvParseFindTrailerRecord failed.
enum class TrailerStage : uint16_t { NONE = 0, LOCATE = 1, BLOCK = 2, RECORD = 3 };

// Where a trailer lies in its file (all 0 when there is none).
struct kvlTrailerLocation {
    uint32_t headerOffset = 0;
    uint32_t areaStart = 0;
    uint32_t areaLength = 0;
    uint64_t streamSize = 0;
};

// Data of a block or record.
struct kvlTrailerSpan {
    uint32_t position = 0;
    uint32_t length = 0;
};

// One block head met by a scan.
struct kvlTrailerBlockHead {
    uint8_t id = 0;
    kvlTrailerSpan data; // its length as stored
    bool fits = false;   // the data lies inside the block area
    bool marked = false; // the head begins FF FF 00
};

// The stream offset of the trailer's header that maker-note tag 0xD0 (LONG)
// of an Exif TIFF or TR2 file holds; 0xFFFFFFFF when the file is neither or
// has no such tag. Only a host callback's failure and memory to read the
// file that cannot be had are errors.
Status kvParseReadTrailerOffsetTag(ProbedFile &file, uint32_t *offset);

// Where the trailer lies: found through tag 0xD0 when the header text is
// there and its block area lies inside the file, else through the footer at
// the end of the file.
Status kvParseTrailerLocate(ProbedFile &file, kvlTrailerLocation *location);

// The block head at `at` of an area that ends at `end` (the head lies
// inside it), and in *next where the head after it lies. A length above
// 0x7FFFFFFF counts as negative and skips nothing, so every step moves on
// by at least a head.
Status kvParseTrailerReadBlockHead(Source &source, uint64_t at, uint64_t end,
                                   kvlTrailerBlockHead *head, uint64_t *next);

// Visits the block heads of an area in order until visit (a callable taking
// the head, answering whether to go on) returns false or a head would reach
// the area's end. The callable is called where it stands: the scan
// allocates nothing, so no lack of memory can end it.
template <class Visit>
Status kvParseTrailerScanBlocks(Source &source, uint32_t areaStart, uint32_t areaLength,
                                Visit &&visit) {
    const uint64_t end = uint64_t{areaStart} + areaLength;
    // A head that reaches the area's end ends the scan.
    for (uint64_t at = areaStart; at + kvlTrailerBlockHeadSize < end;) {
        kvlTrailerBlockHead head;
        if (const Status status = kvParseTrailerReadBlockHead(source, at, end, &head, &at);
            !status.ok())
            return status;
        if (!visit(head)) break;
    }
    return Code::OK;
}

// The first block whose fourth head byte is id, in the block area given:
// the position and length of its data, which lies inside the area.
Status kvParseTrailerFindBlock(Source &source, uint8_t id, uint32_t areaStart, uint32_t areaLength,
                               kvlTrailerSpan *block);

// Record recordId of block blockId (only block 0xF1 holds records): the
// position and length of its data, which lies inside the block. A trailer
// with an empty block area gives 0 with outputs 0. *stage tells where a
// failure occurred.
Status kvParseTrailerFindRecord(ProbedFile &file, uint8_t blockId, uint16_t recordId,
                                uint32_t *dataPosition, uint32_t *dataLength, TrailerStage *stage);

// The same over a host's stream, each wrapped and probed once. Outputs are
// 0 when nothing is found.
Status kvParseLocateTrailer(kvlStream *stream, uint32_t *headerOffset);
Status kvParseLocateTrailerBlocks(kvlStream *stream, uint32_t *areaStart, uint32_t *areaLength);
Status kvParseFindTrailerBlock(kvlStream *stream, uint8_t id, uint32_t areaStart,
                               uint32_t areaLength, uint32_t *dataPosition, uint32_t *dataLength);
Status kvParseFindTrailerRecord(kvlStream *stream, uint8_t blockId, uint16_t recordId,
                                uint32_t *dataPosition, uint32_t *dataLength, TrailerStage *stage);

// Block 0xF1 holding the list's records, their complete 32-bit words turned
// to big-endian, in a new SDK block of *blockSize bytes (kvlFree).
Status kvParseBuildRecordBlock(const kvlTrailerRecordNode *list, void **block, uint32_t *blockSize);

// The complete new trailer for the file, in a new SDK block of *trailerSize
// bytes (kvlFree), footer ending in `tail`. It holds, in ascending id order,
// every block of the caller's list and every block of the file's trailer
// whose id the list does not name; it is never shorter than the trailer it
// replaces (the block area is padded with zeros).
Status kvParseBuildTrailer(ProbedFile &file, const kvlTrailerBlockNode *list, const uint8_t tail[4],
                           void **trailer, uint32_t *trailerSize);

// Turns every complete 32-bit word of n bytes between big-endian and host
// order (the same operation both ways); a trailing part stays as it is.
void kvParseSwapTrailerWords(void *bytes, uint32_t n);

} // namespace kv::parse

#endif
