// What the trailer's readers, builder and exports share below the functions
// of optionalData.h: they work on one internal stream wrapped around the
// host's, whose kept error tells a failed host callback from a position the
// stream cannot serve.
#ifndef KV_PARSE_TRAILER_SCAN_H
#define KV_PARSE_TRAILER_SCAN_H

#include "io/internalStream.h"
#include "trailer/optionalData.h"

#include <functional>

namespace kv::parse {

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

// The public result of a status of the internal stream: the host's own error
// when one of its callbacks failed, else the status mapped.
kvlResult kvParseTrailerFailure(const kvParseInternalStream *istream, Status status);
// Reads exactly n bytes at a position.
kvlResult kvParseTrailerReadAt(kvParseInternalStream *istream, uint64_t position, void *buffer,
                               uint32_t n);

// The locating procedure shared by kvParseLocateTrailer and
// kvParseLocateTrailerBlocks; 0x04000060 when there is no trailer.
kvlResult kvParseTrailerLocate(kvParseInternalStream *istream, kvlTrailerLocation *location);

// Visits the block heads of an area in order until visit returns false or a
// head would reach the area's end. A length above 0x7FFFFFFF counts as
// negative and skips nothing, so every step moves on by at least a head.
kvlResult kvParseTrailerScanBlocks(kvParseInternalStream *istream, uint32_t areaStart,
                                   uint32_t areaLength,
                                   const std::function<bool(const kvlTrailerBlockHead &)> &visit);

// kvParseFindTrailerBlock over the internal stream.
kvlResult kvParseTrailerFindBlock(kvParseInternalStream *istream, uint8_t id, uint32_t areaStart,
                                  uint32_t areaLength, kvlTrailerSpan *block);

// kvParseFindTrailerRecord over the internal stream.
kvlResult kvParseTrailerFindRecord(kvParseInternalStream *istream, uint8_t blockId,
                                   uint16_t recordId, uint32_t *dataPosition, uint32_t *dataLength,
                                   uint16_t *stage);

// Turns every complete 32-bit word of n bytes between big-endian and host
// order (the same operation both ways); a trailing part stays as it is.
void kvParseSwapTrailerWords(void *bytes, uint32_t n);

} // namespace kv::parse

#endif
