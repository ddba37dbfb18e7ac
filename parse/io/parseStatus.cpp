/*
 * Folds the parser's many internal statuses into the few public results, with the internal error
 * as the catch-all.
 */
#include "io/parseStatus.h"

namespace kv::parse {

kvlResult kvParseMapStatus(uint32_t status) {
    // Only the low 16 bits select the case, so 0x16045 maps like 0x6045, to FILE_DATA_CORRUPT.
    switch (status & 0xFFFFu) {
    case PARSE_ST_OK: return 0;
    case PARSE_ST_NO_MEMORY: return kvParseResult(MEM_ALLOC_FAILED);
    case PARSE_ST_BAD_REQUEST: return kvParseResult(INVALID_PARAMETER);
    case PARSE_ST_LENGTH_MISMATCH: return kvParseResult(INVALID_FN_POINTER);
    case PARSE_ST_NOT_THIS_FORMAT: return kvParseResult(FILE_FORMAT_UNRECOGNIZED);
    case PARSE_ST_CORRUPT: return kvParseResult(FILE_DATA_CORRUPT);
    default:
        // Everything else, statuses with bit 0x0800 (PARSE_ST_NOT_FOUND) included.
        return kvParseResult(INTERNAL_ERROR);
    }
}

} // namespace kv::parse
