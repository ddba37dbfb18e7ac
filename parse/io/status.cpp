#include "io/status.h"

namespace kv::parse {

kvlResult kvParseMapStatus(uint32_t status) {
    switch (static_cast<Code>(status & 0xFFFFu)) {
    case Code::OK: return 0;
    // A reading window that could not be allocated is a lack of memory
    // like any other: a caller that passes the answer on says so.
    case Code::NO_MEMORY:
    case Code::BUF_NO_MEMORY: return kvParseResult(MEM_ALLOC_FAILED);
    case Code::BAD_REQUEST: return kvParseResult(INVALID_PARAMETER);
    case Code::LENGTH_MISMATCH: return kvParseResult(INVALID_FN_POINTER);
    case Code::NOT_THIS_FORMAT: return kvParseResult(FILE_FORMAT_UNRECOGNIZED);
    case Code::CORRUPT: return kvParseResult(FILE_DATA_CORRUPT);
    case Code::MEM_FREE_FAILED: return kvParseResult(MEM_FREE_FAILED);
    case Code::NOT_SUPPORTED: return kvParseResult(NOT_SUPPORTED);
    case Code::PROPERTIES_UNAVAILABLE: return kvParseResult(PROPERTIES_UNAVAILABLE);
    case Code::PROPERTIES_MISMATCH: return kvParseResult(PROPERTIES_MISMATCH);
    case Code::STREAM_READ_ERROR: return kvParseResult(STREAM_READ_ERROR);
    case Code::STREAM_WRITE_ERROR: return kvParseResult(STREAM_WRITE_ERROR);
    default:
        // Everything else, statuses with bit 0x0800 (NOT_FOUND) included.
        return kvParseResult(INTERNAL_ERROR);
    }
}

kvlResult toResult(Status status) {
    return status.hostError() != 0 ? static_cast<kvlResult>(status.hostError())
                                   : toLibraryResult(status);
}

kvlResult toLibraryResult(Status status) {
    const auto code = static_cast<uint32_t>(status.code());
    return status.isUnmapped() ? code : kvParseMapStatus(code);
}

} // namespace kv::parse
