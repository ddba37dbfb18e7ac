// The engines' guard around their entry points (support/exportGuard.h): an
// exception that would leave an entry is answered as the engines' no-memory
// number (3, MEM_ALLOC_FAILED, as every engine answers memory it cannot
// have in its entries) or internal error (2) for anything else.
#ifndef KV_IMG_RECORDS_ENGINE_GUARD_H
#define KV_IMG_RECORDS_ENGINE_GUARD_H

#include "records/engineStatus.h"
#include "support/exportGuard.h"

#include <type_traits>

namespace kv::img::core {

// What body() answers: a bare number, or a status whose number() it is.
template <class Body> int32_t guardedEntry(Body &&body) {
    return answerExceptions<int32_t>(
        [&]() -> int32_t {
            if constexpr (std::is_same_v<decltype(body()), Status>)
                return body().number();
            else
                return body();
        },
        int32_t(MEM_ALLOC_FAILED), int32_t(INTERNAL_ERROR));
}

} // namespace kv::img::core

#endif
