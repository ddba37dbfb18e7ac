// The parsing library's statuses (support/streamStatus.h). Internal code
// passes a Status; only the exports turn it into the public result they
// return.
#ifndef KV_PARSE_STATUS_H
#define KV_PARSE_STATUS_H

#include "kvlTypes.h"
#include "support/streamStatus.h"

namespace kv::parse {

// The stream statuses are the library's own.
using kv::Code;
using kv::kvParseComponentBase;
using kv::Status;

// The public result of the parsing library's component.
constexpr kvlResult kvParseResult(uint32_t number) {
    return KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, number);
}

// The library's public number for an internal status (its low 16 bits):
// 0 for 0; MEM_ALLOC_FAILED for NO_MEMORY and the window's BUF_NO_MEMORY;
// INVALID_PARAMETER, INVALID_FN_POINTER, FILE_FORMAT_UNRECOGNIZED and
// FILE_DATA_CORRUPT for BAD_REQUEST, LENGTH_MISMATCH, NOT_THIS_FORMAT and
// CORRUPT; the outcomes with a number of their own that number;
// INTERNAL_ERROR for everything else (any status with bit 0x0800, the
// host's failure and the window's other statuses among them).
kvlResult kvParseMapStatus(uint32_t status);

// What a reader's failure leaves for a caller that takes it as "not there":
// memory that could not be had stays the answer (the data may be there),
// any other failure becomes 0.
constexpr Status kvParseNoMemoryOnly(Status status) {
    return status.isNoMemory() ? status : Status(Code::OK);
}

// The public result of a status: the host's own error where it carries
// one, the bare number of an unmapped status, else the library's number for
// its code.
kvlResult toResult(Status status);
// The same, with a host's failure as INTERNAL_ERROR.
kvlResult toLibraryResult(Status status);

} // namespace kv::parse

#endif
