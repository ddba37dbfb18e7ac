// Internal 16-bit statuses of the parsing library and their public form.
#ifndef KV_PARSE_STATUS_H
#define KV_PARSE_STATUS_H

#include "kvlTypes.h"

namespace kv::parse {

typedef uint16_t kvParseStatus;

enum : kvParseStatus {
    PARSE_ST_OK = 0,
    PARSE_ST_BUF_NO_MEMORY = 0x15,   // the buffered reader could not allocate its window
    PARSE_ST_BUF_BAD_ORIGIN = 0x20,  // buffered seek with an unknown origin
    PARSE_ST_BUF_PAST_END = 0x22,    // read beyond the data, or the stream delivered short
    PARSE_ST_STREAM_ERROR = 64,      // a host stream callback stored an error
    PARSE_ST_IFD0_NOT_AT_8 = 0x6011, // a TIFF header's first directory is not at 8
    PARSE_ST_OUT_OF_RANGE = 0x6012,  // an offset or size lies outside the data
    PARSE_ST_NO_MEMORY = 0x6015,
    PARSE_ST_BAD_REQUEST = 0x6020,     // null argument or request kind out of range
    PARSE_ST_LENGTH_MISMATCH = 0x6022, // a length differs from what it must be
    PARSE_ST_NOT_THIS_FORMAT = 0x6044, // not the container a probe or reader looks for
    PARSE_ST_CORRUPT = 0x6045,         // a heap's record table is inconsistent
    PARSE_ST_NOT_FOUND = 0x6900,       // a record or tag asked for is absent
};

// The public result of the parsing library's component.
constexpr kvlResult kvParseResult(uint32_t number) {
    return KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, number);
}
constexpr int32_t kvParseComponentBase = static_cast<int32_t>(KVL_COMPONENT_PARSE) << 24;

// Turns an internal status into the public result every export returns.
kvlResult kvParseMapStatus(uint32_t status);

} // namespace kv::parse

#endif
