// The parsing library's guard around its exports (support/exportGuard.h): an
// exception that would leave an export is answered as the library's no
// memory (a failed allocation) or its internal error (anything else).
#ifndef KV_PARSE_EXPORT_GUARD_H
#define KV_PARSE_EXPORT_GUARD_H

#include "io/status.h"
#include "support/exportGuard.h"

namespace kv::parse {

// What body() answers: a public result, or a status the guard turns into
// one (toResult).
template <class Body> kvlResult guardedExport(Body &&body) {
    return answerExceptions<kvlResult>(
        [&]() -> kvlResult {
            if constexpr (std::is_same_v<decltype(body()), Status>)
                return toResult(body());
            else
                return body();
        },
        kvParseResult(MEM_ALLOC_FAILED), kvParseResult(INTERNAL_ERROR));
}

} // namespace kv::parse

#endif
