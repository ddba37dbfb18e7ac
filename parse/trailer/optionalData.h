// The optional-data trailer that TIFF-based camera files may carry after
// their own data: a 28-byte header ("TAVEX OPTIONAL DATA", 00 01 00 00,
// u32 N), N bytes of blocks and zero padding, and a 64-byte footer (the text,
// u32 N, 36 zero bytes, a 4-byte tail). A block is FF FF 00 id, u32 length
// L and L data bytes; block 0xF1 holds records {u16 id, u32 length, data},
// whose complete 32-bit words are stored big-endian. Every number of the
// trailer is big-endian.
//
// The functions drive a host kvlStream and return public results:
// 0x04000060 (INVALID_PARAMETER) for a missing trailer, block or record, the
// host's own error for a failed callback, and the parsing library's result
// for a position the stream cannot serve. Every length and skip read from the
// file is checked in 64 bits against the span that holds it: blocks lie
// inside the block area, records inside their block, the area inside the
// file. They leave the stream where their last step left it.
#ifndef KV_PARSE_OPTIONAL_DATA_H
#define KV_PARSE_OPTIONAL_DATA_H

#include "kvlTypes.h"

namespace kv::parse {

constexpr uint32_t kvlTrailerHeaderSize = 28;
constexpr uint32_t kvlTrailerFooterSize = 64;
constexpr uint32_t kvlTrailerBlockHeadSize = 8;
constexpr uint32_t kvlTrailerRecordHeadSize = 6;
constexpr uint8_t kvlTrailerRecordBlockId = 0xF1;
constexpr uint16_t kvlTrailerDevelopRecord = 1;
// The text that opens header and footer, with its NUL.
extern const char kvlTrailerText[20];

// Where kvParseFindTrailerRecord failed.
enum : uint16_t {
    TRAILER_STAGE_NONE = 0,
    TRAILER_STAGE_LOCATE = 1,
    TRAILER_STAGE_BLOCK = 2,
    TRAILER_STAGE_RECORD = 3,
};

// The stream offset of the trailer's header that maker-note tag 0xD0 (LONG)
// of an Exif TIFF or TR2 file holds; 0xFFFFFFFF when the file is neither or
// has no such tag. *err receives the host's error when one of its callbacks
// failed (0 otherwise).
uint32_t kvParseReadTrailerOffsetTag(kvlStream *stream, int32_t *err);

// Where the trailer lies: found through tag 0xD0 when the header text is
// there and its block area lies inside the file, else through the footer at
// the end of the file. Outputs are 0 when there is no trailer.
kvlResult kvParseLocateTrailer(kvlStream *stream, uint32_t *headerOffset);
kvlResult kvParseLocateTrailerBlocks(kvlStream *stream, uint32_t *areaStart, uint32_t *areaLength);

// The first block whose fourth head byte is id, in the block area given:
// the position and length of its data, which lies inside the area. Outputs
// are 0 when it is missing.
kvlResult kvParseFindTrailerBlock(kvlStream *stream, uint8_t id, uint32_t areaStart,
                                  uint32_t areaLength, uint32_t *dataPosition,
                                  uint32_t *dataLength);

// Record recordId of block blockId (only block 0xF1 holds records): the
// position and length of its data, which lies inside the block. A trailer
// with an empty block area gives 0 with outputs 0. *stage tells where a
// failure occurred (TRAILER_STAGE_*).
kvlResult kvParseFindTrailerRecord(kvlStream *stream, uint8_t blockId, uint16_t recordId,
                                   uint32_t *dataPosition, uint32_t *dataLength, uint16_t *stage);

// Block 0xF1 holding the list's records, their complete 32-bit words turned
// to big-endian, in a new SDK block of *blockSize bytes (kvlFree).
kvlResult kvParseBuildRecordBlock(const kvlTrailerRecordNode *list, void **block,
                                  uint32_t *blockSize);

// The complete new trailer for the stream's file, in a new SDK block of
// *trailerSize bytes (kvlFree), footer ending in `tail`. It holds, in
// ascending id order, every block of the caller's list and every block of
// the file's trailer whose id the list does not name; it is never shorter
// than the trailer it replaces (the block area is padded with zeros).
kvlResult kvParseBuildTrailer(kvlStream *stream, const kvlTrailerBlockNode *list,
                              const uint8_t tail[4], void **trailer, uint32_t *trailerSize);

} // namespace kv::parse

#endif
