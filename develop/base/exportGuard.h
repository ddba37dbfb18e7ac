// The develop library's guard around its exports (support/exportGuard.h): an
// exception that would leave an export is answered as the library's no
// memory (a failed allocation) or its internal error (anything else).
#ifndef KV_DEVELOP_EXPORT_GUARD_H
#define KV_DEVELOP_EXPORT_GUARD_H

#include "base/status.h"
#include "support/exportGuard.h"

#include <tuple>
#include <type_traits>

namespace kv::develop {

// What body() answers, as a status. An export that built something its
// failure must undo runs the steps after it through this, then undoes.
template <class Body> Status guarded(Body &&body) {
    return answerExceptions<Status>(body, Status(Error::NoMemory), Status(Error::Internal));
}

// As guarded; when an exception ended the body, `kept` (a set of a raw
// object the body changes) is put back as it was before it.
template <class T, class Body> Status guardedKeeping(T &kept, Body &&body) {
    const T before = kept;
    bool ended = false;
    const Status status = guarded([&]() -> Status {
        const Status answer = body();
        ended = true;
        return answer;
    });
    if (!ended) kept = before;
    return status;
}

// As guarded; when the body fails (it answers an error, or an exception ends
// it), each of `kept` (sets of a raw object the body changes) is put back as
// it was before it: a develop, a click run and a parameter file's read that
// fail leave the sets as they were.
template <class Body, class... Kept> Status guardedUndoing(Body &&body, Kept &...kept) {
    const std::tuple<Kept...> before(kept...);
    const Status status = guarded(body);
    if (!status.ok()) std::tie(kept...) = before;
    return status;
}

// At an export: what body() answers, a status turned into its public
// result or a public result as it is.
template <class Body> kvlResult guardedExport(Body &&body) {
    if constexpr (std::is_same_v<decltype(body()), Status>)
        return guarded(body).toResult();
    else
        return answerExceptions<kvlResult>(body, resultOf(Error::NoMemory),
                                           resultOf(Error::Internal));
}

} // namespace kv::develop

#endif
